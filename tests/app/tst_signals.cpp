// The end of the real program from outside, in many states: SIGTERM, SIGINT and SIGHUP end it
// with status 0 (no crash, whatever window is open: the login dialog, a box, a trace window),
// and closing its window ends the process within 3 s whatever runs (a long bench statement, a
// refresh). In every case the server lists no attachment of the process afterwards, no core file
// is left, and once the window was shown its placement is in the user's settings.
// OPS_SIGNAL_REPEAT (default 1) runs every state that many times per signal.
#include "tests/support/TestSupport.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstring>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

using testsupport::TScratchDb;

class TstSignals : public QObject {
    Q_OBJECT
    QTemporaryDir settings_;
    std::unique_ptr<TScratchDb> db_;
    QStringList summary_;

    qint64 attachmentsOf(qint64 pid) const {
        return db_->queryInt(
            QStringLiteral("select count(*) from mon$attachments where mon$remote_pid = %1").arg(pid));
    }

private slots:
    void initTestCase() {
        db_ = std::make_unique<TScratchDb>(QStringLiteral("signals"));
        testsupport::writeSettingsFile(settings_.path(), db_->connectionString());
        // A crash of the program leaves a core file (inherited by every run).
        rlimit core{};
        if (::getrlimit(RLIMIT_CORE, &core) == 0 && core.rlim_cur != core.rlim_max) {
            core.rlim_cur = core.rlim_max;
            ::setrlimit(RLIMIT_CORE, &core);
        }
    }
    void cleanupTestCase() {
        qInfo().noquote() << "exit statuses:\n" + summary_.join(u'\n');
        db_.reset();
    }

    void end_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("signal"); // 0: the window is closed
        const int repeat = qMax(1, qEnvironmentVariableIntValue("OPS_SIGNAL_REPEAT"));
        const QStringList states{QStringLiteral("login"),   QStringLiteral("activation"),
                                 QStringLiteral("idle"),    QStringLiteral("bench"),
                                 QStringLiteral("refresh"), QStringLiteral("trace"),
                                 QStringLiteral("box"),     QStringLiteral("DBRepair"),
                                 QStringLiteral("Events"),  QStringLiteral("AppLogger")};
        const std::pair<int, const char*> signals_[] = {
            {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
        for (int r = 1; r <= repeat; ++r) {
            for (const auto& [sig, name] : signals_)
                for (const QString& s : states)
                    QTest::addRow("%s-%s-%d", name, qPrintable(s), r) << s << sig;
            for (const QString& s : {QStringLiteral("bench"), QStringLiteral("refresh"),
                                     QStringLiteral("idle"), QStringLiteral("trace")})
                QTest::addRow("fermer-%s-%d", qPrintable(s), r) << s << 0;
        }
    }
    void end() {
        QFETCH(QString, state);
        QFETCH(int, signal);
        QTemporaryDir work; // the directory it starts in: no core file may appear there
        QTemporaryDir home; // the user's settings of this run only
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OPS_DRIVER_SETTINGS"), settings_.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        if (state == QLatin1String("login"))
            env.remove(QStringLiteral("ISC_PASSWORD")); // the dialog asks for it
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(work.path());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(OPS_DRIVER), {state});
        QVERIFY(p.waitForStarted(10000));
        const qint64 pid = p.processId();
        QByteArray out;
        QElapsedTimer waited;
        waited.start();
        while (!out.contains("PRET\n") && waited.elapsed() < 30000 && p.state() == QProcess::Running) {
            p.waitForReadyRead(200);
            out += p.readAllStandardOutput();
        }
        QVERIFY2(out.contains("PRET\n"), qPrintable(QStringLiteral("state %1 not reached").arg(state)));
        QElapsedTimer ending;
        ending.start();
        if (signal != 0)
            ::kill(pid_t(pid), signal);
        else
            p.write("fermer\n");
        const bool ended = p.waitForFinished(signal != 0 ? 15000 : 10000);
        const qint64 took = ending.elapsed();
        if (!ended) {
            p.kill();
            p.waitForFinished(5000);
        }
        const QString how = signal ? QString::fromLatin1(strsignal(signal)) : QStringLiteral("fermeture");
        summary_ << QStringLiteral("%1 %2: %3 %4 in %5 ms")
                        .arg(QString::fromLatin1(QTest::currentDataTag()), how,
                             p.exitStatus() == QProcess::NormalExit ? QStringLiteral("status")
                                                                    : QStringLiteral("crashed, signal"))
                        .arg(p.exitCode())
                        .arg(took);
        QVERIFY2(ended, "still running");
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        if (signal == 0)
            QVERIFY2(took < 3000, qPrintable(QString::number(took)));
        // A detach the end left to the server (the process gone with its sockets) is seen a
        // moment later.
        QTRY_COMPARE_WITH_TIMEOUT(attachmentsOf(pid), 0, 2000);
        QVERIFY(QDir(work.path()).entryList({QStringLiteral("core*")}, QDir::Files).isEmpty());
        if (state != QLatin1String("login")) {
            // Saved at the end: where the window was.
            QSettings store(home.filePath(QStringLiteral("Norvale Zerizozevuro.ini")), QSettings::IniFormat);
            const QStringList keys = store.allKeys();
            QVERIFY2(keys.filter(QStringLiteral("FormAppLogger/")).size() > 0, qPrintable(keys.join(u' ')));
        }
    }
};

QTEST_GUILESS_MAIN(TstSignals)
#include "tst_signals.moc"
