// The SQL bench against the real server, driven through the tab's button.
#include "monitoring/SqlBench.h"
#include "monitoring/TabSQLStats.h"
#include "tests/monitoring/tst_sqlstats_shell.h"

#include <QDate>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>

using testsupport::TScratchDb;

namespace {

// The report memo's text, split at line breaks. An empty memo gives an empty list rather than one
// empty line, so callers can test for "no report yet" with isEmpty and compare line counts
// directly.
QStringList reportLines(const TTabSQLStats& tab) {
    const QString text = tab.MemoSQLResults->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// Runs sql through the button; returns the report's lines after its heading (each run clears
// the report and heads it with the time it ran).
QStringList press(TTabSQLStats& tab, const QString& sql) {
    // The button runs whatever the memo holds, so the statement is put there before the click.
    tab.MemoSQL->setPlainText(sql);
    tab.bSQLExecute->click();
    // The run is a job: its lines arrive while the window goes on.
    if (!QTest::qWaitFor([&] { return !tab.running(); }, 120000))
        qWarning("the run did not end");
    // If the wait timed out, this is whatever the report holds at that moment, which may be a
    // partial report.
    QStringList lines = reportLines(tab);
    // Built once for every call. The first line must be exactly the heading: a date as dd/mm/yyyy,
    // then a time as hh:mm:ss.
    static const QRegularExpression heading(
        QStringLiteral("^Exécution du \\d\\d/\\d\\d/\\d{4} à \\d\\d:\\d\\d:\\d\\d$"));
    // Without a heading, the lines are returned whole, so the caller's own checks show the
    // mismatch. A report that is only a heading yields an empty list, as reconnectionFailure
    // expects.
    if (lines.isEmpty() || !heading.match(lines.first()).hasMatch()) {
        qWarning("no heading: %s", qPrintable(lines.value(0)));
        return lines;
    }
    // Drops the heading, so callers compare only what the run produced.
    return lines.mid(1);
}

// Each pattern must match its line whole; %CALL% stands for the call time label's text.
void compareLines(const QStringList& lines, const QStringList& patterns, const QString& callTime) {
    // The counts must match before any line is checked. On a mismatch, the message shows the whole
    // report on one line, joined by '|'. A failed QVERIFY2 returns from this helper only; QTest
    // still records the failure for the calling test.
    QVERIFY2(lines.size() == patterns.size(), qPrintable(lines.join(QLatin1Char('|'))));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString p = patterns[i];
        // The label's text is escaped so that it matches literally. For example, "12 ms" turns the
        // duration pattern into one that accepts exactly "Durée : 12 ms (…)". An empty callTime
        // just removes the marker.
        p.replace(QStringLiteral("%CALL%"), QRegularExpression::escape(callTime));
        // Anchoring makes each pattern cover the whole line, so "Lignes lues : 1" does not also
        // accept "Lignes lues : 12".
        const QRegularExpression re(QRegularExpression::anchoredPattern(p));
        QVERIFY2(re.match(lines[i]).hasMatch(),
                 qPrintable(QStringLiteral("line %1: '%2' !~ %3").arg(i).arg(lines[i], p)));
    }
}

// Scans the lines for the first one that begins with start and carries both counts, and returns
// (disk reads, fetches) from it. When no line qualifies, as after a failed run, it returns {-1,
// -1}, which no label value or comparison below accepts.
std::pair<qint64, qint64> figures(const QStringList& lines, const QString& start) {
    // Only unsigned digit runs are captured, so both figures are whole numbers of pages.
    static const QRegularExpression re(QStringLiteral(" : (\\d+) lues sur le disque, (\\d+) parcourues"));
    for (const QString& l : lines) {
        if (!l.startsWith(start))
            continue;
        const auto m = re.match(l);
        if (m.hasMatch())
            return {m.captured(1).toLongLong(), m.captured(2).toLongLong()};
    }
    return {-1, -1};
}
// Reads and fetches of the connection's own page line, and of the whole database's.
std::pair<qint64, qint64> ownFigures(const QStringList& lines) {
    return figures(lines, QStringLiteral("Pages de cette connexion"));
}
std::pair<qint64, qint64> databaseFigures(const QStringList& lines) {
    return figures(lines, QStringLiteral("Pages de toute la base"));
}

} // namespace

// All test functions share one scratch database, held in db_ from initTestCase to cleanupTestCase.
// Each test builds its own shell, tab and fake dialogs, so no window state carries from one test
// to the next.
class TstSqlStats : public QObject {
    Q_OBJECT
    std::unique_ptr<TScratchDb> db_;

private slots:
    // t has three rows, one of them with a null v. n holds the ids 1 to 20. vt is a view over t,
    // and big is the large table read by the background loader.
    void initTestCase() {
        QStringList ddl{QStringLiteral("create table t (id integer not null primary key, v varchar(10))"),
                        QStringLiteral("create table n (id integer not null primary key)"),
                        QStringLiteral("create view vt as select id from t"),
                        QStringLiteral("insert into t values (1, null)"),
                        QStringLiteral("insert into t values (2, 'b')"),
                        QStringLiteral("insert into t values (3, 'c')")};
        // Twenty rows, so a full scan of n counts 20 sequential reads, and the cross join in
        // secondPressDuringARun yields 20 × 20 = 400 rows.
        for (int i = 1; i <= 20; ++i)
            ddl << QStringLiteral("insert into n values (%1)").arg(i);
        // Large enough that reading it costs many more page fetches than a small bench run.
        ddl << QStringLiteral("create table big (id integer, pad varchar(200))")
            << QStringLiteral("execute block as declare i integer = 0; begin while (i < 20000) do begin "
                              "insert into big values (:i, rpad('x', 200, 'y')); i = i + 1; end end");
        db_ = std::make_unique<TScratchDb>(QStringLiteral("sqlstats"), ddl);
    }
    // Destroys the scratch database object after the last test function.
    void cleanupTestCase() { db_.reset(); }

    // Each row pairs a raw plan with the text trimPlan must show for it.
    void planTrim_data() {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("shown");
        QTest::newRow("server's leading break")
            << QStringLiteral("\nPLAN (T NATURAL)") << QStringLiteral("PLAN (T NATURAL)");
        // The leading run includes a NUL character, which QString::trimmed would keep because
        // QChar(0) is not a space. trimPlan must strip it as well.
        QTest::newRow("blanks tabs zeros")
            << QStringLiteral(" \t\r\n") + QChar(0) + QStringLiteral("PLAN (T NATURAL)")
            << QStringLiteral("PLAN (T NATURAL)");
        // Only the leading characters go; the break between the two plans stays.
        QTest::newRow("later plans kept") << QStringLiteral("\nPLAN (A NATURAL)\nPLAN (B NATURAL)")
                                          << QStringLiteral("PLAN (A NATURAL)\nPLAN (B NATURAL)");
        // No plan in gives no text out.
        QTest::newRow("none") << QString() << QString();
    }
    void planTrim() {
        QFETCH(QString, plan);
        QFETCH(QString, shown);
        QCOMPARE(sqlbench::trimPlan(plan), shown);
    }

    // Each row gives the statement, the case-specific lines, the plan pattern, the per-table
    // lines, and whether the run must read pages from disk.
    void report_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("patterns"); // after the plan line, before the time and pages
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QStringList>("tables"); // the lines after the pages
        // A fresh attachment reads the pages of the user tables it touches from disk; RDB$DATABASE
        // was read at attach.
        QTest::addColumn<bool>("readsPages");
        // Puts the per-table heading, with its parentheses escaped for the regex, in front of the
        // given lines. A row with an empty list therefore expects no heading either: the heading
        // appears only when some table was read.
        const auto tables = [](QStringList l) {
            l.prepend(QStringLiteral("Enregistrements lus par table \\(cette connexion\\) :"));
            return l;
        };
        // Over TCP the server has already sent all three rows when the first is current, so its
        // count is 3 there and the first row is not reported.
        QTest::newRow("three rows") << QStringLiteral("select id, v from t")
                                    << QStringList{QStringLiteral("Lignes lues : 3")}
                                    << QStringLiteral("PLAN \\(T NATURAL\\)")
                                    << tables({QStringLiteral("  T : 3 lectures séquentielles")}) << true;
        // The null v prints as nothing after the separator, giving "[1;]". The \d+ leaves the
        // primary key index's number open.
        QTest::newRow("one row, 1 and null")
            << QStringLiteral("select id, v from t where id = 1")
            << QStringList{QStringLiteral("Première ligne : \\[1;\\]"), QStringLiteral("Lignes lues : 1")}
            << QStringLiteral("PLAN \\(T INDEX \\(RDB\\$PRIMARY\\d+\\)\\)")
            << tables({QStringLiteral("  T : 1 lectures par index")}) << true;
        // No row means no first-row line. ".+" accepts any plan, and no table line is expected.
        QTest::newRow("no row") << QStringLiteral("select id from t where id > 100")
                                << QStringList{QStringLiteral("Lignes lues : 0")} << QStringLiteral(".+")
                                << QStringList{} << true;
        // The ids 1 to 12 come through the primary key index, one index read per row.
        QTest::newRow("twelve through an index")
            << QStringLiteral("select id from n where id between 1 and 12")
            << QStringList{QStringLiteral("Lignes lues : 12")}
            << QStringLiteral("PLAN \\(N INDEX \\(RDB\\$PRIMARY\\d+\\)\\)")
            << tables({QStringLiteral("  N : 12 lectures par index")}) << true;
        // count(*) returns one row, but its scan reads all 20 rows of n sequentially.
        QTest::newRow("full scan") << QStringLiteral("select count(*) from n")
                                   << QStringList{QStringLiteral("Première ligne : \\[20\\]"),
                                                  QStringLiteral("Lignes lues : 1")}
                                   << QStringLiteral("PLAN \\(N NATURAL\\)")
                                   << tables({QStringLiteral("  N : 20 lectures séquentielles")}) << true;
        // The first branch reads ids 1 and 2 through the index, and the second reads all 20
        // sequentially: 2 + 20 = 22 rows. Both kinds of read are reported on the one line for N.
        QTest::newRow("both kinds on one table")
            << QStringLiteral("select id from n where id < 3 union all select id from n")
            << QStringList{QStringLiteral("Lignes lues : 22")} << QStringLiteral(".+")
            << tables({QStringLiteral("  N : 2 lectures par index, 20 lectures séquentielles")}) << true;
        // The view vt does not appear; its reads count against T. N is listed before T, by name.
        // All three ids of t exist in n, hence 3 rows.
        QTest::newRow("tables in name order, views left out")
            << QStringLiteral("select n.id from vt join n on n.id = vt.id")
            << QStringList{QStringLiteral("Lignes lues : 3")} << QStringLiteral("PLAN JOIN .+")
            << tables({QStringLiteral("  N : 3 lectures par index"),
                       QStringLiteral("  T : 3 lectures séquentielles")})
            << true;
        // The tab counts one row while the server counts none, and the line reports both. An empty
        // plan makes the expected plan line exactly "Plan : ". No user table is read, so no disk
        // reads are expected.
        QTest::newRow("more rows than the server counts")
            << QStringLiteral("execute block returns (n integer) as begin n = 7; suspend; end")
            << QStringList{QStringLiteral("Lignes lues : 1 \\(le serveur en compte 0\\)")} << QString()
            << QStringList{} << false;
        // The text reaches the server as written: ":x" is the block's variable, not a parameter.
        QTest::newRow("execute block using its variables")
            << QStringLiteral(
                   "EXECUTE BLOCK RETURNS (n int) AS DECLARE x int; BEGIN SELECT 1 FROM rdb$database "
                   "INTO :x; n = :x; SUSPEND; END")
            << QStringList{QStringLiteral("Première ligne : \\[1\\]"), QStringLiteral("Lignes lues : 1")}
            << QStringLiteral("PLAN \\(RDB\\$DATABASE NATURAL\\)") << QStringList{} << false;
        // Each numeric keeps its declared scale, so -0.05 keeps two decimals and 0.1 at scale 3
        // prints as 0.100.
        QTest::newRow("exact numerics in the first row")
            << QStringLiteral("select cast(123456789012.34 as numeric(18,2)), cast(-0.05 as numeric(18,2)), "
                              "cast(0.1 as numeric(9,3)) from rdb$database")
            << QStringList{QStringLiteral("Première ligne : \\[123456789012\\.34;-0\\.05;0\\.100\\]"),
                           QStringLiteral("Lignes lues : 1")}
            << QStringLiteral("PLAN \\(RDB\\$DATABASE NATURAL\\)") << QStringList{} << false;
        // A statement with no result set still gets a row count of 0, and the plan line says that
        // none applies.
        QTest::newRow("no result set, no plan")
            << QStringLiteral("savepoint s1") << QStringList{QStringLiteral("Lignes lues : 0")}
            << QStringLiteral("\\(aucun pour ce type d'instruction\\)") << QStringList{} << false;
    }
    // One run's report: when it ran, the plan, the rows, one elapsed time, the connection's own
    // pages and the whole database's over a period that holds the connection's.
    void report() {
        QFETCH(QString, sql);
        QFETCH(QStringList, patterns);
        QFETCH(QString, plan);
        QFETCH(QStringList, tables);
        // The full expected report, in order: the plan line, the row's own lines, the duration,
        // the connection's pages, the whole database's pages, then the per-table lines.
        patterns.prepend(QStringLiteral("Plan : ") + plan);
        // %CALL% ties the duration line to the call time label, so both must show the same figure.
        patterns
            << QStringLiteral("Durée : %CALL% \\(de l'exécution à la dernière ligne lue\\)")
            << QStringLiteral(
                   "Pages de cette connexion : (\\d+) lues sur le disque, (\\d+) parcourues \\(fetches\\)")
            << QStringLiteral("Pages de toute la base, toutes connexions, sur la même période : (\\d+) lues "
                              "sur le disque, (\\d+) parcourues \\(fetches\\)")
            << tables;
        // Collects the error dialogs the tab would show, so a run's failures become a list the
        // test can check.
        testsupport::TFakeDialogs dialogs;
        TSqlStatsShell shell(db_->connectionString());
        TTabSQLStats tab(shell);
        const QStringList lines = press(tab, sql);
        QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join(QLatin1Char('|'))));
        // The label must read as a bare whole number of milliseconds.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+ ms$")).match(tab.LabelCallTime->text()).hasMatch());
        compareLines(lines, patterns, tab.LabelCallTime->text());
        bool ok = false;
        QFETCH(bool, readsPages);
        // Reads must be positive when the row touches user tables and exactly zero otherwise, per
        // the readsPages column.
        const qint64 reads = tab.LabelReads->text().toLongLong(&ok);
        QVERIFY(ok);
        QVERIFY2(readsPages ? reads > 0 : reads == 0, qPrintable(tab.LabelReads->text()));
        // Every run fetches at least one page, even when nothing is read from disk.
        const qint64 fetches = tab.labelFetches->text().toLongLong(&ok);
        QVERIFY(fetches > 0 && ok);
        // The labels are the connection's own, as in the report; the whole database's, beside
        // them, are never below them.
        const auto own = ownFigures(lines);
        const auto all = databaseFigures(lines);
        // The report's own-connection line and the labels must give the same pair.
        QCOMPARE(own, std::make_pair(reads, fetches));
        // The small labels beside the main ones carry the whole database's figures, taken from the
        // report's second pages line.
        QCOMPARE(tab.LabelReadsConnexion->text(), QStringLiteral("(toute la base : %1)").arg(all.first));
        QCOMPARE(tab.labelFetchesConnexion->text(), QStringLiteral("(toute la base : %1)").arg(all.second));
        // The whole database's period holds the connection's, so neither of its figures may be
        // smaller than the connection's.
        QVERIFY2(own.first <= all.first && own.second <= all.second,
                 qPrintable(QStringLiteral("%1/%2 against %3/%4")
                                .arg(own.first)
                                .arg(own.second)
                                .arg(all.first)
                                .arg(all.second)));
        // The statement and its transaction are gone: only the window's own remain.
        QCOMPARE(shell.database.transactions().size(), size_t(2));
    }

    // Firebird 4: a table name of 63 characters in its per-table line, and the new types in the
    // first row's line with their exact texts.
    void longNamesAndNewTypes() {
        // The skip message gives the reason: older servers cannot hold a 63-character name or the
        // new types.
        if (db_->serverVersion().major < 4)
            QSKIP("Firebird 3 names have at most 31 characters and it has no INT128 or DECFLOAT");
        // 1 + 62 characters, a name of 63 characters.
        const QString name = QStringLiteral("T") + QString(62, QLatin1Char('X'));
        // A database of its own, alive only for this function, holding the table with the long
        // name and two rows.
        TScratchDb wide(QStringLiteral("sqlstats63"),
                        {QStringLiteral("create table %1 (id integer)").arg(name),
                         QStringLiteral("insert into %1 values (1)").arg(name),
                         QStringLiteral("insert into %1 values (2)").arg(name)});
        testsupport::TFakeDialogs dialogs;
        TSqlStatsShell shell(wide.connectionString());
        TTabSQLStats tab(shell);
        // count(*) gives 2. The other columns cover INT128, a wide NUMERIC, DECFLOAT, the current
        // year and both time zone types.
        const QStringList lines = press(
            tab, QStringLiteral("select count(*), cast(12345678901234567890 as int128), "
                                "cast(-1.25 as numeric(38,4)), cast(1.5 as decfloat(34)), "
                                "extract(year from current_timestamp), "
                                "cast('2026-12-15 10:11:12.345 Europe/Paris' as timestamp with time zone), "
                                "cast('10:11:12.5 +02:00' as time with time zone) from %1")
                     .arg(name));
        QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join(QLatin1Char('|'))));
        const QString all = lines.join(QLatin1Char('\n'));
        // The plan line must carry the full 63-character name, not a shortened one.
        QVERIFY2(lines.contains(QStringLiteral("Plan : PLAN (%1 NATURAL)").arg(name)), qPrintable(all));
        // Time zone values keep their zone, as the server writes them.
        const QString zones = QStringLiteral("2026-12-15 10:11:12.3450 Europe/Paris;10:11:12.5000 +02:00");
        const QString first = QStringLiteral("Première ligne : [2;12345678901234567890;-1.2500;1.5;%1;") +
                              zones + QLatin1Char(']');
        // The current year may be yesterday's if midnight passed between the server's evaluation
        // and this check; a run on the last second of a year is the case this covers.
        QVERIFY2(lines.contains(first.arg(QDate::currentDate().year())) ||
                     lines.contains(first.arg(QDate::currentDate().addDays(-1).year())),
                 qPrintable(all));
        // The per-table line keeps the full name, indented by two spaces.
        QVERIFY2(lines.contains(QStringLiteral("  ") + name + QStringLiteral(" : 2 lectures séquentielles")),
                 qPrintable(all));
    }

    // Each row gives the statement, a piece the single error dialog must contain, and the exact
    // report lines left after the failure.
    void failures_data() {
        QTest::addColumn<QString>("sql"); // empty: the tab's initial text
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("patterns");
        // Writes are refused, so the bench runs its statements in a transaction that rejects
        // updates.
        const QString readOnly = QStringLiteral("Attempted update during read-only transaction");
        QTest::newRow("insert") << QStringLiteral("insert into t values (9, 'z')") << readOnly
                                << QStringList();
        QTest::newRow("update") << QStringLiteral("update t set v = 'z'") << readOnly << QStringList();
        QTest::newRow("delete") << QStringLiteral("delete from n") << readOnly << QStringList();
        // Running the initial placeholder text alone means the server receives only a comment and
        // no statement.
        QTest::newRow("initial comment")
            << QString() << QStringLiteral("Unexpected end of command") << QStringList();
        // ":p" goes to the server as written, so it is read as an unknown column P, not as a
        // parameter to bind.
        QTest::newRow("a named marker is not a parameter")
            << QStringLiteral("select id from t where id = :p") << QStringLiteral("Column unknown.\nP.")
            << QStringList();
        QTest::newRow("unknown table")
            << QStringLiteral("select * from nowhere") << QStringLiteral("NOWHERE") << QStringList();
        // A transaction command is refused, with a message about transaction management.
        QTest::newRow("commit") << QStringLiteral("commit") << QStringLiteral("gestion de transaction")
                                << QStringList();
        // The first 10000 rows arrive before the division fails. The report then keeps only the
        // plan line, with an empty plan: no row count, duration or page lines follow.
        QTest::newRow("error while fetching")
            // far enough from the first row that the first fetch succeeds
            << QStringLiteral("execute block returns (i integer) as begin i = 0; while (i < 10000) do begin "
                              "i = i + 1; suspend; end i = 1 / (i - i); suspend; end")
            << QStringLiteral("divide by zero") << QStringList{QStringLiteral("Plan : ")};
    }
    void failures() {
        QFETCH(QString, sql);
        QFETCH(QString, error);
        QFETCH(QStringList, patterns);
        testsupport::TFakeDialogs dialogs;
        TSqlStatsShell shell(db_->connectionString());
        TTabSQLStats tab(shell);
        // Checks the placeholder text that the empty-sql row runs.
        const QString initialText = tab.MemoSQL->toPlainText();
        QCOMPARE(initialText, QStringLiteral("--Inscrire le SQL à tester ici..."));
        // A successful run first, so its label values can be shown to survive the failure.
        const QStringList before = press(tab, QStringLiteral("select id from n where id = 1"));
        const QString earlierCallTime = tab.LabelCallTime->text();
        const QString earlierReads = tab.LabelReads->text();
        const QStringList lines = press(tab, sql.isEmpty() ? initialText : sql);

        // Exactly one dialog per failed run, whatever the cause.
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY2(dialogs.errors.first().contains(error), qPrintable(dialogs.errors.first()));
        // An empty call time suffices, since no failure pattern carries %CALL%.
        compareLines(lines, patterns, QString());
        // The earlier run did report lines, yet the failed run's report matches only its own
        // patterns: the clear at each run removed them.
        QVERIFY(!before.isEmpty()); // the earlier run's lines went with its report
        // A failed run leaves the labels as the last successful run set them.
        QCOMPARE(tab.LabelCallTime->text(), earlierCallTime);
        QCOMPARE(tab.LabelReads->text(), earlierReads);
        // The failed statement's transaction is gone as well.
        QCOMPARE(shell.database.transactions().size(), size_t(2));
        QVERIFY(!tab.running() && tab.bSQLExecute->isEnabled());
        // The connection stays usable for the next run.
        press(tab, QStringLiteral("select id from n where id = 2"));
        QCOMPARE(dialogs.errors.size(), 1);
    }

    // Another attachment scanning a large table meanwhile swells the server-wide counters, not
    // the bench connection's own.
    void ownFiguresUnderLoad() {
        testsupport::TFakeDialogs dialogs;
        TSqlStatsShell shell(db_->connectionString());
        TTabSQLStats tab(shell);
        // Both are shared with the loader thread, hence atomic: stop ends its loop, and scans
        // counts its finished scans.
        std::atomic<bool> stop{false};
        std::atomic<int> scans{0};
        QString loaderError;
        const QString name = db_->connectionString();
        const db::TAdminSettings admin = testsupport::admin();
        // A separate attachment, opened with the admin credentials, counts big's rows over and
        // over, one transaction per scan.
        std::thread loader([&] {
            try {
                db::TDatabase other;
                other.setDatabaseName(name);
                other.params() = {QStringLiteral("user_name=") + admin.userName,
                                  QStringLiteral("password=") + admin.password};
                other.open();
                while (!stop) {
                    std::unique_ptr<db::TQuery> q(db::TGlobalFIB::Instance().CreateQueryWithTransaction(
                        nullptr, other, true, QStringLiteral("select count(*) from big where pad > ''"),
                        true));
                    q->transaction()->start();
                    q->execQuery();
                    q->transaction()->commit();
                    // Each committed scan counts one.
                    ++scans;
                }
                other.close();
            } catch (const db::TDbError& e) {
                loaderError = e.message();
                ++scans;
            }
        });
        // Runs on every exit from the function, including an early return from a failed QVERIFY.
        // It stops and joins the loader; destroying a still-joinable std::thread would call
        // std::terminate.
        const auto joined = qScopeGuard([&] {
            stop = true;
            loader.join();
        });
        // The load must be under way before the bench run starts.
        QVERIFY(QTest::qWaitFor([&] { return scans > 0; }, 30000));
        const int scansBefore = scans;
        // A run that lasts (a few hundred ms of arithmetic) without reading pages itself.
        const QStringList lines =
            press(tab, QStringLiteral("execute block returns (n integer) as declare i integer = 0; begin "
                                      "while (i < 4000000) do i = i + 1; n = i; suspend; end"));
        // Scans completed while press waited for the run to end.
        const int scansDuring = scans - scansBefore;
        QVERIFY2(loaderError.isEmpty(), qPrintable(loaderError));
        QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join(QLatin1Char('|'))));
        const auto own = ownFigures(lines);
        const auto all = databaseFigures(lines);
        QVERIFY2(scansDuring > 0, "the other attachment did not read during the run");
        // The fetch label shows the connection's own figure, as in the report.
        QCOMPARE(tab.labelFetches->text().toLongLong(), own.second);
        // The loader's fetches count only in the whole database's figure, which must therefore
        // exceed the bench connection's. A missing line gives -1 and fails the first test.
        QVERIFY2(own.second >= 0 && own.second < all.second,
                 qPrintable(QStringLiteral("own %1, whole database %2").arg(own.second).arg(all.second)));
    }

    void twoRunsInARow() {
        testsupport::TFakeDialogs dialogs;
        TSqlStatsShell shell(db_->connectionString());
        TTabSQLStats tab(shell);
        // Before any run, each label shows "-" and the report is empty.
        QCOMPARE(tab.LabelCallTime->text(), QStringLiteral("-"));
        QCOMPARE(tab.LabelReads->text(), QStringLiteral("-"));
        QCOMPARE(tab.labelFetches->text(), QStringLiteral("-"));
        QVERIFY(reportLines(tab).isEmpty());
        // Started so the test can show afterwards that the bench left the window's reader running.
        shell.read.start();
        const QString sql = QStringLiteral("select id from n where id between 1 and 12");
        const QStringList first = press(tab, sql);
        const QStringList second = press(tab, sql);
        QVERIFY(dialogs.errors.isEmpty());
        // Each run clears the report: only the second's lines, under its heading.
        QCOMPARE(reportLines(tab).mid(1), second);
        QCOMPARE(reportLines(tab).size(), first.size() + 1);
        // Counts start again from zero at every run.
        QCOMPARE(first.last(), QStringLiteral("  N : 12 lectures par index"));
        QCOMPARE(second.last(), QStringLiteral("  N : 12 lectures par index"));
        // The bench attaches on its own: the window's connection and reader are left as they were.
        QVERIFY(shell.read.active());
        QVERIFY(shell.database.connected());
    }

    void secondPressDuringARun() {
        testsupport::TFakeDialogs dialogs;
        TSqlStatsShell shell(db_->connectionString());
        TTabSQLStats tab(shell);
        bool pressedWhileRunning = false;
        // Fires at the first event pass of the fetch loop.
        QTimer::singleShot(0, &tab, [&] {
            pressedWhileRunning = tab.running();
            tab.bSQLExecute->click();
        });
        // The cross join of n with itself gives 20 × 20 = 400 rows, long enough for the timer to
        // fire during the fetch.
        const QStringList lines = press(tab, QStringLiteral("select a.id from n a, n b"));
        QVERIFY(pressedWhileRunning);
        QVERIFY(dialogs.errors.isEmpty());
        // One duration line means the second click started no run of its own.
        QCOMPARE(lines.filter(QStringLiteral("Durée : ")).size(), 1);
        QVERIFY(lines.contains(QStringLiteral("Lignes lues : 400")));
        QVERIFY(tab.bSQLExecute->isEnabled());
    }

    // A statement that takes long before its first row: the window goes on, another tab can be
    // shown, "Annuler" stops it through the server and says so, and the next run reports normally.
    void cancelALongRun() {
        testsupport::TFakeDialogs dialogs;
        TSqlStatsShell shell(db_->connectionString());
        // addTab reparents the tab to the tab widget, which deletes it when the test ends.
        QTabWidget tabs;
        auto* tab = new TTabSQLStats(shell);
        tabs.addTab(tab, QStringLiteral("SQL Stats"));
        tabs.addTab(new QWidget, QStringLiteral("Monitoring"));
        QElapsedTimer clock;
        qint64 last = 0, longestGap = 0;
        // Fires every 10 ms. longestGap records the widest interval between firings and so
        // measures how long the event loop was held up.
        QTimer tick;
        tick.setInterval(10);
        connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longestGap = std::max(longestGap, now - last);
            last = now;
        });
        const qsizetype before = reportLines(*tab).size();
        // A four-way cross join that is counted, so the server works a long time before the single
        // row arrives.
        tab->MemoSQL->setPlainText(QStringLiteral("select count(*) from rdb$fields a cross join rdb$fields b "
                                                  "cross join rdb$fields c cross join rdb$fields d"));
        clock.start();
        tick.start();
        tab->bSQLExecute->click();
        // The click returns while the run goes on, and cancel is offered at once.
        QVERIFY(tab->running());
        QVERIFY(tab->bAnnulerSQL->isEnabled());
        QTest::qWait(1500);
        QVERIFY(tab->running());
        // The window still switches tabs during the run.
        tabs.setCurrentIndex(1);
        QCOMPARE(tabs.currentIndex(), 1);
        tab->bSQLExecute->click(); // refused while the run goes on
        QElapsedTimer cancel;
        cancel.start();
        tab->bAnnulerSQL->click();
        // After the cancel, the run must end within a second.
        QTRY_VERIFY_WITH_TIMEOUT(!tab->running(), 1000);
        tick.stop();
        // No pause of 100 ms or more in the event loop, from the click to the end of the cancelled
        // run.
        QVERIFY2(longestGap < 100, qPrintable(QString::number(longestGap)));
        QVERIFY(dialogs.errors.isEmpty());
        // Only the lines written after the click.
        const QStringList lines = reportLines(*tab).mid(before);
        QVERIFY2(!lines.isEmpty(), "no line");
        // The last line gives the elapsed seconds with one decimal after a comma, for example
        // "Exécution annulée après 1,6 s".
        QVERIFY2(QRegularExpression(QStringLiteral("^Exécution annulée après \\d+,\\d s$"))
                     .match(lines.last())
                     .hasMatch(),
                 qPrintable(lines.last()));
        // The refused second click added no second cancel line.
        QCOMPARE(lines.filter(QStringLiteral("Exécution annulée")).size(), 1);
        QVERIFY(tab->bSQLExecute->isEnabled() && !tab->bAnnulerSQL->isEnabled());
        // The next run reports a normal first row and fresh per-table counts.
        const QStringList next = press(*tab, QStringLiteral("select id from n where id = 2"));
        QVERIFY(dialogs.errors.isEmpty());
        QVERIFY(next.contains(QStringLiteral("Première ligne : [2]")));
        QCOMPARE(next.last(), QStringLiteral("  N : 1 lectures par index"));
    }

    void reconnectionFailure() {
        testsupport::TFakeDialogs dialogs;
        TSqlStatsShell shell(db_->connectionString());
        TTabSQLStats tab(shell);
        const QStringList first = press(tab, QStringLiteral("select id from n where id = 1"));
        // Points the settings at a path that does not exist. The bench reads the settings at each
        // run, so the next run must fail to attach.
        shell.writeSettings(testsupport::fbHost() + QStringLiteral(":/nonexistent/dir/none.fdb"));
        // Only the heading is written, so press returns no lines.
        QVERIFY(press(tab, QStringLiteral("select id from n where id = 1")).isEmpty());
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY2(
            dialogs.errors.first().startsWith(QStringLiteral("Le chemin de la base de données est erroné")),
            qPrintable(dialogs.errors.first()));
        QVERIFY(shell.database.connected());  // the window's own connection is not the bench's
        QCOMPARE(reportLines(tab).size(), 1); // only the heading of the run that failed
        // The next run reads the settings file again.
        shell.writeSettings(db_->connectionString());
        // With the settings restored, the run reports as many lines as the first run did, and no
        // new dialog appears.
        QCOMPARE(press(tab, QStringLiteral("select id from n where id = 1")).size(), first.size());
        QCOMPARE(dialogs.errors.size(), 1);
    }
};

// QTEST_MAIN supplies main with the application object the widgets need. The moc include is
// required because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TstSqlStats)
#include "tst_sqlstats.moc"
