// The lock file reader: any bytes parse or fail with the locker's own error. What was read can be
// written again, and the written document reads back to the same lists and a valid date (the file
// keeps hours and minutes only, so the date itself may lose its seconds).
#include "locking/QuotedList.h"
#include "locking/uApplicationLocker.h"

#include <cstddef>
#include <cstdint>

using namespace locking;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    TLockDocument doc;
    try {
        doc = ParseLockDocument(bytes);
    } catch (const TLockerError&) {
        return 0;
    }
    if (!doc.isLock || !doc.message.textOnly || !doc.resume.textOnly || !doc.stations.textOnly)
        return 0;
    const QStringList messages = ReadQuotedList(doc.message.text, QLatin1Char('|'));
    const QStringList stations = ReadQuotedList(doc.stations.text, QLatin1Char(','));
    dates::TDateTime resume = 0;
    if (doc.resume.present) {
        try {
            resume = ParseLockDateTime(doc.resume.text);
        } catch (const TLockerError&) {
        }
        if (!dates::isValidDayNumber(resume))
            resume = 0; // left out when read, as the locker does
    }
    QByteArray again;
    try {
        again = BuildLockDocument(messages, resume, stations);
    } catch (const TLockerError&) {
        return 0; // a control character XML cannot carry: refused before writing
    }
    const TLockDocument back = ParseLockDocument(again);
    if (ReadQuotedList(back.message.text, QLatin1Char('|')) != messages ||
        ReadQuotedList(back.stations.text, QLatin1Char(',')) != stations ||
        !dates::isValidDayNumber(ParseLockDateTime(back.resume.text)))
        __builtin_trap();
    return 0;
}
