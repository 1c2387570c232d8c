// The AppLogger tab in a real window (Xvfb): the sample configuration expanded, a file logger
// clicked, and a screenshot of the result kept beside the test for review.
#include "logconfig/TabAppLogger.h"
#include "tests/support/TestShells.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

class TestAppLoggerScreen : public QObject {
    Q_OBJECT
private slots:
    void sampleShownWithLoggerFields() {
        testsupport::TNullShell shell;
        testsupport::TFakeDialogs dialogs;
        QWidget window;
        window.setWindowTitle(QStringLiteral("Configuration des logiciels"));
        auto* tab = new TTabAppLogger(shell, &window);
        (new QVBoxLayout(&window))->addWidget(tab);
        window.resize(723, 512);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        dialogs.fileAnswers.push_back(QStringLiteral(OPS_SOURCE_DIR "/demo/AppLogger.xml"));
        tab->bLoadClick();
        QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join(u'\n')));

        auto* tree = tab->findChild<QTreeView*>(QStringLiteral("OvcOutline"));
        const QModelIndex logger =
            tab->outline().index(0, 0, tab->outline().index(0, 0, tab->outline().index(0, 0)));
        QCOMPARE(logger.data().toString(), QStringLiteral("TFileLogger"));
        QVERIFY(tree->isExpanded(logger));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(logger).center());
        QVERIFY(!tab->findChild<QFrame*>(QStringLiteral("panLogger"))->isHidden());
        auto* logFile = tab->findChild<QLineEdit*>(QStringLiteral("eNomFichier"));
        QVERIFY(logFile->isVisible());
        QCOMPARE(logFile->text(), QStringLiteral("/var/log/applis/Facturation.log"));

        QTest::qWait(50);
        const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
        QCOMPARE(shot.size(), window.size() * window.devicePixelRatio());
        // A drawn window has many colours; a window that failed to paint has one or two.
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); y += 4)
            for (int x = 0; x < shot.width(); x += 4)
                colours.insert(shot.pixel(x, y));
        QVERIFY2(colours.size() > 20, qPrintable(QString::number(colours.size())));
        const QString file = QDir::current().filePath(QStringLiteral("applogger-tab.png"));
        QVERIFY(shot.save(file));
        qInfo("screenshot: %s", qPrintable(file));
    }
};

QTEST_MAIN(TestAppLoggerScreen)
#include "tst_applogger_screen.moc"
