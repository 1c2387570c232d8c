#include "db/FbError.h"
#include "maintenance/TextLines.h"
#include "maintenance/TraceLog.h"

#include <QFile>

namespace tracelog {

TLog parseTraceFile(const QString& path, const std::function<bool()>& cancelled,
                    const std::function<void(qint64, qint64)>& progress) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw db::TDbError(QStringLiteral("Impossible de lire la trace %1 : %2").arg(path, f.errorString()));
    const qint64 total = f.size();
    TParser p;
    p.reserveFor(total);
    int blocks = 0;
    const bool read = textlines::readLines(
        f, [&p](QByteArrayView line) { p.addLine(line); },
        [&](qint64 done) {
            if (progress)
                progress(done, total);
            return !((++blocks & 3) == 0 && cancelled && cancelled());
        });
    if (!read)
        throw db::TDbError(QStringLiteral("Impossible de lire la trace %1 : %2").arg(path, f.errorString()));
    return p.take();
}

} // namespace tracelog
