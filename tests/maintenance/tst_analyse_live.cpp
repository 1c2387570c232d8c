// Table and index statistics and the trace analyser against the real server: a scratch database
// with known tables (record versions held by an open transaction, a deep index, a poor index, an
// index left half empty), read through the DBStats tab and compared with the statistics tool's
// own report; a trace of a known workload read through the FBTrace tab.
#include "TestShell.h"
#include "db/Database.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "maintenance/FormTraceAnalyse.h"
#include "maintenance/Global_File.h"
#include "maintenance/LogView.h"
#include "maintenance/RowsGrid.h"
#include "maintenance/StatsPanel.h"
#include "maintenance/TabDBStats.h"
#include "maintenance/TabFBTrace.h"
#include "maintenance/TraceCommands.h"
#include "maintenance/TraceConnection.h"
#include "monitoring/FormQuiBloque.h"
#include "tests/support/TestSupport.h"
#include "widgets/NorvaleForm.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using testsupport::TFakeDialogs;

namespace {
const gstat::TTable* tableNamed(const gstat::TReport& r, const QString& name) {
    for (const gstat::TTable& t : r.tables)
        if (t.name == name)
            return &t;
    return nullptr;
}
const gstat::TIndex* indexNamed(const gstat::TReport& r, const QString& name) {
    for (const gstat::TIndex& x : r.indexes)
        if (x.name == name)
            return &x;
    return nullptr;
}
QStringList rulesOf(const QVector<statflags::TFlag>& flags, const QString& object) {
    QStringList out;
    for (const statflags::TFlag& f : flags)
        if (f.object == object)
            out << f.rule;
    return out;
}

// A second attachment of the administrator, for a transaction the test holds open.
struct TOtherAttachment {
    db::TDatabase database;
    // A snapshot: it keeps the oldest active transaction where it started.
    db::TTransaction tr{&database,
                        {QStringLiteral("write"), QStringLiteral("wait"), QStringLiteral("concurrency")}};
    explicit TOtherAttachment(const QString& name, bool utf8 = false) {
        const db::TAdminSettings a = testsupport::admin();
        database.setDatabaseName(name);
        database.params() = {QStringLiteral("user_name=") + a.userName,
                             QStringLiteral("password=") + a.password};
        if (utf8) // names beyond ASCII; the server then reads its character sets at the first statement
            database.params() << QStringLiteral("lc_ctype=UTF8");
        database.open();
        tr.start();
    }
    ~TOtherAttachment() {
        if (tr.active())
            tr.rollback();
        database.close();
    }
    qint64 one(const QString& sql) {
        db::TQuery q(&database, &tr, sql);
        q.execQuery();
        const qint64 v = q.value(0).toLongLong();
        q.close();
        return v;
    }
};

// The DBStats tab on a scratch database as the administrator, its runs kept in a folder of its own.
struct TStatsTab {
    QTemporaryDir storeDir;
    TTestShell shell{testsupport::admin()};
    QWidget main;
    TTabDBStats* tab = nullptr;
    explicit TStatsTab(const QString& connectionString) {
        shell.databaseName = connectionString;
        shell.database.params() = {QStringLiteral("user_name=") + shell.admin.userName,
                                   QStringLiteral("password=") + shell.admin.password};
        tab = new TTabDBStats(shell, &main);
        tab->PanelStats->setStore(TStatsStore(storeDir.path()));
    }
    // One run of the table statistics, to its end; the buttons are off meanwhile.
    void run(const TFakeDialogs& dialogs) {
        tab->bTableStats->click();
        QVERIFY(!tab->bTableStats->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return shell.jobs().runningCount() == 0; }, 120000));
        QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join(u'\n')));
        QVERIFY(tab->bTableStats->isEnabled());
    }
};
} // namespace

class TstAnalyseLive : public QObject {
    Q_OBJECT
    QTemporaryDir settingsDir_;

private slots:
    void initTestCase() {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir_.path());
    }

    void tableStatistics() {
        TFakeDialogs dialogs;
        testsupport::TScratchDb base(
            QStringLiteral("anstats"),
            {QStringLiteral("create table vers (id integer, v integer)"),
             QStringLiteral("create table poor (id integer, grp integer)"),
             QStringLiteral("create index poor_grp on poor (grp)"),
             QStringLiteral("create table deep (k varchar(1000) character set octets)"),
             QStringLiteral("create index deep_k on deep (k)"),
             QStringLiteral("create table sparse (id integer, k varchar(200) character set octets)"),
             QStringLiteral("create index sparse_k on sparse (k)"),
             QStringLiteral("execute block as declare i integer = 0; begin while (i < 1000) do begin "
                            "insert into vers values (:i, 0); i = i + 1; end end"),
             QStringLiteral("execute block as declare i integer = 0; begin while (i < 5000) do begin "
                            "insert into poor values (:i, mod(:i, 2)); i = i + 1; end end"),
             // Keys too long and too different to be compressed: few per page, many levels.
             QStringLiteral("execute block as declare i integer = 0; begin while (i < 1000) do begin "
                            "insert into deep values (rpad(uuid_to_char(gen_uuid()), 1000, "
                            "uuid_to_char(gen_uuid()))); i = i + 1; end end"),
             // Keys in ascending order fill their pages; deleting every other one leaves them half full.
             QStringLiteral(
                 "execute block as declare i integer = 0; begin while (i < 3000) do begin "
                 "insert into sparse values (:i, lpad(:i, 10, '0') || rpad(uuid_to_char(gen_uuid()), "
                 "190, uuid_to_char(gen_uuid()))); i = i + 1; end end"),
             QStringLiteral("delete from sparse where mod(id, 2) = 0")});
        QCOMPARE(base.queryInt(QStringLiteral("select count(*) from sparse")), 1500); // collects the garbage

        // A snapshot that sees the rows before the updates keeps their old versions.
        TOtherAttachment holder(base.connectionString());
        QCOMPARE(holder.one(QStringLiteral("select count(*) from vers")), 1000);
        base.exec({QStringLiteral("update vers set v = 1"), QStringLiteral("update vers set v = 2")});

        TStatsTab stats(base.connectionString());
        TTestShell& shell = stats.shell;
        QWidget& main = stats.main;
        TTabDBStats* tab = stats.tab;
        const auto run = [&] { stats.run(dialogs); };
        run();
        const gstat::TReport& r = tab->PanelStats->report();
        QCOMPARE(r.unknownCount, 0);
        QVERIFY(r.header.nextTransaction && r.header.oldestActive);
        QVERIFY(r.header.sweepInterval); // read from the database: the report does not print it
        const gstat::TTable* vers = tableNamed(r, QStringLiteral("VERS"));
        QVERIFY(vers);
        QCOMPARE(vers->records, 1000);
        QVERIFY2(vers->versions >= 1000, qPrintable(QString::number(vers->versions)));
        QCOMPARE(vers->maxVersions, 2);
        QCOMPARE(tableNamed(r, QStringLiteral("POOR"))->records, 5000);
        QCOMPARE(tableNamed(r, QStringLiteral("SPARSE"))->records, 1500);
        const gstat::TIndex* poor = indexNamed(r, QStringLiteral("POOR_GRP"));
        QVERIFY(poor);
        QCOMPARE(poor->nodes, 5000);
        QCOMPARE(poor->uniqueValues(), 2);
        QVERIFY(indexNamed(r, QStringLiteral("DEEP_K"))->depth >= statflags::kDeepIndexDepth);

        const QVector<statflags::TFlag>& flags = tab->PanelStats->flags();
        QCOMPARE(rulesOf(flags, QStringLiteral("VERS")),
                 QStringList{QStringLiteral("Versions d'enregistrements")});
        QCOMPARE(rulesOf(flags, QStringLiteral("POOR / POOR_GRP")),
                 QStringList{QStringLiteral("Sélectivité faible")});
        QCOMPARE(rulesOf(flags, QStringLiteral("DEEP / DEEP_K")),
                 QStringList{QStringLiteral("Index profond")});
        // Its long keys may also make it deep; the half-empty pages are what it was made for.
        QVERIFY2(rulesOf(flags, QStringLiteral("SPARSE / SPARSE_K"))
                     .contains(QStringLiteral("Pages d'index peu remplies")),
                 qPrintable(rulesOf(flags, QStringLiteral("SPARSE / SPARSE_K")).join(u',')));
        QVERIFY(!rulesOf(flags, QStringLiteral("SPARSE / SPARSE_K"))
                     .contains(QStringLiteral("Sélectivité faible")));
        QVERIFY(rulesOf(flags, QStringLiteral("POOR")).isEmpty());

        // The grids show every table and index, sorted as numbers.
        QCOMPARE(tab->PanelStats->GridTables->rows().rows.size(), r.tables.size());
        QCOMPARE(tab->PanelStats->GridIndex->rows().rows.size(), r.indexes.size());
        QCOMPARE(tab->PanelStats->GridAlertes->rows().rows.size(), flags.size());
        tab->PanelStats->GridTables->view->sortByColumn(1, Qt::DescendingOrder);
        QStringList titles;
        QVector<QStringList> cells;
        tab->PanelStats->GridTables->shownCells(titles, cells);
        QCOMPARE(cells.first().first(), QStringLiteral("POOR"));

        if (const QString shots = qEnvironmentVariable("OPS_SCREENSHOT_DIR"); !shots.isEmpty()) {
            main.resize(1100, 640);
            tab->resize(1100, 640);
            tab->show();
            tab->PanelStats->Pages->setCurrentWidget(tab->PanelStats->GridTables);
            QTest::qWait(100);
            QVERIFY(tab->grab().save(shots + QStringLiteral("/dbstats-tables.png")));
            tab->PanelStats->Pages->setCurrentWidget(tab->PanelStats->GridAlertes);
            QTest::qWait(100);
            QVERIFY(tab->grab().save(shots + QStringLiteral("/dbstats-alertes.png")));
        }

        // The statistics tool's own report of the same database reads the same. The tool on this
        // machine is Firebird 3's: it reads no other on-disk structure than 12.
        if (!r.header.odsVersion.startsWith(QLatin1String("12."))) {
            qWarning("ODS %s: the comparison with the Firebird 3 statistics tool is left out",
                     qPrintable(r.header.odsVersion));
        } else {
            TStringLineList tool;
            TCommandLine fbstat{
                QStringLiteral("fbstat"),
                {QStringLiteral("-r"), QStringLiteral("-a"), base.connectionString()},
                {},
                shell.admin.childEnvironment(QProcessEnvironment::systemEnvironment().toStringList())};
            RunCmdLine(fbstat, QString(), &tool);
            const gstat::TReport byTool = gstat::parseReport(tool.lines);
            QCOMPARE(byTool.unknownCount, 0);
            QCOMPARE(byTool.tables.size(), r.tables.size());
            QCOMPARE(byTool.indexes.size(), r.indexes.size());
            for (const gstat::TTable& t : byTool.tables) {
                QVERIFY2(tableNamed(r, t.name), qPrintable(t.name));
                QCOMPARE(tableNamed(r, t.name)->records, t.records);
                QCOMPARE(tableNamed(r, t.name)->dataPages, t.dataPages);
            }
        }

        // The flag of the versions opens "Qui bloque ?".
        for (int i = 0; i < flags.size(); ++i)
            if (flags[i].offerQuiBloque)
                emit tab->PanelStats->GridAlertes->rowActivated(i);
        auto* form = main.findChild<TFormQuiBloque*>();
        QVERIFY(form && form->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return shell.jobs().runningCount() == 0; }, 60000));
        form->close();

        // A second run is compared with the first in one click.
        holder.tr.commit();
        base.exec(QStringLiteral("execute block as declare i integer = 0; begin while (i < 500) do begin "
                                 "insert into poor values (:i, 7); i = i + 1; end end"));
        run();
        QCOMPARE(tab->PanelStats->cbAvant->count(), 1);
        tab->PanelStats->bComparer->click();
        QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join(u'\n')));
        bool seen = false;
        for (const QVector<QVariant>& row : tab->PanelStats->GridComparaison->rows().rows)
            if (row[1].toString() == QStringLiteral("POOR")) {
                QCOMPARE(row[3].toLongLong(), 5000);
                QCOMPARE(row[4].toLongLong(), 5500);
                QCOMPARE(row[5].toLongLong(), 500);
                seen = true;
            }
        QVERIFY(seen);

        // A saved report opens the same way (the run kept by the store is one).
        const QString kept = tab->PanelStats->store().runs(gstat::reportIdentity(r.header)).first().path;
        dialogs.fileAnswers.push_back(kept);
        tab->bOuvrirRapport->click();
        QVERIFY(QTest::qWaitFor([&] { return shell.jobs().runningCount() == 0; }, 60000));
        QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join(u'\n')));
        QCOMPARE(tableNamed(tab->PanelStats->report(), QStringLiteral("POOR"))->records, 5500);
    }

    // The flags of the header and of released pages, on what the server itself prints: a dead
    // transaction left by a rollback without undo holds the oldest transaction back until the
    // gap nears the sweep interval; a transaction held open while others commit widens Next −
    // Oldest active between two runs; pages emptied at the start of a table leave their slots.
    void flagsOfHeaderAndSlots() {
        TFakeDialogs dialogs;
        TNorvaleForm::openStore()->setValue(QStringLiteral("Ops7310/SeuilEcartTransactions"), 10);
        auto resetThreshold = qScopeGuard(
            [] { TNorvaleForm::openStore()->remove(QStringLiteral("Ops7310/SeuilEcartTransactions")); });
        testsupport::TScratchDb base(
            QStringLiteral("anflags"),
            {QStringLiteral("create table slots (id integer, pad varchar(300))"),
             QStringLiteral("create table scratch (id integer)"),
             QStringLiteral("execute block as declare i integer = 0; begin while (i < 3000) do begin "
                            "insert into slots values (:i, rpad('', 300, 'x')); i = i + 1; end end")});
        // The first pages emptied and collected: their slots stay on the pointer page.
        base.exec(QStringLiteral("delete from slots where id < 2500"));
        QCOMPARE(base.queryInt(QStringLiteral("select count(*) from slots")), 500);

        constexpr qint64 kSweepInterval = 100;
        {
            // The interval is set by an attachment that asks for it, as the tools do.
            db::TDatabase setter;
            const db::TAdminSettings a = testsupport::admin();
            setter.setDatabaseName(base.connectionString());
            setter.params() = {QStringLiteral("user_name=") + a.userName,
                               QStringLiteral("password=") + a.password,
                               QStringLiteral("sweep_interval=%1").arg(kSweepInterval)};
            setter.open();
            // Rolled back without an undo log, the transaction is marked dead: the oldest
            // transaction stays on it until a sweep.
            db::TTransaction dead(&setter, {QStringLiteral("write"), QStringLiteral("wait"),
                                            QStringLiteral("concurrency"), QStringLiteral("no_auto_undo")});
            dead.start();
            db::TQuery q(&setter, &dead, QStringLiteral("insert into scratch values (1)"));
            q.execQuery();
            q.close();
            dead.rollback();
            setter.close();
        }
        const QString gapSql =
            QStringLiteral("select mon$oldest_snapshot - mon$oldest_transaction from mon$database");
        // Near the interval, short of it: beyond, the server would start the sweep itself.
        qint64 gap = base.queryInt(gapSql);
        for (int guard = 0; gap < kSweepInterval * 85 / 100 && guard < 200; ++guard) {
            base.exec(QStringLiteral("insert into scratch values (2)"));
            gap = base.queryInt(gapSql);
        }
        QVERIFY2(gap >= kSweepInterval * 85 / 100 && gap < kSweepInterval, qPrintable(QString::number(gap)));

        // Held open from here: Next − Oldest active grows with every commit after it.
        TOtherAttachment holder(base.connectionString());
        TStatsTab stats(base.connectionString());
        TTabDBStats* tab = stats.tab;
        const auto run = [&] { stats.run(dialogs); };
        run();
        const gstat::TReport& r = tab->PanelStats->report();
        QCOMPARE(r.unknownCount, 0);
        QCOMPARE(r.header.sweepInterval.value_or(-1), kSweepInterval);
        const gstat::TTable* emptied = tableNamed(r, QStringLiteral("SLOTS"));
        QVERIFY(emptied);
        QVERIFY2(emptied->dataPageSlots > emptied->dataPages,
                 qPrintable(QStringLiteral("%1 / %2").arg(emptied->dataPageSlots).arg(emptied->dataPages)));
        QCOMPARE(rulesOf(tab->PanelStats->flags(), QStringLiteral("SLOTS")),
                 QStringList{QStringLiteral("Emplacements de pages")});
        QCOMPARE(rulesOf(tab->PanelStats->flags(), QStringLiteral("En-tête")),
                 QStringList{QStringLiteral("Balayage proche")});

        base.exec(QStringList(20, QStringLiteral("insert into scratch values (3)")));
        run();
        const QStringList header = rulesOf(tab->PanelStats->flags(), QStringLiteral("En-tête"));
        QVERIFY2(header.contains(QStringLiteral("Écart qui grandit")), qPrintable(header.join(u',')));
        for (const statflags::TFlag& f : tab->PanelStats->flags())
            if (f.rule == QStringLiteral("Écart qui grandit"))
                QVERIFY(f.offerQuiBloque);
    }

    void traceOfKnownWorkload() {
        TFakeDialogs dialogs;
        testsupport::TScratchDb base(
            QStringLiteral("antrace"),
            {QStringLiteral("create table t (id integer not null primary key, name varchar(20))"),
             QStringLiteral("execute block as declare i integer = 0; begin while (i < 20) do begin "
                            "insert into t values (:i, 'n' || :i); i = i + 1; end end")});
        QTemporaryDir confDir, progDir;
        {
            QFile conf(confDir.filePath(QStringLiteral("fbtrace-analyse.conf")));
            QVERIFY(conf.open(QIODevice::WriteOnly));
            conf.write(
                QStringLiteral("database = %1\n{\n\tenabled = true\n\tlog_statement_prepare = true\n"
                               "\tlog_statement_start = true\n"
                               "\tlog_statement_finish = true\n\tprint_plan = true\n\tprint_perf = true\n"
                               "\ttime_threshold = 0\n\tmax_sql_length = 8192\n}\n")
                    .arg(similarToExact(base.path()))
                    .toUtf8());
        }
        // Firebird 4 pads the names of the per-table block to the longest one in bytes: a name
        // longer than Firebird 3 allows (31 bytes), with letters of two bytes, shows it; Firebird 3
        // gets a short one with the same letters.
        const QString wide = base.serverVersion().atLeast(4)
                                 ? QStringLiteral("TABLE_AU_NOM_TRÈS_LONG_POUR_LA_TRACE_ÉTÉ")
                                 : QStringLiteral("TÂBLE_É");
        {
            TOtherAttachment setup(base.connectionString(), true);
            for (const QString& sql : {QStringLiteral("create table \"%1\" (id integer)"),
                                       QStringLiteral("insert into \"%1\" select id from t where id < 5")}) {
                db::TQuery q(&setup.database, &setup.tr, sql.arg(wide));
                q.execQuery();
                q.close();
                setup.tr.commit();
                setup.tr.start();
            }
        }
        const db::TAdminSettings admin = testsupport::admin();
        TTestShell shell(admin);
        shell.location.applyBaseLocation(QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0/"));
        // The settings file names the test's server: the trace manager addresses its port.
        shell.databaseName = testsupport::fbHost() + QStringLiteral(":") + testsupport::dataDir();
        TTabFBTrace tab(shell);
        tab.setProgramDirectory(progDir.path());
        tab.setTraceDirectory(confDir.path());
        tab.FileListBoxTrace->setCurrentRow(0);
        tab.bTraceStart->click();
        QString output;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(output = QDir(progDir.path()).entryList({QStringLiteral("FBTrace*.txt")}).value(0)).isEmpty(),
            5000);
        output = progDir.filePath(output);
        int id = 0;
        const QRegularExpression started(QStringLiteral("Trace session ID (\\d+) started"));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QFile out(output);
                if (out.open(QIODevice::ReadOnly))
                    id = started.match(QString::fromUtf8(out.readAll())).captured(1).toInt();
                return id > 0;
            }(),
            5000);
        bool stopped = false;
        const auto stop = [&] {
            if (!stopped)
                RunCmdLine(traceStopCommand(id, admin,
                                            QProcessEnvironment::systemEnvironment().toStringList(),
                                            testsupport::fbHost()),
                           QString(), nullptr);
            stopped = true;
        };
        auto stopAnyway = qScopeGuard(stop);

        // The workload: N lookups by key with other values, one full scan, on one attachment.
        constexpr int kLookups = 7;
        qint64 fetchesBefore = 0, fetchesAfter = 0, attachment = 0;
        {
            TOtherAttachment work(base.connectionString());
            attachment = work.one(QStringLiteral("select current_connection from rdb$database"));
            const QString io =
                QStringLiteral("select i.mon$page_fetches from mon$io_stats i join mon$attachments a "
                               "on a.mon$stat_id = i.mon$stat_id where a.mon$attachment_id = "
                               "current_connection");
            fetchesBefore = work.one(io);
            for (int i = 0; i < kLookups; ++i) {
                db::TQuery q(&work.database, &work.tr,
                             QStringLiteral("select name from t where id = %1").arg(i * 2));
                q.execQuery();
                QCOMPARE(q.value(0).toString(), QStringLiteral("n%1").arg(i * 2));
                QVERIFY(!q.next());
                q.close();
            }
            QCOMPARE(work.one(QStringLiteral("select count(*) from t")), 20);
            work.tr.commit();
            work.tr.start();
            fetchesAfter = work.one(io);
        }
        {
            TOtherAttachment joiner(base.connectionString(), true);
            QCOMPARE(
                joiner.one(QStringLiteral("select count(*) from t join \"%1\" w on w.id = t.id").arg(wide)),
                5);
        }
        // Firebird 4 restarts a statement of a read-committed transaction (read consistency, its
        // default) that meets a row committed after the statement began: here committed by the
        // statement's own autonomous transaction, the first time only (a context variable outlives
        // the undo). The plugin writes the restart where it writes the starts. Firebird 3 has no
        // restart: the block runs once and finds the row committed.
        const bool restarts = base.serverVersion().atLeast(4);
        {
            TOtherAttachment worker(base.connectionString());
            db::TTransaction readCommitted(&worker.database,
                                           {QStringLiteral("write"), QStringLiteral("wait"),
                                            QStringLiteral("read_committed"), QStringLiteral("rec_version")});
            readCommitted.start();
            db::TQuery q(
                &worker.database, &readCommitted,
                QStringLiteral("execute block as begin "
                               "if (rdb$get_context('USER_TRANSACTION', 'again') is null) then begin "
                               "rdb$set_context('USER_TRANSACTION', 'again', 1); "
                               "in autonomous transaction do update t set name = 'auto' where id = 1; "
                               "end "
                               "update t set name = name || '+w' where id = 1; end"));
            q.execQuery();
            q.close();
            readCommitted.commit();
        }
        QCOMPARE(base.queryInt(QStringLiteral("select count(*) from t where id = 1 and name = 'auto+w'")), 1);
        QTest::qWait(1500); // the plugin writes its output by blocks
        stop();

        TFormTraceAnalyse* form = tab.analyseTrace(output);
        QVERIFY(form);
        QVERIFY(QTest::qWaitFor([&] { return !form->running(); }, 60000));
        QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join(u'\n')));
        QCOMPARE(form->log().unknownCount, form->log().unknown.size());
        QVERIFY(form->lblBiais->text().contains(QStringLiteral("max_sql_length = 8192")));

        const tracelog::TGroup* lookups = nullptr;
        const tracelog::TGroup* scan = nullptr;
        for (const tracelog::TGroup& g : form->groups()) {
            if (g.text == QStringLiteral("select name from t where id = ?"))
                lookups = &g;
            if (g.text == QStringLiteral("select count(*) from t"))
                scan = &g;
        }
        QVERIFY(lookups && scan);
        QCOMPARE(lookups->executions, kLookups);
        QCOMPARE(lookups->prepares, kLookups);
        QCOMPARE(lookups->plans, 1);
        QCOMPARE(lookups->failures, 0);
        const int indexColumn = int(form->log().tableColumns.indexOf(QStringLiteral("Index")));
        const int naturalColumn = int(form->log().tableColumns.indexOf(QStringLiteral("Natural")));
        QVERIFY(indexColumn >= 0 && naturalColumn >= 0);
        qint64 traced = 0;
        for (int i : lookups->statements) {
            const tracelog::TStatement& st = form->log().statements[i];
            QCOMPARE(st.attachment, attachment);
            QCOMPARE(st.rows, 1);
            QVERIFY(form->log().text(st.plan).contains("INDEX"));
            const QVector<tracelog::TTableCounts> tables = form->log().tablesOf(st);
            QCOMPARE(tables.size(), 1);
            QCOMPARE(tables[0].table, QByteArray("T"));
            QCOMPARE(tables[0].counts[indexColumn], 1);
            traced += st.fetches;
        }
        const tracelog::TStatement& count = form->log().statements[scan->statements.first()];
        QCOMPARE(form->log().tablesOf(count).value(0).counts.value(naturalColumn), 20);
        traced += count.fetches;
        // Both tables of the join in one block, cut by the header's columns whatever the padding.
        const tracelog::TGroup* joined = nullptr;
        for (const tracelog::TGroup& g : form->groups())
            if (g.text.startsWith(QStringLiteral("select count(*) from t join")) && g.text.contains(wide))
                joined = &g;
        QVERIFY(joined);
        QCOMPARE(joined->executions, 1);
        // The attachment's first text may make the server read its character sets too.
        QVector<tracelog::TTableCounts> both;
        for (const tracelog::TTableCounts& t :
             form->log().tablesOf(form->log().statements[joined->statements.first()]))
            if (!t.table.startsWith("RDB$"))
                both << t;
        QCOMPARE(both.size(), 2);
        bool wideSeen = false, tSeen = false;
        for (const tracelog::TTableCounts& t : both) {
            if (t.table == wide.toUtf8()) {
                QCOMPARE(t.counts.value(naturalColumn), 5);
                wideSeen = true;
            } else if (t.table == "T") {
                QCOMPARE(t.counts.value(indexColumn), 5);
                tSeen = true;
            }
        }
        QVERIFY2(wideSeen && tSeen, qPrintable(QString::fromUtf8(both[0].table + " / " + both[1].table)));

        const tracelog::TGroup* restarted = nullptr;
        for (const tracelog::TGroup& g : form->groups())
            if (g.text.contains(QStringLiteral("in autonomous transaction do")))
                restarted = &g;
        QVERIFY(restarted);
        QCOMPARE(restarted->executions, 1);
        QCOMPARE(restarted->restarts, restarts ? 1 : 0);
        QCOMPARE(form->log().events.value(QStringLiteral("EXECUTE_STATEMENT_RESTART")), restarts ? 1 : 0);
        QCOMPARE(form->log().statements[restarted->statements.first()].restarts, restarts ? 1 : 0);

        // What the trace counts for these statements is part of what the server counted for the
        // attachment meanwhile.
        QVERIFY2(traced > 0 && traced <= fetchesAfter - fetchesBefore,
                 qPrintable(QStringLiteral("%1 / %2").arg(traced).arg(fetchesAfter - fetchesBefore)));

        if (const QString shots = qEnvironmentVariable("OPS_SCREENSHOT_DIR"); !shots.isEmpty()) {
            form->resize(1100, 500);
            QTest::qWait(100);
            QVERIFY(form->grab().save(shots + QStringLiteral("/fbtrace-analyse.png")));
        }

        // Double click on a group lists its executions.
        const int row = int(lookups - form->groups().constData());
        emit form->GridGroupes->rowActivated(row);
        QVERIFY(form->running());
        QVERIFY(QTest::qWaitFor([&] { return !form->running(); }, 60000));
        QCOMPARE(form->GridExecutions->rows().rows.size(), kLookups);
        form->close();
    }
};

QTEST_MAIN(TstAnalyseLive)
#include "tst_analyse_live.moc"
