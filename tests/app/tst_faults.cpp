// The server stopped under the console: during a monitoring view, a bench run, header
// statistics, and between two activations. Each gives a French message, nothing hangs beyond the
// client library's timeouts, and once the server is back the next activation attaches again.
// Stops and starts the local server through the project's script: runs alone.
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
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using testsupport::TFakeDialogs;
using testsupport::TScratchDb;

namespace {

const QString kLost = QStringLiteral("La connexion au serveur de base de données est perdue");
const QString kNoAnswer = QStringLiteral("Le serveur de base de données ne répond pas.");

bool server(const char* action) {
    return QProcess::execute(QStringLiteral(OPS_SOURCE_DIR "/scripts/fbserver.sh"),
                             {QString::fromLatin1(action)}) == 0;
}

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

    // The validation asked while the server is down: the step ends as a failure with the tool's
    // exit status and its own message in the log; nothing hangs, and the step runs again once the
    // server is back.
    void validationWithTheServerStopped() {
        TFakeDialogs dialogs;
        auto w = activeWindow();
        TTabDBRepair* repair = w->TabDBRepair;
        TScratchDb copyDb(QStringLiteral("faultscopy"));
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
