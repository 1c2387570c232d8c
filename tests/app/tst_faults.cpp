// The server stopped under the console: during a monitoring view, a bench run, header
// statistics, a validation, and between two activations. Each gives a French message, nothing
// hangs beyond the client library's timeouts, and once the server is back the next activation
// attaches again.
// Stops and starts a local server through the project's script: runs alone. OPS_TEST_FB_SERVER
// (fb3 or fb4, fb3 when unset) names the one OPS_TEST_FB_HOST points at; the server is running
// again however the program ends.
#include "app/Application.h"
#include "app/FormAppLogger.h"
#include "commands/TabEvents.h"
#include "maintenance/LogView.h"
#include "maintenance/TabDBRepair.h"
#include "maintenance/TabDBStats.h"
#include "monitoring/MonitoringSql.h"
#include "monitoring/TabMonitoring.h"
#include "monitoring/TabSQLStats.h"
#include "tests/commands/EventsFixture.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using testsupport::TFakeDialogs;
using testsupport::TScratchDb;

namespace {

const QString kLost = QStringLiteral("La connexion au serveur de base de données est perdue");
const QString kNoAnswer = QStringLiteral("Le serveur de base de données ne répond pas.");
const QString kLoginFailed = QStringLiteral("L'identification auprès du serveur de base de données a échoué");

const QString kScript = QStringLiteral(OPS_SOURCE_DIR "/scripts/fbserver.sh");

QString serverName() {
    const QString name = qEnvironmentVariable("OPS_TEST_FB_SERVER");
    return name.isEmpty() ? QStringLiteral("fb3") : name;
}

bool server(const char* action) {
    return QProcess::execute(kScript, {QString::fromLatin1(action), serverName()}) == 0;
}

// Starts the server again however this program ends: a failed check, a crash, or the kill of a
// ctest timeout, which no destructor sees. A detached shell (outside this process tree, which
// ctest kills) waits for this process to be gone, then starts the server.
class TServerRestorer {
public:
    TServerRestorer() {
        QProcess p;
        p.setProgram(QStringLiteral("/bin/sh"));
        p.setArguments({QStringLiteral("-c"),
                        QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 0.5; done; "
                                       "exec \"$2\" start \"$3\""),
                        QStringLiteral("sh"), QString::number(QCoreApplication::applicationPid()), kScript,
                        serverName()});
        p.setStandardInputFile(QProcess::nullDevice());
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        started_ = p.startDetached();
    }
    ~TServerRestorer() { server("start"); }
    bool started() const { return started_; }

private:
    bool started_ = false;
};

// Starts the server again when the test function ends, however it ends, before the locals
// declared earlier (a scratch database to drop, a window) need it: declared after them.
struct TServerBack {
    TServerBack() = default;
    TServerBack(const TServerBack&) = delete;
    TServerBack& operator=(const TServerBack&) = delete;
    ~TServerBack() { server("start"); }
};

bool idle(TFormAppLogger& w, int ms = 60000) {
    return QTest::qWaitFor([&] { return w.jobs().runningCount() == 0; }, ms);
}

bool startsWithAny(const QString& text, std::initializer_list<QString> prefixes) {
    for (const QString& p : prefixes)
        if (text.startsWith(p))
            return true;
    return false;
}

} // namespace

class TstFaults : public QObject {
    Q_OBJECT
    TServerRestorer restorer_;
    QTemporaryDir dir_;
    std::unique_ptr<TScratchDb> db_;

    std::unique_ptr<TFormAppLogger> activeWindow() {
        auto w = std::make_unique<TFormAppLogger>(testsupport::admin());
        w->FormActivate();
        idle(*w);
        return w;
    }
    // Runs view 2 (the connections); the rows shown, -1 when the view did not open.
    int runView(TFormAppLogger& w) {
        w.TabMonitoring->cboCommandeMonitoring->setCurrentIndex(monitoring::ViewConnections);
        w.TabMonitoring->cboCommandeMonitoringChange();
        idle(w);
        return w.TabMonitoring->IBMonitoring->active() ? w.TabMonitoring->IBMonitoring->rowCount() : -1;
    }

private slots:
    void initTestCase() {
        // The server stopped must be the one the tests talk to (never another one in use).
        const bool fb4 = serverName() == QLatin1String("fb4");
        QVERIFY2(fb4 || serverName() == QLatin1String("fb3"), qPrintable(serverName()));
        QVERIFY2(testsupport::fbHost().endsWith(QLatin1String("/3051")) == fb4,
                 qPrintable(testsupport::fbHost() + QStringLiteral(" is not the host of ") + serverName()));
        QVERIFY(restorer_.started());
        QVERIFY(server("start"));
        db_ = std::make_unique<TScratchDb>(QStringLiteral("faults"), eventstest::schema());
        db_->exec({QStringLiteral("insert into station values (1, 'POSTE-1', '127.0.0.1')"),
                   QStringLiteral("create table securite (id_securite integer not null primary key, "
                                  "utilisateur varchar(30), nomcomplet varchar(80))")});
        db::TGlobalFIB::Instance().setSettingsDirectory(dir_.path());
        db::TGlobalFIB::Instance().setApplicationTitle(QStringLiteral("Ops7310"));
        testsupport::writeSettingsFile(dir_.path(), db_->connectionString());
    }
    void cleanup() { QVERIFY(server("start")); }
    void cleanupTestCase() {
        server("start");
        db_.reset();
    }

    // The server restarted between two activations: the next one attaches again and the
    // monitoring view opens; the Events tab stays usable.
    void restartBetweenActivations() {
        TFakeDialogs dialogs;
        auto w = activeWindow();
        const TServerBack back;
        QVERIFY(w->TabEvents->isEnabled());
        QVERIFY(runView(*w) >= 0);
        QVERIFY(server("stop"));
        QVERIFY(server("start"));
        w->FormActivate();
        QVERIFY(idle(*w));
        QVERIFY(w->IBDatabase().connected());
        QVERIFY(runView(*w) >= 0);
        QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join(u'|')));
        QVERIFY(dialogs.messages.isEmpty());
        QVERIFY(w->TabEvents->isEnabled());
        QVERIFY(w->TabEvents->bAjoutCommande->isEnabled());
    }

    // A view opened while the server is down says so in French; once it is back, the next
    // activation attaches again and the view opens.
    void viewWhileTheServerIsDown() {
        TFakeDialogs dialogs;
        auto w = activeWindow();
        const TServerBack back;
        QVERIFY(runView(*w) >= 0);
        QVERIFY(server("stop"));
        QCOMPARE(runView(*w), -1);
        QVERIFY(!dialogs.errors.isEmpty());
        QVERIFY2(startsWithAny(dialogs.errors.first(), {kLost, kNoAnswer}),
                 qPrintable(dialogs.errors.first()));
        QVERIFY(server("start"));
        w->FormActivate();
        QVERIFY(idle(*w));
        QVERIFY(runView(*w) >= 0);
    }

    // The server stopped in the middle of a long bench run: the run ends with a French message,
    // the lines written stay, and the next run works once the server is back.
    void stopDuringABenchRun() {
        TFakeDialogs dialogs;
        auto w = activeWindow();
        const TServerBack back;
        TTabSQLStats* tab = w->TabSQLStats;
        tab->MemoSQL->setPlainText(QStringLiteral("select count(*) from rdb$fields a cross join rdb$fields b "
                                                  "cross join rdb$fields c cross join rdb$fields d"));
        tab->bSQLExecute->click();
        QTest::qWait(1000);
        QVERIFY(tab->running());
        QVERIFY(server("stop"));
        QTRY_VERIFY_WITH_TIMEOUT(!tab->running(), 30000);
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY2(startsWithAny(dialogs.errors.first(), {kLost, kNoAnswer}),
                 qPrintable(dialogs.errors.first()));
        QVERIFY(server("start"));
        tab->MemoSQL->setPlainText(QStringLiteral("select id_station from station"));
        tab->bSQLExecute->click();
        QTRY_VERIFY_WITH_TIMEOUT(!tab->running(), 30000);
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY(tab->MemoSQLResults->toPlainText().contains(QStringLiteral("Première ligne : [1]")));
    }

    // Header statistics asked of a stopped server: a French message, the tab usable afterwards.
    void headerStatisticsWithTheServerStopped() {
        TFakeDialogs dialogs;
        auto w = activeWindow();
        const TServerBack back;
        QVERIFY(server("stop"));
        w->TabDBStats->bGetStats->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w->TabDBStats->running(), 30000);
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY2(startsWithAny(dialogs.errors.first(), {kLost, kNoAnswer}),
                 qPrintable(dialogs.errors.first()));
        QVERIFY(server("start"));
        w->TabDBStats->bGetStats->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w->TabDBStats->running(), 30000);
        QCOMPARE(dialogs.errors.size(), 1);
    }

    // Header statistics under way when the server stops: the request waits on a paused server,
    // which is then stopped. A French message, and the next request works once it is back.
    void headerStatisticsStoppedDuringTheRun() {
        TFakeDialogs dialogs;
        auto w = activeWindow();
        const TServerBack back;
        QVERIFY(server("pause"));
        w->TabDBStats->bGetStats->click();
        QTest::qWait(1000);
        QVERIFY(w->TabDBStats->running());
        QVERIFY(server("stop"));
        QTRY_VERIFY_WITH_TIMEOUT(!w->TabDBStats->running(), 30000);
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY2(startsWithAny(dialogs.errors.first(), {kLost, kNoAnswer, kLoginFailed}),
                 qPrintable(dialogs.errors.first()));
        QVERIFY(server("start"));
        w->TabDBStats->bGetStats->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w->TabDBStats->running(), 30000);
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY(!w->TabDBStats->MemoStats->lines().isEmpty());
    }

    // The validation under way when the server stops: the tool (here a wrapper that pauses the
    // server before it hands over to the real gfix) waits on it, then the server is stopped. The
    // step ends as a failure with the tool's status and message, and runs again once it is back.
    void validationStoppedDuringTheRun() {
        const QString realGfix = QStandardPaths::findExecutable(QStringLiteral("gfix"));
        QVERIFY2(!realGfix.isEmpty(), "gfix is missing");
        QTemporaryDir bin;
        const QString paused = bin.filePath(QStringLiteral("paused"));
        QFile wrapper(bin.filePath(QStringLiteral("gfix")));
        QVERIFY(wrapper.open(QIODevice::WriteOnly));
        wrapper.write(
            QStringLiteral(
                "#!/bin/sh\n"
                "# Only the first validation meets a paused server.\n"
                "case \" $* \" in *\" -v \"*) [ -e '%1' ] || { \"%2\" pause %3 && : > '%1'; } ;; esac\n"
                "exec '%4' \"$@\"\n")
                .arg(paused, kScript, serverName(), realGfix)
                .toUtf8());
        wrapper.close();
        QVERIFY(wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The tools are looked for on the PATH when the server's directory has none (both servers
        // here): the wrapper comes first.
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
        const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });

        TFakeDialogs dialogs;
        auto w = activeWindow();
        TTabDBRepair* repair = w->TabDBRepair;
        TScratchDb copyDb(QStringLiteral("faultsduring"));
        const TServerBack back;
        repair->eCopieBD->setText(copyDb.path());
        // The step runs within the click (the window handles its events meanwhile): the server
        // is stopped from a timer, a second after the tool met it paused.
        QElapsedTimer sincePaused;
        bool stoppedWhileBusy = false;
        QTimer watch;
        watch.setInterval(100);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!sincePaused.isValid() && QFile::exists(paused))
                sincePaused.start();
            if (sincePaused.isValid() && sincePaused.elapsed() >= 1000) {
                watch.stop();
                stoppedWhileBusy = repair->busy() && server("stop");
            }
        });
        watch.start();
        QElapsedTimer took;
        took.start();
        repair->bCheck->click();
        QVERIFY(stoppedWhileBusy);
        QVERIFY(!repair->busy());
        // Ended by the stop, not by the client's own wait (three minutes) on a silent server.
        QVERIFY2(took.elapsed() < 60000, qPrintable(QString::number(took.elapsed())));
        QVERIFY2(repair->lblCheck->text().startsWith(QStringLiteral("échec (code ")),
                 qPrintable(repair->lblCheck->text()));
        QVERIFY(repair->MemoDBRepair->lines().last().contains(QStringLiteral("échec (code ")));
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY2(dialogs.messages[0].startsWith(QStringLiteral("La vérification de la copie a échoué")),
                 qPrintable(dialogs.messages[0]));
        QVERIFY(server("start"));
        repair->bCheck->click();
        QTRY_VERIFY_WITH_TIMEOUT(!repair->busy(), 60000);
        QVERIFY2(repair->lblCheck->text().startsWith(QStringLiteral("réussi")),
                 qPrintable(repair->lblCheck->text()));
    }

    // The validation asked while the server is down: the step ends as a failure with the tool's
    // exit status and its own message in the log; nothing hangs, and the step runs again once the
    // server is back.
    void validationWithTheServerStopped() {
        TFakeDialogs dialogs;
        auto w = activeWindow();
        TTabDBRepair* repair = w->TabDBRepair;
        TScratchDb copyDb(QStringLiteral("faultscopy"));
        const TServerBack back;
        repair->eCopieBD->setText(copyDb.path());
        QVERIFY(server("stop"));
        dialogs.confirmAnswers = {true}; // the copy cannot be opened to look for other users
        repair->bCheck->click();
        QTRY_VERIFY_WITH_TIMEOUT(!repair->busy(), 60000);
        QVERIFY2(repair->lblCheck->text().startsWith(QStringLiteral("échec (code ")),
                 qPrintable(repair->lblCheck->text()));
        QVERIFY(repair->MemoDBRepair->lines().last().contains(QStringLiteral("échec (code ")));
        QVERIFY(server("start"));
        repair->bCheck->click();
        QTRY_VERIFY_WITH_TIMEOUT(!repair->busy(), 60000);
        QVERIFY2(repair->lblCheck->text().startsWith(QStringLiteral("réussi")),
                 qPrintable(repair->lblCheck->text()));
    }

    // A command added just before the server stops is in the table afterwards: it was committed
    // when it was reported added.
    void commandAddedBeforeAStop() {
        TFakeDialogs dialogs;
        auto w = activeWindow();
        const TServerBack back;
        TTabEvents* ev = w->TabEvents;
        ev->cbEvents->setCurrentIndex(0);
        ev->eNomApplication->setText(QStringLiteral("Facturation"));
        ev->cbStation->setCurrentIndex(1);
        ev->bAjoutCommande->click();
        QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join(u'|')));
        QVERIFY(server("stop"));
        QVERIFY(server("start"));
        QCOMPARE(db_->queryInt(QStringLiteral("select count(*) from ops7310 where application = "
                                              "'Facturation' and id_station = 1")),
                 qint64(1));
    }
};

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    TstFaults t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_faults.moc"
