// Quoted lists: any text reads without a crash, and what was read writes and reads back the same.
// The first byte picks the delimiter of the two the lock files use.
#include "locking/QuotedList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const QChar delimiter = data[0] & 1 ? QLatin1Char(',') : QLatin1Char('|');
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QStringList items = locking::ReadQuotedList(text, delimiter);
    if (locking::ReadQuotedList(locking::WriteQuotedList(items, delimiter), delimiter) != items)
        __builtin_trap();
    return 0;
}
