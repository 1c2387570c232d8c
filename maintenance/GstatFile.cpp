#include "db/FbError.h"
#include "maintenance/GstatReport.h"
#include "maintenance/TextLines.h"

#include <QFile>

namespace gstat {

TReport parseReportFile(const QString& path, const std::function<bool()>& cancelled,
                        const std::function<void(qint64, qint64)>& progress) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw db::TDbError(
            QStringLiteral("Impossible de lire le rapport %1 : %2").arg(path, f.errorString()));
    const qint64 total = f.size();
    TParser p;
    // A table takes 600 bytes of a report or more, an index 300: room beyond is never touched.
    p.reserveFor(total);
    bool stopped = false;
    const bool read = textlines::readLines(
        f, [&p](QByteArrayView line) { p.addLine(line); },
        [&](qint64 done) {
            if (progress)
                progress(done, total);
            stopped = cancelled && cancelled();
            return !stopped;
        });
    if (stopped)
        return p.take();
    if (!read)
        throw db::TDbError(
            QStringLiteral("Impossible de lire le rapport %1 : %2").arg(path, f.errorString()));
    TReport r = p.take();
    if (r.empty())
        throw db::TDbError(
            QStringLiteral("%1 n'est pas un rapport de statistiques de base de données.").arg(path));
    return r;
}

} // namespace gstat
