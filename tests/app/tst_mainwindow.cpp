// The main window: layout, activation sequence against the real server, when activation runs,
// and the default error box.
#include "app/ActivationTracker.h"
#include "app/Application.h"
#include "app/FormAppLogger.h"
#include "commands/TabEvents.h"
#include "tests/commands/EventsFixture.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>

using testsupport::TFakeDialogs;
using testsupport::TScratchDb;

namespace {
const QString kFailure = QStringLiteral("L'onglet d'envois de commande par Events ne sera pas disponible");

QStringList items(QComboBox* cb) {
    QStringList l;
    for (int i = 0; i < cb->count(); ++i)
        l << cb->itemText(i);
    return l;
}

struct TWindowFixture {
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    std::unique_ptr<TFormAppLogger> form;
    TWindowFixture() {
        db::TGlobalFIB::Instance().setSettingsDirectory(dir.path());
        db::TGlobalFIB::Instance().setApplicationTitle(QStringLiteral("Ops7310"));
        form = std::make_unique<TFormAppLogger>(testsupport::admin());
    }
    // Runs the activation and waits for its job (and any run asked for meanwhile) to end.
    void activate() { activate(*form); }
    static void activate(TFormAppLogger& w) {
        w.FormActivate();
        if (!QTest::qWaitFor([&] { return !w.activationRunning(); }, 30000))
            qWarning("activation did not end");
    }
    ~TWindowFixture() {
        form.reset();
        db::TGlobalFIB::Instance().setSettingsDirectory({});
    }
};

// An event whose handler throws, to check the application's last line of defence.
class TThrower : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User)
            throw db::TDbError(QStringLiteral("boom"));
        return QObject::event(e);
    }
};
} // namespace

class TstMainWindow : public QObject {
    Q_OBJECT
    QTemporaryDir placements_;

private slots:
    // The window's remembered placement stays out of the next run's: each run starts as designed.
    void initTestCase() {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, placements_.path());
    }

    void layout() {
        TWindowFixture f;
        QCOMPARE(f.form->windowTitle(), QStringLiteral("Configuration des logiciels"));
        QCOMPARE(f.form->size(), QSize(723, 512));
        const QStringList expected{"AppLogger", "Lock",     "Events",    "DBStats",
                                   "FBTrace",   "DBRepair", "SQL Stats", "Monitoring"};
        QStringList captions;
        for (int i = 0; i < f.form->PageControl->count(); ++i)
            captions << f.form->PageControl->tabText(i);
        QCOMPARE(captions, expected);
        QCOMPARE(f.form->PageControl->currentIndex(), 7);
        QVERIFY(f.form->eFichierFDB->isReadOnly());
    }

    // No settings file: the file looked for is named and "Base de données…" offered, once,
    // instead of the Events box.
    void noSettingsFile() {
        TWindowFixture f;
        f.activate();
        QTest::qWait(50); // the offer comes once the activation has ended
        QVERIFY(f.dialogs.messages.isEmpty());
        QCOMPARE(f.dialogs.confirmations.size(), 1);
        QVERIFY2(
            f.dialogs.confirmations[0].startsWith(QStringLiteral("Le fichier \"")) &&
                f.dialogs.confirmations[0].contains(QStringLiteral("DatabaseOps7310.ini\" est inexistant.")),
            qPrintable(f.dialogs.confirmations[0]));
        QVERIFY(!f.form->TabEvents->isEnabled());
        QCOMPARE(f.form->eFichierFDB->text(), QStringLiteral("orvantis"));
        // Answering activates the window again: the offer is not made anew.
        f.activate();
        f.activate();
        QTest::qWait(50);
        QCOMPARE(f.dialogs.confirmations.size(), 1);
        QVERIFY(f.dialogs.messages.isEmpty());
    }

    void serverLocationFailureIsShownOnce() {
        TWindowFixture f;
        testsupport::writeSettingsFile(f.dir.path(),
                                       QStringLiteral("127.0.0.1/3059:/x.fdb")); // nothing listens
        f.activate();
        f.activate();
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(f.dialogs.errors.size(), 1); // the services manager cannot be reached either
    }

    void databaseWithoutCommandTable() {
        TScratchDb s(QStringLiteral("nocmd"));
        TWindowFixture f;
        testsupport::writeSettingsFile(f.dir.path(), s.connectionString());
        f.activate();
        QVERIFY(f.dialogs.messages.isEmpty());
        QVERIFY(!f.form->TabEvents->isEnabled());
        QCOMPARE(f.form->eFichierFDB->text(), s.connectionString());
        QVERIFY(f.form->IBDatabase().connected());
        QVERIFY(f.form->IBTransaction().active());
    }

    // Step 4.1 succeeds (both lists open), the station query fails: the message shows, the tab
    // is disabled, and the lists stay open.
    void commandTableWithoutStations() {
        QStringList ddl = eventstest::schema();
        ddl.removeFirst(); // the station table
        QVERIFY(!ddl.join(QLatin1Char(' ')).contains(QStringLiteral("create table station")));
        TScratchDb s(QStringLiteral("nostation"), ddl);
        TWindowFixture f;
        testsupport::writeSettingsFile(f.dir.path(), s.connectionString());
        f.activate();
        QCOMPARE(f.dialogs.messages, QStringList{kFailure});
        QVERIFY(!f.form->TabEvents->isEnabled());
        QVERIFY(f.form->IBDatabase().connected());
        QVERIFY(f.form->TabEvents->IBDatasetOps7310->active());
        QVERIFY(f.form->TabEvents->IBOps7310Resultat->active());
        // The list was emptied and "Toutes" added before the query failed.
        QCOMPARE(items(f.form->TabEvents->cbStation), QStringList{QStringLiteral("Toutes")});
    }

    void stationListAndReactivation() {
        TScratchDb s(
            QStringLiteral("stations"),
            {QStringLiteral("create table ops7310 (id_ops7310 integer, todo char(1), commande varchar(50), "
                            "application varchar(50), id_station integer, creationdh timestamp)"),
             QStringLiteral("create table ops7310resultat (id_ops7310resultat integer, id_ops7310 integer, "
                            "id_station integer, application varchar(50), coderesultat integer, "
                            "texteresultat blob sub_type text, creationdh timestamp)"),
             QStringLiteral("create table station (id_station integer, nomstation varchar(30), "
                            "adresseip varchar(50))"),
             QStringLiteral("insert into station values (3, 'B', '10.0.0.3')"),
             QStringLiteral("insert into station values (7, 'A', '10.0.0.7')")});
        TWindowFixture f;
        testsupport::writeSettingsFile(f.dir.path(), s.connectionString());
        f.activate();
        QVERIFY(f.dialogs.messages.isEmpty());
        QVERIFY(f.form->TabEvents->isEnabled());
        QComboBox* cb = f.form->TabEvents->cbStation;
        QCOMPARE(items(cb), (QStringList{"Toutes", "A=7", "B=3"}));
        QCOMPARE(cb->currentIndex(), -1);
        cb->setCurrentIndex(2);
        // A later activation (after one of the program's dialogs) rebuilds the list and keeps
        // the station chosen while it is still listed.
        f.activate();
        QCOMPARE(items(cb), (QStringList{"Toutes", "A=7", "B=3"}));
        QCOMPARE(cb->currentText(), QStringLiteral("B=3"));
        // Chosen while an activation runs: the list is not usable meanwhile, and the choice
        // made before it stands after it.
        f.form->FormActivate();
        QVERIFY(f.form->activationRunning());
        QVERIFY(!cb->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!f.form->activationRunning(), 30000);
        QVERIFY(cb->isEnabled());
        QCOMPARE(cb->currentText(), QStringLiteral("B=3"));
        // A station that left the list leaves nothing chosen.
        s.exec(QStringLiteral("delete from station where id_station = 3"));
        f.form->IBTransaction().commit(); // a new snapshot at the next activation
        f.activate();
        QCOMPARE(items(cb), (QStringList{"Toutes", "A=7"}));
        QCOMPARE(cb->currentIndex(), -1);
        cb->setCurrentIndex(1);
        // After the connection was closed elsewhere, activation reconnects and restarts the reader.
        f.form->IBDatabase().close();
        f.activate();
        QVERIFY(f.form->IBDatabase().connected());
        QVERIFY(f.form->IBTransaction().active());
        // Cut by the server (an administrator ended the attachment): the very next activation
        // attaches again, as the message about the lost connection promises, with its lists.
        const qint64 cut = f.form->IBDatabase().attachmentId();
        QVERIFY(cut > 0);
        s.exec(QStringLiteral("delete from mon$attachments where mon$attachment_id = %1").arg(cut));
        f.activate();
        QVERIFY(f.form->IBDatabase().connected());
        QVERIFY(f.form->IBDatabase().attachmentId() != cut);
        QVERIFY(f.form->IBDatabase().ping());
        QVERIFY(f.form->IBTransaction().active());
        QVERIFY(f.form->TabEvents->isEnabled());
        QCOMPARE(items(cb), (QStringList{"Toutes", "A=7"}));
        QCOMPARE(cb->currentText(), QStringLiteral("A=7"));
        // Closing the window commits what is pending.
        f.form->IBTRWrite().start();
        f.form->IBTRWrite().executeImmediate(QStringLiteral("insert into station values (9, 'C', null)"));
        f.form.reset();
        TWindowFixture g;
        testsupport::writeSettingsFile(g.dir.path(), s.connectionString());
        g.activate();
        QCOMPARE(g.form->TabEvents->cbStation->count(), 3); // "Toutes", A and the C written at close
    }

    // An activation asked while another session job runs (a Monitoring confirmation's box
    // closing during a view) starts once that job has ended, never dropped.
    void activationAskedDuringAnotherSessionJob() {
        TScratchDb s(QStringLiteral("askedduring"));
        TWindowFixture f;
        testsupport::writeSettingsFile(f.dir.path(), s.connectionString());
        std::atomic<bool> release{false};
        QVERIFY(f.form->jobs().start(f.form.get(), QStringLiteral("autre"),
                                     QString::fromLatin1(db::TJobRunner::kSession),
                                     [&release](db::TJobContext&) {
                                         while (!release.load())
                                             QThread::msleep(5);
                                     },
                                     {}));
        int started = 0;
        connect(&f.form->jobs(), &db::TJobRunner::jobStarted, [&] { ++started; });
        f.form->FormActivate();
        QVERIFY(!f.form->activationRunning());
        QCOMPARE(started, 0);
        release = true;
        QTRY_VERIFY_WITH_TIMEOUT(started == 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!f.form->activationRunning(), 30000);
        QVERIFY(f.form->IBDatabase().connected());
    }

    void activationRunsOnlyWhenComingBackFromOurOwnWindows() {
        QWindow main, dialog;
        int runs = 0;
        TActivationTracker t([&] { return &main; }, [&] { ++runs; });
        t.focusWindowChanged(&main); // first activation
        QCOMPARE(runs, 1);
        t.focusWindowChanged(nullptr); // another application
        t.focusWindowChanged(&main);
        QCOMPARE(runs, 1);
        t.focusWindowChanged(&dialog); // one of our dialogs, then back
        QCOMPARE(runs, 1);
        t.focusWindowChanged(nullptr);
        t.focusWindowChanged(&main);
        QCOMPARE(runs, 2);
        // A drop-down list, a menu, a tooltip: back from them is no activation.
        for (Qt::WindowType type : {Qt::Popup, Qt::ToolTip}) {
            QWindow popup;
            popup.setFlags(type);
            t.focusWindowChanged(&popup);
            t.focusWindowChanged(nullptr);
            t.focusWindowChanged(&main);
            QCOMPARE(runs, 2);
        }
        // A popup opened from a dialog does not hide that the focus comes back from the dialog.
        QWindow list;
        list.setFlags(Qt::Popup);
        t.focusWindowChanged(&dialog);
        t.focusWindowChanged(&list);
        t.focusWindowChanged(&dialog);
        t.focusWindowChanged(&main);
        QCOMPARE(runs, 3);
    }

    void errorsEscapingHandlersReachTheErrorBox() {
        TFakeDialogs dialogs;
        TThrower thrower;
        QEvent e(QEvent::User);
        QVERIFY(!QCoreApplication::sendEvent(&thrower, &e));
        QCOMPARE(dialogs.errors, QStringList{QStringLiteral("boom")});
    }
};

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    TstMainWindow t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_mainwindow.moc"
