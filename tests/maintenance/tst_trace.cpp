// The FBTrace tab and the server location: the base location from the real server moving the
// current directory and the file list, and a trace session started, listed and stopped.
#include "TestShell.h"
#include "maintenance/Global_File.h"
#include "maintenance/LogView.h"
#include "maintenance/TabFBTrace.h"
#include "maintenance/TraceCommands.h"
#include "tests/support/TestSupport.h"

#include <QDesktopServices>
#include <QLabel>
#include <QListWidget>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using testsupport::TFakeDialogs;

// Stands in for the desktop's editor.
class TEditor : public QObject {
    Q_OBJECT
public:
    // URLs handed to the handler, in the order they were opened.
    QList<QUrl> opened;
public slots:
    // Kept as a slot because setUrlHandler reaches it by its name, "open".
    void open(const QUrl& url) { opened << url; }
};

class TstTrace : public QObject {
    Q_OBJECT
    QString startDir_;

private slots:
    // Server location setup may change the current directory, so each test function ends by
    // restoring the directory found at start.
    void initTestCase() { startDir_ = QDir::currentPath(); }
    void cleanup() { QDir::setCurrent(startDir_); }

    void baseLocationFromServer() {
        testsupport::TScratchDb base(QStringLiteral("mtlocation"));
        TTestShell shell(testsupport::admin());
        TTabFBTrace tab(shell);
        // Before any server location is known, the label shows its placeholder text and the trace
        // directory is the current one.
        QCOMPARE(tab.LabelBaseLocation->text(), QStringLiteral("LabelBaseLocation"));
        QCOMPARE(tab.traceDirectory(), startDir_);

        shell.location.SetupServerLocation(base.connectionString());
        const QString reported = shell.location.BaseLocation;
        QVERIFY(reported.endsWith(u'/'));
        QCOMPARE(tab.LabelBaseLocation->text(), reported);
        // The current directory and the trace list follow the reported location only when it
        // exists as a directory on this machine.
        if (QFileInfo(reported).isDir()) {
            const QString dir = QDir(reported).absolutePath();
            QCOMPARE(QDir::currentPath(), dir);
            QCOMPARE(tab.traceDirectory(), dir);
            const QStringList expected =
                QDir(dir).entryList({QStringLiteral("fbtrace*.conf")}, QDir::Files, QDir::Name);
            QCOMPARE(tab.FileListBoxTrace->count(), expected.size());
        } else {
            // A server whose files are not this machine's (here Firebird 4 in a tree of its own):
            // the current directory and the trace file list stay where they were.
            QVERIFY2(base.serverVersion().major >= 4, qPrintable(reported));
            QCOMPARE(QDir::currentPath(), startDir_);
            QCOMPARE(tab.traceDirectory(), startDir_);
        }
        // The packaged server keeps no bin below its base location: the tools are on PATH.
        QCOMPARE(shell.location.toolDirectory(), QStringLiteral("/usr/bin"));

        // Refused credentials: the error reaches the caller, everything known stays.
        QDir::setCurrent(startDir_);
        // The same administrator settings, with the password made wrong.
        TTestShell wrong([] {
            db::TAdminSettings a = testsupport::admin();
            a.password += QStringLiteral("-wrong");
            return a;
        }());
        wrong.location.applyBaseLocation(QStringLiteral("/kept/"));
        // The refusal surfaces as TFbError, and the base location applied before it and the
        // current directory both stay unchanged.
        QVERIFY_THROWS_EXCEPTION(db::TFbError, wrong.location.SetupServerLocation(base.connectionString()));
        QCOMPARE(wrong.location.BaseLocation, QStringLiteral("/kept/"));
        QCOMPARE(QDir::currentPath(), startDir_);
    }

    // The trace directory holds one matching fbtrace*.conf and an other.conf, which the list
    // leaves out; hence a count of 1.
    void startListStop() {
        TFakeDialogs dialogs;
        QTemporaryDir confDir, progDir;
        QFile conf(confDir.filePath(QStringLiteral("fbtrace-ops.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("database\n{\n\tenabled = true\n\tlog_connections = true\n}\n");
        conf.close();
        QFile other(confDir.filePath(QStringLiteral("other.conf")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();

        const db::TAdminSettings admin = testsupport::admin();
        TTestShell shell(admin);
        shell.location.applyBaseLocation(QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0/"));
        // The settings file names the test's server: the trace manager addresses its port.
        shell.databaseName = testsupport::fbHost() + QStringLiteral(":") + testsupport::dataDir();
        TTabFBTrace tab(shell);
        tab.setProgramDirectory(progDir.path());
        tab.setTraceDirectory(confDir.path());
        QCOMPARE(tab.FileListBoxTrace->count(), 1);

        // Nothing selected: the message, and nothing started.
        tab.bTraceStart->click();
        QCOMPARE(dialogs.messages,
                 QStringList{QStringLiteral("Il faut d'abord choisir un fichier de trace")});
        // After 200 ms the program directory must still be empty, showing that no trace output
        // file was created.
        QTest::qWait(200);
        QVERIFY(QDir(progDir.path()).isEmpty());

        tab.FileListBoxTrace->setCurrentRow(0);
        const QDateTime before = QDateTime::currentDateTime();
        tab.bTraceStart->click();
        const QDateTime after = QDateTime::currentDateTime();

        QString output;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(output = QDir(progDir.path()).entryList({QStringLiteral("FBTrace*.txt")}).value(0)).isEmpty(),
            5000);
        QStringList names;
        // Every whole second from before, its milliseconds dropped, through after gives one
        // possible output name. A click from .700 into the next second .100 thus gives two names,
        // and the file found must match one.
        for (QDateTime t = before.addMSecs(-before.time().msec()); t <= after; t = t.addSecs(1))
            names << QFileInfo(traceOutputFile(progDir.path(), t)).fileName();
        QVERIFY2(names.contains(output), qPrintable(output));
        // It holds SQL texts and user names: its owner alone may read it.
        QVERIFY(!(QFile::permissions(progDir.filePath(output)) & (QFile::ReadGroup | QFile::ReadOther)));
        QCOMPARE(tab.MemoEnCours->lines().value(0),
                 QStringLiteral("Fichier de trace : ") + progDir.filePath(output));

        int id = 0;
        const QRegularExpression started(QStringLiteral("Trace session ID (\\d+) started"));
        // The output file may not exist or hold the start line yet, so the check reopens and
        // rereads it on each retry until an id above zero is parsed.
        auto sessionStarted = [&] {
            QFile out(progDir.filePath(output));
            if (out.open(QIODevice::ReadOnly))
                id = started.match(QString::fromUtf8(out.readAll())).captured(1).toInt();
            return id > 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(sessionStarted(), 5000);
        // Stops the session by its id on every exit, even if a later check fails, so no trace
        // stays running on the server.
        auto stopAnyway = qScopeGuard([&] {
            RunCmdLine(traceStopCommand(id, admin, QProcessEnvironment::systemEnvironment().toStringList(),
                                        testsupport::fbHost()),
                       QString(), nullptr);
        });

        tab.bListTraceSessions->click();
        const QString list = tab.MemoEnCours->lines().join(u'\n');
        const QRegularExpression session(QStringLiteral("Session ID: %1\\n\\s*name:\\s*Ops7310\\n").arg(id));
        QVERIFY2(session.match(list).hasMatch(), qPrintable(list));

        tab.SpinEditSessionID->setValue(id);
        tab.bTraceStop->click();
        const QStringList memo = tab.MemoEnCours->lines();
        QVERIFY2(memo.contains(QStringLiteral("Trace session ID %1 stopped").arg(id)),
                 qPrintable(memo.join(u'\n')));
        // The earlier list is kept above.
        QVERIFY(memo.join(u'\n').startsWith(list));
        // The administrator password must not appear anywhere in what the tab shows.
        QVERIFY(!memo.join(u'\n').contains(admin.password));
    }

    // Two files for the same start second must get distinct names: the second takes a "-2" suffix.
    // Both must be private, and a missing directory must raise TDbError.
    void outputFilesArePrivateAndDistinct() {
        QTemporaryDir progDir;
        const QDateTime start(QDate(2024, 1, 31), QTime(14, 5, 9));
        // Two starts in the same second, and a file of that name left by an earlier run.
        const QString first = createTraceOutputFile(progDir.path(), start);
        const QString second = createTraceOutputFile(progDir.path(), start);
        QCOMPARE(first, progDir.filePath(QStringLiteral("FBTrace20240131140509.txt")));
        QCOMPARE(second, progDir.filePath(QStringLiteral("FBTrace20240131140509-2.txt")));
        for (const QString& f : {first, second}) {
            const QFile::Permissions p = QFile::permissions(f);
            QVERIFY(p.testFlag(QFile::ReadOwner));
            QVERIFY2(!(p & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)),
                     qPrintable(f));
        }
        QVERIFY_THROWS_EXCEPTION(db::TDbError,
                                 createTraceOutputFile(progDir.filePath(QStringLiteral("missing")), start));
    }

    void doubleClickOpensInEditor() {
        QTemporaryDir confDir;
        QFile conf(confDir.filePath(QStringLiteral("fbtrace b.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.close();
        // This second file is closed as soon as the temporary QFile is destroyed at the end of the
        // statement.
        QFile(confDir.filePath(QStringLiteral("fbtrace a.conf"))).open(QIODevice::WriteOnly);
        TTestShell shell(db::TAdminSettings{});
        TTabFBTrace tab(shell);
        tab.setTraceDirectory(confDir.path());
        // The list is sorted by name, so "fbtrace a.conf" comes first even though it was created
        // second.
        QCOMPARE(tab.FileListBoxTrace->item(0)->text(), QStringLiteral("fbtrace a.conf"));
        TEditor editor;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &editor, "open");
        // The guard removes the file handler on every exit so later code does not route URLs to
        // the destroyed editor.
        auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
        tab.FileListBoxTrace->setCurrentRow(1);
        // Double-clicking row 1 must open that file, its name with a space, as a local file URL.
        emit tab.FileListBoxTrace->itemDoubleClicked(tab.FileListBoxTrace->item(1));
        QCOMPARE(editor.opened, QList<QUrl>{QUrl::fromLocalFile(conf.fileName())});
    }
};

QTEST_MAIN(TstTrace)
#include "tst_trace.moc"
