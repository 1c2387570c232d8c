// The date field: keys, typing, properties, the maximum and the exit check, the calendar button.
#include "tests/support/TestSupport.h"
#include "widgets/Dialogs.h"
#include "widgets/FormCalendrier.h"
#include "widgets/NorvaleDate.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <functional>
#include <limits>

namespace {

// Swaps the audible beep for a counter, so each test can assert how often the field refused a key;
// the count appears as the beeps column of keysAndTyping.
class TCountingDate : public TNorvaleDate {
public:
    using TNorvaleDate::TNorvaleDate;
    // Starts at 0 for each new field and rises by one for each beep() the base class makes; tests
    // read it only at their end.
    int beeps = 0;

protected:
    void beep() override { ++beeps; }
};

// The field between two other controls, in an active window.
struct TWindow {
    // The window owns both controls through the layout. The second line edit is the focus target
    // that the "Leave" token moves to, so the date field sees a real focus loss.
    QWidget window;
    TCountingDate* field;
    QLineEdit* other;
    // Shows and activates the window, but activation is asynchronous. Callers must wait with
    // qWaitForWindowActive before any focus-dependent input, as keysAndTyping and calendarButton
    // do.
    TWindow() {
        auto* lay = new QHBoxLayout(&window);
        field = new TCountingDate(&window);
        other = new QLineEdit(&window);
        lay->addWidget(field);
        lay->addWidget(other);
        window.show();
        window.activateWindow();
    }
};

// Reads the system date on every call, so rows built from it are relative to the day the test
// runs.
QDate today() {
    return QDate::currentDate();
}
// Produces the year-month-day text with "-" that the field shows once useLockFileFormats is in
// force. For example, QDate(2024, 3, 5) gives "2024-03-05".
QString text(const QDate& d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}
// Converts a QDate to the day number that TNorvaleDate stores. An invalid (null) QDate maps to 0,
// so an empty expected date is compared as Date 0.
double day(const QDate& d) {
    return d.isValid() ? dates::fromDate(d) : 0;
}

// Lets data rows write their token lists inline; each item is decoded as UTF-8.
QStringList L(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* i : items)
        out << QString::fromUtf8(i);
    return out;
}

// Plays one token on the field's edit. Named keys come from the table, with their modifiers.
// "SelectAll" selects the edit's text. "Leave" and "Enter" move focus with a mouse reason. Any
// other token is typed character by character, so "20240410" is typed as eight digit keys.
void press(TWindow& w, const QString& token) {
    QLineEdit* e = w.field->meDate();
    // Built once on the first call. The keypad entries carry KeypadModifier, which is how the
    // field can tell keypad minus from the main minus key.
    static const QHash<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> keys = {
        {QStringLiteral("Up"), {Qt::Key_Up, {}}},
        {QStringLiteral("Down"), {Qt::Key_Down, {}}},
        {QStringLiteral("Ctrl+Up"), {Qt::Key_Up, Qt::ControlModifier}},
        {QStringLiteral("Ctrl+Down"), {Qt::Key_Down, Qt::ControlModifier}},
        {QStringLiteral("PageUp"), {Qt::Key_PageUp, {}}},
        {QStringLiteral("PageDown"), {Qt::Key_PageDown, {}}},
        {QStringLiteral("End"), {Qt::Key_End, {}}},
        {QStringLiteral("Shift+End"), {Qt::Key_End, Qt::ShiftModifier}},
        {QStringLiteral("Home"), {Qt::Key_Home, {}}},
        {QStringLiteral("Delete"), {Qt::Key_Delete, {}}},
        {QStringLiteral("Ctrl+Delete"), {Qt::Key_Delete, Qt::ControlModifier}},
        {QStringLiteral("Backspace"), {Qt::Key_Backspace, {}}},
        {QStringLiteral("Minus"), {Qt::Key_Minus, {}}},
        {QStringLiteral("KpMinus"), {Qt::Key_Minus, Qt::KeypadModifier}},
        {QStringLiteral("KpPlus"), {Qt::Key_Plus, Qt::KeypadModifier}},
        {QStringLiteral("Ctrl+KpMinus"), {Qt::Key_Minus, Qt::KeypadModifier | Qt::ControlModifier}},
    };
    // The special tokens are checked before the table lookup. Anything unknown falls through to
    // keyClicks, which is why "-" is typed as a literal character rather than sent as Key_Minus.
    if (token == QLatin1String("SelectAll"))
        e->selectAll();
    else if (token == QLatin1String("Leave"))
        w.other->setFocus(Qt::MouseFocusReason);
    else if (token == QLatin1String("Enter"))
        w.field->setFocus(Qt::MouseFocusReason);
    else if (keys.contains(token))
        QTest::keyClick(e, keys[token].first, keys[token].second);
    else
        QTest::keyClicks(e, token);
}

} // namespace

// Each private slot is run by QTest as a test function. A slot ending in _data supplies the rows
// for the test of the same name, and each row runs it once.
class TstNorvaleDate : public QObject {
    Q_OBJECT
private slots:
    // Runs once before any test, so the settings path and the date formats hold for the whole run.
    void initTestCase() {
        // The calendar window stores its placement: keep it out of the user's settings.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir_.path());
        // Switches the date formats to year-month-day with "-", the layout every expected text in
        // this file assumes; regionalSeparator changes it briefly and puts it back.
        dates::useLockFileFormats();
    }
    void keysAndTyping_data();
    void keysAndTyping();
    void settingDate();
    void nullAndVidePermis();
    void maxDateUnderMaxToday();
    void newControlAndButtonPlacement();
    void calendarButton_data();
    void calendarButton();
    void regionalSeparator();
    void dayNumberRange_data();
    void dayNumberRange();
    void errorsInFrench_data();
    void errorsInFrench();

private:
    // Removed with its contents when the test object is destroyed at the end of the run.
    QTemporaryDir settingsDir_;
};

// Each row gives a starting state and a token sequence. It then gives the expected date, the
// display text, the null flag, the OnChange count, the beep count and the single warning the fake
// dialogs should receive (empty: none).
void TstNorvaleDate::keysAndTyping_data() {
    QTest::addColumn<QDate>("start"); // null: a new control, nothing set
    QTest::addColumn<bool>("videPermis");
    QTest::addColumn<bool>("maxToday");
    QTest::addColumn<QStringList>("tokens");
    QTest::addColumn<QDate>("date"); // null: Date 0
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNull");
    // -1 means the count is not checked (see keysAndTyping); the typed-date rows use it.
    QTest::addColumn<int>("changes");
    QTest::addColumn<int>("beeps");
    QTest::addColumn<QString>("warning");

    // The empty mask as displayed: four blanks for the year and two for each of month and day,
    // around the "-" separators.
    const QString blank = QStringLiteral("    -  -  ");
    const QDate d0305(2024, 3, 5);
    // Only shortens QTest::newRow so the rows fit on fewer lines.
    const auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
    // PageDown moves forward one month and keeps the day within the new month: January 31 becomes
    // February 29 in the leap year 2024.
    row("page down from 2024-01-31") << QDate(2024, 1, 31) << false << false << L({"PageDown"})
                                     << QDate(2024, 2, 29) << "2024-02-29" << false << 1 << 0 << "";
    // PageUp from March 31 lands on the same last day of February, from the other side.
    row("page up from 2024-03-31") << QDate(2024, 3, 31) << false << false << L({"PageUp"})
                                   << QDate(2024, 2, 29) << "2024-02-29" << false << 1 << 0 << "";
    // Ctrl+Up goes back a week: 2024-03-05 minus 7 days crosses the leap day to 2024-02-27.
    row("ctrl+up from 2024-03-05") << d0305 << false << false << L({"Ctrl+Up"}) << QDate(2024, 2, 27)
                                   << "2024-02-27" << false << 1 << 0 << "";
    row("ctrl+down") << d0305 << false << false << L({"Ctrl+Down"}) << QDate(2024, 3, 12) << "2024-03-12"
                     << false << 1 << 0 << "";
    // Up moves back one day. On a field with nothing set it starts from today, so the result is
    // yesterday.
    row("up on an empty field gives yesterday")
        << QDate() << false << false << L({"Up"}) << today().addDays(-1) << text(today().addDays(-1)) << false
        << 1 << 0 << "";
    row("keypad minus goes back one day, its '-' is dropped")
        << d0305 << false << false << L({"KpMinus"}) << QDate(2024, 3, 4) << "2024-03-04" << false << 1 << 0
        << "";
    row("ctrl+keypad minus goes back a week") << d0305 << false << false << L({"Ctrl+KpMinus"})
                                              << QDate(2024, 2, 27) << "2024-02-27" << false << 1 << 0 << "";
    row("keypad plus") << d0305 << false << false << L({"KpPlus"}) << QDate(2024, 3, 6) << "2024-03-06"
                       << false << 1 << 0 << "";
    // Neither the Minus key nor a typed "-" touches the text or the date, so no OnChange is
    // raised.
    row("main minus is discarded") << d0305 << false << false << L({"Home", "Minus", "-"}) << d0305
                                   << "2024-03-05" << false << 0 << 0 << "";
    row("end gives today") << d0305 << false << false << L({"End"}) << today() << text(today()) << false << 1
                           << 0 << "";
    row("shift+end is left to the edit") << d0305 << false << false << L({"Home", "Shift+End"}) << d0305
                                         << "2024-03-05" << false << 0 << 0 << "";
    // Down would pass the maximum of today. The field refuses with one beep and raises nothing.
    row("down on today under MaxToday beeps and stays")
        << today() << false << true << L({"Down"}) << today() << text(today()) << false << 0 << 1 << "";
    // Three days before today plus a month would pass today. The date is clamped to today, with
    // one change and one beep.
    row("page down under MaxToday stops at the maximum")
        << today().addDays(-3) << false << true << L({"PageDown"}) << today() << text(today()) << false << 1
        << 1 << "";
    // A typed date beyond the maximum is still stored; only leaving the field raises the warning,
    // and the warning names the maximum in the same text format.
    row("typed later date is stored, leaving warns")
        << today() << false << true
        << L({"Home", qPrintable(today().addDays(1).toString(QStringLiteral("yyyyMMdd"))), "Leave"})
        << today().addDays(1) << text(today().addDays(1)) << false << -1 << 0
        << QStringLiteral("La date ne peut pas être supérieure au %1.").arg(text(today()));
    row("typed date within the maximum, no warning")
        << today() << false << true
        << L({"Home", qPrintable(today().addDays(-1).toString(QStringLiteral("yyyyMMdd"))), "Leave"})
        << today().addDays(-1) << text(today().addDays(-1)) << false << -1 << 0 << "";
    // While the focus stays, an impossible month is left as typed and the stored date keeps its
    // old value.
    row("month 13 leaves the date") << d0305 << false << false << L({"Home", "20241315"}) << d0305
                                    << "2024-13-15" << false << 0 << 0 << "";
    row("month 13 is replaced on leaving") << d0305 << false << false << L({"Home", "20241315", "Leave"})
                                           << d0305 << "2024-03-05" << false << 0 << 0 << "";
    // After the mask is cleared, the four typed digits fill only the year, and the field does not
    // try to read a date from it.
    row("partial entry is not looked at") << d0305 << false << false << L({"SelectAll", "Backspace", "2024"})
                                          << d0305 << "2024-  -  " << false << 0 << 0 << "";
    row("delete alone changes nothing")
        << d0305 << true << false << L({"Delete"}) << d0305 << "2024-03-05" << false << 0 << 0 << "";
    // Ctrl+Delete empties the field only when VidePermis allows it; the row after shows the same
    // key ignored otherwise.
    row("ctrl+delete with VidePermis empties")
        << d0305 << true << false << L({"Ctrl+Delete"}) << QDate() << blank << true << 1 << 0 << "";
    row("ctrl+delete without VidePermis changes nothing")
        << d0305 << false << false << L({"Ctrl+Delete"}) << d0305 << "2024-03-05" << false << 0 << 0 << "";
    row("erasing every digit with VidePermis") << d0305 << true << false << L({"SelectAll", "Backspace"})
                                               << QDate() << blank << true << 1 << 0 << "";
    row("erasing with VidePermis, leaving keeps it empty")
        << d0305 << true << false << L({"SelectAll", "Backspace", "Leave"}) << QDate() << blank << true << 1
        << 0 << "";
    row("erasing without VidePermis changes nothing")
        << d0305 << false << false << L({"SelectAll", "Backspace"}) << d0305 << blank << false << 0 << 0
        << "";
    row("erasing without VidePermis, leaving restores the text")
        << d0305 << false << false << L({"SelectAll", "Backspace", "Leave"}) << d0305 << "2024-03-05" << false
        << 0 << 0 << "";
    // Starting from Home, the eight digits overwrite the mask in place. Three OnChange signals are
    // expected before the final 2024-04-10.
    row("typing a full date") << d0305 << false << false << L({"Home", "20240410"}) << QDate(2024, 4, 10)
                              << "2024-04-10" << false << 3 << 0 << "";
}

// Builds the window and waits until it is active. It applies VidePermis and MaxToday, then the
// starting date and the focus. Only after that does it plays the tokens and checks every expected
// column.
void TstNorvaleDate::keysAndTyping() {
    QFETCH(QDate, start);
    QFETCH(bool, videPermis);
    QFETCH(bool, maxToday);
    QFETCH(QStringList, tokens);
    QFETCH(QDate, date);
    // Created first, so every message the field shows during the test is collected in
    // dialogs.messages instead of opening a box.
    testsupport::TFakeDialogs dialogs;
    TWindow w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.field->setVidePermis(videPermis);
    w.field->setMaxToday(maxToday);
    // A null start leaves the new control's blank state, with Date 0.
    if (start.isValid())
        w.field->setDate(day(start));
    w.field->setFocus(Qt::MouseFocusReason);
    // The spy is made after setDate and setFocus, so only the signals the tokens cause are
    // counted.
    QSignalSpy changeSpy(w.field, &TNorvaleDate::OnChange);

    for (const QString& t : tokens)
        press(w, t);

    // Dates are compared as day numbers; a null expected date compares as 0.
    QCOMPARE(w.field->Date(), day(date));
    // displayText is used, not text(), so the mask's blanks and a half-typed entry show as they
    // appear.
    QTEST(w.field->meDate()->displayText(), "text");
    QTEST(w.field->IsNull(), "isNull");
    QFETCH(int, changes);
    if (changes >= 0)
        QCOMPARE(changeSpy.count(), changes);
    QTEST(w.field->beeps, "beeps");
    QFETCH(QString, warning);
    // Either no message or exactly the one expected warning.
    QCOMPARE(dialogs.messages, warning.isEmpty() ? QStringList{} : QStringList{warning});
    // After a warning the focus is sent back to the edit. Moving out again repeats the check, so a
    // second identical message arrives.
    if (!warning.isEmpty()) {
        // The focus comes back, and the next exit warns again.
        QCOMPARE(QApplication::focusWidget(), w.field->meDate());
        w.other->setFocus(Qt::MouseFocusReason);
        QCOMPARE(dialogs.messages.size(), 2);
    }
}

// Setting 14.5/24 past the day's start (14:30) stores and shows only the day. It raises one
// OnChange, whose argument is the field itself.
void TstNorvaleDate::settingDate() {
    TNorvaleDate f;
    QSignalSpy changes(&f, &TNorvaleDate::OnChange);
    const double d = dates::encode(2024, 3, 15);
    f.setDate(d + 14.5 / 24);
    QCOMPARE(f.Date(), d);
    QCOMPARE(f.meDate()->displayText(), QStringLiteral("2024-03-15"));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0).at(0).value<TNorvaleDate*>(), &f);
    f.setDate(d); // the same day: nothing
    QCOMPARE(changes.count(), 1);
    f.setDate(d + 0.75); // a time of day counts as different: the same text, raised again
    QCOMPARE(changes.count(), 2);
    QCOMPARE(f.meDate()->displayText(), QStringLiteral("2024-03-15"));

    f.setDate(0); // day 0 is a date, not null
    // Day 0 shows as 1899-12-30, the origin of the day numbers.
    QCOMPARE(f.meDate()->displayText(), QStringLiteral("1899-12-30"));
    QVERIFY(!f.IsNull());
    QCOMPARE(changes.count(), 3);

    // A new control already holds 0 with the blank mask, so setting 0 shows nothing and raises no
    // signal.
    TNorvaleDate empty;
    QSignalSpy emptyChanges(&empty, &TNorvaleDate::OnChange);
    empty.setDate(0);
    QCOMPARE(empty.meDate()->displayText(), TNorvaleDate::blankPattern());
    QCOMPARE(emptyChanges.count(), 0);
}

void TstNorvaleDate::nullAndVidePermis() {
    TNorvaleDate f;
    f.setDate(dates::encode(2024, 3, 15));
    // Without VidePermis, setIsNull(true) throws a std::exception carrying the French message, and
    // the date and null state stay as they were.
    try {
        f.setIsNull(true);
        QFAIL("IsNull accepted without VidePermis");
    } catch (const std::exception& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("La date ne peut pas être nulle."));
    }
    QVERIFY(!f.IsNull());
    QCOMPARE(f.Date(), dates::encode(2024, 3, 15));

    f.setVidePermis(true);
    QSignalSpy changes(&f, &TNorvaleDate::OnChange);
    f.setIsNull(true);
    QVERIFY(f.IsNull());
    // Emptying sets Date to 0 and shows the blank pattern, raising one change.
    QCOMPARE(f.Date(), 0.0);
    QCOMPARE(f.meDate()->displayText(), TNorvaleDate::blankPattern());
    QCOMPARE(changes.count(), 1);

    // Turning VidePermis off on an empty field brings today.
    f.setVidePermis(false);
    QVERIFY(!f.IsNull());
    QCOMPARE(f.Date(), dates::today());
    QCOMPARE(f.meDate()->displayText(), text(today()));
    QCOMPARE(changes.count(), 2);
}

// Under MaxToday the maximum is always today and setMaxDate is ignored. Clearing MaxToday leaves 0
// rather than the 2016-05-18 set before.
void TstNorvaleDate::maxDateUnderMaxToday() {
    TNorvaleDate f;
    f.setMaxDate(dates::encode(2016, 5, 18));
    QCOMPARE(f.MaxDate(), dates::encode(2016, 5, 18));
    f.setMaxToday(true);
    QCOMPARE(f.MaxDate(), dates::today());
    f.setMaxDate(dates::encode(2016, 5, 18)); // ignored while the maximum follows today
    QCOMPARE(f.MaxDate(), dates::today());
    // Today with a time of day is accepted, and MaxDate still compares equal to the whole day.
    f.setMaxDate(dates::today() + 0.5); // today, with a time: accepted as the whole day
    QCOMPARE(f.MaxDate(), dates::today());
    f.setMaxToday(false);
    QCOMPARE(f.MaxDate(), 0.0);
}

// Checks the new control's defaults, then how BtnSpace, Ctl3D and Couleur move or change the edit
// and the button.
void TstNorvaleDate::newControlAndButtonPlacement() {
    TNorvaleDate f;
    QCOMPARE(f.meDate()->displayText(), TNorvaleDate::blankPattern());
    QCOMPARE(f.Date(), 0.0);
    QVERIFY(!f.IsNull() && !f.VidePermis() && !f.MaxToday());
    QCOMPARE(f.MaxDate(), 0.0);
    QCOMPARE(f.meDate()->toolTip(), QStringLiteral("AAAA-MM-JJ"));
    QCOMPARE(f.bDate()->toolTip(), QStringLiteral("Choisir dans le calendrier"));
    // Without TabFocus the edit cannot be reached with the Tab key; the button never takes focus
    // at all.
    QCOMPARE(f.meDate()->focusPolicy() & Qt::TabFocus, 0);
    QCOMPARE(f.bDate()->focusPolicy(), Qt::NoFocus);

    // With the default spacing of 3, the 21-high edit sits at the origin and the 22-by-22 button
    // starts 3 pixels after the edit's right edge.
    QCOMPARE(f.BtnSpace(), 3);
    const int editWidth = f.meDate()->width();
    QVERIFY(editWidth >= 65);
    QCOMPARE(f.meDate()->geometry(), QRect(0, 0, editWidth, 21));
    QCOMPARE(f.bDate()->geometry(), QRect(editWidth + 3, 0, 22, 22));
    // A negative spacing puts the button first. The button is at 0 and the edit starts after the
    // button's 22 pixels plus 4, at 26.
    f.setBtnSpace(-4);
    QCOMPARE(f.BtnSpace(), -4);
    QCOMPARE(f.bDate()->x(), 0);
    QCOMPARE(f.meDate()->x(), 26);
    // A spacing of 0 hides the button and shrinks it to nothing.
    f.setBtnSpace(0);
    QCOMPARE(f.BtnSpace(), 0);
    QVERIFY(f.bDate()->isHidden());
    QCOMPARE(f.bDate()->size(), QSize(0, 0));
    f.setBtnSpace(5);
    QCOMPARE(f.BtnSpace(), 5);
    QCOMPARE(f.meDate()->x(), 0);
    QCOMPARE(f.bDate()->x(), editWidth + 5);

    // Without Ctl3D the edit sits 2 pixels lower than the button; with it, the edit is back at y
    // 0.
    f.setCtl3D(false);
    QCOMPARE(f.meDate()->y(), f.bDate()->y() + 2);
    f.setCtl3D(true);
    QCOMPARE(f.meDate()->y(), 0);

    f.setCouleur(QColor(Qt::yellow));
    QCOMPARE(f.Couleur(), QColor(Qt::yellow));
}

// Rows give whether the field starts empty, how the calendar is opened, the keys sent to the
// calendar, and the date expected after it closes.
void TstNorvaleDate::calendarButton_data() {
    QTest::addColumn<bool>("empty");
    QTest::addColumn<QString>("how"); // Insert or Button, then what the calendar gets
    QTest::addColumn<QStringList>("calendarKeys");
    QTest::addColumn<QDate>("date");
    QTest::newRow("insert, escape keeps the date")
        << false << "Insert" << L({"Down", "Escape"}) << QDate(2024, 3, 5);
    QTest::newRow("button, close box keeps the date")
        << false << "Button" << L({"Down", "Close"}) << QDate(2024, 3, 5);
    QTest::newRow("insert, escape keeps an empty field") << true << "Insert" << L({"Escape"}) << QDate();
    // Down in the calendar moves one week ahead, from 2024-03-05 to 2024-03-12, and Enter accepts
    // it.
    QTest::newRow("insert, enter takes the date")
        << false << "Insert" << L({"Down", "Enter"}) << QDate(2024, 3, 12);
    // Right moves one day ahead first. The expected date is then replaced by the day the double
    // click actually selects.
    QTest::newRow("button, double click on a day takes it")
        << false << "Button" << L({"Right", "DblClickDay"}) << QDate(2024, 3, 6);
    QTest::newRow("button, enter on an empty field takes today")
        << true << "Button" << L({"Enter"}) << today();
}

// Opens the calendar with Insert or with the button, drives it from inside its modal loop, and
// then checks the field's date, its null state and where the focus went.
void TstNorvaleDate::calendarButton() {
    QFETCH(bool, empty);
    QFETCH(QString, how);
    QFETCH(QStringList, calendarKeys);
    TWindow w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    // VidePermis is needed so setIsNull(true) is accepted for the empty rows.
    w.field->setVidePermis(true);
    if (!empty)
        w.field->setDate(day(QDate(2024, 3, 5)));
    else
        w.field->setIsNull(true);

    bool seen = false;
    // The calendar blocks inside the keyClick or mouseClick below. This zero-delay timer runs
    // inside the calendar's modal loop, finds the dialog and drives it; if no calendar shows, seen
    // stays false and the test fails.
    QTimer::singleShot(0, [&] {
        // Null when the active modal widget is missing or is not a TFormCalendrier.
        auto* cal = qobject_cast<TFormCalendrier*>(QApplication::activeModalWidget());
        if (!cal)
            return;
        seen = true;
        QCOMPARE(cal->windowTitle(), QStringLiteral("Date"));
        for (const QString& k : calendarKeys) {
            if (k == QLatin1String("Escape"))
                QTest::keyClick(cal, Qt::Key_Escape);
            else if (k == QLatin1String("Enter"))
                QTest::keyClick(cal, Qt::Key_Return);
            else if (k == QLatin1String("Down"))
                QTest::keyClick(cal, Qt::Key_Down);
            else if (k == QLatin1String("Right"))
                QTest::keyClick(cal, Qt::Key_Right);
            else if (k == QLatin1String("Close"))
                cal->close();
            else if (k == QLatin1String("DblClickDay")) {
                // Middle of the day grid: well below the title and weekday band.
                QWidget* target = cal->Calendrier->childAt(cal->width() / 2, cal->height() - 20);
                QVERIFY(target);
                QTest::mouseDClick(target, Qt::LeftButton, {},
                                   target->mapFrom(cal, QPoint(cal->width() / 2, cal->height() - 20)));
                // A double click on a day first selects it: take that day as the expected result.
                w.window.setProperty("clicked", cal->Calendrier->date());
            }
        }
        if (cal->isVisible())
            cal->reject(); // never leave the test hanging
    });
    // Insert is sent to the edit after it has focus; the other rows click the button directly.
    if (how == QLatin1String("Insert")) {
        w.field->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(w.field->meDate(), Qt::Key_Insert);
    } else {
        QTest::mouseClick(w.field->bDate(), Qt::LeftButton);
    }
    // Shows that the calendar was actually opened and driven.
    QVERIFY(seen);
    QFETCH(QDate, date);
    // The clicked day, when there was one, replaces the row's expected date.
    if (w.window.property("clicked").isValid())
        date = w.window.property("clicked").toDate();
    QCOMPARE(w.field->Date(), day(date));
    // A null expected date means the field must still be empty.
    QCOMPARE(w.field->IsNull(), !date.isValid());
    // The offscreen platform does not activate the window again by itself; its focus child tells.
    QCOMPARE(w.window.focusWidget(), w.field->meDate());
}

// Shows that the field takes its separator from the current format settings, in both its blank
// mask and its written text.
void TstNorvaleDate::regionalSeparator() {
    // Before a lock file is read the program's separator may differ; the order stays year-month-day.
    dates::TFormatSettings saved = dates::formatSettings();
    dates::formatSettings().dateSeparator = QLatin1Char('/');
    TNorvaleDate f;
    // The mask is built with "/" in place of "-", with the same four, two and two blanks.
    QCOMPARE(f.meDate()->displayText(), QStringLiteral("    /  /  "));
    f.setDate(dates::encode(2024, 3, 15));
    QCOMPARE(f.meDate()->displayText(), QStringLiteral("2024/03/15"));
    // Reading a lock file switches to "-": the field follows at its next write.
    dates::useLockFileFormats();
    f.setDate(dates::encode(2024, 3, 16));
    QCOMPARE(f.meDate()->displayText(), QStringLiteral("2024-03-16"));
    // Puts back the formats saved at the start, the ones initTestCase set.
    dates::formatSettings() = saved;
}

// The first and the last day of the range, with a time of day: the day is the whole part toward
// zero (before 1899-12-30 the fraction counts forward from midnight).
void TstNorvaleDate::dayNumberRange_data() {
    // A day number, possibly with a fraction for the time of day.
    QTest::addColumn<double>("value");
    QTest::addColumn<QDateTime>("shown"); // invalid: out of range
    QTest::newRow("first day, midnight") << dates::kMinDayNumber << QDateTime(QDate(1, 1, 1), QTime(0, 0));
    QTest::newRow("first day, noon") << dates::kMinDayNumber - 0.5 << QDateTime(QDate(1, 1, 1), QTime(12, 0));
    // 0.990 of a day is 85536 seconds, which is 23:45:36.
    QTest::newRow("first day, 23:45")
        << dates::kMinDayNumber - 0.990 << QDateTime(QDate(1, 1, 1), QTime(23, 45, 36));
    // One whole day before the first day falls out of range.
    QTest::newRow("the day before") << dates::kMinDayNumber - 1.0 << QDateTime();
    // 0.999 of a day is 86313.6 seconds: 23 hours, 58 minutes and 33.6 seconds.
    QTest::newRow("last day, 23:59") << dates::kMaxDayNumber + 0.999
                                     << QDateTime(QDate(9999, 12, 31), QTime(23, 58, 33, 600));
    QTest::newRow("the day after") << dates::kMaxDayNumber + 1.0 << QDateTime();
    QTest::newRow("not a number") << std::nan("") << QDateTime();
}
// isValidDayNumber and toDateTime must agree: a value that isValidDayNumber rejects makes
// toDateTime throw std::out_of_range.
void TstNorvaleDate::dayNumberRange() {
    QFETCH(double, value);
    QFETCH(QDateTime, shown);
    QCOMPARE(dates::isValidDayNumber(value), shown.isValid());
    if (shown.isValid())
        QCOMPARE(dates::toDateTime(value), shown);
    else
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, dates::toDateTime(value));
}

// QTEST_MAIN builds the application and runs every slot. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TstNorvaleDate)
#include "tst_norvaledate.moc"

// Errors that can leave the date field for the error box are in French.
void TstNorvaleDate::errorsInFrench_data() {
    // Index into the ops array of errorsInFrench; the order of the two must match.
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("message");
    // One range message serves every out-of-range day or month.
    const QString date = QStringLiteral("La date doit être comprise entre le 01/01/0001 et le 31/12/9999.");
    QTest::newRow("field set past 9999") << 0 << date;
    QTest::newRow("field set before 0001") << 1 << date;
    QTest::newRow("day number not a number") << 2 << date;
    QTest::newRow("a month past 9999-12") << 3 << date;
    QTest::newRow("time of an infinite value") << 4 << QStringLiteral("L'heure n'est pas valide.");
}

// Each op must throw. describeCurrentException is called inside the catch, while the exception is
// still current, and must turn it into the French text.
void TstNorvaleDate::errorsInFrench() {
    QFETCH(int, op);
    QFETCH(QString, message);
    TNorvaleDate f;
    // The lambdas are in the same order as the op numbers 0 to 4 in the data rows.
    const std::function<void()> ops[] = {
        [&] { f.setDate(dates::kMaxDayNumber + 5); },
        [&] { f.setDate(dates::kMinDayNumber - 5); },
        [] { dates::toDate(std::nan("")); },
        [] { dates::incMonth(QDate(9999, 12, 15), 1); },
        [] { dates::toTime(std::numeric_limits<double>::infinity()); },
    };
    try {
        ops[op]();
        QFAIL("no error");
    } catch (const std::exception&) {
        QCOMPARE(TDialogs::describeCurrentException(), message);
    }
}
