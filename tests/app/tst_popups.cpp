// The station chosen on the Events tab survives the popups of the window, driven like a person
// with the real mouse and keys (xdotool) on a real X display: the combo lists and their closing
// must not run the main window's activation, which rebuilds the station list.
#include "app/FormAppLogger.h"
#include "commands/TabEvents.h"
#include "tests/commands/EventsFixture.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using testsupport::TScratchDb;

namespace {

// Runs xdotool and lets the window handle what it causes meanwhile.
void xdo(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    QVERIFY2(p.waitForStarted(5000), "xdotool is missing (scripts/install-deps.sh)");
    while (p.state() != QProcess::NotRunning)
        QTest::qWait(10);
    QCOMPARE(p.exitCode(), 0);
    QTest::qWait(150); // the focus changes that follow a click or a key arrive a moment later
}

void clickAt(const QPoint& global) {
    xdo({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
         QStringLiteral("click"), QStringLiteral("1")});
}

void clickOn(QWidget* w) {
    clickAt(w->mapToGlobal(w->rect().center()));
}

// Opens a combo box's list with the mouse and clicks the entry with that text.
void chooseWithMouse(QComboBox* cb, const QString& text) {
    clickOn(cb);
    QTRY_VERIFY(cb->view()->isVisible());
    const int row = cb->findText(text);
    QVERIFY(row >= 0);
    QAbstractItemView* v = cb->view();
    v->scrollTo(v->model()->index(row, 0));
    QTest::qWait(50);
    clickAt(v->viewport()->mapToGlobal(v->visualRect(v->model()->index(row, 0)).center()));
    QTRY_VERIFY(!cb->view()->isVisible());
    QCOMPARE(cb->currentText(), text);
}

} // namespace

class TstPopups : public QObject {
    Q_OBJECT
private slots:
    void chosenStationSurvivesThePopups() {
        QStringList ddl = eventstest::schema();
        ddl << QStringLiteral("insert into station values (3, 'B', '10.0.0.3')")
            << QStringLiteral("insert into station values (7, 'A', '10.0.0.7')");
        TScratchDb s(QStringLiteral("popups"), ddl);
        QTemporaryDir dir;
        auto& fib = db::TGlobalFIB::Instance();
        fib.setSettingsDirectory(dir.path());
        fib.setApplicationTitle(QStringLiteral("Ops7310"));
        testsupport::writeSettingsFile(dir.path(), s.connectionString());
        testsupport::TFakeDialogs dialogs;

        TFormAppLogger form(testsupport::admin());
        form.move(40, 40);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        QTRY_COMPARE(form.TabEvents->cbStation->count(), 3); // the first activation ran
        form.PageControl->setCurrentWidget(form.TabEvents);
        QTest::qWait(100);
        TTabEvents* tab = form.TabEvents;

        chooseWithMouse(tab->cbStation, QStringLiteral("A=7"));
        QTest::qWait(300);
        QCOMPARE(tab->cbStation->currentText(), QStringLiteral("A=7"));
        // The command list: chosen with the mouse, then opened and closed with Escape.
        const QString close = tab->cbEvents->itemText(2);
        chooseWithMouse(tab->cbEvents, close);
        clickOn(tab->cbEvents);
        QTRY_VERIFY(tab->cbEvents->view()->isVisible());
        xdo({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY(!tab->cbEvents->view()->isVisible());
        QTest::qWait(300);
        QCOMPARE(tab->cbStation->currentText(), QStringLiteral("A=7"));

        clickOn(tab->bAjoutCommande);
        QTRY_COMPARE(tab->IBDatasetOps7310->rowCount(), 1);
        QCOMPARE(dialogs.errors, QStringList());
        QCOMPARE(dialogs.messages, QStringList());
        const auto rows =
            eventstest::committedRows(s, QStringLiteral("select id_station, commande from ops7310"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0], QVariant(7));
        fib.setSettingsDirectory({});
    }
};

QTEST_MAIN(TstPopups)
#include "tst_popups.moc"
