// The connection settings file: any bytes give a database name and parameter lines, never a crash.
#include "db/Global_FIB.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const db::TDatabaseSettings s = db::parseDatabaseSettings(bytes);
    // A parameter line is never empty once trimmed: such lines are skipped.
    for (const QString& line : s.params)
        if (line.trimmed().isEmpty())
            __builtin_trap();
    return 0;
}
