// The statistics report and trace readers on excerpts of real outputs (Firebird 3 and 4 layouts),
// the rules that flag tables and indexes, the comparison of two runs and their store, and the
// grouping of trace statements.
#include "TestShell.h"
#include "db/FbError.h"
#include "maintenance/FormTraceAnalyse.h"
#include "maintenance/GstatReport.h"
#include "maintenance/RowsGrid.h"
#include "maintenance/StatFlags.h"
#include "maintenance/StatsRows.h"
#include "maintenance/StatsStore.h"
#include "maintenance/TextLines.h"
#include "maintenance/TraceAggregate.h"
#include "maintenance/TraceLog.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

// Registers both report types with Qt's meta-type system. Without this, flags_data could not put
// them in QTest data columns and flags could not read them back with QFETCH.
Q_DECLARE_METATYPE(gstat::TTable)
Q_DECLARE_METATYPE(gstat::TIndex)

namespace {
// Holds one table block and one index block in the tab-indented layout that the Firebird 3 rows
// expect. The table name is UTF-8 with accented capitals. gstatExcerpts feeds these bytes through
// the line parser, and compareAndStore reads the same text through parseReport.
const char* const kFb3Table = "TÂBLE_É (128)\n"
                              "    Primary pointer page: 224, Index root page: 225\n"
                              "    Total formats: 1, used formats: 1\n"
                              "    Average record length: 22.61, total records: 20000\n"
                              "    Average version length: 9.00, total versions: 3000, max versions: 1\n"
                              "    Average fragment length: 4.30, total fragments: 253, max fragments: 1\n"
                              "    Average unpacked length: 76.00, compression ratio: 3.36\n"
                              "    Pointer pages: 1, data page slots: 328\n"
                              "    Data pages: 328, average fill: 66%\n"
                              "    Primary pages: 320, secondary pages: 8, swept pages: 0\n"
                              "    Empty pages: 5, full pages: 321\n"
                              "    Fill distribution:\n"
                              "\t 0 - 19% = 5\n"
                              "\t20 - 39% = 1\n"
                              "\t40 - 59% = 0\n"
                              "\t60 - 79% = 269\n"
                              "\t80 - 99% = 53\n"
                              "\n"
                              "    Index POOR_IDX (1)\n"
                              "\tRoot page: 245, depth: 2, leaf buckets: 32, nodes: 23000\n"
                              "\tAverage node length: 3.90, total dup: 22996, max dup: 9999\n"
                              "\tAverage key length: 2.00, compression ratio: 0.78\n"
                              "\tAverage prefix length: 1.56, average data length: 0.00\n"
                              "\tClustering factor: 724, ratio: 0.03\n"
                              "\tFill distribution:\n"
                              "\t     0 - 19% = 1\n"
                              "\t    20 - 39% = 0\n"
                              "\t    40 - 59% = 19\n"
                              "\t    60 - 79% = 1\n"
                              "\t    80 - 99% = 11\n";

// Splits on '\n' only. A text that ends with a newline therefore gives a last, empty element,
// which the parser receives as one more line. Any '\r' stays in place.
QStringList linesOf(const char* text) {
    QStringList l = QString::fromUtf8(text).split(u'\n');
    return l;
}
} // namespace

// QTest runs each private slot as a test, and a slot named X_data supplies the rows for X. Each
// slot builds its own parser, report, store or form, so no state carries over from one test to the
// next.
class TstAnalyse : public QObject {
    Q_OBJECT

private slots:
    // Each row is a whole excerpt plus the values expected for its single table and single index.
    // fill60 is checked against fill[3], so the bands are counted from fill[0] for 0-19 %, and the
    // 60-79 % band of the Firebird 3 excerpt gives 269.
    void gstatExcerpts_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("table");
        QTest::addColumn<qint64>("records");
        QTest::addColumn<qint64>("versions");
        QTest::addColumn<qint64>("dataPages");
        QTest::addColumn<qint64>("fill60"); // pages in the 60-79 % band
        QTest::addColumn<QString>("index");
        QTest::addColumn<qint64>("unique");
        QTest::addColumn<qint64>("depth");
        QTest::addColumn<qint64>("unknown");

        // The expected unique count comes from nodes minus total duplicates: 23000 - 22996 = 4.
        // The Firebird 4 row works the same way, 42 - 2 = 40. No line of either excerpt is
        // expected to stay unknown.
        QTest::newRow("Firebird 3, UTF-8 name")
            << QByteArray(kFb3Table) << QStringLiteral("TÂBLE_É") << qint64(20000) << qint64(3000)
            << qint64(328) << qint64(269) << QStringLiteral("POOR_IDX") << qint64(4) << qint64(2)
            << qint64(0);
        // Firebird 4 indents the index lines with blanks, prints the table size and blob levels.
        QTest::newRow("Firebird 4 layout")
            << QByteArray("Analyzing database pages ...\n"
                          "EMPLOYEE (131)\n"
                          "    Primary pointer page: 246, Index root page: 247\n"
                          "    Average record length: 39.02, total records: 42\n"
                          "    Average version length: 0.00, total versions: 0, max versions: 0\n"
                          "    Pointer pages: 1, data page slots: 1\n"
                          "    Data pages: 1, average fill: 30%\n"
                          "    Table size: 8192 bytes\n"
                          "    Blobs: 50, total length: 400000, blob pages: 100\n"
                          "        Level 0: 0, Level 1: 50, Level 2: 0\n"
                          "    Fill distribution:\n"
                          "         0 - 19% = 0\n"
                          "        20 - 39% = 1\n"
                          "\n"
                          "    Index NAMEX (1)\n"
                          "        Root page: 287, depth: 1, leaf buckets: 1, nodes: 42\n"
                          "        Average node length: 19.52, total dup: 2, max dup: 1\n"
                          "        Clustering factor: 1, ratio: 0.02\n")
            << QStringLiteral("EMPLOYEE") << qint64(42) << qint64(0) << qint64(1) << qint64(0)
            << QStringLiteral("NAMEX") << qint64(40) << qint64(1) << qint64(0);
        // These counts are above 32-bit range, so the parser's fields must hold them exactly.
        // Unique is 5000000000 - 4999999000 = 1000. There is no fill block, so fill[3] stays 0.
        // The two unknown lines are "Something new: 12" and "stray line". Because the split keeps
        // each '\r', the table is still expected to come out named BIG.
        QTest::newRow("64-bit counts, CRLF, unknown lines kept")
            << QByteArray("BIG (200)\r\n"
                          "    Average record length: 10.00, total records: 5000000000\r\n"
                          "    Average version length: 1.00, total versions: 3000000000, max versions: 2\r\n"
                          "    Data pages: 9000000000, average fill: 80%\r\n"
                          "    Something new: 12\r\n"
                          "    Index BIG_IDX (0)\r\n"
                          "\tRoot page: 3, depth: 4, leaf buckets: 3000000000, nodes: 5000000000\r\n"
                          "\tAverage node length: 3.90, total dup: 4999999000, max dup: 10\r\n"
                          "stray line\r\n")
            << QStringLiteral("BIG") << qint64(5000000000) << qint64(3000000000) << qint64(9000000000)
            << qint64(0) << QStringLiteral("BIG_IDX") << qint64(1000) << qint64(4) << qint64(2);
    }
    // Lines go one at a time to addLine, and take() hands back the finished report, so the test
    // follows the same path as any streamed input.
    void gstatExcerpts() {
        QFETCH(QByteArray, text);
        QFETCH(QString, table);
        QFETCH(qint64, records);
        QFETCH(qint64, versions);
        QFETCH(qint64, dataPages);
        QFETCH(qint64, fill60);
        QFETCH(QString, index);
        QFETCH(qint64, unique);
        QFETCH(qint64, depth);
        QFETCH(qint64, unknown);
        gstat::TParser p;
        // Splitting on '\n' leaves a trailing '\r' on CRLF rows and gives a last, empty line after
        // the closing newline.
        for (const QByteArray& l : text.split('\n'))
            p.addLine(QByteArrayView(l));
        const gstat::TReport r = p.take();
        // Exactly one table and one index must come out of each excerpt. Checking the index's
        // table against the table name shows that the index was attached to the table block it
        // appeared under.
        QCOMPARE(r.tables.size(), 1);
        QCOMPARE(r.tables[0].name, table);
        QCOMPARE(r.tables[0].records, records);
        QCOMPARE(r.tables[0].versions, versions);
        QCOMPARE(r.tables[0].dataPages, dataPages);
        QCOMPARE(r.tables[0].fill[3], fill60);
        QCOMPARE(r.indexes.size(), 1);
        QCOMPARE(r.indexes[0].table, table);
        QCOMPARE(r.indexes[0].name, index);
        QCOMPARE(r.indexes[0].uniqueValues(), unique);
        QCOMPARE(r.indexes[0].depth, depth);
        // The count and the kept list must agree, so each line the parser does not know is both
        // counted and stored.
        QCOMPARE(r.unknownCount, unknown);
        QCOMPARE(r.unknown.size(), qsizetype(unknown));
    }

    // parseReport takes ready-split lines. Header values follow tabs, and the quoted database path
    // contains a space. The checked fields are optionals, so value_or(-1) turns a missing value
    // into a visible mismatch instead of a crash.
    void gstatHeader() {
        const gstat::TReport r =
            gstat::parseReport(linesOf("\nDatabase \"/srv/a b.fdb\"\n"
                                       "Gstat execution time Tue Dec 15 03:50:37 2026\n\n"
                                       "Database header page information:\n"
                                       "\tFlags\t\t\t0\n"
                                       "\tPage size\t\t4096\n"
                                       "\tOldest transaction\t11\n"
                                       "\tOldest active\t\t12\n"
                                       "\tOldest snapshot\t\t12\n"
                                       "\tNext transaction\t13\n"
                                       "\tCreation date\t\tDec 15, 2026 17:43:43\n"
                                       "\tDatabase GUID:\t{1F2E}\n"
                                       "\tReplay logging file\t\t\n"
                                       "    Variable header data:\n"
                                       "\tSweep interval:\t\t20000\n"
                                       "\t*END*\n"));
        // The value is expected without its quotes, with the inner space kept.
        QCOMPARE(r.header.database, QStringLiteral("/srv/a b.fdb"));
        QCOMPARE(r.header.pageSize.value_or(-1), 4096);
        QCOMPARE(r.header.oldestTransaction.value_or(-1), 11);
        QCOMPARE(r.header.oldestActive.value_or(-1), 12);
        QCOMPARE(r.header.nextTransaction.value_or(-1), 13);
        QCOMPARE(r.header.sweepInterval.value_or(-1), 20000);
        QCOMPARE(r.header.guid, QStringLiteral("{1F2E}"));
        // The blank leading line, the execution time, the empty replay logging value, the variable
        // header marker and *END* must all be recognised, because none of them may count as
        // unknown.
        QCOMPARE(r.unknownCount, 0);
        // The identity joins path, creation date and GUID with '|'. The store keys in
        // compareAndStore have the same three-part shape, there with an empty last part.
        QCOMPARE(gstat::reportIdentity(r.header),
                 QStringLiteral("/srv/a b.fdb|Dec 15, 2026 17:43:43|{1F2E}"));
    }

    // Both a file that holds no report and a path that does not exist must raise db::TDbError
    // rather than return an empty report. The temporary directory and its file are removed when
    // dir goes out of scope.
    void notAReport() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.txt"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("hello\nworld\n");
        f.close();
        QVERIFY_THROWS_EXCEPTION(db::TDbError, gstat::parseReportFile(path));
        QVERIFY_THROWS_EXCEPTION(db::TDbError, gstat::parseReportFile(dir.filePath(QStringLiteral("none"))));
    }

    // Each rule at its threshold and just below.
    void flags_data() {
        // The base table has 1000 records on 10 data pages filling exactly 10 slots. The base
        // index has depth 2 and 1000 nodes, with all 10 leaf pages in the 60-79 % band. The quiet
        // row proves that this baseline raises nothing, and each later row changes a copy in one
        // or two fields.
        QTest::addColumn<gstat::TTable>("table");
        QTest::addColumn<gstat::TIndex>("index");
        QTest::addColumn<QStringList>("rules");
        gstat::TTable t;
        t.name = QStringLiteral("T");
        t.records = 1000;
        t.dataPages = t.dataPageSlots = 10;
        gstat::TIndex x;
        x.table = QStringLiteral("T");
        x.name = QStringLiteral("I");
        x.depth = 2;
        x.nodes = 1000;
        x.fill = {0, 0, 0, 10, 0};
        QTest::newRow("quiet") << t << x << QStringList{};
        // 200 versions is exactly one fifth of the 1000 records and is flagged. The 199 versions
        // in the next row are not.
        auto v = t;
        v.versions = 200;
        QTest::newRow("versions at a fifth")
            << v << x << QStringList{QStringLiteral("Versions d'enregistrements")};
        v.versions = 199;
        QTest::newRow("versions below") << v << x << QStringList{};
        // Versions go back to 0 so that only the maximum of 5 versions per record can raise the
        // same rule.
        v.versions = 0;
        v.maxVersions = 5;
        QTest::newRow("high max versions")
            << v << x << QStringList{QStringLiteral("Versions d'enregistrements")};
        // Twelve slots for ten data pages raise the slot rule. The base, with equal counts, does
        // not.
        auto s = t;
        s.dataPageSlots = 12;
        QTest::newRow("slots") << s << x << QStringList{QStringLiteral("Emplacements de pages")};
        // Depth 3 is flagged, while the base depth of 2 is not.
        auto d = x;
        d.depth = 3;
        QTest::newRow("depth 3") << t << d << QStringList{QStringLiteral("Index profond")};
        auto u = x;
        u.totalDup = 991; // 9 distinct values for 1000 keys
        QTest::newRow("few unique") << t << u << QStringList{QStringLiteral("Sélectivité faible")};
        // 990 duplicates leave 10 distinct values, one percent of 1000 nodes, and this is not
        // flagged. The 9 distinct values above were flagged, so the limit lies between them.
        u.totalDup = 990;
        QTest::newRow("1 % unique") << t << u << QStringList{};
        // Of 600 duplicates, 480 belong to one value, which is 80 %, and this is flagged. 479 in
        // the next row is not.
        u.totalDup = 600;
        u.maxDup = 480;
        QTest::newRow("one value holds most dups")
            << t << u << QStringList{QStringLiteral("Sélectivité faible")};
        u.maxDup = 479;
        QTest::newRow("dups spread") << t << u << QStringList{};
        // With 999 nodes and 998 duplicates the index has a single distinct value, yet nothing is
        // flagged. Every judged row above has 1000 nodes.
        auto small = u;
        small.nodes = 999;
        small.totalDup = 998;
        QTest::newRow("small index not judged") << t << small << QStringList{};
        // Here 6 of 11 leaf pages are under 60 % and the rule fires. In the next row 5 of 10,
        // exactly half, leaves it quiet.
        auto f = x;
        f.fill = {1, 2, 3, 5, 0};
        QTest::newRow("mostly under 60 %")
            << t << f << QStringList{QStringLiteral("Pages d'index peu remplies")};
        f.fill = {1, 2, 2, 5, 0};
        QTest::newRow("half under 60 %") << t << f << QStringList{};
    }
    // Rule names are collected table flags first, then index flags, in the order the functions
    // return them. Every flag must also carry a non-empty reason and action.
    void flags() {
        QFETCH(gstat::TTable, table);
        QFETCH(gstat::TIndex, index);
        QFETCH(QStringList, rules);
        QStringList got;
        for (const statflags::TFlag& fl : statflags::tableFlags(table) + statflags::indexFlags(index)) {
            got << fl.rule;
            QVERIFY(!fl.reason.isEmpty() && !fl.action.isEmpty());
        }
        QCOMPARE(got, rules);
    }

    // The gap is nextTransaction minus oldestActive. In the sweep near row, oldest snapshot minus
    // oldest transaction is 16010 - 10 = 16000, four fifths of the 20000 interval. A sweep
    // interval of 0 silences that rule even with the same gap.
    void headerFlags_data() {
        QTest::addColumn<qint64>("oit");
        QTest::addColumn<qint64>("ost");
        QTest::addColumn<qint64>("sweep");
        QTest::addColumn<qint64>("gapBefore");
        QTest::addColumn<qint64>("gapNow");
        QTest::addColumn<QStringList>("rules");
        QTest::newRow("quiet") << qint64(10) << qint64(20) << qint64(20000) << qint64(5) << qint64(5)
                               << QStringList{};
        QTest::newRow("sweep near") << qint64(10) << qint64(16010) << qint64(20000) << qint64(5) << qint64(5)
                                    << QStringList{QStringLiteral("Balayage proche")};
        QTest::newRow("sweep off") << qint64(10) << qint64(16010) << qint64(0) << qint64(5) << qint64(5)
                                   << QStringList{};
        // The gap rows compare the previous run with the current one. 1500 rising to 2500 is
        // flagged. 10 rising to 900 grows but stays under the 1000 passed below. A gap that
        // shrinks from 3000 to 2500 is not flagged.
        QTest::newRow("gap grows") << qint64(10) << qint64(20) << qint64(20000) << qint64(1500)
                                   << qint64(2500) << QStringList{QStringLiteral("Écart qui grandit")};
        QTest::newRow("gap grows below threshold")
            << qint64(10) << qint64(20) << qint64(20000) << qint64(10) << qint64(900) << QStringList{};
        QTest::newRow("gap shrinks") << qint64(10) << qint64(20) << qint64(20000) << qint64(3000)
                                     << qint64(2500) << QStringList{};
    }
    // oldestActive is fixed at 100 before and 200 now, so each nextTransaction is that base plus
    // the row's gap. The previous header is passed by pointer, together with the value 1000.
    void headerFlags() {
        QFETCH(qint64, oit);
        QFETCH(qint64, ost);
        QFETCH(qint64, sweep);
        QFETCH(qint64, gapBefore);
        QFETCH(qint64, gapNow);
        QFETCH(QStringList, rules);
        gstat::THeader before, now;
        now.oldestTransaction = oit;
        now.oldestSnapshot = ost;
        now.sweepInterval = sweep;
        before.oldestActive = 100;
        before.nextTransaction = 100 + gapBefore;
        now.oldestActive = 200;
        now.nextTransaction = 200 + gapNow;
        QStringList got;
        for (const statflags::TFlag& f : statflags::headerFlags(now, &before, 1000))
            got << f.rule;
        QCOMPARE(got, rules);
    }

    // The second report differs by 500 more records, index depth 3 instead of 2, and one new
    // table. Diffs come back as the changed table, the new table, then the index named "table /
    // index". In before and after, slot [0] is the record count of a table and slot [3] the depth
    // of an index. An object absent from one run has empty optionals there.
    void compareAndStore() {
        const gstat::TReport before = gstat::parseReport(linesOf(kFb3Table));
        gstat::TReport after = before;
        after.tables[0].records += 500;
        after.indexes[0].depth = 3;
        gstat::TTable added;
        added.name = QStringLiteral("NEW");
        added.records = 7;
        after.tables.push_back(added);
        const QVector<TStatsDiff> d = compareReports(before, after);
        QCOMPARE(d.size(), 3);
        QCOMPARE(d[0].object, QStringLiteral("TÂBLE_É"));
        QCOMPARE(*d[0].after[0] - *d[0].before[0], 500);
        QCOMPARE(d[1].object, QStringLiteral("NEW"));
        QVERIFY(!d[1].before[0]);
        QCOMPARE(d[2].object, QStringLiteral("TÂBLE_É / POOR_IDX"));
        QCOMPARE(*d[2].before[3], 2);
        QCOMPARE(*d[2].after[3], 3);
        const TRows rows = diffRows(d);
        // In the diff rows, the row of the added table shows the word nouveau in its third column.
        QCOMPARE(rows.rows[1][2].toString(), QStringLiteral("nouveau"));

        // Runs kept per identity, newest first, owner-only; another identity sees none.
        QTemporaryDir dir;
        // save files content under an identity with a timestamp and returns the file path. runs
        // returns the runs of one identity, newest first: the save dated seven days later comes
        // first. The run saved under /other is not listed, and a different middle part of the key
        // gives an empty list.
        TStatsStore store(dir.path());
        const QDateTime t0(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
        const QString p0 = store.save(QStringLiteral("/db|date|"), "a", t0);
        const QString p1 = store.save(QStringLiteral("/db|date|"), "b", t0.addDays(7));
        store.save(QStringLiteral("/other|date|"), "c", t0);
        const QVector<TStatsStore::TRun> runs = store.runs(QStringLiteral("/db|date|"));
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0].path, p1);
        QCOMPARE(runs[1].path, p0);
        QCOMPARE(runs[1].when, t0);
        // The saved file must have no group or other read permission.
        QVERIFY(!(QFile::permissions(p0) & (QFile::ReadGroup | QFile::ReadOther)));
        QVERIFY(store.runs(QStringLiteral("/db|other date|")).isEmpty());
        // An empty identity is refused with db::TDbError rather than stored.
        QVERIFY_THROWS_EXCEPTION(db::TDbError, store.save(QString(), "x", t0));
    }

    // Numbers sort as numbers; the export writes what is shown, in the order shown.
    void gridSortAndExport() {
        // TFakeDialogs answers file dialogs from fileAnswers, so the export writes to the queued
        // path without any window. The rows mix text, qint64, double and a null QVariant so that
        // each is checked in the output.
        testsupport::TFakeDialogs dialogs;
        TRowsGrid grid(QStringLiteral("t"));
        grid.setRows({{QStringLiteral("Nom"), QStringLiteral("N"), QStringLiteral("Moy")},
                      {{QStringLiteral("b"), qint64(10), 1.5},
                       {QStringLiteral("a"), qint64(9), 2.25},
                       {QStringLiteral("c"), qint64(100), QVariant()}}});
        // Sorted as numbers, descending gives c (100), b (10), a (9). Sorted as text it would give
        // 9, 100, 10.
        grid.view->sortByColumn(1, Qt::DescendingOrder);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.csv"));
        dialogs.fileAnswers.push_back(path);
        grid.bExporter->click();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Fields are separated by commas and rows end with CRLF. The null value becomes an empty
        // field. The doubles appear with two decimals and a decimal comma, so they are quoted to
        // keep the comma from splitting the field.
        QCOMPARE(f.readAll(), QByteArray("Nom,N,Moy\r\nc,100,\r\nb,10,\"1,50\"\r\na,9,\"2,25\"\r\n"));
    }

    // Each row is a trace excerpt plus the expected fields of its first statement. Per-table
    // counts use -1 for a blank column. rows is -1 when no "records fetched" line exists, and an
    // empty table name means no per-table block is expected.
    void traceExcerpts_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("statements");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("reads");
        QTest::addColumn<qint64>("fetches");
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QVector<qint64>>("counts");
        QTest::addColumn<int>("restarts");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<qint64>("unknown");

        // This block is one finished statement event: attachment line, process line, transaction
        // line, SQL over two lines closed by the caret rule, plan, fetched rows and performance
        // line. The first two rows append a per-table block to it.
        const QByteArray head =
            "2026-12-15T17:43:59.7370 (5198:0x7f36c6a91440) EXECUTE_STATEMENT_FINISH\n"
            "\t/srv/db.fdb (ATT_11, SYSDBA:NONE, UTF8, TCPv4:127.0.0.1/34086)\n"
            "\t/usr/bin/isql-fb:10919\n"
            "\t\t(TRA_16, CONCURRENCY | WAIT | READ_WRITE)\n"
            "\n"
            "Statement 27:\n"
            "-------------------------------------------------------------------------------\n"
            "select count(*) from \"TÂBLE_É\"\n"
            "  where grp = 1\n"
            "^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^\n"
            "PLAN (TÂBLE_É INDEX (POOR_IDX))\n"
            "1 records fetched\n"
            "     25 ms, 336 read(s), 20859 fetch(es), 4518 mark(s)\n"
            "\n";
        // Firebird 3: names in a field of 31 bytes.
        QTest::newRow("Firebird 3 per-table block")
            << head +
                   "Table                             Natural     Index    Update    Insert    Delete   "
                   "Backout     "
                   "Purge   Expunge\n"
                   "*****************************************************************************************"
                   "**********************\n"
                   "TÂBLE_É                                     10000                                        "
                   "      "
                   "1500          \n\n"
            << 1 << QStringLiteral("select count(*) from \"TÂBLE_É\"\n  where grp = 1")
            << QStringLiteral("PLAN (TÂBLE_É INDEX (POOR_IDX))") << qint64(25) << qint64(336) << qint64(20859)
            << qint64(1) << QStringLiteral("TÂBLE_É") << QVector<qint64>{-1, 10000, -1, -1, -1, -1, 1500, -1}
            << 0 << false << qint64(0);
        // Firebird 4: names padded to the longest in bytes; a 10-digit count touches the name.
        QTest::newRow("Firebird 4, name touching a 10-digit count")
            << head +
                   "Table       Natural     Index    Update    Insert    Delete   Backout     Purge   "
                   "Expunge\n"
                   "*****************************************************************************************"
                   "\n"
                   "TÂBLE_É1234567890         7                                                            \n"
                   "T                        42\n\n"
            << 1 << QStringLiteral("select count(*) from \"TÂBLE_É\"\n  where grp = 1")
            << QStringLiteral("PLAN (TÂBLE_É INDEX (POOR_IDX))") << qint64(25) << qint64(336) << qint64(20859)
            << qint64(1) << QStringLiteral("TÂBLE_É")
            << QVector<qint64>{1234567890, 7, -1, -1, -1, -1, -1, -1} << 0 << false << qint64(0);
        // The 11-digit Natural count is wider than its column and runs toward the name, yet it is
        // expected to come out as one value. Only two counts are expected because the header names
        // only two columns. With no plan line the plan text is empty, and "0 records fetched"
        // gives 0 rows.
        QTest::newRow("64-bit counts, wider than their field")
            << QByteArray("2026-12-15T17:43:59.7370 (5198:0x7f36c6a91440) EXECUTE_STATEMENT_FINISH\n"
                          "\t/srv/db.fdb (ATT_11, SYSDBA:NONE, UTF8, TCPv4:127.0.0.1/34086)\n"
                          "\n"
                          "Statement 1:\n"
                          "-------------------------------------------------------------------------------\n"
                          "select 1 from rdb$database\n"
                          "0 records fetched\n"
                          "      5 ms, 9000000000 read(s), 12345678901 fetch(es)\n"
                          "\n"
                          "Table       Natural     Index\n"
                          "*****************************\n"
                          "BIG      12345678901         3\n"
                          "\n")
            << 1 << QStringLiteral("select 1 from rdb$database") << QString() << qint64(5)
            << qint64(9000000000) << qint64(12345678901) << qint64(0) << QStringLiteral("BIG")
            << QVector<qint64>{12345678901, 3} << 0 << false << qint64(0);
        // A restart event and a failed finish of the same statement 9 are expected to make one
        // statement, with restarts 1 and failed set. A field that is missing from the performance
        // line reads 0, here reads, while a missing fetched line leaves rows at -1. The session
        // start line is recognised, and only the last line counts as unknown.
        QTest::newRow("Firebird 4 restart, failure, unknown lines")
            << QByteArray("Trace session ID 4 started\n"
                          "2026-12-15T17:44:00.0290 (5198:0x7f36c6a91440) EXECUTE_STATEMENT_RESTART\n"
                          "\t/srv/db.fdb (ATT_12, ANA:NONE, UTF8, TCPv4:10.0.0.5/5000)\n"
                          "\t\t(TRA_20, READ_COMMITTED | READ_CONSISTENCY | WAIT | READ_WRITE)\n"
                          "\n"
                          "Statement 9:\n"
                          "-------------------------------------------------------------------------------\n"
                          "update t set a = 2\n"
                          "Restarted 1 time(s)\n"
                          "\n"
                          "2026-12-15T17:44:00.0300 (5198:0x7f36c6a91440) FAILED EXECUTE_STATEMENT_FINISH\n"
                          "\t/srv/db.fdb (ATT_12, ANA:NONE, UTF8, TCPv4:10.0.0.5/5000)\n"
                          "\t\t(TRA_20, READ_COMMITTED | READ_CONSISTENCY | WAIT | READ_WRITE)\n"
                          "\n"
                          "Statement 9:\n"
                          "-------------------------------------------------------------------------------\n"
                          "update t set a = 2\n"
                          "^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^\n"
                          "PLAN (T NATURAL)\n"
                          "      3 ms, 2 fetch(es)\n"
                          "\n"
                          "a line nobody knows\n")
            << 1 << QStringLiteral("update t set a = 2") << QStringLiteral("PLAN (T NATURAL)") << qint64(3)
            << qint64(0) << qint64(2) << qint64(-1) << QString() << QVector<qint64>{} << 1 << true
            << qint64(1);
    }
    // QTEST compares each value with the named column of the current row directly. log.text turns
    // a statement's stored reference into the bytes it points to in the log.
    void traceExcerpts() {
        QFETCH(QByteArray, text);
        QFETCH(int, statements);
        tracelog::TParser p;
        for (const QByteArray& l : text.split('\n'))
            p.addLine(QByteArrayView(l));
        const tracelog::TLog log = p.take();
        QCOMPARE(log.statements.size(), statements);
        const tracelog::TStatement& st = log.statements[0];
        QTEST(QString::fromUtf8(log.text(st.sql)), "sql");
        QTEST(QString::fromUtf8(log.text(st.plan)), "plan");
        QTEST(st.durationMs, "duration");
        QTEST(st.reads, "reads");
        QTEST(st.fetches, "fetches");
        QTEST(st.rows, "rows");
        QFETCH(QString, table);
        QFETCH(QVector<qint64>, counts);
        const QVector<tracelog::TTableCounts> tables = log.tablesOf(st);
        if (table.isEmpty()) {
            QVERIFY(tables.isEmpty());
        } else {
            QVERIFY(!tables.isEmpty());
            QCOMPARE(QString::fromUtf8(tables[0].table), table);
            QCOMPARE(tables[0].counts, counts);
        }
        QTEST(st.restarts, "restarts");
        QTEST(st.failed, "failed");
        QTEST(log.unknownCount, "unknown");
        QCOMPARE(log.unknown.size(), qsizetype(log.unknownCount));
        // Every statement gets an attachment number above zero from the ATT_ field of its event.
        QVERIFY(st.attachment > 0);
    }

    // A log larger than the first room of every list: its rows, texts and index grow while read,
    // and every statement keeps its own text, plan, names and counts.
    void largeLogGrows() {
        // There are 5000 events over 300 tables, 7 attachments and 3 users, and duration and
        // fetches both equal the event number. Each table row pads the name to 31 bytes,
        // right-aligns the count in 10, and leaves a blank 10-byte Index column.
        constexpr int kEvents = 5000;
        tracelog::TParser p;
        QByteArray line;
        for (int i = 0; i < kEvents; ++i) {
            const QByteArray n = QByteArray::number(i);
            const QByteArray table = "TABLE_" + QByteArray::number(i % 300);
            const QByteArray text =
                "2026-12-15T17:43:59.7370 (5198:0x7f36c6a91440) EXECUTE_STATEMENT_FINISH\n"
                "\t/srv/db.fdb (ATT_" +
                QByteArray::number(i % 7) + ", U" + QByteArray::number(i % 3) +
                ":NONE, UTF8, TCPv4:127.0.0.1/34086)\n\n"
                "Statement " +
                n +
                ":\n"
                "-------------------------------------------------------------------------------\n"
                "select * from " +
                table + " where id = " + n +
                "\n"
                "^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^\n"
                "PLAN (" +
                table +
                " NATURAL)\n"
                "1 records fetched\n      " +
                n + " ms, " + n +
                " fetch(es)\n\n"
                "Table                             Natural     Index\n"
                "***************************************************\n" +
                table.leftJustified(31, ' ') + QByteArray::number(i).rightJustified(10, ' ') +
                QByteArray(10, ' ') + "\n\n";
            for (const QByteArray& l : text.split('\n'))
                p.addLine(QByteArrayView(l));
        }
        const tracelog::TLog log = p.take();
        QCOMPARE(log.statements.size(), kEvents);
        QCOMPARE(log.unknownCount, 0);
        // The statements checked are at both ends of the log and on either side of 1024. All of
        // them are read only after parsing has finished.
        for (int i : {0, 1, 1023, 1024, 2999, kEvents - 1}) {
            const tracelog::TStatement& st = log.statements[i];
            const QByteArray table = "TABLE_" + QByteArray::number(i % 300);
            QCOMPARE(log.text(st.sql), "select * from " + table + " where id = " + QByteArray::number(i));
            QCOMPARE(log.text(st.plan), "PLAN (" + table + " NATURAL)");
            QCOMPARE(log.text(st.user), "U" + QByteArray::number(i % 3));
            QCOMPARE(st.durationMs, i);
            const QVector<tracelog::TTableCounts> tables = log.tablesOf(st);
            QCOMPARE(tables.size(), 1);
            QCOMPARE(tables[0].table, table);
            // The blank Index column reads -1, and Natural carries the event number.
            QCOMPARE(tables[0].counts, (QVector<qint64>{i, -1}));
        }
        // One shape per table: the values are folded.
        const QVector<tracelog::TGroup> groups = tracelog::aggregate(log);
        // Statements differ only by their id literal, so normalising leaves one shape per table.
        // 5000 events over 300 tables is 16 each with 200 left over, so 200 groups have 17
        // executions and 100 have 16.
        QCOMPARE(groups.size(), 300);
        for (const tracelog::TGroup& g : groups)
            QVERIFY2(g.executions == kEvents / 300 || g.executions == kEvents / 300 + 1, qPrintable(g.text));
        // A copy shares the rows; what is added to one is not seen by the other.
        tracelog::TLog copy = log;
        // The copy shares the statement array under Qt's implicit sharing, and push_back on the
        // copy detaches it. The original therefore keeps 5000 rows, while the copy has 5001 with
        // the old values intact.
        QCOMPARE(copy.statements.constData(), log.statements.constData());
        copy.statements.push_back(tracelog::TStatement());
        QCOMPARE(log.statements.size(), kEvents);
        QCOMPARE(copy.statements.size(), kEvents + 1);
        QCOMPARE(copy.statements[kEvents - 1].durationMs, kEvents - 1);
    }

    // The readers' search of short separators, at the edges of a line.
    void findSeparator_data() {
        // find returns the position of the needle in the line from the given offset, or -1. In the
        // first byte alone row, the ',' at 1 is not followed by a blank, so the match is at 3. A
        // needle cut short by the line's end, a start offset past the end and an empty line all
        // give -1.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("needle");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("at");
        QTest::newRow("middle") << QByteArray("a: 1, b: 2") << QByteArray(", ") << 0 << 4;
        QTest::newRow("first byte alone") << QByteArray("a,b, c") << QByteArray(", ") << 0 << 3;
        QTest::newRow("at the end") << QByteArray("12 ms") << QByteArray(" ms") << 0 << 2;
        QTest::newRow("cut by the end") << QByteArray("12 m") << QByteArray(" ms") << 0 << -1;
        QTest::newRow("after from") << QByteArray("(a) (b) c") << QByteArray(") ") << 3 << 6;
        QTest::newRow("from past the end") << QByteArray("ab") << QByteArray("b") << 5 << -1;
        QTest::newRow("none") << QByteArray("abc") << QByteArray(", ") << 0 << -1;
        QTest::newRow("empty line") << QByteArray() << QByteArray(", ") << 0 << -1;
    }
    // The result is cast to int so that it compares with the int column.
    void findSeparator() {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, needle);
        QFETCH(int, from);
        QTEST(int(textlines::find(line, needle, from)), "at");
    }

    // Texts count as the same when normaliseSql gives equal strings. Number literals, including
    // exponent and leading-dot decimals, string literals with doubled quotes, comments and runs of
    // blanks or newlines do not tell texts apart. Names that contain digits and quoted names do.
    void normalise_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("numbers") << QStringLiteral("select * from t where id = 5")
                                 << QStringLiteral("select * from t  where id =\n 77") << true;
        QTest::newRow("strings with quotes")
            << QStringLiteral("select 'it''s' from t") << QStringLiteral("select 'x' from t") << true;
        QTest::newRow("names with digits stay")
            << QStringLiteral("select * from t1") << QStringLiteral("select * from t2") << false;
        QTest::newRow("quoted names stay")
            << QStringLiteral("select \"A 1\" from t") << QStringLiteral("select \"A 2\" from t") << false;
        QTest::newRow("comments dropped")
            << QStringLiteral("select 1 /* x */ from t -- y\n") << QStringLiteral("select 2 from t") << true;
        QTest::newRow("decimals") << QStringLiteral("select 1.5e3 from t")
                                  << QStringLiteral("select .25 from t") << true;
    }
    void normalise() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(tracelog::normaliseSql(a) == tracelog::normaliseSql(b), same);
    }

    // The values run from 20 down to 1, so the input is not sorted. Total is 210, average 10.5,
    // and p95 is 19, the nineteenth smallest of the 20 values. One value is its own p95, and an
    // empty list gives a total of 0 without failing.
    void figures() {
        QVector<qint64> v;
        for (int i = 1; i <= 20; ++i)
            v << 21 - i;
        const tracelog::TFigures f = tracelog::figures(v);
        QCOMPARE(f.total, 210);
        QCOMPARE(f.min, 1);
        QCOMPARE(f.max, 20);
        QCOMPARE(f.p95, 19);
        QCOMPARE(f.average, 10.5);
        QCOMPARE(tracelog::figures({7}).p95, 7);
        QCOMPARE(tracelog::figures({}).total, 0);
    }

    // A group's executions are listed from a job: the group list is off meanwhile, a second
    // request is refused, and a window closed before the job ends leaves it reading its own share
    // of the log.
    void groupExecutionsOnJob() {
        // Three events: two selects that differ only by their id literal form one group with 2
        // executions, and the delete forms the other. The group index is found by its execution
        // count, so the test does not rely on group order.
        QByteArray text;
        for (int i = 0; i < 3; ++i)
            text += "2026-12-15T17:43:59.7370 (5198:0x7f36c6a91440) EXECUTE_STATEMENT_FINISH\n"
                    "\t/srv/db.fdb (ATT_11, SYSDBA:NONE, UTF8, TCPv4:127.0.0.1/34086)\n"
                    "\n"
                    "Statement 27:\n"
                    "-------------------------------------------------------------------------------\n" +
                    (i < 2 ? "select name from t where id = " + QByteArray::number(i)
                           : QByteArray("delete from t")) +
                    "\n1 records fetched\n      5 ms, 2 fetch(es)\n\n";
        tracelog::TParser p;
        for (const QByteArray& l : text.split('\n'))
            p.addLine(QByteArrayView(l));
        // The form is created with new and watched by a QPointer, which becomes null once the form
        // is deleted.
        TTestShell shell{db::TAdminSettings()};
        auto* form = new TFormTraceAnalyse(shell);
        QPointer<TFormTraceAnalyse> alive(form);
        form->showLog(p.take(), {});
        QCOMPARE(form->groups().size(), 2);
        int lookups = -1;
        for (int g = 0; g < form->groups().size(); ++g)
            if (form->groups()[g].executions == 2)
                lookups = g;
        QVERIFY(lookups >= 0);
        // showGroup returns true when it starts the job. While the job runs the group grid is
        // disabled and a second request returns false.
        QVERIFY(form->showGroup(lookups));
        QVERIFY(form->running());
        QVERIFY(!form->GridGroupes->isEnabled());
        QVERIFY(!form->showGroup(lookups));
        // Each wait gives up after 10 seconds. When the job ends the group grid is enabled again,
        // the executions page lists the 2 matching statements, and that page is shown.
        QVERIFY(QTest::qWaitFor([&] { return !form->running(); }, 10000));
        QVERIFY(form->GridGroupes->isEnabled());
        QCOMPARE(form->GridExecutions->rows().rows.size(), 2);
        QCOMPARE(form->Pages->currentWidget(), form->GridExecutions);

        // A job is started again, and the window is then closed before the job ends.
        QVERIFY(form->showGroup(lookups));
        form->close(); // deleted on close, its job still running
        // The test passes only once the shell reports no running job and the form has been
        // deleted.
        QVERIFY(QTest::qWaitFor([&] { return shell.jobs().runningCount() == 0 && !alive; }, 10000));
    }

    // traceConfigBiases returns one warning per setting that skews the trace, each checked by its
    // opening words and in order. time_threshold = 0 raises nothing, while 100 does.
    // max_sql_length is reported at both 300 and 8192, and it is read with or without blanks
    // around '='. An empty configuration gives no warning.
    void biases_data() {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QStringList>("starts");
        QTest::newRow("console's own")
            << QStringLiteral("database = x\n{\n\tenabled = true\n\ttime_threshold = 0\n"
                              "\tmax_sql_length = 8192\n}\n")
            << QStringList{QStringLiteral("max_sql_length = 8192"),
                           QStringLiteral("log_statement_start absent")};
        QTest::newRow("trace of one connection")
            << QStringLiteral("database = x\n{\n\tenabled = true\n\tlog_statement_start = true\n"
                              "\ttime_threshold = 0\n\tmax_sql_length = 8192\n}\n")
            << QStringList{QStringLiteral("max_sql_length = 8192")};
        QTest::newRow("starts off")
            << QStringLiteral("log_statement_start = false\ntime_threshold = 0\nmax_sql_length = 300\n")
            << QStringList{QStringLiteral("log_statement_start désactivé"),
                           QStringLiteral("max_sql_length = 300")};
        QTest::newRow("threshold") << QStringLiteral("time_threshold = 100\nmax_sql_length=300\n")
                                   << QStringList{QStringLiteral("time_threshold = 100"),
                                                  QStringLiteral("max_sql_length = 300"),
                                                  QStringLiteral("log_statement_start absent")};
        QTest::newRow("defaults") << QStringLiteral("database\n{\nenabled = true\n}\n")
                                  << QStringList{QStringLiteral("time_threshold absent"),
                                                 QStringLiteral("max_sql_length absent"),
                                                 QStringLiteral("log_statement_start absent")};
        QTest::newRow("unknown configuration") << QString() << QStringList{};
    }
    // The counts are compared first, so that the prefix loop never indexes past the shorter list.
    // QVERIFY2 prints the warning actually received when a prefix does not match.
    void biases() {
        QFETCH(QString, config);
        QFETCH(QStringList, starts);
        const QStringList got = tracelog::traceConfigBiases(config);
        QCOMPARE(got.size(), starts.size());
        for (qsizetype i = 0; i < got.size(); ++i)
            QVERIFY2(got[i].startsWith(starts[i]), qPrintable(got[i]));
    }
};

// QTEST_MAIN provides main, which creates the application object and runs every slot. The moc
// include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TstAnalyse)
#include "tst_analyse.moc"
