/*
 * Reads the server's monitoring tables into plain values and turns them into French text for the
 * monitoring tab. readView runs a view's statement and then two optional extra reads in one
 * transaction, so the rows, the reading connection's own page fetches, the server clock and the
 * connection list all come from a single snapshot. readDetails does the same for one attachment
 * and one statement, and detailLines formats what it returns. rowKey and findRowByKey let a caller
 * find the same row again after a reload. Each reader starts its transaction itself and commits it
 * before returning.
 */
#include "monitoring/MonitoringSnapshot.h"

#include "db/Global_FIB.h"
#include "monitoring/OldestActive.h"

#include <QElapsedTimer>
#include <QLocale>
#include <memory>

namespace monitoring {

namespace {

// Identity columns, in the order a key is built; a view may carry any subset of them.
const char* const kKeyColumns[] = {"MON$ATTACHMENT_ID", "MON$STATEMENT_ID", "MON$TRANSACTION_ID"};

// Case-insensitive lookup that returns the first matching column, or -1 when the view lacks it,
// which callers treat as "skip".
int columnIndex(const QVector<db::TColumn>& columns, const char* name) {
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The query comes with a transaction that is started here; every caller commits it through
// q->transaction() once done.
std::unique_ptr<db::TQuery> readOnlyQuery(db::TDatabase& connection, const QString& sql) {
    std::unique_ptr<db::TQuery> q(
        db::TGlobalFIB::Instance().CreateQueryWithTransaction(nullptr, connection, true, sql, true));
    q->transaction()->start();
    return q;
}

// Null, as from a left join with no statistics row, reads as 0, so counters never come back null.
qint64 toInt(const QVariant& v) {
    return v.isNull() ? 0 : v.toLongLong();
}

// The statistics columns shared by both detail statements, after the row's own columns.
const char kStatColumns[] =
    " io.MON$PAGE_READS, io.MON$PAGE_WRITES, io.MON$PAGE_FETCHES, io.MON$PAGE_MARKS,"
    " r.MON$RECORD_SEQ_READS, r.MON$RECORD_IDX_READS, r.MON$RECORD_INSERTS, r.MON$RECORD_UPDATES,"
    " r.MON$RECORD_DELETES, m.MON$MEMORY_USED, m.MON$MAX_MEMORY_USED, current_timestamp";

// Copies the eleven counters, in the order of kStatColumns, from consecutive columns starting at
// first; current_timestamp, the twelfth entry of that list, is left for the caller to read at
// first + 11.
TIoStats statsFrom(const db::TQuery& q, int first) {
    TIoStats s;
    qint64* const fields[] = {&s.pageReads, &s.pageWrites, &s.pageFetches,  &s.pageMarks,
                              &s.seqReads,  &s.idxReads,   &s.inserts,      &s.updates,
                              &s.deletes,   &s.memoryUsed, &s.maxMemoryUsed};
    for (qint64* f : fields)
        *f = toInt(q.value(first++));
    return s;
}

// French digit grouping, as in "3 412" in the cost text.
QString number(qint64 v) {
    return QLocale(QLocale::French).toString(v);
}

} // namespace

// Statements run in this order on one transaction: the view, the reading connection's own fetch
// count, then the connection list; the final commit releases the snapshot.
TViewRows readView(db::TDatabase& connection, const QString& sql, qint64 hiddenAttachment,
                   const QString& connectionsSql) {
    std::unique_ptr<db::TQuery> q = readOnlyQuery(connection, sql);
    // Prepared before the timer starts, so statementMs counts execution and fetching only.
    q->prepare();
    QElapsedTimer timer;
    timer.start();
    q->execQuery();
    TViewRows out;
    out.columns = q->columns();
    // -1 when the view has no attachment column, and then no row is left out.
    const int att = columnIndex(out.columns, "MON$ATTACHMENT_ID");
    for (; !q->eof(); q->next()) {
        db::TDataset::Row row = q->currentRow();
        // A hiddenAttachment of 0 hides nothing.
        if (att >= 0 && hiddenAttachment != 0 && toInt(row.at(att)) == hiddenAttachment)
            continue;
        out.rows.push_back(std::move(row));
    }
    // Taken after the last row is fetched and before the extra reads below.
    out.statementMs = timer.elapsed();
    // Only the cursor is closed; the transaction stays open so the queries below see the same
    // snapshot.
    q->close();
    {
        // Same transaction, same snapshot: nothing more is collected from the server's tables.
        db::TQuery own(
            &connection, q->transaction(),
            QStringLiteral("select io.MON$PAGE_FETCHES, current_timestamp from MON$ATTACHMENTS a join "
                           "MON$IO_STATS io on io.MON$STAT_ID = a.MON$STAT_ID where a.MON$ATTACHMENT_ID = "
                           "current_connection"));
        own.execQuery();
        if (!own.eof()) {
            out.ownFetches = toInt(own.value(0));
            out.serverNow = own.value(1).toDateTime();
        }
    }
    // An empty text skips the list and connectionsRead stays false, so callers can tell "not
    // asked" from "no connections".
    if (!connectionsSql.isEmpty()) {
        db::TQuery list(&connection, q->transaction(), connectionsSql);
        list.execQuery();
        for (; !list.eof(); list.next()) {
            db::TDataset::Row row = list.currentRow();
            // Column 0 of the list statement is the attachment id; an empty row is kept rather
            // than indexed.
            if (hiddenAttachment == 0 || row.isEmpty() || toInt(row.at(0)) != hiddenAttachment)
                out.connections.push_back(std::move(row));
        }
        out.connectionsRead = true;
    }
    // Committing ends the snapshot, so the next call reads a fresh one.
    q->transaction()->commit();
    return out;
}

// A negative time means unmeasured and gives an empty text; negative fetches drop only the fetch
// part, e.g. (14, -1) gives "coût : 14 ms".
QString refreshCostText(qint64 statementMs, qint64 fetches) {
    if (statementMs < 0)
        return {};
    QString text = QStringLiteral("coût : %1 ms").arg(number(statementMs));
    if (fetches >= 0)
        text += QStringLiteral(", %1 fetches").arg(number(fetches));
    return text;
}

// Scales to a hundred attachments: 14 ms over 200 rows gives 14 × 100 / 200 = 7.0; an unmeasured
// time or no attachments gives -1.
double costPerHundredAttachments(qint64 statementMs, int attachments) {
    if (statementMs < 0 || attachments <= 0)
        return -1;
    return double(statementMs) * 100.0 / double(attachments);
}

QString intervalHelpText(qint64 lastStatementMs, int lastAttachments) {
    // Server processor time of one refresh, measured with the server's own counters: 13.7 ms with
    // 200 idle attachments, 65.5 ms with 200 each running a statement.
    QString text = QStringLiteral(
        "Intervalle entre deux actualisations. Chaque actualisation fait lire au serveur toutes ses "
        "tables de monitoring : mesuré, environ 7 ms de processeur du serveur par centaine de "
        "connexions inactives, 33 ms par centaine de connexions qui exécutent une requête. À 10 s "
        "(la valeur par défaut), 200 connexions actives coûtent moins de 1 % d'un cœur du serveur.");
    // Only a measured refresh appends the last figures, the rate with one decimal in French
    // notation, e.g. "7,0".
    const double perHundred = costPerHundredAttachments(lastStatementMs, lastAttachments);
    if (perHundred >= 0)
        text += QStringLiteral(" Dernière actualisation : %1 ms pour %2 lignes, soit %3 ms par centaine.")
                    .arg(number(lastStatementMs))
                    .arg(number(lastAttachments))
                    .arg(QLocale(QLocale::French).toString(perHundred, 'f', 1));
    return text;
}

// Key values follow kKeyColumns order for the columns present: a transactions view yields the
// attachment and transaction ids, the connections view only the attachment id. A column index
// beyond the row's size is skipped rather than read.
QVector<QVariant> rowKey(const QVector<db::TColumn>& columns, const db::TDataset::Row& row) {
    QVector<QVariant> key;
    for (const char* name : kKeyColumns) {
        const int c = columnIndex(columns, name);
        if (c >= 0 && c < row.size())
            key << row.at(c);
    }
    return key;
}

int findRowByKey(const db::TDataset& ds, const QVector<QVariant>& key) {
    // An empty key would equal the empty key of every row in a view with no identity columns, so
    // it matches nothing instead.
    if (key.isEmpty())
        return -1;
    // Linear scan in the set's current order; the first match wins, so duplicate keys resolve to
    // the earliest row.
    for (int r = 0; r < ds.rowCount(); ++r)
        if (rowKey(ds.columns(), ds.row(r)) == key)
            return r;
    return -1;
}

// Column layout that readDetails depends on: 0 to 3 the attachment's own fields, 4 to 14 the
// counters, 15 current_timestamp, and with limits 16 to 20. The left joins keep the attachment row
// when a statistics row is missing, and its counters then read as 0.
QString attachmentDetailsSql(bool withLimits) {
    return QStringLiteral("select a.MON$USER, a.MON$REMOTE_ADDRESS, a.MON$REMOTE_PROCESS, a.MON$TIMESTAMP,") +
           QLatin1String(kStatColumns) +
           (withLimits
                ? QStringLiteral(", a.MON$STATEMENT_TIMEOUT, a.MON$IDLE_TIMEOUT, a.MON$WIRE_COMPRESSED,"
                                 " a.MON$WIRE_ENCRYPTED, a.MON$WIRE_CRYPT_PLUGIN")
                : QString()) +
           QStringLiteral(" from MON$ATTACHMENTS a"
                          " left join MON$IO_STATS io on io.MON$STAT_ID = a.MON$STAT_ID"
                          " left join MON$RECORD_STATS r on r.MON$STAT_ID = a.MON$STAT_ID"
                          " left join MON$MEMORY_USAGE m on m.MON$STAT_ID = a.MON$STAT_ID"
                          " where a.MON$ATTACHMENT_ID = :ID");
}

// Layout: 0 to 2 are state, start and SQL text, 3 to 13 the counters, 14 current_timestamp, and
// with limits 15 the timeout.
QString statementDetailsSql(bool withLimits) {
    return QStringLiteral("select s.MON$STATE, s.MON$TIMESTAMP, s.MON$SQL_TEXT,") +
           QLatin1String(kStatColumns) +
           (withLimits ? QStringLiteral(", s.MON$STATEMENT_TIMEOUT") : QString()) +
           QStringLiteral(" from MON$STATEMENTS s"
                          " left join MON$IO_STATS io on io.MON$STAT_ID = s.MON$STAT_ID"
                          " left join MON$RECORD_STATS r on r.MON$STAT_ID = s.MON$STAT_ID"
                          " left join MON$MEMORY_USAGE m on m.MON$STAT_ID = s.MON$STAT_ID"
                          " where s.MON$STATEMENT_ID = :ID");
}

// Both statements share one transaction begun here and committed at the end, so the attachment and
// statement figures come from the same moment. A missing row leaves its Found flag false and its
// fields at their defaults.
TRowDetails readDetails(db::TDatabase& connection, qint64 attachmentId, std::optional<qint64> statementId,
                        int maxSqlLength) {
    TRowDetails d;
    d.attachmentId = attachmentId;
    // The extra columns are requested only from major version 4 on; below that, limits and
    // statementTimeoutMs stay empty.
    const bool withLimits = connection.serverVersion().major >= 4;
    auto& fib = db::TGlobalFIB::Instance();
    // One transaction for both reads: the same snapshot of the monitoring tables.
    std::unique_ptr<db::TTransaction> tr(fib.CreateTransaction(nullptr, connection, true, true));
    tr->start();
    {
        std::unique_ptr<db::TQuery> q(
            fib.CreateQuery(nullptr, connection, tr.get(), attachmentDetailsSql(withLimits)));
        q->setParam(QStringLiteral("ID"), attachmentId);
        q->execQuery();
        if (!q->eof()) {
            d.attachmentFound = true;
            d.user = q->value(0).toString().trimmed();
            d.remoteAddress = q->value(1).toString();
            d.remoteProcess = q->value(2).toString();
            d.attachedAt = q->value(3).toDateTime();
            d.attachment = statsFrom(*q, 4);
            // Column 15 follows the 4 own columns and the 11 counters.
            d.serverNow = q->value(15).toDateTime();
            if (withLimits) {
                TAttachmentLimits l;
                l.statementTimeoutMs = toInt(q->value(16));
                l.idleTimeoutS = toInt(q->value(17));
                l.wireCompressed = q->value(18).toBool();
                l.wireEncrypted = q->value(19).toBool();
                l.wireCryptPlugin = q->value(20).toString().trimmed();
                d.limits = l;
            }
        }
    }
    // The id is recorded even when its row is gone, so detailLines can still report the statement
    // as vanished.
    if (statementId) {
        d.statementId = *statementId;
        std::unique_ptr<db::TQuery> q(
            fib.CreateQuery(nullptr, connection, tr.get(), statementDetailsSql(withLimits)));
        q->setParam(QStringLiteral("ID"), *statementId);
        q->execQuery();
        if (!q->eof()) {
            d.statementFound = true;
            d.statementState = int(toInt(q->value(0)));
            d.statementStartedAt = q->value(1).toDateTime();
            QString text = q->value(2).toString();
            // Cut to maxSqlLength characters: a 5000-character text with maxSqlLength 1000 keeps
            // its first 1000 and sets sqlTextCut.
            if (text.size() > maxSqlLength) {
                text.truncate(maxSqlLength);
                d.sqlTextCut = true;
            }
            d.sqlText = text;
            d.statement = statsFrom(*q, 3);
            // Overwrites the clock read with the attachment; both come from the same transaction.
            d.serverNow = q->value(14).toDateTime();
            if (withLimits)
                d.statementTimeoutMs = toInt(q->value(15));
        }
    }
    tr->commit();
    return d;
}

// Returns an empty text when MON$DATABASE yields no row.
QString databaseFileName(db::TDatabase& connection) {
    std::unique_ptr<db::TQuery> q =
        readOnlyQuery(connection, QStringLiteral("select MON$DATABASE_NAME from MON$DATABASE"));
    q->execQuery();
    const QString name = q->eof() ? QString() : q->value(0).toString().trimmed();
    q->close();
    q->transaction()->commit();
    return name;
}

namespace {
// Zero or negative reads as "aucun" (none); otherwise the grouped number and its unit, e.g. "30
// 000 ms".
QString timeoutText(qint64 value, const QString& unit) {
    return value <= 0 ? QStringLiteral("aucun") : QStringLiteral("%1 %2").arg(number(value), unit);
}
} // namespace

// Lines come in this order: the attachment, or a note that it is gone, its three statistics lines
// and its limits when read, then the same for the statement when an id was asked for.
QStringList detailLines(const TRowDetails& d) {
    QStringList lines;
    // Appends three lines per source: pages, records and memory.
    const auto stats = [&lines](const QString& who, const TIoStats& s) {
        lines << QStringLiteral("%1 — pages : %2 lectures, %3 écritures, %4 fetches, %5 marques")
                     .arg(who, number(s.pageReads), number(s.pageWrites), number(s.pageFetches),
                          number(s.pageMarks));
        lines << QStringLiteral("%1 — enregistrements : %2 lectures séquentielles, %3 lectures indexées, "
                                "%4 insertions, %5 mises à jour, %6 suppressions")
                     .arg(who, number(s.seqReads), number(s.idxReads), number(s.inserts), number(s.updates),
                          number(s.deletes));
        lines << QStringLiteral("%1 — mémoire : %2 octets utilisés (maximum %3)")
                     .arg(who, number(s.memoryUsed), number(s.maxMemoryUsed));
    };
    if (!d.attachmentFound) {
        lines << QStringLiteral("Connexion %1 : elle n'existe plus sur le serveur.").arg(d.attachmentId);
    } else {
        lines << QStringLiteral("Connexion %1 (%2, %3, %4) : connectée depuis %5")
                     .arg(QString::number(d.attachmentId), d.user, d.remoteAddress, d.remoteProcess,
                          ageText(d.attachedAt.secsTo(d.serverNow)));
        stats(QStringLiteral("Connexion"), d.attachment);
        // Present only when the server returned limits; the wire part reads e.g. "chiffré
        // (plugin), compressé".
        if (d.limits) {
            const TAttachmentLimits& l = *d.limits;
            const QString wire =
                (l.wireEncrypted
                     ? QStringLiteral("chiffré") + (l.wireCryptPlugin.isEmpty()
                                                        ? QString()
                                                        : QStringLiteral(" (%1)").arg(l.wireCryptPlugin))
                     : QStringLiteral("non chiffré")) +
                QStringLiteral(", ") +
                (l.wireCompressed ? QStringLiteral("compressé") : QStringLiteral("non compressé"));
            lines << QStringLiteral("Connexion — délais : requêtes %1, inactivité %2 ; réseau : %3")
                         .arg(timeoutText(l.statementTimeoutMs, QStringLiteral("ms")),
                              timeoutText(l.idleTimeoutS, QStringLiteral("s")), wire);
        }
    }
    // A statementId of 0 means no statement was asked for, so no statement lines are written.
    if (d.statementId != 0) {
        if (!d.statementFound) {
            lines << QStringLiteral("Requête %1 : elle n'existe plus sur le serveur.").arg(d.statementId);
        } else {
            // States 0 to 2 get words; any other value is shown as its number.
            static const char* const states[] = {"inactive", "en cours", "suspendue"};
            const QString state = d.statementState >= 0 && d.statementState <= 2
                                      ? QString::fromUtf8(states[d.statementState])
                                      : QString::number(d.statementState);
            lines << QStringLiteral("Requête %1 (%2) : démarrée depuis %3")
                         .arg(QString::number(d.statementId), state,
                              d.statementStartedAt.isValid()
                                  ? ageText(d.statementStartedAt.secsTo(d.serverNow))
                                  : QStringLiteral("-"));
            stats(QStringLiteral("Requête"), d.statement);
            // Set only when the statement row was found on a server that reports limits.
            if (d.statementTimeoutMs)
                lines << QStringLiteral("Requête — délai : %1")
                             .arg(timeoutText(*d.statementTimeoutMs, QStringLiteral("ms")));
        }
    }
    return lines;
}

} // namespace monitoring
