/*
 * Parses a trace log file into one TLog. The file is cut at an event header near its middle, and
 * each half feeds its own TParser, so no event is split between them. The later parser is then
 * appended to the first, which keeps the statements in the file's order; with no cut, every line
 * goes to the first parser.
 */
#include "db/FbError.h"
#include "maintenance/TraceLines.h"
#include "maintenance/TraceLog.h"
#include "maintenance/TwoHalves.h"

#include <QFile>

namespace tracelog {

TLog parseTraceFile(const QString& path, const std::function<bool()>& cancelled,
                    const std::function<void(qint64, qint64)>& progress) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw db::TDbError(QStringLiteral("Impossible de lire la trace %1 : %2").arg(path, f.errorString()));
    const qint64 total = f.size();
    // A large log is read in two halves, the second from an event's header on.
    const qint64 split = textlines::middleStart(f, [](QByteArrayView line) {
        QByteArrayView time, event;
        return lines::eventHeader(line, &time, &event);
    });
    TParser p, later;
    p.reserveFor(total); // both halves' rows end here
    if (split > 0)
        later.reserveFor(total - split);
    const textlines::THalves h = textlines::readHalves(
        f, split, [&p](QByteArrayView line) { p.addLine(line); },
        [&later](QByteArrayView line) { later.addLine(line); }, cancelled, progress, 4);
    if (!h.read)
        throw db::TDbError(QStringLiteral("Impossible de lire la trace %1 : %2").arg(path, h.error));
    // When the read was stopped, the second half is dropped and only what the first parser holds
    // is returned.
    if (split > 0 && !h.stopped)
        p.append(later);
    return p.take();
}

} // namespace tracelog
