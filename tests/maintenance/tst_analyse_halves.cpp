// A large trace log and a large statistics report are read as two halves on two threads: what
// comes out must be exactly what one reader going through every line makes, including what
// crosses the cut (a restart announced before it, its statement's end after it), texts and
// statement shapes met on both sides, unknown lines and their numbers after the cut.
#include "maintenance/GstatReport.h"
#include "maintenance/StatsRows.h"
#include "maintenance/TraceAggregate.h"
#include "maintenance/TraceLines.h"
#include "maintenance/TraceLog.h"
#include "maintenance/TwoHalves.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray finishEvent(int n, int attachment, int statement, const QByteArray& table) {
    const QByteArray num = QByteArray::number(n);
    // The fraction is 1000 + n % 9000, so it always has four digits; for n = 12345 it gives 4345.
    return "2026-12-15T17:43:59." + QByteArray::number(1000 + n % 9000) +
           " (5198:0x7f36c6a91440) EXECUTE_STATEMENT_FINISH\n"
           "\t/srv/db.fdb (ATT_" +
           QByteArray::number(attachment) + ", U" + QByteArray::number(n % 3) + ":NONE, UTF8, TCPv4:10.0.0." +
           QByteArray::number(n % 11) +
           "/4000)\n"
           "\t/usr/bin/poste:" +
           QByteArray::number(n % 5) + "\n\t\t(TRA_" + num +
           ", CONCURRENCY | WAIT | READ_WRITE)\n\n"
           "Statement " +
           QByteArray::number(statement) +
           ":\n"
           "-------------------------------------------------------------------------------\n"
           "select * from " +
           table + " where id = " + num +
           "\n"
           "^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^\n"
           "PLAN (" +
           table + (n % 2 ? " NATURAL)\n" : " INDEX (PK))\n") + "1 records fetched\n      " + num + " ms, " +
           QByteArray::number(n % 13) + " read(s), " + num +
           " fetch(es)\n\n"
           "Table                             Natural     Index\n"
           "***************************************************\n" +
           table.leftJustified(31, ' ') + QByteArray::number(n).rightJustified(10, ' ') +
           QByteArray(10, ' ') + "\n\n";
}

// Builds a restart event with no plan and no counts, only "Restarted 1 time(s)". The statement's
// own end has to come from a later finish event with the same attachment and statement number.
QByteArray restartEvent(int attachment, int statement) {
    return "2026-12-15T17:44:00.0290 (5198:0x7f36c6a91440) EXECUTE_STATEMENT_RESTART\n"
           "\t/srv/db.fdb (ATT_" +
           QByteArray::number(attachment) +
           ", ANA:NONE, UTF8, TCPv4:10.0.0.5/5000)\n"
           "\t\t(TRA_20, READ_COMMITTED | READ_CONSISTENCY | WAIT | READ_WRITE)\n\n"
           "Statement " +
           QByteArray::number(statement) +
           ":\n"
           "-------------------------------------------------------------------------------\n"
           "update t set a = 2\n"
           "Restarted 1 time(s)\n\n";
}

// Builds a prepare of statement 4 on ATT_3 ending in "0 ms". It adds a prepare to the shape of the
// given table's select without adding an execution.
QByteArray prepareEvent(const QByteArray& table) {
    return "2026-12-15T17:44:01.0000 (5198:0x7f36c6a91440) PREPARE_STATEMENT\n"
           "\t/srv/db.fdb (ATT_3, U1:NONE, UTF8, TCPv4:10.0.0.5/5000)\n"
           "\t\t(TRA_21, CONCURRENCY | WAIT | READ_WRITE)\n\n"
           "Statement 4:\n"
           "-------------------------------------------------------------------------------\n"
           "select * from " +
           table +
           " where id = 77\n"
           "^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^\n"
           "PLAN (X NATURAL)\n"
           "      0 ms\n\n";
}

// A part of a log of about `bytes` (never more), events numbered from first on; `tables` table
// names, so that texts and shapes repeat.
QByteArray fillers(int first, qsizetype bytes, int tables, int* next) {
    // Events use ATT_1 to ATT_7 and statement numbers equal to n, so none of them can close the
    // ATT_9 statement 900 restart.
    QByteArray out;
    for (int n = first;; ++n) {
        const QByteArray e = finishEvent(n, 1 + n % 7, n, "TABLE_" + QByteArray::number(n % tables));
        // Stops before the event that would overflow. If even the first event is too big, the
        // result is empty and *next equals first.
        if (out.size() + e.size() > bytes) {
            *next = n;
            return out;
        }
        out += e;
    }
}

// QVERIFY and QCOMPARE return from this void helper on failure, so the calling test goes on and
// fails later on the file's contents.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The lines as one reader gets them from a file: no empty line after the last break.
QList<QByteArray> linesOf(const QByteArray& text) {
    // Splitting "a\nb\n" gives {"a", "b", ""}. Only that last empty element is dropped, so blank
    // lines inside the text stay.
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class TstAnalyseHalves : public QObject {
    Q_OBJECT

private slots:
    // Builds a trace of two equal halves around the restart, finds where the second half starts,
    // and checks the split parse field by field against a single-reader parse.
    void traceHalves() {
        constexpr qsizetype kHalf = 3 << 20; // the whole above textlines::kSplitMin
        // Receives the number of the first event that fillers left out, so numbering continues
        // without a gap after the cut.
        int next = 0;
        // Before the cut: a restart announced for ATT_9 statement 900 whose end comes after it,
        // within the event that holds the middle of the file.
        QByteArray first = fillers(0, kHalf, 40, &next) + prepareEvent("TABLE_3");
        const QByteArray restart = restartEvent(9, 900);
        // The second half opens with the finish of ATT_9 statement 900, which closes the restart
        // placed before the cut. It also holds the only unknown line, a text not seen before, a
        // second restart, and a failed end whose table block adds the Update and Insert columns.
        QByteArray second =
            finishEvent(next, 9, 900, "TABLE_5") + "a line nobody knows\n" + prepareEvent("TABLE_NEW") +
            restartEvent(9, 900) +
            "2026-12-15T17:44:02.0000 (5198:0x7f36c6a91440) FAILED EXECUTE_STATEMENT_FINISH\n"
            "\t/srv/db.fdb (ATT_9, ANA:NONE, UTF8, TCPv4:10.0.0.5/5000)\n\n"
            "Statement 900:\n"
            "-------------------------------------------------------------------------------\n"
            "select * from TABLE_NEW where id = 5\n"
            "      3 ms, 2 fetch(es)\n\n"
            "Table       Natural     Index    Update    Insert\n"
            "*************************************************\n"
            "TABLE_NEW         1         2         3         4\n\n";
        int unused = 0;
        // Fifty tables here against forty before, so TABLE_40 to TABLE_49 texts and shapes first
        // appear after the cut. The size limit keeps the second part no longer than the first.
        second += fillers(next + 1, first.size() - second.size(), 50, &unused);
        // With both parts the same size, the middle of the file is first.size() + restart.size() /
        // 2, inside the restart event. The next event header is the finish that opens the second
        // part.
        second += QByteArray(first.size() - second.size(), '\n'); // the middle falls in the restart
        const QByteArray text = first + restart + second;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("trace.txt"));
        writeFile(path, text);

        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Only lines the predicate accepts as event headers can start the second half, so the
        // split moves forward from the middle to a header.
        const qint64 split = textlines::middleStart(f, [](QByteArrayView line) {
            QByteArrayView time, event;
            return tracelog::lines::eventHeader(line, &time, &event);
        });
        // The split must land exactly after the restart, on the finish event that closes it.
        QCOMPARE(split, first.size() + restart.size());

        // The reference: one parser fed every line in order, as a single reader would.
        tracelog::TParser one;
        for (const QByteArray& l : linesOf(text))
            one.addLine(QByteArrayView(l));
        const tracelog::TLog a = one.take();
        const tracelog::TLog b = tracelog::parseTraceFile(path);

        QCOMPARE(b.lines, a.lines);
        // Of all the lines, only "a line nobody knows" is unknown. Its number must count the lines
        // of the first half too.
        QCOMPARE(b.unknownCount, 1);
        QCOMPARE(b.unknown.size(), 1);
        QCOMPARE(b.unknown[0].number, a.unknown[0].number);
        QCOMPARE(b.unknown[0].text, a.unknown[0].text);
        QCOMPARE(b.events, a.events);
        QCOMPARE(b.tableColumns, a.tableColumns);
        // Natural and Index come from the fillers; Update and Insert are added only by the failed
        // finish after the cut.
        QCOMPARE(b.tableColumns.size(), 4);
        // Texts are compared by position, so texts first met in the second half must be numbered
        // after those of the first, in the same order.
        QCOMPARE(b.texts.size(), a.texts.size());
        for (qsizetype i = 0; i < a.texts.size(); ++i)
            QCOMPARE(b.texts[i], a.texts[i]);
        QCOMPARE(b.shapes.size(), a.shapes.size());
        for (qsizetype i = 0; i < a.shapes.size(); ++i) {
            QCOMPARE(b.shapes[i].text, a.shapes[i].text);
            QCOMPARE(b.shapes[i].prepares, a.shapes[i].prepares);
        }
        QCOMPARE(b.statements.size(), a.statements.size());
        int restarted = 0;
        for (qsizetype i = 0; i < a.statements.size(); ++i) {
            const tracelog::TStatement &x = a.statements[i], &y = b.statements[i];
            QCOMPARE(y.timeText(), x.timeText());
            QCOMPARE(y.failed, x.failed);
            QCOMPARE(y.restarts, x.restarts);
            restarted += y.restarts;
            // A braced list in a range-for needs all elements of one type. The pointers to members
            // are therefore split into one list for these seven fields and another for the nine
            // numeric ones.
            for (auto field :
                 {&tracelog::TStatement::sql, &tracelog::TStatement::plan, &tracelog::TStatement::user,
                  &tracelog::TStatement::role, &tracelog::TStatement::remote, &tracelog::TStatement::process,
                  &tracelog::TStatement::shape})
                QCOMPARE(y.*field, x.*field);
            for (auto field :
                 {&tracelog::TStatement::attachment, &tracelog::TStatement::transaction,
                  &tracelog::TStatement::statementId, &tracelog::TStatement::durationMs,
                  &tracelog::TStatement::reads, &tracelog::TStatement::writes, &tracelog::TStatement::fetches,
                  &tracelog::TStatement::marks, &tracelog::TStatement::rows})
                QCOMPARE(y.*field, x.*field);
            // Per-table counts are read through each log's own tablesOf, then compared by table
            // name and counts.
            const QVector<tracelog::TTableCounts> tx = a.tablesOf(x), ty = b.tablesOf(y);
            QCOMPARE(ty.size(), tx.size());
            for (qsizetype t = 0; t < tx.size(); ++t) {
                QCOMPARE(ty[t].table, tx[t].table);
                QCOMPARE(ty[t].counts, tx[t].counts);
            }
        }
        // The restart before the cut went to the statement's end after it, the later one to
        // the failed end.
        QCOMPARE(restarted, 2);
        // Groups are built from each log and compared position by position, including the
        // statement index lists. The order of groups must therefore match too.
        const QVector<tracelog::TGroup> ga = tracelog::aggregate(a), gb = tracelog::aggregate(b);
        QCOMPARE(gb.size(), ga.size());
        for (qsizetype g = 0; g < ga.size(); ++g) {
            QCOMPARE(gb[g].text, ga[g].text);
            QCOMPARE(gb[g].executions, ga[g].executions);
            QCOMPARE(gb[g].prepares, ga[g].prepares);
            QCOMPARE(gb[g].plans, ga[g].plans);
            QCOMPARE(gb[g].restarts, ga[g].restarts);
            QCOMPARE(gb[g].statements, ga[g].statements);
        }

        // Cancelled: what comes back is a beginning of the log (the first half's lines read
        // until then), never rows of the second half after a gap.
        qint64 lastDone = 0;
        // The cancel check returns true at every call; the progress callback keeps the last byte
        // count reported.
        const tracelog::TLog cut = tracelog::parseTraceFile(
            path, [] { return true; }, [&](qint64 done, qint64) { lastDone = done; });
        // Cancelled, the parse must still return some statements but fewer than the whole, and
        // must have reported some progress.
        QVERIFY(cut.statements.size() > 0);
        QVERIFY(cut.statements.size() < a.statements.size());
        QVERIFY(lastDone > 0);
        for (qsizetype i = 0; i < cut.statements.size(); ++i) {
            QCOMPARE(cut.statements[i].statementId, a.statements[i].statementId);
            // Texts are compared through each log's text(), not by id, since each log keeps its
            // own table of texts.
            QCOMPARE(cut.text(cut.statements[i].sql), a.text(a.statements[i].sql));
        }
    }

    // Builds a statistics report of one header followed by table blocks until it reaches 9 MiB,
    // each table with one index. It then checks the split parse against a parse of the full line
    // list.
    void reportHalves() {
        QByteArray text = "Database \"/srv/base/site.fdb\"\n"
                          "Gstat execution time Wed Dec 16 02:00:00 2026\n\n"
                          "Database header page information:\n"
                          "\tPage size\t\t8192\n"
                          "\tOldest transaction\t100\n"
                          "\tNext transaction\t900\n\n"
                          "Analyzing database pages ...\n";
        // 9 << 20 is 9437184 bytes. Each pass appends a whole table block, so the text ends just
        // past that size.
        for (int n = 0; text.size() < (9 << 20); ++n) {
            const QByteArray id = QByteArray::number(n);
            text +=
                "TABLE_" + id + " (" + QByteArray::number(128 + n) +
                ")\n"
                "    Primary pointer page: 224, Index root page: 225\n"
                "    Average record length: 22.61, total records: " +
                QByteArray::number(n * 37) +
                "\n"
                "    Average version length: 9.00, total versions: " +
                id +
                ", max versions: 1\n"
                "    Data pages: 328, data page slots: 328, average fill: 66%\n"
                "    Fill distribution:\n\t 0 - 19% = 5\n\t20 - 39% = 1\n\t40 - 59% = 0\n\t60 - 79% = 269\n"
                "\t80 - 99% = 53\n\n"
                "    Index PK_TABLE_" +
                id +
                " (0)\n"
                "\tRoot page: 245, depth: 2, leaf buckets: 32, nodes: " +
                id +
                "\n"
                "\tAverage node length: 3.90, total dup: 0, max dup: 0\n"
                "\tClustering factor: 724, ratio: 0.03\n"
                "\tFill distribution:\n\t     0 - 19% = 1\n\t    20 - 39% = 0\n\t    40 - 59% = 19\n"
                "\t    60 - 79% = 1\n\t    80 - 99% = 11\n\n";
            // Every thousandth table carries a line the parser does not know. Passing the
            // unknownCount > 2 check below therefore needs at least 3000 tables.
            if (n % 1000 == 999)
                text += "    Something a later server prints: 12\n";
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("stats.txt"));
        writeFile(path, text);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // A half may start only on a line that opens a table, never inside a table's block or its
        // index.
        const qint64 split =
            textlines::middleStart(f, [](QByteArrayView line) { return gstat::TParser::opensTable(line); });
        // The split is the first table line at or after the middle, so it lies past half the text.
        QVERIFY(split > text.size() / 2);
        QVERIFY(text.mid(split).startsWith("TABLE_"));

        QStringList lines;
        for (const QByteArray& l : linesOf(text))
            lines << QString::fromUtf8(l);
        // The reference parses every line of the text from memory, with no split.
        const gstat::TReport a = gstat::parseReport(lines);
        const gstat::TReport b = gstat::parseReportFile(path);
        QCOMPARE(b.lines, a.lines);
        QCOMPARE(b.tables.size(), a.tables.size());
        QCOMPARE(b.indexes.size(), a.indexes.size());
        QVERIFY(b.unknownCount > 2);
        QCOMPARE(b.unknownCount, a.unknownCount);
        QCOMPARE(b.unknown.size(), a.unknown.size());
        for (qsizetype i = 0; i < a.unknown.size(); ++i) {
            QCOMPARE(b.unknown[i].number, a.unknown[i].number);
            QCOMPARE(b.unknown[i].text, a.unknown[i].text);
        }
        QCOMPARE(b.header.database, a.header.database);
        QCOMPARE(b.header.pageSize, a.header.pageSize);
        QCOMPARE(b.header.nextTransaction, a.header.nextTransaction);
        QCOMPARE(b.header.oldestTransaction, a.header.oldestTransaction);
        // The grid rows derived from each report must match, which covers every table and index
        // value shown.
        const TRows ta = tableRows(a), tb = tableRows(b);
        QCOMPARE(tb.titles, ta.titles);
        QCOMPARE(tb.rows, ta.rows);
        const TRows ia = indexRows(a), ib = indexRows(b);
        QCOMPARE(ib.rows, ia.rows);

        // Cancelled: the tables of a beginning of the report, in order.
        const gstat::TReport cut = gstat::parseReportFile(path, [] { return true; });
        QVERIFY(!cut.tables.isEmpty());
        QVERIFY(cut.tables.size() < a.tables.size());
        for (qsizetype i = 0; i < cut.tables.size(); ++i)
            QCOMPARE(cut.tables[i].name, a.tables[i].name);
    }
};

// The test builds no widgets, so it runs without a GUI application.
QTEST_GUILESS_MAIN(TstAnalyseHalves)
#include "tst_analyse_halves.moc"
