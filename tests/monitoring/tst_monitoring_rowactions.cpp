// The row actions act on the row the menu was opened on, whatever a timed refresh does meanwhile:
// two connections of other users, a right-click on one, a refresh that fires while the menu is
// open, the current row then moved to the other one; the action chosen in the menu reaches the
// connection clicked, and its question names it. Against the real server, through the real menu.
#include "db/Dataset.h"
#include "monitoring/MonitoringSql.h"
#include "monitoring/TabMonitoring.h"
#include "tests/monitoring/MonitoringFixture.h"
#include "tests/support/TestShells.h"
#include "widgets/NorvaleDBGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace db;
using namespace monitoring;
using namespace monitoringtest;

namespace {

struct TTracingShell : testsupport::TDbShell {
    using TDbShell::TDbShell;
    QList<qint64> traced;
    void traceConnection(qint64 id, const QString&) override { traced << id; }
};

enum TAction { Cut, Cancel, Trace };

struct TFixture {
    TTracingShell shell;
    TTabMonitoring tab{shell};
    testsupport::TFakeDialogs dialogs;

    explicit TFixture(const TScratchDb& s) : shell(s.connectionString()) {
        tab.resize(900, 600);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
    }
    ~TFixture() {
        if (tab.cbActualiser->isChecked())
            tab.cbActualiser->click();
        QVERIFY(testsupport::waitIdle(shell));
    }
    int rowOf(qint64 attachment) const {
        const TDataset* ds = tab.IBMonitoring;
        const int c = ds->fieldIndex(QStringLiteral("MON$ATTACHMENT_ID"));
        for (int r = 0; c >= 0 && r < ds->rowCount(); ++r)
            if (ds->value(r, c).toLongLong() == attachment)
                return r;
        return -1;
    }
    qint64 currentAttachment() const {
        return tab.IBMonitoring->currentValue(QStringLiteral("MON$ATTACHMENT_ID")).toLongLong();
    }
    // A right-click on the row, as the mouse gives it: press, then the context menu event.
    void rightClick(int row) {
        TNorvaleDBGrid* g = tab.NorvaleDBGrid1;
        g->scrollTo(g->model()->index(row, 0));
        const QPoint at = g->visualRect(g->model()->index(row, 0)).center();
        QTest::mousePress(g->viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent ev(QContextMenuEvent::Mouse, at, g->viewport()->mapToGlobal(at));
        QApplication::sendEvent(g->viewport(), &ev);
        QTest::mouseRelease(g->viewport(), Qt::RightButton, {}, at);
    }
};

} // namespace

class TstMonitoringRowActions : public QObject {
    Q_OBJECT
    std::unique_ptr<TScratchDb> scratch_;
    std::unique_ptr<TTempUser> known_, other_;

private slots:
    void initTestCase() {
        QStringList ddl = siteTables();
        // The test's connections come from this machine: a station named for it.
        ddl << QStringLiteral("insert into station values (2, 'POSTE-LOCAL', '127.0.0.1')")
            << QStringLiteral("insert into station values (3, 'POSTE-LOCAL', '::1')");
        scratch_ = std::make_unique<TScratchDb>(QStringLiteral("rowactions"), ddl);
        known_ = std::make_unique<TTempUser>(*scratch_, knownUserId());
        other_ = std::make_unique<TTempUser>(*scratch_, unknownUserId());
    }
    void cleanupTestCase() {
        known_.reset();
        other_.reset();
        scratch_.reset();
    }

    void actionReachesTheRowClicked_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("view");
        QTest::newRow("couper la connexion") << int(Cut) << int(ViewAllTransactions);
        QTest::newRow("annuler la requête") << int(Cancel) << int(ViewRunningStatements);
        QTest::newRow("tracer la connexion") << int(Trace) << int(ViewAllTransactions);
    }
    void actionReachesTheRowClicked() {
        QFETCH(int, action);
        QFETCH(int, view);
        TFixture f(*scratch_);
        // a: the row the current row is moved to; b: the row clicked, a user the site knows.
        TOtherAttachment a(*scratch_, *other_), b(*scratch_, *known_);
        std::unique_ptr<TRunningStatement> runA, runB;
        if (action == Cancel) {
            runA = std::make_unique<TRunningStatement>(*scratch_, a);
            runB = std::make_unique<TRunningStatement>(*scratch_, b);
        } else {
            QCOMPARE(a.queryInt(QStringLiteral("select cast(1 as bigint) from rdb$database")), qint64(1));
            QCOMPARE(b.queryInt(QStringLiteral("select cast(1 as bigint) from rdb$database")), qint64(1));
        }
        f.tab.cboCommandeMonitoring->setCurrentIndex(view);
        {
            QSignalSpy taken(&f.tab, &TTabMonitoring::snapshotTaken);
            f.tab.cbActualiser->click();
            QVERIFY(taken.wait(15000));
        }
        QTRY_VERIFY_WITH_TIMEOUT(f.rowOf(a.id()) >= 0 && f.rowOf(b.id()) >= 0, 15000);
        QVERIFY(testsupport::waitIdle(f.shell));
        const int rowB = f.rowOf(b.id());

        f.rightClick(rowB);
        QTRY_VERIFY(f.tab.PopupMenuMonitoring->isVisible());
        QCOMPARE(f.currentAttachment(), b.id());
        // A timed refresh fires while the menu is open and reads a snapshot with one more
        // connection: its rows wait, the row clicked stays current.
        TOtherAttachment c(*scratch_, *other_);
        QVERIFY(f.tab.refreshNow());
        QVERIFY(testsupport::waitIdle(f.shell));
        QCOMPARE(f.rowOf(c.id()), -1);
        QCOMPARE(f.currentAttachment(), b.id());
        // Whatever moves the current row meanwhile, the action keeps the row clicked.
        f.tab.IBMonitoring->setCurrentRow(f.rowOf(a.id()));
        QCOMPARE(f.currentAttachment(), a.id());

        QAction* entry = action == Cut      ? f.tab.Couperlaconnexion1
                         : action == Cancel ? f.tab.AnnulerlarequteSQL1
                                            : f.tab.Tracerconnexion1;
        QVERIFY(entry->isEnabled());
        f.dialogs.confirmAnswers = {true};
        QMenu* menu = f.tab.PopupMenuMonitoring;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        QVERIFY(testsupport::waitIdle(f.shell));
        QCOMPARE(f.dialogs.errors, QStringList());
        if (action == Trace) {
            QCOMPARE(f.shell.traced, QList<qint64>{b.id()});
            QCOMPARE(f.dialogs.confirmations, QStringList());
        } else {
            // The question names the connection clicked: its id, login, full name and station.
            QCOMPARE(f.dialogs.confirmations.size(), 1);
            const QString q = f.dialogs.confirmations.first();
            QVERIFY2(
                q.contains(QStringLiteral("connexion %1 : %2 (%3").arg(b.id()).arg(known_->name, kFullName)),
                qPrintable(q));
            QVERIFY2(q.contains(QStringLiteral("poste POSTE-LOCAL")), qPrintable(q));
            QVERIFY2(!q.contains(QStringLiteral("connexion %1 ").arg(a.id())), qPrintable(q));
            // The status line says what was sent.
            QVERIFY2(f.tab.lblInstantane->text().contains(QString::number(b.id())),
                     qPrintable(f.tab.lblInstantane->text()));
        }
        if (action == Cut) {
            QVERIFY_THROWS_EXCEPTION(
                TFbError, b.queryInt(QStringLiteral("select cast(1 as bigint) from rdb$database")));
            QCOMPARE(a.queryInt(QStringLiteral("select cast(1 as bigint) from rdb$database")), qint64(1));
        }
        if (action == Cancel) {
            QCOMPARE(runB->waitResult(), kCancelled);
            QTest::qWait(300);
            QVERIFY(!runA->done());
        }
        // The menu has closed: the rows read meanwhile are shown, the current row kept by id.
        QTRY_VERIFY_WITH_TIMEOUT(f.rowOf(c.id()) >= 0 || action == Cancel, 15000);
        if (action != Cancel)
            QCOMPARE(f.currentAttachment(), a.id());
    }

    // A menu closed without a choice leaves no target behind: the entry called afterwards acts on
    // the current row.
    void menuClosedWithoutChoice() {
        TFixture f(*scratch_);
        TOtherAttachment a(*scratch_, *other_), b(*scratch_, *known_);
        QCOMPARE(a.queryInt(QStringLiteral("select cast(1 as bigint) from rdb$database")), qint64(1));
        QCOMPARE(b.queryInt(QStringLiteral("select cast(1 as bigint) from rdb$database")), qint64(1));
        f.tab.cboCommandeMonitoring->setCurrentIndex(ViewAllTransactions);
        f.tab.cboCommandeMonitoringChange();
        QVERIFY(testsupport::waitIdle(f.shell));
        f.rightClick(f.rowOf(b.id()));
        QTRY_VERIFY(f.tab.PopupMenuMonitoring->isVisible());
        QTest::keyClick(f.tab.PopupMenuMonitoring, Qt::Key_Escape);
        QTRY_VERIFY(!f.tab.PopupMenuMonitoring->isVisible());
        QTest::qWait(50);
        f.tab.IBMonitoring->setCurrentRow(f.rowOf(a.id()));
        f.tab.Tracerconnexion1Click();
        QVERIFY(testsupport::waitIdle(f.shell));
        QCOMPARE(f.shell.traced, QList<qint64>{a.id()});
    }
};

QTEST_MAIN(TstMonitoringRowActions)
#include "tst_monitoring_rowactions.moc"
