// The Monitoring tab in a real window while scripts/demo-workload.sh runs against a scratch
// database: view 3 fills with the workload's statements and full names, a title click puts the
// sort marker on its column, and the picture is kept as monitoring-tab.png (in
// OPS_SCREENSHOT_DIR, or the test's working directory). Stopping the script stops its children.
#include "db/DatasetModel.h"
#include "monitoring/MonitoringSql.h"
#include "monitoring/TabMonitoring.h"
#include "tests/support/TestShells.h"
#include "widgets/AppShell.h"
#include "widgets/NorvaleDBGrid.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QProcess>
#include <QTabWidget>
#include <QTest>

using namespace db;

namespace {

using TScreenShell = testsupport::TDbShell;

// Site users with ids of this process, so that the server's users of other runs are left alone.
int firstUserId() {
    return 800000 + int(QCoreApplication::applicationPid() % 100000) * 4;
}

// Number of processes still running the workload script (by its path in their arguments).
int workloadProcesses(const QString& script) {
    int n = 0;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(script.toUtf8()))
            ++n;
    }
    return n;
}

} // namespace

class TstMonitoringScreen : public QObject {
    Q_OBJECT
private slots:
    void viewThreeOfTheWorkload() {
        const int id = firstUserId();
        testsupport::TScratchDb s(
            QStringLiteral("monitoringscreen"),
            {QStringLiteral("create table station (id_station integer not null primary key, nomstation "
                            "varchar(30), adresseip varchar(50))"),
             QStringLiteral("create table securite (id_securite integer not null primary key, utilisateur "
                            "varchar(30), nomcomplet varchar(80))"),
             QStringLiteral("insert into station values (3, 'ENTREPOT', '127.0.0.1')"),
             QStringLiteral("insert into securite values (%1, 'mdupuis', 'Marie Dupuis')").arg(id),
             QStringLiteral("insert into securite values (%1, 'jmartin', 'Jean Martin')").arg(id + 1),
             QStringLiteral("insert into securite values (%1, 'lbernard', 'Luc Bernard')").arg(id + 2)});
        const QString script = QStringLiteral(OPS_SOURCE_DIR "/scripts/demo-workload.sh");
        QProcess workload;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OPS_DEMO_DB"), s.connectionString());
        workload.setProcessEnvironment(env);
        workload.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        workload.start(script, {});
        QVERIFY(workload.waitForStarted());
        struct TStop { // whatever happens below, the workload stops
            QProcess& p;
            ~TStop() {
                p.terminate();
                p.waitForFinished(15000);
            }
        } stop{workload};

        testsupport::TFakeDialogs dialogs;
        TScreenShell shell(s.connectionString());
        QTabWidget window;
        window.setWindowTitle(QStringLiteral("Configuration des logiciels"));
        auto* tab = new TTabMonitoring(shell);
        window.addTab(new QWidget, QStringLiteral("SQL Stats"));
        window.addTab(tab, QStringLiteral("Monitoring"));
        window.setCurrentWidget(tab);
        window.resize(1180, 420);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The workload needs a moment to make its users and attach.
        QElapsedTimer t;
        t.start();
        int named = 0;
        while (t.elapsed() < 30000) {
            tab->bCommitClick();
            QVERIFY(testsupport::waitIdle(shell));
            tab->cboCommandeMonitoring->setCurrentIndex(monitoring::ViewAllStatements);
            tab->cboCommandeMonitoringChange();
            QVERIFY(testsupport::waitIdle(shell));
            named = 0;
            for (int r = 0; r < tab->IBMonitoring->rowCount(); ++r)
                if (!tab->IBMonitoring
                         ->value(r, tab->IBMonitoring->fieldIndexOrThrow(QStringLiteral("NOMCOMPLET")))
                         .isNull())
                    ++named;
            if (named >= 3)
                break;
            QTest::qWait(200);
        }
        QVERIFY2(named >= 3, qPrintable(dialogs.errors.join(QLatin1Char('|'))));

        TNorvaleDBGrid* grid = tab->NorvaleDBGrid1;
        const int col = 2; // NOMCOMPLET
        QCOMPARE(tab->dsMonitoring->fieldNameOf(col), QStringLiteral("NOMCOMPLET"));
        QHeaderView* h = grid->horizontalHeader();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2));
        QCOMPARE(grid->SortIndex(), col);
        QVERIFY(grid->SortAscending());
        const int right = h->sectionViewportPosition(col) + h->sectionSize(col);
        QTRY_COMPARE(h->viewport()->grab().toImage().pixel(QPoint(right - 8, h->height() - 8)),
                     grid->palette().color(QPalette::Dark).rgb());
        QVERIFY(dialogs.errors.isEmpty());

        QTest::qWait(50);
        const QImage shot = window.grab().toImage();
        const QString out = qEnvironmentVariable("OPS_SCREENSHOT_DIR", QDir::currentPath());
        QVERIFY(shot.save(QDir(out).filePath(QStringLiteral("monitoring-tab.png"))));

        // Killing the script stops every process it started.
        workload.terminate();
        QVERIFY(workload.waitForFinished(15000));
        QTRY_COMPARE_WITH_TIMEOUT(workloadProcesses(script), 0, 5000);
        tab->bCommitClick(); // nothing left reading through the connection before the drop
        QVERIFY(testsupport::waitIdle(shell));
    }
};

QTEST_MAIN(TstMonitoringScreen)
#include "tst_monitoring_screen.moc"
