// The logger editor's own reader: any bytes give an editable copy or a French refusal, never a
// crash. A copy that was made writes back the very bytes it read, and an element added and
// removed again leaves it unchanged.
#include "logconfig/LogDocument.h"

#include <QBuffer>
#include <cstddef>
#include <cstdint>

using namespace logconfig;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    const TLogConfig config = ReadLogConfig(buffer);
    // The tab makes a copy only of a file read whole.
    if (!config.ok() || !config.hasDocumentElement)
        return 0;
    try {
        TLogDocument doc = TLogDocument::parse(bytes);
        if (doc.modified() || doc.toBytes() != bytes)
            __builtin_trap();
        const int added = doc.addElement(doc.root(), QStringLiteral("PosteAjouteParLeFuzz"));
        doc.remove(added);
        if (doc.modified() || doc.toBytes() != bytes)
            __builtin_trap();
    } catch (const TLogConfigError&) {
        // Refused in French: an encoding that cannot be written back byte for byte, a name taken.
    }
    return 0;
}
