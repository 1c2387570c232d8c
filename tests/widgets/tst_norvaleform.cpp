// Remembered window placement over a temporary settings store and a fake list of monitors, and
// the two-monitor maximize.
#include "tests/support/TestSupport.h"
#include "widgets/FormCalendrier.h"
#include "widgets/NorvaleForm.h"

#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// Two monitors side by side; the right one is smaller and its task bar is at the top.
TFixedMonitors twoMonitors({{QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 728)},
                            {QRect(1024, 0, 800, 600), QRect(1024, 20, 800, 560)}});

// Every stored value sits under this application key, so put(win("Left"), 100) writes
// "TestApp/FormCalendrier/Left".
const QString kApp = QStringLiteral("TestApp");

void put(const QString& key, int value) {
    // The store is opened anew for each read and write, so a form built afterwards sees what was
    // put here.
    TNorvaleForm::openStore()->setValue(kApp + QLatin1Char('/') + key, value);
}
QVariant get(const QString& key) {
    return TNorvaleForm::openStore()->value(kApp + QLatin1Char('/') + key);
}
bool has(const QString& key) {
    return TNorvaleForm::openStore()->contains(kApp + QLatin1Char('/') + key);
}
// Builds the key of one value of the FormCalendrier window, e.g. win("Top") gives
// "FormCalendrier/Top"; keys without it, such as "UsePos", are application-wide.
QString win(const char* value) {
    return QStringLiteral("FormCalendrier/") + QLatin1String(value);
}

} // namespace

class TstNorvaleForm : public QObject {
    Q_OBJECT
private slots:
    // The settings path must point at the temporary directory before any store is opened, so no
    // test reads or writes the user's own settings; the fixed monitors replace the real screens
    // for every placement below.
    void initTestCase() {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir_.path());
        TNorvaleForm::applicationKeyName() = kApp;
        TMonitors::setCurrent(&twoMonitors);
    }
    // Drops the pointer to twoMonitors so nothing after the tests still reaches the fake list.
    void cleanupTestCase() { TMonitors::setCurrent(nullptr); }
    // Qt calls init before each test function and before each data row, so every row starts from
    // an empty store.
    void init() { TNorvaleForm::openStore()->clear(); }

    void firstRunThenSecondRun();
    void usePosAndSavePos();
    void widthHeightMigration();
    void storedPlacement_data();
    void storedPlacement();
    void defaultMonitor();
    void specialMaximizeGeometry_data();
    void specialMaximizeGeometry();
    void maximizeAcrossTwoMonitors();
    void specialMaximizedComesBack();
    void freeOnClose();

private:
    // The directory and the INI file in it are removed when the test object is destroyed.
    QTemporaryDir settingsDir_;
};

// With an empty store the window opens centred; destroying it writes its place, and the next
// window takes that place back.
void TstNorvaleForm::firstRunThenSecondRun() {
    QSize designed;
    {
        TFormCalendrier w;
        designed = w.size();
        // Centred on the screen (monitor 0), halves rounded toward zero.
        QCOMPARE(w.pos(), QPoint((1024 - designed.width()) / 2, (768 - designed.height()) / 2));
    }
    // These values are written when the first window is destroyed at the end of its scope; with a
    // designed width of 600, Left would be (1024 - 600) / 2 = 212.
    QCOMPARE(get(win("Maximized")).toInt(), 0);
    QCOMPARE(get(win("SpecialMaximized")).toInt(), 0);
    QCOMPARE(get(win("Left")).toInt(), (1024 - designed.width()) / 2);
    QCOMPARE(get(win("Top")).toInt(), (768 - designed.height()) / 2);
    QCOMPARE(get(win("ClientWidth")).toInt(), designed.width());
    QCOMPARE(get(win("ClientHeight")).toInt(), designed.height());
    // The window sits on monitor 0 and no DefaultMonitor is stored, so no "Monitor" value is
    // written.
    QVERIFY(!has(win("Monitor")));

    {
        TFormCalendrier w;
        w.move(120, 80);
        w.resize(500, 350);
    }
    TFormCalendrier again;
    QCOMPARE(again.geometry(), QRect(120, 80, 500, 350));
    // The restored window reports Designed as its Position.
    QCOMPARE(again.Position, TNorvaleForm::TPosition::Designed);
}

// UsePos 0 ignores the stored place but still saves on close; UsePos 1 with SavePos 0 applies the
// stored place but saves nothing.
void TstNorvaleForm::usePosAndSavePos() {
    put(win("Left"), 100);
    put(win("Top"), 50);
    put(QStringLiteral("UsePos"), 0);
    QPoint centred;
    {
        TFormCalendrier w; // opens as designed...
        centred = w.pos();
        QVERIFY(centred != QPoint(100, 50));
    }
    // The centred place has overwritten the stored 100.
    QCOMPARE(get(win("Left")).toInt(), centred.x()); // ...and is still stored

    put(QStringLiteral("UsePos"), 1);
    put(QStringLiteral("SavePos"), 0);
    put(win("Left"), 100);
    put(win("Top"), 50);
    {
        TFormCalendrier w; // the stored place still applies...
        QCOMPARE(w.pos(), QPoint(100, 50));
        w.move(300, 300);
    }
    QCOMPARE(get(win("Left")).toInt(), 100); // ...but nothing is stored
}

// Old "Width" and "Height" values are read as the outer size; once shown, the client size is
// stored and the old keys are removed.
void TstNorvaleForm::widthHeightMigration() {
    put(win("Left"), 10);
    put(win("Top"), 10);
    put(win("Width"), 400);
    put(win("Height"), 300);
    {
        // The outer size is known once the window is shown (without a window manager here, the
        // frame stays empty: outer and client sizes are equal; tst_placement_wm has a frame).
        TFormCalendrier w;
        w.show();
        // Polls because the client size is stored only after the show has been processed.
        QTRY_VERIFY(has(win("ClientWidth")));
        QCOMPARE(w.frameGeometry().size(), QSize(400, 300));
        QCOMPARE(get(win("ClientWidth")).toInt(), w.width());
        QCOMPARE(get(win("ClientHeight")).toInt(), w.height());
        QVERIFY(!has(win("Width")));
        QVERIFY(!has(win("Height")));
    }
}

void TstNorvaleForm::storedPlacement_data() {
    QTest::addColumn<int>("monitor"); // -1: no "Monitor" value
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("monitor 0") << -1 << QPoint(10, 20) << QPoint(10, 20);
    // Stored coordinates are relative to their monitor: 10 + 1024 = 1034.
    QTest::newRow("relative to monitor 1") << 1 << QPoint(10, 20) << QPoint(1034, 20);
    QTest::newRow("monitor 3 of two is monitor 0") << 3 << QPoint(10, 20) << QPoint(10, 20);
    QTest::newRow("negative monitor is monitor 0") << -5 << QPoint(10, 20) << QPoint(10, 20);
    // At x 1000 only 1024 - 1000 = 24 pixels stay on monitor 0 and the window moves to x 0; at
    // 994, 30 pixels stay and the place is kept.
    QTest::newRow("too far right: pulled to the left edge") << -1 << QPoint(1000, 20) << QPoint(0, 20);
    QTest::newRow("30 pixels still on it") << -1 << QPoint(994, 20) << QPoint(994, 20);
    // Monitor 1 is 600 high, so y 580 leaves 20 pixels, and the window goes to the top of its
    // bounds (0), not of its work area (20).
    QTest::newRow("too far down: pulled to the top") << 1 << QPoint(10, 580) << QPoint(1034, 0);
    // Relative x -400 is absolute 624, off monitor 1, so the window is put at its left edge, 1024.
    QTest::newRow("too far left: pulled to the left edge") << 1 << QPoint(-400, 20) << QPoint(1024, 20);
}

void TstNorvaleForm::storedPlacement() {
    QFETCH(int, monitor);
    QFETCH(QPoint, stored);
    // -1 leaves "Monitor" unset, as on a first run.
    if (monitor != -1)
        put(win("Monitor"), monitor);
    put(win("Left"), stored.x());
    put(win("Top"), stored.y());
    TFormCalendrier w;
    QTEST(w.pos(), "expected");
}

void TstNorvaleForm::defaultMonitor() {
    put(QStringLiteral("DefaultMonitor"), 1);
    put(win("Monitor"), 1);
    put(win("Left"), 10);
    put(win("Top"), 10);
    {
        TFormCalendrier w;
        QCOMPARE(w.pos(), QPoint(1034, 10));
    }
    // Left stays relative to monitor 1 (10, not 1034).
    QVERIFY(!has(win("Monitor"))); // on the default monitor: no value, the older one deleted
    QCOMPARE(get(win("Left")).toInt(), 10);
    {
        TFormCalendrier w; // no "Monitor": DefaultMonitor 1 applies
        QCOMPARE(w.pos(), QPoint(1034, 10));
        w.move(50, 60);
    }
    // (50, 60) lies on monitor 0, which is not the default here, so its number is now written.
    QCOMPARE(get(win("Monitor")).toInt(), 0);
    QCOMPARE(get(win("Left")).toInt(), 50);
}

void TstNorvaleForm::specialMaximizeGeometry_data() {
    QTest::addColumn<QRect>("wa1");
    QTest::addColumn<QRect>("wa2");
    QTest::addColumn<QRect>("bounds");
    // Each bounds spans both areas across and keeps only the rows both cover: top max(0, 20) = 20,
    // bottom min(728, 580) = 580, height 560, width 1024 + 800 = 1824.
    QTest::newRow("right one lower and smaller")
        << QRect(0, 0, 1024, 728) << QRect(1024, 20, 800, 560) << QRect(0, 20, 1824, 560);
    QTest::newRow("same size") << QRect(0, 0, 1920, 1040) << QRect(1920, 0, 1920, 1040)
                               << QRect(0, 0, 3840, 1040);
    QTest::newRow("left one at negative x")
        << QRect(-1280, 40, 1280, 984) << QRect(0, 0, 1920, 1050) << QRect(-1280, 40, 3200, 984);
}

void TstNorvaleForm::specialMaximizeGeometry() {
    QFETCH(QRect, wa1);
    QFETCH(QRect, wa2);
    QTEST(specialMaximizeBounds(wa1, wa2), "bounds");
}

// A window across the monitors' border is stretched over both work areas instead of being
// maximized, ignores moves and resizes meanwhile, and a second maximize command restores its
// bounds.
void TstNorvaleForm::maximizeAcrossTwoMonitors() {
    TFormCalendrier w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The frame size is used so the outer bounds keep the window's own size, only moved to
    // straddle x 1024.
    const QRect across(QPoint(900, 100), w.frameGeometry().size());
    w.setOuterBounds(across);
    QTRY_COMPARE(w.outerBounds(), across);

    w.maximizeCommand();
    QVERIFY(w.SpecialMaximized());
    QVERIFY(!w.isMaximized());
    QTRY_COMPARE(w.outerBounds(), QRect(0, 20, 1824, 560));
    // Neither moved nor resized while stretched.
    w.move(10, 10);
    w.resize(300, 300);
    QTRY_COMPARE(w.outerBounds(), QRect(0, 20, 1824, 560));
    // The calendar follows the client area of the stretched window.
    QCOMPARE(w.Calendrier->size(), w.size());

    w.maximizeCommand();
    QVERIFY(!w.SpecialMaximized());
    QTRY_COMPARE(w.outerBounds(), across);

    // Inside one monitor: an ordinary maximize.
    w.setOuterBounds(QRect(100, 100, across.width(), across.height()));
    QTRY_COMPARE(w.pos(), QPoint(100, 100));
    w.maximizeCommand();
    QVERIFY(!w.SpecialMaximized());
    QTRY_VERIFY(w.isMaximized());
}

// The stretched state is stored on close and restored in the next run, before the window is shown.
void TstNorvaleForm::specialMaximizedComesBack() {
    QRect designed;
    int stretchedClientWidth = 0;
    {
        TFormCalendrier w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        designed = w.outerBounds();
        w.setOuterBounds(QRect(900, 100, designed.width(), designed.height()));
        QTRY_COMPARE(w.pos(), QPoint(900, 100));
        w.maximizeCommand();
        QTRY_COMPARE(w.outerBounds(), QRect(0, 20, 1824, 560));
        stretchedClientWidth = w.width();
    }
    QCOMPARE(get(win("SpecialMaximized")).toInt(), 1);
    QCOMPARE(get(win("Maximized")).toInt(), 0);
    // The stored client width is the stretched one, not the width the window had before
    // stretching.
    QCOMPARE(get(win("ClientWidth")).toInt(), stretchedClientWidth);

    TFormCalendrier w;
    QVERIFY(w.SpecialMaximized());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_COMPARE(w.outerBounds(), QRect(0, 20, 1824, 560));
    w.move(5, 5);
    QTRY_COMPARE(w.outerBounds(), QRect(0, 20, 1824, 560));
    // The next maximize goes back to the designed bounds.
    w.maximizeCommand();
    QVERIFY(!w.SpecialMaximized());
    // Leaving the stretch goes to the designed bounds, not to the (900, 100) place the earlier
    // window had before stretching.
    QTRY_COMPARE(w.outerBounds(), designed);
}

void TstNorvaleForm::freeOnClose() {
    QPointer<TFormCalendrier> kept = new TFormCalendrier;
    kept->show();
    kept->close();
    // Lets pending deferred deletions run, so a kept window would already be gone if close had
    // freed it.
    QTest::qWait(10);
    QVERIFY(!kept.isNull());
    delete kept.data();

    QPointer<TFormCalendrier> freed = new TFormCalendrier;
    freed->FreeOnClose = true;
    freed->show();
    freed->close();
    // Polls because the freeing may be deferred to the event loop.
    QTRY_VERIFY(freed.isNull());
}

QTEST_MAIN(TstNorvaleForm)
#include "tst_norvaleform.moc"
