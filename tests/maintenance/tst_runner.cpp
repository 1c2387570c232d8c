// The command runner: line joining across reads, decoding, merged streams, redirection,
// arguments passed untouched, missing programs and directories, nested runs, the worker thread.
#include "StandIn.h"
#include "maintenance/Global_File.h"
#include "maintenance/LogView.h"

#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

class TstRunner : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    QString dir() const { return tmp_.path(); }
    TCommandLine tool(const QByteArray& body, const QStringList& args = {}) {
        static int n = 0;
        const QString name = QStringLiteral("tool%1").arg(n++);
        standin::writeTool(dir(), name, body);
        return TCommandLine{name, args, {}, {}};
    }

private slots:
    void lines_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("silent") << QByteArray(":") << QStringList();
        QTest::newRow("line cut by the read") << QByteArray("printf abc; sleep 0.2; printf 'def\\r\\n'")
                                              << QStringList{QStringLiteral("abcdef")};
        QTest::newRow("CR LF ends the chunk")
            << QByteArray("printf 'abc\\r\\n'; sleep 0.2; printf 'def\\r\\n'")
            << QStringList{QStringLiteral("abc"), QStringLiteral("def")};
        QTest::newRow("CR and LF in two reads")
            << QByteArray("printf 'abc\\r'; sleep 0.2; printf '\\ndef\\n'")
            << QStringList{QStringLiteral("abc"), QStringLiteral("def")};
        QTest::newRow("empty lines kept") << QByteArray("printf 'a\\n\\nb\\n'")
                                          << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")};
        QTest::newRow("standard error merged in order")
            << QByteArray("echo out; sleep 0.1; echo err >&2; sleep 0.1; echo out2")
            << QStringList{QStringLiteral("out"), QStringLiteral("err"), QStringLiteral("out2")};
        QTest::newRow("input is closed")
            << QByteArray("read x || echo eof") << QStringList{QStringLiteral("eof")};
    }
    void lines() {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        TStringLineList lines;
        const QString out = RunCmdLine(tool(body), dir(), &lines);
        QCOMPARE(lines.lines, expected);
        QCOMPARE(out.isEmpty(), expected.isEmpty());
    }

    void characterCutByTheReadStaysWhole() {
        // One write of 1026 bytes: the first 1024-byte read ends inside the two bytes of "é".
        const QByteArray data = QByteArray(1023, 'a') + "\xc3\xa9\n";
        QFile f(dir() + QStringLiteral("/accent.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
        f.close();
        TStringLineList lines;
        RunCmdLine(tool("cat accent.txt"), dir(), &lines);
        QCOMPARE(lines.lines, QStringList{QString(1023, u'a') + QStringLiteral("é")});
    }

    void redirectionLeavesOnlyStandardError() {
        TCommandLine cmd = tool("echo to-file; echo to-log >&2");
        cmd.outputFile = QStringLiteral("redirected.txt"); // relative: resolved in the working directory
        TStringLineList lines;
        RunCmdLine(cmd, dir(), &lines);
        QCOMPARE(lines.lines, QStringList{QStringLiteral("to-log")});
        QFile f(dir() + QStringLiteral("/redirected.txt"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("to-file\n"));
    }

    void everyValueIsOneArgument() {
        const QStringList args{QStringLiteral("with blanks"),      QStringLiteral("\"quoted\""),
                               QStringLiteral("'single'"),         QStringLiteral("$(touch pwned)"),
                               QStringLiteral("`touch pwned`"),    QStringLiteral(";"),
                               QStringLiteral("a && touch pwned"), QStringLiteral("> pwned"),
                               QStringLiteral("line\nbreak"),      QString()};
        const QString out = RunCmdLine(tool(standin::kPrintArgs, args), dir(), nullptr);
        QString expected;
        for (const QString& a : args)
            expected += u'[' + a + QStringLiteral("]\n");
        QVERIFY2(out.startsWith(expected), qPrintable(out));
        QVERIFY(!QFile::exists(dir() + QStringLiteral("/pwned")));
    }

    void environmentReachesTheChild() {
        TCommandLine cmd = tool("printf '%s|%s\\n' \"$ISC_USER\" \"$HOME\"");
        cmd.environment = {QStringLiteral("ISC_USER=someone"), QStringLiteral("HOME=/nowhere")};
        TStringLineList lines;
        RunCmdLine(cmd, dir(), &lines);
        QCOMPARE(lines.lines, QStringList{QStringLiteral("someone|/nowhere")});
    }

    void programFoundInWorkingDirectoryBeforePath() {
        // A stand-in named like a system program wins when it lies in the working directory.
        standin::writeTool(dir(), QStringLiteral("true"), "echo stand-in");
        TStringLineList lines;
        RunCmdLine(TCommandLine{QStringLiteral("true"), {}, {}, {}}, dir(), &lines);
        QCOMPARE(lines.lines, QStringList{QStringLiteral("stand-in")});
        QFile::remove(dir() + QStringLiteral("/true"));
    }

    void missingProgramGivesOneLine() {
        TStringLineList lines;
        const QString out =
            RunCmdLine(TCommandLine{QStringLiteral("no-such-tool-xyz"), {}, {}, {}}, dir(), &lines);
        QCOMPARE(lines.lines, QStringList{programNotFoundLine(QStringLiteral("no-such-tool-xyz"))});
        QVERIFY(out.contains(QStringLiteral("no-such-tool-xyz")));
    }

    void missingWorkingDirectoryGivesNothing() {
        TStringLineList lines;
        QString out;
        try {
            out = RunCmdLine(TCommandLine{QStringLiteral("echo"), {QStringLiteral("x")}, {}, {}},
                             dir() + QStringLiteral("/missing"), &lines);
        } catch (...) {
            QFAIL("no error expected");
        }
        QVERIFY(out.isEmpty());
        QVERIFY(lines.lines.isEmpty());
    }

    void clickDuringSilentToolRunsNested() {
        // The second run is started from the event loop while the first tool is silent, and
        // completes before the first resumes.
        TStringLineList lines;
        const TCommandLine inner = tool("echo inner");
        bool innerRan = false;
        QTimer::singleShot(50, this, [&] {
            RunCmdLine(inner, dir(), &lines);
            innerRan = true;
        });
        RunCmdLine(tool("echo first; sleep 0.4; echo last"), dir(), &lines);
        QVERIFY(innerRan);
        QCOMPARE(lines.lines,
                 (QStringList{QStringLiteral("first"), QStringLiteral("inner"), QStringLiteral("last")}));
    }

    void logViewShowsChunksInBatches() {
        TLogView view;
        int updates = 0;
        connect(view.document(), &QTextDocument::contentsChange, this, [&] { ++updates; });
        // 3000 lines of output in many small reads.
        RunCmdLine(tool("i=0; while [ $i -lt 3000 ]; do echo \"line $i\"; i=$((i+1)); done"), dir(), &view);
        const QStringList got = view.lines();
        QCOMPARE(got.size(), 3000);
        QCOMPARE(got.first(), QStringLiteral("line 0"));
        QCOMPARE(got.last(), QStringLiteral("line 2999"));
        QVERIFY2(updates < 100, qPrintable(QString::number(updates)));
    }

    void logViewJoinsAndInsertsAtTop() {
        TLogView view;
        view.addLine(QStringLiteral("ab"));
        view.appendToLastLine(QStringLiteral("cd"));
        view.addLine(QString());
        view.insertLineAtTop(QStringLiteral("top"));
        view.addLine(QStringLiteral("end"));
        QCOMPARE(view.lines(), (QStringList{QStringLiteral("top"), QStringLiteral("abcd"), QString(),
                                            QStringLiteral("end")}));
    }

    void heldTextShownWhenToolGoesSilent() {
        // Text held back for batching appears without any further output.
        TLogView view2;
        QTimer::singleShot(200, this,
                           [&] { QCOMPARE(view2.document()->toPlainText(), QStringLiteral("early")); });
        RunCmdLine(tool("echo early; sleep 0.4"), dir(), &view2);
    }

    void workerThreadRunsAndFreesItself() {
        const QString marker = dir() + QStringLiteral("/ran.txt");
        TCommandLine cmd = tool("echo ran");
        cmd.outputFile = marker;
        QPointer<TExecOnceThread> t = new TExecOnceThread(cmd, dir());
        QTRY_VERIFY_WITH_TIMEOUT(t.isNull(), 5000);
        QFile f(marker);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("ran\n"));
    }
};

QTEST_MAIN(TstRunner)
#include "tst_runner.moc"
