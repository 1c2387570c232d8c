// The program's start before any window: its command line, run as a real process without a
// display, and where the installed program finds its settings file.
#include "app/CommandLine.h"
#include "db/ProgramPaths.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

class TstStartup : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the arguments for the real executable, its expected exit code, and texts that
    // must appear in its standard output and in its standard error. Exit code 0 is for answered
    // requests and 2 for an unknown option.
    void options_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("stdoutHas");
        QTest::addColumn<QStringList>("stderrHas");
        // The newline is part of the literal, so the version line must end right after the version
        // text, with nothing appended to it.
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                                 << QStringList{QStringLiteral("Ops7310 " OPS_VERSION "\n")} << QStringList{};
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0
                              << QStringList{QStringLiteral("Utilisation : Ops7310"),
                                             QStringLiteral("--version"), QStringLiteral("ISC_USER"),
                                             QStringLiteral("ISC_PASSWORD"),
                                             QStringLiteral("/DatabaseOps7310.ini")}
                              << QStringList{};
        // "-platform offscreen" is a Qt option with its value, so "-h" still reaches the program's
        // own parser and prints its help.
        QTest::newRow("short-help-after-a-qt-option")
            << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-h")}
            << 0 << QStringList{QStringLiteral("Options :")} << QStringList{};
        QTest::newRow("unknown") << QStringList{QStringLiteral("--verbose")} << 2 << QStringList{}
                                 << QStringList{QStringLiteral("Ops7310 : option inconnue « --verbose »"),
                                                QStringLiteral("Ops7310 --help")};
        // A plain station parameter before the unknown option does not hide it: "-x" is still
        // reported and the exit code is 2.
        QTest::newRow("unknown-after-station-parameter")
            << QStringList{QStringLiteral("NEPASUTILISERPREFIXTS_"), QStringLiteral("-x")} << 2
            << QStringList{} << QStringList{QStringLiteral("option inconnue « -x »")};
    }
    // The real executable, with no display at all.
    void options() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QStringList, stdoutHas);
        QFETCH(QStringList, stderrHas);
        QProcess p;
        // Every display variable and the platform choice are removed, so the outcome shows these
        // options are answered before the program needs a display.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(OPS_EXECUTABLE), arguments);
        // A run still going after 20000 ms fails the row here, before any output is read.
        QVERIFY(p.waitForFinished(20000));
        // The expected texts hold non-ASCII characters such as « and », so the bytes are decoded
        // with the local encoding.
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        // A crash gives CrashExit, and the exit code compared next would then mean nothing.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), exitCode);
        for (const QString& s : stdoutHas)
            QVERIFY2(out.contains(s), qPrintable(out));
        for (const QString& s : stderrHas)
            QVERIFY2(err.contains(s), qPrintable(err));
        // On an error, standard output must stay empty: the whole message goes to standard error.
        if (exitCode != 0)
            QVERIFY(out.isEmpty());
    }

    // The real program, started with the administrator's credentials in its environment: once it
    // runs, the kernel's copy of its environment (what any process of the same user, or root, reads
    // in /proc/<pid>/environ) no longer holds them; the rest of the environment is still there.
    void credentialsLeaveProcEnviron() {
        // HOME and both XDG variables point into this directory, so the started program neither
        // reads nor writes the user's own files.
        QTemporaryDir home;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ISC_USER"), QStringLiteral("sysdba-env-probe"));
        env.insert(QStringLiteral("ISC_PASSWORD"), QStringLiteral("pw-env-probe-4711"));
        // This marker proves that the environment was actually read after the start and kept.
        // Without it, an empty or unreadable file would also pass for "password gone".
        env.insert(QStringLiteral("OPS_ENV_MARK"), QStringLiteral("still-here"));
        // With the offscreen platform the program starts without a display and keeps running, so
        // its environment can be read while it lives.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(OPS_EXECUTABLE), {});
        QVERIFY(p.waitForStarted(20000));
        // The guard kills the process on every way out of the test, including an early return from
        // a failed check.
        auto stop = qScopeGuard([&] {
            p.kill();
            p.waitForFinished(20000);
        });
        const QString proc = QStringLiteral("/proc/%1/environ").arg(p.processId());
        // An empty array is returned when the file cannot be opened. It lacks the marker, so the
        // wait below simply tries again.
        auto readEnviron = [&] {
            QFile f(proc);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        // Read until the program has passed its start; a program that keeps them fails here.
        QByteArray seen;
        // The whole expression is re-evaluated on each retry. seen keeps the last reading, which
        // is checked again below.
        QTRY_VERIFY_WITH_TIMEOUT((seen = readEnviron()).contains("OPS_ENV_MARK=still-here") &&
                                     !seen.contains("pw-env-probe-4711"),
                                 20000);
        // The process is still running, so the values left a live process and did not vanish
        // because it exited.
        QCOMPARE(p.state(), QProcess::Running);
        // NUL separators become newlines because constData would otherwise stop the failure
        // message at the first variable.
        QVERIFY2(!seen.contains("ISC_PASSWORD") && !seen.contains("ISC_USER") &&
                     !seen.contains("sysdba-env-probe"),
                 seen.replace('\0', '\n').constData());
    }

    // Qt's options and the station parameter start the program.
    void passedThrough_data() {
        // Every row must be accepted by the parser. In the last row, "--verbose" is the value
        // taken by "-title", not an unknown option.
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("none") << QStringList{};
        QTest::newRow("station-parameter") << QStringList{QStringLiteral("NEPASUTILISERPREFIXTS_")};
        QTest::newRow("qt-option-and-value")
            << QStringList{QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("-reverse")};
        QTest::newRow("qt-option-inline") << QStringList{QStringLiteral("--style=fusion")};
        QTest::newRow("option-value-looks-like-option")
            << QStringList{QStringLiteral("-title"), QStringLiteral("--verbose")};
    }
    void passedThrough() {
        QFETCH(QStringList, arguments);
        const TCommandLineOutcome o =
            parseCommandLine(QStringList{QStringLiteral("Ops7310")} + arguments, QStringLiteral("1"), {});
        // On failure, the parser's error text is shown.
        QVERIFY2(o.run, qPrintable(o.errors));
    }

    // BUILD, BIN and LINK are placeholders, turned into paths under a temporary root when the test
    // runs. An executable directory that is the layout's binary directory gives the layout's
    // settings directory. This holds when it is given directly, with a trailing slash, or through
    // a symbolic link. Any other directory gives itself.
    void settingsDirectory_data() {
        QTest::addColumn<QString>("exeDir");
        QTest::addColumn<QString>("expected");
        QTest::newRow("build-tree") << QStringLiteral("BUILD") << QStringLiteral("BUILD");
        QTest::newRow("installed") << QStringLiteral("BIN") << QStringLiteral("/etc/ops7310");
        QTest::newRow("installed-with-trailing-slash")
            << QStringLiteral("BIN/") << QStringLiteral("/etc/ops7310");
        QTest::newRow("through-a-link") << QStringLiteral("LINK") << QStringLiteral("/etc/ops7310");
    }
    void settingsDirectory() {
        QFETCH(QString, exeDir);
        QFETCH(QString, expected);
        QTemporaryDir root;
        // Under the root, "usr/bin" plays the installed binary directory and "b" a build tree.
        // "bin" is created next as a link to "usr/bin".
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("usr/bin")) &&
                QDir(root.path()).mkpath(QStringLiteral("b")));
        QVERIFY(QFile::link(root.filePath(QStringLiteral("usr/bin")), root.filePath(QStringLiteral("bin"))));
        // The settings directory is never created, because only the returned path is compared.
        const db::TInstallLayout layout{root.filePath(QStringLiteral("usr/bin")),
                                        QStringLiteral("/etc/ops7310")};
        exeDir.replace(QStringLiteral("BUILD"), root.filePath(QStringLiteral("b")))
            .replace(QStringLiteral("BIN"), root.filePath(QStringLiteral("usr/bin")))
            .replace(QStringLiteral("LINK"), root.filePath(QStringLiteral("bin")));
        expected.replace(QStringLiteral("BUILD"), root.filePath(QStringLiteral("b")));
        QCOMPARE(db::settingsDirectoryFor(exeDir, layout), expected);
    }
};

QTEST_GUILESS_MAIN(TstStartup)
#include "tst_startup.moc"
