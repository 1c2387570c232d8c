/*
 * Runs the header-page statistics through the services manager and reads the two transaction
 * markers out of the returned lines. readHeaderStats streams each line into a TLineList and passes
 * the Oldest active and Next transaction lines, prefixed by markedStatsLine, to a callback.
 * parseHeaderTransactions later takes the numbers from the collected lines, and
 * transactionGapAlert compares their difference with a threshold. trimControls is used on both
 * paths so that tabs or control bytes around a line do not stop the prefix match.
 */
#include "maintenance/HeaderStats.h"

#include "db/FbError.h"
#include "db/Service.h"
#include "maintenance/ServerLocation.h"

QString trimControls(const QString& line) {
    // Every code point up to the space, and DEL, counts as blank; anything above them, the
    // non-breaking space included, is kept.
    auto blank = [](QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x7f; };
    qsizetype b = 0, e = line.size();
    while (b < e && blank(line[b]))
        ++b;
    while (e > b && blank(line[e - 1]))
        --e;
    return line.mid(b, e - b);
}

std::optional<QString> markedStatsLine(const QString& line) {
    const QString t = trimControls(line);
    if (t.startsWith(QLatin1String("Oldest active")) || t.startsWith(QLatin1String("Next transaction")))
        return QStringLiteral("======>") + t;
    return std::nullopt;
}

THeaderTransactions parseHeaderTransactions(const QStringList& reportLines) {
    THeaderTransactions t;
    const auto numberAfter = [](const QString& trimmedLine, QLatin1String marker) -> std::optional<qint64> {
        bool ok = false;
        // The number is read from the trimmed text after the marker; trailing text makes
        // toLongLong fail and a negative value is refused, so either way the marker counts as
        // missing.
        const qint64 n = trimControls(trimmedLine.mid(marker.size())).toLongLong(&ok);
        return ok && n >= 0 ? std::optional<qint64>(n) : std::nullopt;
    };
    const QLatin1String oldest("Oldest active"), next("Next transaction");
    for (const QString& line : reportLines) {
        const QString l = trimControls(line);
        // Only the first line of each marker is used; any later repeat is skipped.
        if (!t.oldestActive && l.startsWith(oldest))
            t.oldestActive = numberAfter(l, oldest);
        else if (!t.nextTransaction && l.startsWith(next))
            t.nextTransaction = numberAfter(l, next);
    }
    return t;
}

std::optional<qint64> transactionGapAlert(const THeaderTransactions& t, qint64 threshold) {
    if (!t.oldestActive || !t.nextTransaction)
        return std::nullopt;
    // Example: Next 1500 and Oldest 1200 give 300, which is returned only when threshold is below
    // 300.
    const qint64 gap = *t.nextTransaction - *t.oldestActive;
    return gap > threshold ? std::optional<qint64>(gap) : std::nullopt;
}

QString transactionGapText(qint64 gap) {
    return QStringLiteral("Écart de %1 transactions entre Next transaction et Oldest active").arg(gap);
}

void readHeaderStats(const TStatsRequest& r, TLineList& lines,
                     const std::function<void(const QString&)>& onMarked) {
    if (r.path.isEmpty())
        throw db::TDbError(QStringLiteral("TTabDBStats.bGetStatsClick : aucun fichier de base de données"));
    db::TService svc; // detaches when it goes out of scope, also after an error
    svc.attach(serviceManagerName(r.server), r.user, r.password, r.role);
    svc.startHeaderStats(r.path);
    const QByteArray item(1, char(isc_info_svc_line));
    for (;;) {
        QString line;
        const bool more = db::parseSvcLine(svc.query(QByteArray(), item), &line);
        if (!more) {
            lines.addLine(QString());
            break;
        }
        line = db::dropServiceLineBlank(line);
        lines.addLine(line);
        if (auto marked = markedStatsLine(line))
            onMarked(*marked);
    }
    lines.flush();
    svc.detach();
}
