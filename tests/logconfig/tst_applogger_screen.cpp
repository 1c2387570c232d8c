// The AppLogger tab in a real window (Xvfb): the sample configuration expanded, a file logger
// clicked, then edited and saved with the real question offering the reload command. Screenshots
// of each are kept beside the test for review.
#include "logconfig/TabAppLogger.h"
#include "tests/support/TestShells.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Fake dialogs, except for the question with "&Non" as default, which is the real one.
class TRealQuestion : public testsupport::TFakeDialogs {
public:
    // Takes the fake handler out so that TDialogs::confirmDefaultNo shows a real message box, then
    // puts back whatever setHandler handed back, so that every later dialog in the test is fake
    // again.
    bool confirmDefaultNo(QWidget* parent, const QString& text) override {
        TDialogHandler* fake = TDialogs::setHandler(nullptr);
        const bool yes = TDialogs::confirmDefaultNo(parent, text);
        TDialogs::setHandler(fake);
        return yes;
    }
};

// A grab of a window that painted: many colours, where a failed paint has one or two.
QImage grabPainted(QWidget* w) {
    // Grabs the window through its own screen and samples every fourth pixel in each direction;
    // for a 723×512 window that is 181×128 = 23168 samples, which is plenty to tell a painted
    // window from a blank one.
    const QImage shot = w->screen()->grabWindow(w->winId()).toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4)
            colours.insert(shot.pixel(x, y));
    // More than 20 distinct colours counts as painted. Otherwise the count is logged and a null
    // image is returned, so a caller's isNull check fails with the count already in the log.
    if (colours.size() <= 20)
        qWarning("only %d colours", int(colours.size()));
    return colours.size() > 20 ? shot : QImage();
}

} // namespace

// Each test builds its own top-level window holding the tab in a vertical layout at 723×512. The
// screenshots are written to the current directory, where the test runs.
class TestAppLoggerScreen : public QObject {
    Q_OBJECT
private slots:
    // Loads the shipped sample through the fake file answer, then checks that its first station,
    // application and logger are shown and expanded and that clicking the logger shows its fields.
    void sampleShownWithLoggerFields() {
        testsupport::TNullShell shell;
        testsupport::TFakeDialogs dialogs;
        QWidget window;
        window.setWindowTitle(QStringLiteral("Configuration des logiciels"));
        // The tab is parented to the window, so the window on the stack deletes it at the end of
        // the test.
        auto* tab = new TTabAppLogger(shell, &window);
        (new QVBoxLayout(&window))->addWidget(tab);
        window.resize(723, 512);
        window.show();
        // Waiting for the expose event before loading ensures that the later clicks and grabs hit
        // a mapped window.
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The fake dialogs answer the file question with this queued path when bLoadClick asks for
        // one.
        dialogs.fileAnswers.push_back(QStringLiteral(OPS_SOURCE_DIR "/demo/AppLogger.xml"));
        tab->bLoadClick();
        QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join(u'\n')));

        auto* tree = tab->findChild<QTreeView*>(QStringLiteral("OvcOutline"));
        // The first row at each of three depths: the first station, then its first application,
        // then that application's first logger.
        const QModelIndex logger =
            tab->outline().index(0, 0, tab->outline().index(0, 0, tab->outline().index(0, 0)));
        QCOMPARE(logger.data().toString(), QStringLiteral("TFileLogger"));
        QVERIFY(tree->isExpanded(logger));
        // A click at the centre of the row's visual rectangle selects the logger; the logger panel
        // and its file name field must appear as a result.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(logger).center());
        QVERIFY(!tab->findChild<QFrame*>(QStringLiteral("panLogger"))->isHidden());
        auto* logFile = tab->findChild<QLineEdit*>(QStringLiteral("eNomFichier"));
        QVERIFY(logFile->isVisible());
        QCOMPARE(logFile->text(), QStringLiteral("/var/log/applis/Facturation.log"));

        // Lets pending paint events run, so the grab shows the window as drawn and not as it was
        // at the click.
        QTest::qWait(50);
        const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
        // The grab is in device pixels: at a device pixel ratio of 2, a 723×512 window gives a
        // 1446×1024 image.
        QCOMPARE(shot.size(), window.size() * window.devicePixelRatio());
        // A drawn window has many colours; a window that failed to paint has one or two.
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); y += 4)
            for (int x = 0; x < shot.width(); x += 4)
                colours.insert(shot.pixel(x, y));
        // On failure the message is the colour count found.
        QVERIFY2(colours.size() > 20, qPrintable(QString::number(colours.size())));
        const QString file = QDir::current().filePath(QStringLiteral("applogger-tab.png"));
        QVERIFY(shot.save(file));
        qInfo("screenshot: %s", qPrintable(file));
    }

    // Loads a copy of the sample, raises one logger's level through the combo, saves, and answers
    // the real reload question with "&Non". Each stage is also captured as a screenshot.
    void editedAndReloadQuestion() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("AppLogger.xml"));
        // The save writes to a copy in a temporary directory, so the shipped sample is never
        // changed.
        QVERIFY(QFile::copy(QStringLiteral(OPS_SOURCE_DIR "/demo/AppLogger.xml"), path));
        // Makes the copy readable and writable by its owner, whatever mode the copy got, so the
        // save can replace it.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        testsupport::TNullShell shell;
        // Every dialog is fake except the default-No question, which TRealQuestion shows for real.
        TRealQuestion dialogs;
        QWidget window;
        window.setWindowTitle(QStringLiteral("Configuration des logiciels"));
        auto* tab = new TTabAppLogger(shell, &window);
        (new QVBoxLayout(&window))->addWidget(tab);
        window.resize(723, 512);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        dialogs.fileAnswers.push_back(path);
        tab->bLoadClick();

        // POSTE-ACCUEIL / Facturation: its file logger to detailed trace.
        auto* tree = tab->findChild<QTreeView*>(QStringLiteral("OvcOutline"));
        const QModelIndex logger =
            tab->outline().index(0, 0, tab->outline().index(0, 0, tab->outline().index(0, 0)));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(logger).center());
        auto* level = tab->findChild<QComboBox*>(QStringLiteral("cboNiveauMax"));
        // setCurrentIndex alone does not emit activated, which Qt emits only for user choices, so
        // the signal is emitted by hand. Entry 5 is the level 250 that the next line checks.
        level->setCurrentIndex(5);
        emit level->activated(5);
        // The logger's first child row shows its NiveauMax attribute as name=value.
        QCOMPARE(logger.model()->index(0, 0, logger).data().toString(), QStringLiteral("NiveauMax=250"));
        auto* mark = tab->findChild<QLabel*>(QStringLiteral("lblModifie"));
        QVERIFY(mark->isVisible());
        QCOMPARE(mark->text(), QStringLiteral("modifié"));
        QTest::qWait(50);
        const QImage edited = grabPainted(&window);
        QVERIFY(!edited.isNull());
        QVERIFY(edited.save(QDir::current().filePath(QStringLiteral("applogger-modifie.png"))));

        // The real question after the save: shot, checked, answered "&Non".
        QImage question;
        QString defaultButton;
        // Save blocks inside the modal question's own event loop. This timer keeps firing inside
        // that loop until the message box is visible; it then screenshots the box, records its
        // default button and clicks "&Non". The lambda captures locals by reference, which stay
        // alive because Save has not returned yet.
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // Stopped before qWait, because qWait processes events and the timer would otherwise
            // fire again and grab and click a second time.
            poll.stop();
            QTest::qWait(100);
            question = grabPainted(box);
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QLatin1String("&Non"))
                    b->click();
        });
        poll.start(50);
        // Save still succeeds when "&Non" is chosen; that answer only declines the reload command,
        // so no message is posted.
        QVERIFY(tab->Save());
        QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join(u'\n')));
        QCOMPARE(defaultButton, QStringLiteral("&Non"));
        QVERIFY(!question.isNull());
        QVERIFY(question.save(QDir::current().filePath(QStringLiteral("applogger-recharger.png"))));
        QVERIFY(dialogs.messages.isEmpty()); // nothing posted
        // After the save the document no longer counts as modified, so the "modifié" label is
        // hidden.
        QVERIFY(!mark->isVisible());
    }
};

// QTEST_MAIN creates a full QApplication, which the widgets and screen grabs need.
QTEST_MAIN(TestAppLoggerScreen)
#include "tst_applogger_screen.moc"
