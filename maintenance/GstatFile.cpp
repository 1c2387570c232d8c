#include "db/FbError.h"
#include "maintenance/GstatReport.h"
#include "maintenance/TwoHalves.h"

#include <QFile>

namespace gstat {

TReport parseReportFile(const QString& path, const std::function<bool()>& cancelled,
                        const std::function<void(qint64, qint64)>& progress) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw db::TDbError(
            QStringLiteral("Impossible de lire le rapport %1 : %2").arg(path, f.errorString()));
    const qint64 total = f.size();
    // A large report is read in two halves, the second from a table's line on.
    const qint64 split =
        textlines::middleStart(f, [](QByteArrayView line) { return TParser::opensTable(line); });
    TParser p, later;
    // A table takes 600 bytes of a report or more, an index 300: room beyond is never touched.
    p.reserveFor(total); // both halves' rows end here
    if (split > 0)
        later.reserveFor(total - split);
    const textlines::THalves h = textlines::readHalves(
        f, split, [&p](QByteArrayView line) { p.addLine(line); },
        [&later](QByteArrayView line) { later.addLine(line); }, cancelled, progress, 1);
    if (h.stopped)
        return p.take();
    if (!h.read)
        throw db::TDbError(QStringLiteral("Impossible de lire le rapport %1 : %2").arg(path, h.error));
    if (split > 0)
        p.append(std::move(later));
    TReport r = p.take();
    if (r.empty())
        throw db::TDbError(
            QStringLiteral("%1 n'est pas un rapport de statistiques de base de données.").arg(path));
    return r;
}

} // namespace gstat
