// Remembered placement under a real window manager (twm on the test display), where a window's
// outer bounds and its client area differ by the frame.
#include "widgets/FormCalendrier.h"
#include "widgets/NorvaleForm.h"

#include <QApplication>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString kApp = QStringLiteral("TestApp");

QString key(const char* value) {
    return kApp + QStringLiteral("/FormCalendrier/") + QLatin1String(value);
}
} // namespace

class TstPlacementWm : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QProcess wm_;

private slots:
    void initTestCase() {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
        TNorvaleForm::applicationKeyName() = kApp;
        // Windows go where the program puts them, without asking the user to place them.
        const QString rc = dir_.filePath(QStringLiteral("twmrc"));
        QFile f(rc);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("RandomPlacement\nUsePPosition \"on\"\nNoTitleFocus\n");
        f.close();
        wm_.start(QStringLiteral("twm"), {QStringLiteral("-f"), rc});
        QVERIFY2(wm_.waitForStarted(5000), "twm is missing (scripts/install-deps.sh)");
        QTest::qWait(500);
        QVERIFY2(wm_.state() == QProcess::Running, wm_.readAllStandardError().constData());
    }
    void cleanupTestCase() {
        wm_.kill();
        wm_.waitForFinished(5000);
    }

    // An older layout stored the outer size: the window takes it as its outer size, and the
    // client size it gives is what is stored from then on.
    void widthHeightMigratedAsOuterSize() {
        auto store = TNorvaleForm::openStore();
        store->clear();
        store->setValue(key("Left"), 60);
        store->setValue(key("Top"), 50);
        store->setValue(key("Width"), 420);
        store->setValue(key("Height"), 330);
        store->sync();
        store.reset();
        {
            TFormCalendrier w;
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QTRY_VERIFY(w.frameGeometry().size() != w.size()); // the frame is there
            QTRY_COMPARE(w.frameGeometry().size(), QSize(420, 330));
            store = TNorvaleForm::openStore();
            QCOMPARE(store->value(key("ClientWidth")).toInt(), w.width());
            QCOMPARE(store->value(key("ClientHeight")).toInt(), w.height());
            QVERIFY(w.width() < 420 && w.height() < 330);
            QVERIFY(!store->contains(key("Width")));
            QVERIFY(!store->contains(key("Height")));
            store.reset();
        }
        // The next run restores the same client size: the window does not grow by its frame.
        TFormCalendrier again;
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QTRY_VERIFY(again.frameGeometry().size() != again.size());
        QTRY_COMPARE(again.frameGeometry().size(), QSize(420, 330));
    }
};

QTEST_MAIN(TstPlacementWm)
#include "tst_placement_wm.moc"
