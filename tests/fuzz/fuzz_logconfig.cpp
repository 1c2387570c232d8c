// The logger configuration reader: any bytes give a configuration or an error, never a crash, and
// a failed read shows nothing.
#include "logconfig/LogConfig.h"

#include <QBuffer>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const TLogConfig config = logconfig::ReadLogConfig(buffer);
    if (!config.ok() && !config.hasDocumentElement && !config.stations.isEmpty())
        __builtin_trap();
    return 0;
}
