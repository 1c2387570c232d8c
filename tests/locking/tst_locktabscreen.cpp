// The Lock tab in a real window with a loaded lock; its picture is kept as lock-tab.png (in
// OPS_SCREENSHOT_DIR, or the test's working directory).
#include "locking/TabAppLocker.h"
#include "locking/uApplicationLocker.h"
#include "tests/support/TestShells.h"
#include "tests/support/TestSupport.h"
#include "widgets/AppShell.h"
#include "widgets/EditTime.h"
#include "widgets/NorvaleDate.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <stdexcept>

namespace {

using TNoDatabaseShell = testsupport::TNullShell;

} // namespace

class TestLockTabScreen : public QObject {
    Q_OBJECT
private slots:
    void loadedLockOnScreen();
};

void TestLockTabScreen::loadedLockOnScreen() {
    // The fake dialogs must exist before the open button is clicked, so the directory picker and
    // the title question take their answers from its queues instead of showing a dialog.
    testsupport::TFakeDialogs dialogs;
    QTemporaryDir dir;
    {
        // The locker lives only inside this block, so both lock files are already on disk when the
        // tab reads them, and the tab sees only what the two Save calls wrote.
        locking::TApplicationLocker l(QStringLiteral("Gestion"), dir.path());
        l.Messages = {QStringLiteral("Mise à jour de la base"), QStringLiteral("Merci de patienter.")};
        l.Stations = {QStringLiteral("POSTE-ADMIN"), QStringLiteral("TS_ACCUEIL")};
        // The resume moment is today plus 18:30. The open step below is expected to show that time
        // as "18:30" in the time field.
        l.SetResumeDateTime(dates::today() + dates::fromTime(QTime(18, 30)));
        l.SaveDatabaseLock();
        l.SaveApplicationLock();
    }
    TNoDatabaseShell shell;
    QTabWidget window;
    window.setWindowTitle(QStringLiteral("Configuration des logiciels"));
    auto* tab = new TTabAppLocker(shell);
    // An empty placeholder page is added first, so the Lock tab appears beside another tab, as in
    // the real configuration window.
    window.addTab(new QWidget, QStringLiteral("AppLogger"));
    window.addTab(tab, QStringLiteral("Lock"));
    window.resize(960, 460);
    window.show();
    // The window must be exposed before the tab is made current and measured; before that, the
    // child geometry checked below is not final.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setCurrentWidget(tab);

    // The answers are queued in the order the open flow asks for them: the directory first, then
    // the application title.
    dialogs.fileAnswers.push_back(dir.path());
    dialogs.inputAnswers.push_back(QStringLiteral("Gestion"));
    tab->AppLockerOpen->click();
    QVERIFY(dialogs.errors.isEmpty());
    QVERIFY(tab->cbLockDatabase->isChecked() && tab->cbLockApplication->isChecked());
    QCOMPARE(tab->EditTimeReprise->text(), QStringLiteral("18:30"));

    // Every control lies inside the tab and the date and time fields do not overlap.
    for (QWidget* w : QList<QWidget*>{tab->MemoStationsAutorisees, tab->MemoComputerNames, tab->MemoMessage,
                                      tab->NorvaleDateReprise, tab->EditTimeReprise, tab->cbLockDatabase,
                                      tab->cbLockApplication, tab->bAppLockerSave, tab->AppLockerOpen}) {
        QVERIFY2(w->isVisible(), qPrintable(w->objectName()));
        // Each control's rectangle is mapped into tab coordinates and must lie within the tab's
        // own rect, so nothing is clipped at the 960 by 460 window size.
        QVERIFY2(tab->rect().contains(QRect(w->mapTo(tab, QPoint(0, 0)), w->size())),
                 qPrintable(w->objectName()));
    }
    // The date and time fields sit next to each other, so an intersection of their rectangles in
    // tab coordinates would mean one covers the other.
    QVERIFY(
        !QRect(tab->NorvaleDateReprise->mapTo(tab, QPoint()), tab->NorvaleDateReprise->size())
             .intersects(QRect(tab->EditTimeReprise->mapTo(tab, QPoint()), tab->EditTimeReprise->size())));

    // The short wait lets pending paint events run, so the grabbed image shows the loaded values
    // and not a half-drawn tab.
    QTest::qWait(50);
    const QImage shot = window.grab().toImage();
    QVERIFY(!shot.isNull());
    // When OPS_SCREENSHOT_DIR is set, it takes precedence over the working directory;
    // QDir::filePath joins it with the file name.
    const QString out = qEnvironmentVariable("OPS_SCREENSHOT_DIR", QDir::currentPath());
    QVERIFY(shot.save(QDir(out).filePath(QStringLiteral("lock-tab.png"))));
}

QTEST_MAIN(TestLockTabScreen)
#include "tst_locktabscreen.moc"
