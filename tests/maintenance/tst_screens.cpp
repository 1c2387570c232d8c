// Under a real X server: the repair tab after a whole sequence on a damaged copy, with its
// outcome column, and the header statistics with their marked lines, grabbed as pictures into the
// build directory (screenshots/).
#include "DamagedDb.h"
#include "TestShell.h"
#include "maintenance/LogView.h"
#include "maintenance/TabDBRepair.h"
#include "maintenance/TabDBStats.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTest>

class TstScreens : public QObject {
    Q_OBJECT
private slots:
    // A scratch database of 1000 rows is copied, its copy damaged, and the five repair steps are
    // run on it. Each outcome label and the log are checked, then statistics run twice, and each
    // tab is grabbed as a picture.
    void repairAndStats() {
        // The fake dialogs record messages and errors instead of showing them, and supply prepared
        // answers to confirmations.
        testsupport::TFakeDialogs dialogs;
        const db::TAdminSettings admin = testsupport::admin();
        testsupport::TScratchDb base(
            QStringLiteral("mtscreen"),
            {QStringLiteral("create table t1 (id integer, txt varchar(60))"),
             QStringLiteral("execute block as declare i integer = 0; begin while (i < 1000) do begin "
                            "insert into t1 values (:i, 'row ' || :i); i = i + 1; end end")});
        TTestShell shell(admin);
        shell.databaseName = base.connectionString();
        shell.database.params() = {QStringLiteral("user_name=") + admin.userName,
                                   QStringLiteral("password=") + admin.password};
        // The base location decides where the tabs look for the server's tools.
        shell.location.applyBaseLocation(QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0/"));

        QTabWidget window;
        window.setWindowTitle(QStringLiteral("Configuration des logiciels"));
        auto* repair = new TTabDBRepair(shell);
        auto* stats = new TTabDBStats(shell);
        window.addTab(stats, QStringLiteral("DBStats"));
        window.addTab(repair, QStringLiteral("DBRepair"));
        window.resize(1100, 640);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(shots);
        // The program directory is the screenshots folder, which is why the guard below removes
        // the output_*.txt files from there.
        repair->setProgramDirectory(shots);
        // The paths come from the base path by suffix replacement: x.fdb gives x-copy.fdb, then
        // x-copy.fbk and x-copy.restoring.
        const QString copy =
            QString(base.path()).replace(QStringLiteral(".fdb"), QStringLiteral("-copy.fdb"));
        const QString fbk = QString(copy).replace(QStringLiteral(".fdb"), QStringLiteral(".fbk"));
        const QString restored = QString(copy).replace(QStringLiteral(".fdb"), QStringLiteral(".restoring"));
        // The guard removes these files on every exit, including an early return from a failed
        // QVERIFY.
        auto cleanup = qScopeGuard([&] {
            for (const QString& f : {copy, fbk, restored, shots + QStringLiteral("/output_bkp.txt"),
                                     shots + QStringLiteral("/output_bkp.txt.old"),
                                     shots + QStringLiteral("/output_restore.txt"),
                                     shots + QStringLiteral("/output_restore.txt.old")})
                QFile::remove(f);
        });
        window.setCurrentWidget(repair);
        repair->eCopieBD->setText(copy);
        // Queues one "yes" for the confirmation the copy step may ask for.
        dialogs.confirmAnswers = {true};
        repair->bCopie->click();
        // The copy runs in the background, so damage waits until busy() clears, up to 60 s;
        // damaging earlier would race the copy.
        QTRY_VERIFY_WITH_TIMEOUT(!repair->busy(), 60000);
        QVERIFY(damageFirstUserDataPage(copy));
        // The steps are clicked back to back with no wait, so the checks that follow require each
        // step to have finished when its click returns.
        for (QPushButton* step :
             {repair->bCheck, repair->bMend, repair->bGbak, repair->bRestore, repair->bSweep})
            step->click();
        QVERIFY(
            repair->MemoDBRepair->toPlainText().contains(QStringLiteral("Number of record level errors")));
        QVERIFY(dialogs.messages.isEmpty());
        for (QLabel* outcome : {repair->lblCopie, repair->lblCheck, repair->lblMend, repair->lblGbak,
                                repair->lblRestore, repair->lblSweep})
            QVERIFY2(outcome->text().startsWith(QStringLiteral("réussi à ")), qPrintable(outcome->text()));
        // The short wait lets pending repaints happen before the grab.
        QTest::qWait(100);
        QVERIFY(window.grab().save(shots + QStringLiteral("/dbrepair.png")));

        window.setCurrentWidget(stats);
        for (int i = 0; i < 2; ++i) {
            stats->bGetStats->click();
            // Each statistics run is awaited until the shell reports no running job, up to 60 s,
            // before the next click or the checks.
            QVERIFY(QTest::qWaitFor([&] { return shell.jobs().runningCount() == 0; }, 60000));
        }
        QVERIFY(dialogs.errors.isEmpty());
        QVERIFY(stats->MemoStats->line(0).startsWith(QStringLiteral("======>Next transaction")));
        QTest::qWait(100);
        QVERIFY(window.grab().save(shots + QStringLiteral("/dbstats.png")));
    }
};

QTEST_MAIN(TstScreens)
#include "tst_screens.moc"
