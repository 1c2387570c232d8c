// The command runner: line joining across reads, decoding, merged streams, redirection,
// arguments passed untouched, missing programs and directories, nested runs, the worker thread.
#include "StandIn.h"
#include "maintenance/Global_File.h"
#include "maintenance/LogView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Counts the paint events of a widget.
class TPaintCounter : public QObject {
public:
    // Installs itself as an event filter on the given widget; it has no parent, so the test's own
    // scope decides how long the counting lasts.
    explicit TPaintCounter(QWidget* w) { w->installEventFilter(this); }
    int count = 0;
    // Returning false lets every event, paint included, still reach the widget; only Paint events
    // are counted.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

class TstRunner : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    QString dir() const { return tmp_.path(); }
    // Writes the body as a new program in the working directory and returns a command line naming
    // it bare, with the given arguments and the last two members empty. The static counter gives
    // each call a fresh name (tool0, tool1, ...), so data rows and nested runs never overwrite a
    // tool that may still be running.
    TCommandLine tool(const QByteArray& body, const QStringList& args = {}) {
        static int n = 0;
        const QString name = QStringLiteral("tool%1").arg(n++);
        standin::writeTool(dir(), name, body);
        return TCommandLine{name, args, {}, {}};
    }

private slots:
    // Each row pairs a shell body with the lines the sink must receive. The sleeps split the
    // output over separate reads, so the runner must join a line begun in one read with its end in
    // the next.
    void lines_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("silent") << QByteArray(":") << QStringList();
        QTest::newRow("line cut by the read") << QByteArray("printf abc; sleep 0.2; printf 'def\\r\\n'")
                                              << QStringList{QStringLiteral("abcdef")};
        QTest::newRow("CR LF ends the chunk")
            << QByteArray("printf 'abc\\r\\n'; sleep 0.2; printf 'def\\r\\n'")
            << QStringList{QStringLiteral("abc"), QStringLiteral("def")};
        // A CR ending one read and the LF starting the next must count as a single line end, not
        // as "abc", an empty line and "def".
        QTest::newRow("CR and LF in two reads")
            << QByteArray("printf 'abc\\r'; sleep 0.2; printf '\\ndef\\n'")
            << QStringList{QStringLiteral("abc"), QStringLiteral("def")};
        // Unlike the split CR LF above, two LFs in a row do make a real empty line, and it must be
        // kept.
        QTest::newRow("empty lines kept") << QByteArray("printf 'a\\n\\nb\\n'")
                                          << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")};
        // The sleeps make the order observable: lines from both streams must reach the sink in the
        // order they were written.
        QTest::newRow("standard error merged in order")
            << QByteArray("echo out; sleep 0.1; echo err >&2; sleep 0.1; echo out2")
            << QStringList{QStringLiteral("out"), QStringLiteral("err"), QStringLiteral("out2")};
        // "read" fails only at end of input, so "eof" shows the child's standard input is closed
        // rather than left open and waiting.
        QTest::newRow("input is closed")
            << QByteArray("read x || echo eof") << QStringList{QStringLiteral("eof")};
    }
    void lines() {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        TStringLineList lines;
        // RunCmdLine both feeds each line to the sink and returns the text, so the returned string
        // must be empty exactly when no line arrived.
        const QString out = RunCmdLine(tool(body), dir(), &lines);
        QCOMPARE(lines.lines, expected);
        QCOMPARE(out.isEmpty(), expected.isEmpty());
    }

    // The lead byte left alone at the end of the first read must be held for the second read.
    // Otherwise it decodes on its own, and the line no longer equals 1023 'a' followed by é.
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

    // With outputFile set, standard output goes to the file and only standard error reaches the
    // sink. The file holds exactly the bytes written to standard output, newline included.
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

    void exitStatus_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("program"); // empty: the tool made of body
        QTest::addColumn<bool>("missingDirectory");
        QTest::addColumn<int>("expected");
        QTest::newRow("success") << QByteArray("echo ok") << QString() << false << 0;
        QTest::newRow("failure code") << QByteArray("echo bad; exit 3") << QString() << false << 3;
        // The output ends long before the program: its status is still the one it exits with.
        QTest::newRow("output closed before the end")
            << QByteArray("echo early; exec >&- 2>&-; sleep 0.3; exit 5") << QString() << false << 5;
        // A child ended by SIGTERM (signal 15) is reported as 128 + 15 = 143, not as an exit code
        // of its own.
        QTest::newRow("ended by a signal") << QByteArray("kill -TERM $$") << QString() << false << 128 + 15;
        // A missing program and a missing working directory both give kNotStarted rather than an
        // exit code.
        QTest::newRow("missing program")
            << QByteArray() << QStringLiteral("no-such-tool-xyz") << false << kNotStarted;
        QTest::newRow("missing working directory")
            << QByteArray("echo x") << QString() << true << kNotStarted;
    }
    void exitStatus() {
        QFETCH(QByteArray, body);
        QFETCH(QString, program);
        QFETCH(bool, missingDirectory);
        QFETCH(int, expected);
        const TCommandLine cmd = program.isEmpty() ? tool(body) : TCommandLine{program, {}, {}, {}};
        const QString wd = missingDirectory ? dir() + QStringLiteral("/missing") : dir();
        // The status starts at -42, so a row passes only if the runner wrote the expected value.
        int status = -42;
        RunCmdLine(cmd, wd, nullptr, true, &status);
        QCOMPARE(status, expected);
    }

    // The redirected file must be readable by its owner and neither readable nor writable by group
    // or others.
    void redirectedOutputIsPrivate() {
        TCommandLine cmd = tool("echo secret");
        cmd.outputFile = QStringLiteral("private.txt");
        RunCmdLine(cmd, dir(), nullptr);
        const QFile::Permissions p = QFile::permissions(dir() + QStringLiteral("/private.txt"));
        QVERIFY(p.testFlag(QFile::ReadOwner));
        QVERIFY(!(p & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)));
    }

    // Each value must reach the program as exactly one argument, the empty one and the one with a
    // newline included; kPrintArgs prints each in brackets. If any value went through a shell, a
    // file named pwned would appear in the working directory. startsWith allows further output
    // after the list.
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

    // HOME is normally inherited, so reading /nowhere shows that the listed entries take
    // precedence over the inherited ones.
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
        // Removed at once because the shared directory would otherwise keep shadowing the system
        // "true" for the later tests in this run.
        QFile::remove(dir() + QStringLiteral("/true"));
    }

    // A program that cannot be found yields exactly one line, built by programNotFoundLine, and
    // the returned text still names the program.
    void missingProgramGivesOneLine() {
        TStringLineList lines;
        const QString out =
            RunCmdLine(TCommandLine{QStringLiteral("no-such-tool-xyz"), {}, {}, {}}, dir(), &lines);
        QCOMPARE(lines.lines, QStringList{programNotFoundLine(QStringLiteral("no-such-tool-xyz"))});
        QVERIFY(out.contains(QStringLiteral("no-such-tool-xyz")));
    }

    // The same case that gives kNotStarted in exitStatus must neither throw nor produce any text
    // or line.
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

    // The timer fires 50 ms into the first tool's 0.4 s sleep, so RunCmdLine must keep handling
    // events while it waits. The inner line lands between "first" and "last" in the shared sink.
    // The references captured by the lambda stay valid because the outer call only returns after
    // the timer has fired.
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

    void logViewRepaintsInBatches() {
        TLogView view;
        TPaintCounter paints(view.viewport());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // 20000 lines of output in many small reads: one repaint per tick at most, not per read.
        QElapsedTimer t;
        t.start();
        RunCmdLine(tool("i=0; while [ $i -lt 20000 ]; do echo \"line $i\"; i=$((i+1)); done"), dir(), &view);
        const qint64 elapsed = t.elapsed();
        QCOMPARE(view.lineCount(), 20000);
        QCOMPARE(view.line(0), QStringLiteral("line 0"));
        QCOMPARE(view.line(19999), QStringLiteral("line 19999"));
        // The bound allows one paint per kRepaintMs of elapsed time plus two. For example, with
        // kRepaintMs at 50 and a 2000 ms run, at most 42 paints pass.
        QVERIFY2(paints.count > 0 && paints.count <= elapsed / TLogView::kRepaintMs + 2,
                 qPrintable(QStringLiteral("%1 paints in %2 ms").arg(paints.count).arg(elapsed)));
        // The view follows the end of the output.
        QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
        // A maximum above zero keeps the previous check from passing trivially on an empty scroll
        // range.
        QVERIFY(view.verticalScrollBar()->maximum() > 0);
    }

    // appendToLastLine extends the last line, and insertLineAtTop puts its line before every other
    // line. "end" is then grown by a full kBlock of characters and one more, yet it must read back
    // as one line.
    void logViewJoinsAndInsertsAtTop() {
        TLogView view;
        view.addLine(QStringLiteral("ab"));
        view.appendToLastLine(QStringLiteral("cd"));
        view.addLine(QString());
        view.insertLineAtTop(QStringLiteral("top"));
        view.addLine(QStringLiteral("end"));
        // A line continued past the end of its storage block moves whole.
        const QString big(TLogView::kBlock, u'x');
        view.appendToLastLine(big);
        view.appendToLastLine(QStringLiteral("é"));
        view.addLine(QStringLiteral("after"));
        QCOMPARE(view.lines(),
                 (QStringList{QStringLiteral("top"), QStringLiteral("abcd"), QString(),
                              QStringLiteral("end") + big + QStringLiteral("é"), QStringLiteral("after")}));
        view.selectAll();
        // The selected text is all lines joined by LF, with no newline after the last.
        QCOMPARE(view.selectedText(), view.lines().join(u'\n'));
    }

    void heldTextShownWhenToolGoesSilent() {
        // A line is painted while the tool stays silent, before its output ends.
        TLogView view;
        TPaintCounter paints(view.viewport());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        int paintsAfterEarly = -1;
        // At 300 ms "early" has been written (about 100 ms) but the tool runs until about 600 ms.
        // A paint counted by then shows the held line was flushed while the tool was silent.
        QTimer::singleShot(300, this, [&] { paintsAfterEarly = paints.count; });
        const int before = paints.count;
        RunCmdLine(tool("sleep 0.1; echo early; sleep 0.5"), dir(), &view);
        QVERIFY2(paintsAfterEarly > before, qPrintable(QString::number(paintsAfterEarly)));
    }

    // ExecOnce must return at once while the command goes on elsewhere. The 250 ms limit is under
    // the tool's 0.3 s sleep, and a size of 4 means "ran\n" has been fully written; polling lasts
    // up to 5 s.
    void execOnceRunsOnAThreadOfItsOwn() {
        const QString marker = dir() + QStringLiteral("/ran.txt");
        TCommandLine cmd = tool("sleep 0.3; echo ran");
        cmd.outputFile = marker;
        QElapsedTimer t;
        t.start();
        ExecOnce(cmd, dir());
        QVERIFY(t.elapsed() < 250); // returned before the command ended
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(marker).size() == 4, 5000);
        QFile f(marker);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("ran\n"));
    }
};

QTEST_MAIN(TstRunner)
#include "tst_runner.moc"
