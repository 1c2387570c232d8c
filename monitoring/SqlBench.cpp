#include "monitoring/SqlBench.h"

#include "db/DatasetModel.h"
#include "db/Global_FIB.h"

#include <QElapsedTimer>
#include <algorithm>
#include <memory>

namespace sqlbench {

namespace {

bool isPlanBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') ||
           c == QLatin1Char('\n') || c == QChar(0);
}

// Statement kinds the server can give a plan for.
bool hasPlan(unsigned stmtType) {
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

QString ms(qint64 v) {
    return QString::number(v) + QStringLiteral("ms");
}

} // namespace

QString trimPlan(const QString& plan) {
    qsizetype b = 0;
    while (b < plan.size() && isPlanBlank(plan[b]))
        ++b;
    return plan.mid(b);
}

QString resultLine(const QVector<QVariant>& row) {
    QStringList values;
    values.reserve(row.size());
    for (const QVariant& v : row)
        values << db::TDatasetModel::displayText(v);
    return QStringLiteral("Résultat=[") + values.join(QLatin1Char(';')) + QLatin1Char(']');
}

QString tableLine(const QString& name, qint64 indexed, qint64 sequential) {
    QString line = name + QStringLiteral("= ");
    if (indexed != 0)
        line += QString::number(indexed) + QStringLiteral(" idx ");
    if (sequential != 0)
        line += QString::number(sequential) + QStringLiteral(" SEQ ");
    return line;
}

QVector<TUserTable> userTables(db::TDatabase& connection) {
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
    q->close();
    q->transaction()->commit();
    return io;
}

QString ownIoLine(qint64 reads, qint64 fetches) {
    return QStringLiteral("Connexion : %1 reads, %2 fetches").arg(reads).arg(fetches);
}

void run(db::TDatabase& connection, const QString& sql, const TSink& sink) {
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
    fib.Connect(connection);
    stage(QStringLiteral("Exécution…"));
    const QVector<TUserTable> tables = userTables(connection);

    std::unique_ptr<db::TQuery> q(fib.CreateQueryWithTransaction(nullptr, connection, true, sql, true));
    // The bench measures the statement as written: nothing in it is turned into a parameter.
    q->setNamedParams(false);
    // Reading the figures costs a few fetches of its own (the snapshot's transaction): measured
    // once by two reads in a row, and taken off the run's figures.
    const TOwnIo probe = ownIo(connection);
    const TOwnIo own0 = ownIo(connection);
    const TOwnIo cost{own0.reads - probe.reads, own0.fetches - probe.fetches};
    const qint64 f0 = connection.infoCounter(isc_info_fetches);
    const qint64 r0 = connection.infoCounter(isc_info_reads);
    QElapsedTimer t0;
    t0.start();

    q->transaction()->start();
    const unsigned type = q->statementType(); // prepares: inside the measured time, as the execution
    refuseTransactionControl(type);
    q->execQuery();
    const auto serverRowCount = [&] { return db::rowCountForType(q->recordCounts(), type); };

    addLine(QStringLiteral("Plan=") + (hasPlan(type) ? trimPlan(q->plan()) : QString()));
    const QString callTime = ms(q->callTimeMs());
    if (sink.callTime)
        sink.callTime(q->callTimeMs());
    addLine(QStringLiteral("ExecQuery=") + ms(t0.elapsed()));
    if (!q->eof() && serverRowCount() == 1)
        addLine(resultLine(q->currentRow()));

    // Rows are counted, not kept: the loop must cost little next to the server's work.
    qint64 fetched = 0;
    if (q->open()) {
        while (!q->eof()) {
            q->next();
            ++fetched;
            if (fetched % kFetchesPerEventPass == 0) {
                if (sink.processEvents)
                    sink.processEvents();
                if (sink.progress)
                    sink.progress(fetched);
            }
        }
    }
    addLine(QStringLiteral("+FetchAllRecords=") + ms(t0.elapsed()));
    const qint64 rows = serverRowCount();
    if (fetched > rows)
        addLine(QStringLiteral("RowsAffected = ") + QString::number(rows));
    q->transaction()->commit();

    if (sink.pageCounts)
        sink.pageCounts(connection.infoCounter(isc_info_reads) - r0,
                        connection.infoCounter(isc_info_fetches) - f0);
    const TOwnIo own1 = ownIo(connection);
    addLine(QString::number(rows) + QStringLiteral(" records en ") + callTime);
    const qint64 ownReads = std::max<qint64>(0, own1.reads - own0.reads - cost.reads);
    const qint64 ownFetches = std::max<qint64>(0, own1.fetches - own0.fetches - cost.fetches);
    if (sink.ownPageCounts)
        sink.ownPageCounts(ownReads, ownFetches);
    addLine(ownIoLine(ownReads, ownFetches));

    const auto indexed = connection.tableCounts(isc_info_read_idx_count);
    const auto sequential = connection.tableCounts(isc_info_read_seq_count);
    const auto countOf = [](const std::map<int, qint64>& m, int id) {
        const auto it = m.find(id);
        return it == m.end() ? qint64(0) : it->second;
    };
    for (const TUserTable& t : tables) {
        const qint64 idx = countOf(indexed, t.relationId);
        const qint64 seq = countOf(sequential, t.relationId);
        if (idx != 0 || seq != 0)
            addLine(tableLine(t.name, idx, seq));
    }
}

} // namespace sqlbench
