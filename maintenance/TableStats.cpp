/*
 * Reads a database's table and index statistics through the services manager. readTableStats first
 * opens the database itself to read the number of tables and the sweep interval, then attaches a
 * service and starts the statistics action with data pages, index pages and record versions. It
 * then polls isc_info_svc_to_eof answers, and parseSvcChunk appends each one's text to the run.
 * Each complete line goes to the gstat parser, and the job's progress follows the tables parsed so
 * far. A cancel returns the text read so far, and the service detaches when it goes out of scope.
 */
#include "maintenance/TableStats.h"

#include "db/Database.h"
#include "db/FbApi.h"
#include "db/FbError.h"
#include "db/Jobs.h"
#include "db/Query.h"
#include "db/Service.h"
#include "db/Transaction.h"
#include "maintenance/ServerLocation.h"

namespace {
// A little-endian two-byte length: the bytes 0x10 0x02 give 0x0210, that is 528.
int len16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}

struct TDbFacts {
    qint64 tables = 0;
    std::optional<qint64> sweepInterval;
};

// What the report does not say; a failure here only costs the progress bar and one rule.
TDbFacts readDbFacts(const TStatsRequest& r) {
    // Both defaults (no tables, no sweep interval) stay when any step throws, because the catch
    // below swallows every std::exception.
    TDbFacts facts;
    try {
        db::TDatabase probe;
        // With a server part the name is "server:path", for example "srv" and "/data/a.fdb" give
        // "srv:/data/a.fdb"; without one the path is opened as it is.
        probe.setDatabaseName(r.server.isEmpty() ? r.path : r.server + QLatin1Char(':') + r.path);
        probe.params() = {QStringLiteral("user_name=") + r.user, QStringLiteral("password=") + r.password};
        if (!r.role.isEmpty())
            probe.params() << QStringLiteral("sql_role_name=") + r.role;
        probe.open();
        db::TTransaction tr(&probe, db::TTransaction::paramSet(true, true));
        tr.start();
        {
            db::TQuery q(&probe, &tr,
                         QStringLiteral("select mon$sweep_interval, (select count(*) from rdb$relations "
                                        "where rdb$view_blr is null) from mon$database"));
            q.execQuery();
            // mon$database has one row: column 0 is the sweep interval, column 1 the count of
            // relations with no view BLR, system tables included.
            facts.sweepInterval = q.value(0).toLongLong();
            facts.tables = q.value(1).toLongLong();
            q.close();
        }
        tr.commit();
        probe.close();
    } catch (const std::exception&) {
    }
    return facts;
}
// Builds the services start buffer in order: the action tag, the database name in UTF-8, then the
// three statistics options ORed into one integer. The status is checked once after the inserts,
// before the buffer is copied and sent.
void startTableStats(db::TService& svc, const QString& dbPath) {
    auto b = db::fbapi::newBuilder(Firebird::IXpbBuilder::SPB_START);
    db::fbapi::Status st;
    b->insertTag(&st, isc_action_svc_db_stats);
    const QByteArray path = dbPath.toUtf8();
    b->insertString(&st, isc_spb_dbname, path.constData());
    b->insertInt(&st, isc_spb_options,
                 isc_spb_sts_data_pages | isc_spb_sts_idx_pages | isc_spb_sts_record_versions);
    st.check();
    svc.start(QByteArray(reinterpret_cast<const char*>(b->getBuffer(&st)), int(b->getBufferLength(&st))));
}
} // namespace

// An answer is one tag byte, a two-byte length, then that many bytes of text. For example, a
// length of 5 appends 5 bytes and returns true; a length of 0 appends nothing and returns false,
// which marks the end of the output.
bool parseSvcChunk(const QByteArray& answer, QByteArray* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(answer.constData());
    if (answer.size() < 3 || p[0] != isc_info_svc_to_eof)
        throw db::TDbError(QStringLiteral("Réponse inattendue du gestionnaire de services."));
    const int n = len16(p + 1);
    // The length must fit in what follows the three header bytes, or the text would be read past
    // the answer.
    if (n > answer.size() - 3)
        throw db::TDbError(QStringLiteral("Réponse tronquée du gestionnaire de services."));
    out->append(answer.constData() + 3, n);
    return n > 0;
}

TTableStatsRun readTableStats(const TStatsRequest& r, db::TJobContext& ctx) {
    // Refused before any connection is made.
    if (r.path.isEmpty())
        throw db::TDbError(
            QStringLiteral("Statistiques des tables et index : aucun fichier de base de données"));
    const TDbFacts facts = readDbFacts(r);
    TTableStatsRun run;
    gstat::TParser parser;
    db::TService svc; // detaches when it goes out of scope, also after an error or a cancel
    svc.attach(serviceManagerName(r.server), r.user, r.password, r.role);
    startTableStats(svc, r.path);
    const QByteArray item(1, char(isc_info_svc_to_eof));
    qsizetype parsed = 0; // offset of the first line not yet handed to the parser
    ctx.setProgress(0, facts.tables);
    for (;;) {
        if (ctx.cancelled()) {
            run.cancelled = true;
            return run;
        }
        // No send items, the single to_eof request item, and an answer buffer of 64000 bytes.
        const bool more = parseSvcChunk(svc.query(QByteArray(), item, 64000), &run.text);
        for (;;) {
            // parsed stays on the start of a line cut by the end of a chunk, so that line is
            // parsed only once its break has arrived.
            const qsizetype nl = run.text.indexOf('\n', parsed);
            if (nl < 0)
                break;
            parser.addLine(QByteArrayView(run.text.constData() + parsed, nl - parsed));
            parsed = nl + 1;
        }
        const qint64 tables = parser.report().tables.size();
        // The maximum is never below the count read: when the probe failed (0 tables) and 40
        // tables are read, the bar shows 40 of 40.
        ctx.setProgress(tables, std::max(facts.tables, tables));
        ctx.setStatus(QStringLiteral("%1 tables lues").arg(tables));
        if (!more)
            break;
    }
    // A last line without a line break is handed over here.
    if (parsed < run.text.size())
        parser.addLine(QByteArrayView(run.text.constData() + parsed, run.text.size() - parsed));
    svc.detach();
    run.report = parser.take();
    // The report's own sweep interval wins; the probed value only fills its absence.
    if (!run.report.header.sweepInterval)
        run.report.header.sweepInterval = facts.sweepInterval;
    return run;
}
