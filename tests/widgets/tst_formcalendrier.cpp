// The calendar window: month layout rules, its keys with and without limits, closing and picking.
#include "tests/support/TestSupport.h"
#include "widgets/FormCalendrier.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The platform calendar the rules were written for: first month 190 by 153 with its bottom line,
// 196 wider or 142 higher per further month, a 40-pixel title and weekday band.
const TMonthMetrics kReference{190, 153, 196, 142, 40};

// Turns a QDate into the day value that TFormCalendrier::state() fields and PickDate use.
double day(const QDate& d) {
    return dates::fromDate(d);
}

} // namespace

// Registers TMonthGrid with the meta-type system so it can be used as a QTest data column.
Q_DECLARE_METATYPE(TMonthGrid)

class TstFormCalendrier : public QObject {
    Q_OBJECT
private slots:
    // Points user-scope INI settings at the temporary directory, so remembered window placements
    // are written there and not to the user's real settings.
    void initTestCase() {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir_.path());
    }
    // Each test starts without a remembered placement.
    void init() { TNorvaleForm::openStore()->clear(); }
    void monthGridRule_data();
    void monthGridRule();
    void dayGridRule_data();
    void dayGridRule();
    void windowLayout();
    void keys_data();
    void keys();
    void escapeRestoresAndCancelledPickGivesInitial();
    void doubleClickOnTitleBandKeepsWindowOpen();

private:
    // Kept for the whole run: the settings path set in initTestCase stays valid until the test
    // object is destroyed.
    QTemporaryDir settingsDir_;
};

// By the reference metrics, a window fits 1 + (w−190)/196 columns and 1 + (h−153)/142 rows. For
// example, 1900×1000 fits 1 + 1710/196 = 9 by 1 + 847/142 = 6, and 800×600 fits 4 by 4. The rows
// give the grid that monthGrid must settle on for each size.
void TstFormCalendrier::monthGridRule_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<TMonthGrid>("grid");
    QTest::newRow("the small window") << QSize(197, 153) << TMonthGrid{1, 1};
    QTest::newRow("smaller than one block") << QSize(100, 100) << TMonthGrid{1, 1};
    QTest::newRow("maximized: 9 by 6 taken as 3 by 4") << QSize(1900, 1000) << TMonthGrid{3, 4};
    QTest::newRow("4 by 4 taken as 3 by 4") << QSize(800, 600) << TMonthGrid{3, 4};
    QTest::newRow("5 by 3 taken as 4 by 3") << QSize(1000, 450) << TMonthGrid{4, 3};
    QTest::newRow("14 by 1 stays") << QSize(2800, 153) << TMonthGrid{14, 1};
    QTest::newRow("3 by 2") << QSize(600, 300) << TMonthGrid{3, 2};
}

void TstFormCalendrier::monthGridRule() {
    QFETCH(QSize, size);
    QFETCH(TMonthGrid, grid);
    const TMonthGrid g = monthGrid(size.width(), size.height(), kReference);
    QCOMPARE(g.columns, grid.columns);
    QCOMPARE(g.rows, grid.rows);
}

// The columns are a y coordinate, the window height, the number of month rows, and whether y is
// over a day grid. With one 153-high month, y 0 to 40 is the title band and 41 to 141 are days.
// 173 high leaves 20 spare pixels, so the month is centred 10 lower. With 3 rows, 153 + 2×142 =
// 437, and the second row starts at 142.
void TstFormCalendrier::dayGridRule_data() {
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("over");
    QTest::newRow("title band") << 10 << 153 << 1 << false;
    QTest::newRow("band's last line") << 40 << 153 << 1 << false;
    QTest::newRow("first day line") << 41 << 153 << 1 << true;
    QTest::newRow("last day line") << 141 << 153 << 1 << true;
    QTest::newRow("bottom line counts as a band") << 150 << 153 << 1 << false;
    QTest::newRow("below the grid") << 154 << 153 << 1 << false;
    QTest::newRow("centred: above the grid") << 5 << 173 << 1 << false;
    QTest::newRow("centred: days") << 10 + 45 << 173 << 1 << true;
    QTest::newRow("second row's band") << 142 + 30 << 437 << 3 << false;
    QTest::newRow("second row's days") << 142 + 41 << 437 << 3 << true;
}

void TstFormCalendrier::dayGridRule() {
    QFETCH(int, y);
    QFETCH(int, height);
    QFETCH(int, rows);
    QTEST(isOverDayGrid(y, height, rows, kReference), "over");
}

// Logs this platform's real month metrics and checks that the band is a plausible size. It then
// checks that a fresh window shows one month filling the window, and that a 1900×1000 window shows
// 12 pages scrolled 12 months at a time.
void TstFormCalendrier::windowLayout() {
    const TMonthMetrics& m = TMonthCalendar::metrics();
    qInfo("Qt month block: first %dx%d, step %dx%d, band %d", m.firstWidth, m.firstHeight, m.stepWidth,
          m.stepHeight, m.band);
    QVERIFY(m.band > 20 && m.band < m.firstHeight / 2);

    // state() is shared by every window, so it is reset before the constructor reads it.
    TFormCalendrier::state() = {};
    TFormCalendrier w;
    QCOMPARE(w.windowTitle(), QStringLiteral("Date"));
    QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.Calendrier->geometry(), w.rect());
    QCOMPARE(TFormCalendrier::state().columns * TFormCalendrier::state().rows, 1);
    QCOMPARE(w.Calendrier->scrollStep(), 1);
    QCOMPARE(w.Calendrier->pages().size(), 1);

    w.resize(1900, 1000);
    // QTRY_COMPARE waits because the new size reaches the calendar through queued layout events.
    QTRY_COMPARE(w.Calendrier->size(), QSize(1900, 1000));
    QCOMPARE(TFormCalendrier::state().columns, 3);
    QCOMPARE(TFormCalendrier::state().rows, 4);
    QCOMPARE(w.Calendrier->scrollStep(), 12);
    QCOMPARE(w.Calendrier->pages().size(), 12);
    // The pages show consecutive months, and the arrows move a whole page of them.
    const QDate first = w.Calendrier->firstMonth();
    QCOMPARE(w.Calendrier->pages().at(5)->monthShown(), first.addMonths(5).month());
    w.Calendrier->scroll(1);
    QCOMPARE(w.Calendrier->firstMonth(), first.addMonths(12));
}

// A null limit date means no limit and is passed as 0. Up and Down move a week. PageUp and
// PageDown move a month and clamp to the month's last day, so 31 March 2024 goes to 29 February.
// Home, letters and modifier keys alone leave the date unchanged.
void TstFormCalendrier::keys_data() {
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("maximum"); // null: none
    QTest::addColumn<QDate>("minimum");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QDate>("expected");
    const QDate today = QDate::currentDate(), none;
    const QDate d(2024, 3, 5);
    QTest::newRow("right on today, maximum today")
        << today << today << none << int(Qt::Key_Right) << 0 << today;
    QTest::newRow("end, maximum today")
        << today.addDays(-40) << today << none << int(Qt::Key_End) << 0 << today;
    QTest::newRow("end, fixed maximum")
        << d << QDate(2024, 6, 1) << none << int(Qt::Key_End) << 0 << QDate(2024, 6, 1);
    QTest::newRow("end without maximum") << d << none << none << int(Qt::Key_End) << 0 << today;
    QTest::newRow("left") << d << none << none << int(Qt::Key_Left) << 0 << QDate(2024, 3, 4);
    QTest::newRow("right") << d << none << none << int(Qt::Key_Right) << 0 << QDate(2024, 3, 6);
    QTest::newRow("up") << d << none << none << int(Qt::Key_Up) << 0 << QDate(2024, 2, 27);
    QTest::newRow("down") << d << none << none << int(Qt::Key_Down) << 0 << QDate(2024, 3, 12);
    QTest::newRow("page up from 2024-03-31")
        << QDate(2024, 3, 31) << none << none << int(Qt::Key_PageUp) << 0 << QDate(2024, 2, 29);
    QTest::newRow("page down") << QDate(2024, 1, 31) << none << none << int(Qt::Key_PageDown) << 0
                               << QDate(2024, 2, 29);
    QTest::newRow("left stops at the minimum") << d << none << d << int(Qt::Key_Left) << 0 << d;
    QTest::newRow("down stops at the maximum")
        << d << QDate(2024, 3, 8) << none << int(Qt::Key_Down) << 0 << QDate(2024, 3, 8);
    QTest::newRow("home") << d << none << none << int(Qt::Key_Home) << 0 << d;
    QTest::newRow("letter") << d << none << none << int(Qt::Key_A) << 0 << d;
    QTest::newRow("shift alone") << d << none << none << int(Qt::Key_Shift) << int(Qt::ShiftModifier) << d;
    QTest::newRow("control alone") << d << none << none << int(Qt::Key_Control) << int(Qt::ControlModifier)
                                   << d;
}

void TstFormCalendrier::keys() {
    QFETCH(QDate, start);
    QFETCH(QDate, maximum);
    QFETCH(QDate, minimum);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    // The state is filled before the window is built, and the check below shows that the
    // constructor opens on state().initial.
    auto& s = TFormCalendrier::state();
    s = {};
    s.initial = day(start);
    s.maximum = maximum.isValid() ? day(maximum) : 0;
    s.minimum = minimum.isValid() ? day(minimum) : 0;
    TFormCalendrier w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.Calendrier->date(), start);
    QTest::keyClick(&w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTEST(w.Calendrier->date(), "expected");
    // None of these keys closes the window.
    QVERIFY(w.isVisible());
}

// Down moves the date to 12 March, but Escape rejects the dialog and leaves state().chosen at the
// initial 5 March.
void TstFormCalendrier::escapeRestoresAndCancelledPickGivesInitial() {
    auto& s = TFormCalendrier::state();
    s = {};
    s.initial = day(QDate(2024, 3, 5));
    {
        TFormCalendrier w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::keyClick(&w, Qt::Key_Down);
        QCOMPARE(w.Calendrier->date(), QDate(2024, 3, 12));
        QTest::keyClick(&w, Qt::Key_Escape);
        QCOMPARE(w.result(), int(QDialog::Rejected));
        QCOMPARE(s.chosen, day(QDate(2024, 3, 5)));
    }

    // A cancelled pick gives back the initial value as passed: 0 stays 0, not today.
    const auto answer = [](Qt::Key k) {
        // A zero-delay timer sends the key once PickDate's modal dialog is running and active. If
        // no modal widget exists at that moment, nothing is sent.
        QTimer::singleShot(0, [k] {
            if (QWidget* w = QApplication::activeModalWidget())
                QTest::keyClick(w, k);
        });
    };
    answer(Qt::Key_Escape);
    QCOMPARE(TFormCalendrier::PickDate(0), 0.0);
    answer(Qt::Key_Return);
    // Accepting when the initial value is 0 gives today, because the window opens on today.
    QCOMPARE(TFormCalendrier::PickDate(0), dates::today());
    answer(Qt::Key_Return);
    // The initial value carries a quarter-day time part, and the accepted result is the bare day.
    QCOMPARE(TFormCalendrier::PickDate(day(QDate(2024, 3, 5)) + 0.25), day(QDate(2024, 3, 5)));
}

void TstFormCalendrier::doubleClickOnTitleBandKeepsWindowOpen() {
    auto& s = TFormCalendrier::state();
    s = {};
    s.initial = day(QDate(2024, 3, 5));
    TFormCalendrier w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCalendarWidget* page = w.Calendrier->pages().first();
    // Looks up the page's navigation bar by the object name Qt's QCalendarWidget gives it. The
    // QVERIFY fails if that name is not found.
    QWidget* band = page->findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"));
    QVERIFY(band);
    QTest::mouseDClick(band, Qt::LeftButton, {}, QPoint(5, band->height() / 2));
    QVERIFY(w.isVisible());
    // The window is neither closed nor given a result by the double-click on the band.
    QCOMPARE(w.result(), 0);

    // The same on the day grid closes with OK.
    const QPoint inDays(w.width() / 2, w.height() - 15);
    // A point 15 pixels above the bottom edge, centred horizontally, is first checked to lie over
    // the day grid. It is then clicked on the deepest child at that spot, in the child's
    // coordinates.
    QVERIFY(w.IsOverDayGrid(inDays.y()));
    QWidget* target = w.childAt(inDays);
    QVERIFY(target);
    QTest::mouseDClick(target, Qt::LeftButton, {}, target->mapFrom(&w, inDays));
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QVERIFY(!w.isVisible());
}

QTEST_MAIN(TstFormCalendrier)
#include "tst_formcalendrier.moc"
