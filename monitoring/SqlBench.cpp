/*
 * Runs one SQL statement for measurement and turns what it did into French report lines. run
 * closes and reattaches the connection and lists the user tables. It then takes the connection's
 * own I/O figures from the monitoring tables and the database-wide info counters, executes the
 * statement, and fetches every row while only counting them. After the commit it reads both sets
 * of figures again and reports the differences. The small functions build one report line each.
 * Everything reaches the window through the sink's optional callbacks, and thrown errors leave run
 * unchanged.
 */
#include "monitoring/SqlBench.h"

#include "db/DatasetModel.h"
#include "db/Global_FIB.h"

#include <QElapsedTimer>
#include <algorithm>
#include <memory>

namespace sqlbench {

namespace {

// Characters skipped at the start of a plan; the NUL character counts as one, alongside the usual
// whitespace.
bool isPlanBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') ||
           c == QLatin1Char('\n') || c == QChar(0);
}

// Statement kinds the server can give a plan for.
bool hasPlan(unsigned stmtType) {
    // Only these types have trimPlan(q->plan()) called in run; every other type gets the "(aucun
    // pour ce type d'instruction)" text instead.
    switch (stmtType) {
    case isc_info_sql_stmt_select:
    case isc_info_sql_stmt_select_for_upd:
    case isc_info_sql_stmt_insert:
    case isc_info_sql_stmt_update:
    case isc_info_sql_stmt_delete:
    case isc_info_sql_stmt_exec_procedure:
        return true;
    default:
        return false;
    }
}

// These would end or replace the statement's own transaction behind the connection layer's back.
void refuseTransactionControl(unsigned stmtType) {
    // Called after statementType() has prepared the statement and before execQuery, so these types
    // are refused before anything runs; every other type passes.
    switch (stmtType) {
    case isc_info_sql_stmt_start_trans:
    case isc_info_sql_stmt_commit:
    case isc_info_sql_stmt_rollback:
        throw db::TDbError(
            QStringLiteral("Les instructions de gestion de transaction (SET TRANSACTION, COMMIT, "
                           "ROLLBACK) ne peuvent pas être testées ici."));
    default:
        break;
    }
}

} // namespace

// Only leading blanks are removed, trailing ones stay: "\nPLAN (T NATURAL)" gives "PLAN (T
// NATURAL)", and an all-blank plan gives an empty text.
QString trimPlan(const QString& plan) {
    qsizetype b = 0;
    while (b < plan.size() && isPlanBlank(plan[b]))
        ++b;
    return plan.mid(b);
}

QString resultLine(const QVector<QVariant>& row) {
    QStringList values;
    values.reserve(row.size());
    // Each value goes through the grid's own display text, so the report shows values as the grid
    // does: a row (1, "ABC") gives "Première ligne : [1;ABC]".
    for (const QVariant& v : row)
        values << db::TDatasetModel::displayText(v);
    return QStringLiteral("Première ligne : [") + values.join(QLatin1Char(';')) + QLatin1Char(']');
}

QString tableLine(const QString& name, qint64 indexed, qint64 sequential) {
    QStringList counts;
    // With both counts zero the line would end after " : "; run skips such tables before calling
    // this.
    if (indexed != 0)
        counts << QStringLiteral("%1 lectures par index").arg(indexed);
    if (sequential != 0)
        counts << QStringLiteral("%1 lectures séquentielles").arg(sequential);
    return QStringLiteral("  ") + name + QStringLiteral(" : ") + counts.join(QStringLiteral(", "));
}

QVector<TUserTable> userTables(db::TDatabase& connection) {
    // The names come from a fixed-width system column padded with spaces, which the loop below
    // strips.
    std::unique_ptr<db::TQuery> q(db::TGlobalFIB::Instance().CreateQueryWithTransaction(
        nullptr, connection, true,
        QStringLiteral("select rdb$relation_id, rdb$relation_name from rdb$relations "
                       "where rdb$view_blr is null and rdb$system_flag = 0 order by rdb$relation_name"),
        true));
    q->transaction()->start();
    q->execQuery();
    QVector<TUserTable> tables;
    for (; !q->eof(); q->next()) {
        QString name = q->value(1).toString();
        // Trailing spaces only: a name such as "CLIENT" followed by padding becomes "CLIENT".
        qsizetype e = name.size();
        while (e > 0 && name[e - 1] == QLatin1Char(' '))
            --e;
        name.truncate(e);
        tables.push_back({q->value(0).toInt(), name});
    }
    q->transaction()->commit();
    return tables;
}

TOwnIo ownIo(db::TDatabase& connection) {
    // MON$ATTACHMENT_ID = current_connection limits the join to this attachment. With no row, both
    // figures stay at zero.
    std::unique_ptr<db::TQuery> q(db::TGlobalFIB::Instance().CreateQueryWithTransaction(
        nullptr, connection, true,
        QStringLiteral("select io.MON$PAGE_READS, io.MON$PAGE_FETCHES from MON$ATTACHMENTS a "
                       "join MON$IO_STATS io on io.MON$STAT_ID = a.MON$STAT_ID "
                       "where a.MON$ATTACHMENT_ID = current_connection"),
        true));
    q->transaction()->start();
    q->execQuery();
    TOwnIo io;
    if (!q->eof()) {
        io.reads = q->value(0).toLongLong();
        io.fetches = q->value(1).toLongLong();
    }
    // The result set is closed before its transaction ends.
    q->close();
    q->transaction()->commit();
    return io;
}

QString ownPagesLine(qint64 reads, qint64 fetches) {
    return QStringLiteral("Pages de cette connexion : %1 lues sur le disque, %2 parcourues (fetches)")
        .arg(reads)
        .arg(fetches);
}

QString databasePagesLine(qint64 reads, qint64 fetches) {
    return QStringLiteral("Pages de toute la base, toutes connexions, sur la même période : %1 lues sur le "
                          "disque, %2 parcourues (fetches)")
        .arg(reads)
        .arg(fetches);
}

QString elapsedLine(qint64 ms) {
    return QStringLiteral("Durée : %1 ms (de l'exécution à la dernière ligne lue)").arg(ms);
}

// fetched 3 with the server at 3 gives "Lignes lues : 3". With the server at 5 it gives "Lignes
// lues : 3 (le serveur en compte 5)".
QString rowsLine(qint64 fetched, qint64 serverCount) {
    QString line = QStringLiteral("Lignes lues : %1").arg(fetched);
    if (serverCount != fetched)
        line += QStringLiteral(" (le serveur en compte %1)").arg(serverCount);
    return line;
}

void run(db::TDatabase& connection, const QString& sql, const TSink& sink) {
    // Both wrappers do nothing when the sink leaves the callback empty, so a sink may set only the
    // members it needs.
    const auto addLine = [&](const QString& line) {
        if (sink.addLine)
            sink.addLine(line);
    };
    const auto stage = [&](const QString& text) {
        if (sink.stage)
            sink.stage(text);
    };
    auto& fib = db::TGlobalFIB::Instance();

    // A fresh attachment: its per-table counters start at zero.
    connection.close();
    stage(QStringLiteral("Connexion au serveur…"));
    if (sink.connect)
        sink.connect(connection);
    else
        fib.Connect(connection);
    stage(QStringLiteral("Exécution…"));
    // Read after the reattach and before the baseline figures. Its reads land on a system table,
    // which the per-table report below never lists.
    const QVector<TUserTable> tables = userTables(connection);

    std::unique_ptr<db::TQuery> q(fib.CreateQueryWithTransaction(nullptr, connection, true, sql, true));
    // The bench measures the statement as written: nothing in it is turned into a parameter.
    q->setNamedParams(false);
    // Reading the figures costs a few fetches of its own (the snapshot's transaction): measured
    // once by two reads in a row, and taken off the connection's figures. The whole database's
    // counters are read outside the connection's two snapshots, so that their period holds it.
    const TOwnIo probe = ownIo(connection);
    const qint64 f0 = connection.infoCounter(isc_info_fetches);
    const qint64 r0 = connection.infoCounter(isc_info_reads);
    const TOwnIo own0 = ownIo(connection);
    // The snapshot's own cost: probe fetches 40 and own0 fetches 52 give cost.fetches 12, which is
    // subtracted from the run's difference below.
    const TOwnIo cost{own0.reads - probe.reads, own0.fetches - probe.fetches};
    QElapsedTimer t0;
    t0.start();

    q->transaction()->start();
    const unsigned type = q->statementType(); // prepares: inside the measured time, as the execution
    refuseTransactionControl(type);
    q->execQuery();
    // Re-reads the server's counts at each call. It is called once just after execution and once
    // after the last fetch, and may differ between the two.
    const auto serverRowCount = [&] { return db::rowCountForType(q->recordCounts(), type); };

    addLine(QStringLiteral("Plan : ") +
            (hasPlan(type) ? trimPlan(q->plan()) : QStringLiteral("(aucun pour ce type d'instruction)")));
    // The first row is shown only when a row is present and the server counts exactly one row at
    // that point.
    if (!q->eof() && serverRowCount() == 1)
        addLine(resultLine(q->currentRow()));

    // Rows are counted, not kept: the loop must cost little next to the server's work.
    qint64 fetched = 0;
    // When the query has no open result set, no row is fetched and fetched stays 0.
    if (q->open()) {
        while (!q->eof()) {
            q->next();
            ++fetched;
            // Every 200 rows (kFetchesPerEventPass) the window processes its events, then gets the
            // count. A progress callback that throws ends run here, and the unique_ptr releases
            // the query.
            if (fetched % kFetchesPerEventPass == 0) {
                if (sink.processEvents)
                    sink.processEvents();
                if (sink.progress)
                    sink.progress(fetched);
            }
        }
    }
    // Taken before the commit, so the commit's time is not part of the elapsed figure.
    const qint64 elapsed = t0.elapsed();
    const qint64 rows = serverRowCount();
    q->transaction()->commit();
    const TOwnIo own1 = ownIo(connection);
    // Read after own1, just as r0 and f0 were read before own0, so the database's period encloses
    // the connection's two snapshots.
    const qint64 dbReads = connection.infoCounter(isc_info_reads) - r0;
    const qint64 dbFetches = connection.infoCounter(isc_info_fetches) - f0;

    addLine(rowsLine(fetched, rows));
    addLine(elapsedLine(elapsed));
    if (sink.elapsed)
        sink.elapsed(elapsed);
    // Clamped at zero for the case where the estimated snapshot cost exceeds the measured
    // difference.
    const qint64 ownReads = std::max<qint64>(0, own1.reads - own0.reads - cost.reads);
    const qint64 ownFetches = std::max<qint64>(0, own1.fetches - own0.fetches - cost.fetches);
    if (sink.ownPageCounts)
        sink.ownPageCounts(ownReads, ownFetches);
    addLine(ownPagesLine(ownReads, ownFetches));
    if (sink.databasePageCounts)
        sink.databasePageCounts(dbReads, dbFetches);
    addLine(databasePagesLine(dbReads, dbFetches));

    // Per-table counters since the reattach, as maps from relation id to count; a table missing
    // from a map counts as zero.
    const auto indexed = connection.tableCounts(isc_info_read_idx_count);
    const auto sequential = connection.tableCounts(isc_info_read_seq_count);
    const auto countOf = [](const std::map<int, qint64>& m, int id) {
        const auto it = m.find(id);
        return it == m.end() ? qint64(0) : it->second;
    };
    // The header line comes once, before the first table with a nonzero count. Without such a
    // table, no per-table line is written at all.
    bool header = false;
    for (const TUserTable& t : tables) {
        const qint64 idx = countOf(indexed, t.relationId);
        const qint64 seq = countOf(sequential, t.relationId);
        if (idx == 0 && seq == 0)
            continue;
        if (!header)
            addLine(QStringLiteral("Enregistrements lus par table (cette connexion) :"));
        header = true;
        addLine(tableLine(t.name, idx, seq));
    }
}

} // namespace sqlbench
