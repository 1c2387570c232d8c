// The time field: part selection, stepping, the typing rule, the keys it consumes, clicks,
// SetTime's repeat rule and GetTime's failure.
#include "tests/support/TestSupport.h"
#include "widgets/EditTime.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

// A window with a field before and after the time field, so focus moves can be seen.
struct TWindow {
    // Owns the three fields, which are created with it as parent, so destroying the struct deletes
    // them all.
    QWidget window;
    QLineEdit* before;
    TEditTime* time;
    QLineEdit* after;

    // The fields are created in the order before, time, after, so Qt's default focus chain puts
    // the time field between the two line edits. The rows that expect Left or Right to leave the
    // field rely on this order.
    TWindow() {
        auto* lay = new QHBoxLayout(&window);
        before = new QLineEdit(&window);
        time = new TEditTime(&window);
        after = new QLineEdit(&window);
        lay->addWidget(before);
        lay->addWidget(time);
        lay->addWidget(after);
        // Showing and activating the window lets setFocus give real keyboard focus. Each test
        // waits for qWaitForWindowActive before checking QApplication::focusWidget.
        window.show();
        window.activateWindow();
    }
};

// Sends one key named in the table, with its modifiers. Any other token is typed character by
// character through keyClicks. For example, "KpPlus" sends Key_Plus with KeypadModifier, while
// "9h05" sends '9', 'h', '0' and '5' in turn. The same name therefore cannot mean both a named key
// and literal text.
void pressToken(QWidget* w, const QString& token) {
    // Built once on first use. "Minus" is the main keyboard minus and "KpMinus" is the keypad one;
    // the rows expect them to behave differently.
    static const QHash<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> keys = {
        {QStringLiteral("Up"), {Qt::Key_Up, {}}},
        {QStringLiteral("Down"), {Qt::Key_Down, {}}},
        {QStringLiteral("Left"), {Qt::Key_Left, {}}},
        {QStringLiteral("Right"), {Qt::Key_Right, {}}},
        {QStringLiteral("End"), {Qt::Key_End, {}}},
        {QStringLiteral("Home"), {Qt::Key_Home, {}}},
        {QStringLiteral("Delete"), {Qt::Key_Delete, {}}},
        {QStringLiteral("Backspace"), {Qt::Key_Backspace, {}}},
        {QStringLiteral("Tab"), {Qt::Key_Tab, {}}},
        {QStringLiteral("Minus"), {Qt::Key_Minus, {}}},
        {QStringLiteral("KpPlus"), {Qt::Key_Plus, Qt::KeypadModifier}},
        {QStringLiteral("KpMinus"), {Qt::Key_Minus, Qt::KeypadModifier}},
        {QStringLiteral("KpDecimal"), {Qt::Key_Period, Qt::KeypadModifier}},
        {QStringLiteral("KpDivide"), {Qt::Key_Slash, Qt::KeypadModifier}},
    };
    const auto it = keys.constFind(token);
    if (it != keys.constEnd())
        QTest::keyClick(w, it->first, it->second);
    else
        QTest::keyClicks(w, token);
}

// Turns a brace list of C strings into a QStringList, reading each as UTF-8, so that each data row
// fits on one line.
QStringList L(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* i : items)
        out << QString::fromUtf8(i);
    return out;
}

} // namespace

// QTEST_MAIN runs each private slot as a test. For every slot with a _data partner, the test runs
// once per row that partner adds.
class TstEditTime : public QObject {
    Q_OBJECT
private slots:
    void keys_data();
    void keys();
    void typingExampleAndExitPadding();
    void clickPadsAndSelectsPart_data();
    void clickPadsAndSelectsPart();
    void setTimeSkipsRepeatedValue();
    void getTime_data();
    void getTime();
    void newFieldAndKeyDownNotification();
};

// The columns are: the field's text, whether the minutes part is selected first, the keys or text
// to send, the expected text, the expected selection, which widget should own the focus
// afterwards, and the exact error dialog text, where empty means no error.
void TstEditTime::keys_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("onMinutes");
    QTest::addColumn<QStringList>("tokens");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("focus"); // before, time or after
    QTest::addColumn<QString>("error");

    // A null string that fills the error column when no dialog is expected.
    const QString none;
    // Returns the QTestData reference so that each row's values can be chained with <<.
    const auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
    // Stepping a part wraps inside that part and never carries into the other. For example, 59
    // minutes plus one gives 00 while the hours stay 23.
    row("up on minutes of 23:59 wraps to 00") << "23:59" << true << L({"Up"}) << "23:00"
                                              << "00"
                                              << "time" << none;
    row("up on hours of 23:59 wraps to 00") << "23:59" << false << L({"Up"}) << "00:59"
                                            << "00"
                                            << "time" << none;
    row("keypad plus steps up") << "22:10" << false << L({"KpPlus"}) << "23:10"
                                << "23"
                                << "time" << none;
    row("down on hours of 00:00 gives 23") << "00:00" << false << L({"Down"}) << "23:00"
                                           << "23"
                                           << "time" << none;
    row("keypad minus on minutes of 00:00 gives 59") << "00:00" << true << L({"KpMinus"}) << "00:59"
                                                     << "59"
                                                     << "time" << none;
    row("end on minutes gives 59") << "12:34" << true << L({"End"}) << "12:59"
                                   << "59"
                                   << "time" << none;
    row("end on hours gives 23") << "12:34" << false << L({"End"}) << "23:34"
                                 << "23"
                                 << "time" << none;
    row("home on hours gives 00") << "12:34" << false << L({"Home"}) << "00:34"
                                  << "00"
                                  << "time" << none;
    row("home on minutes gives 00") << "12:34" << true << L({"Home"}) << "12:00"
                                    << "00"
                                    << "time" << none;
    row("right on hours selects minutes") << "12:34" << false << L({"Right"}) << "12:34"
                                          << "34"
                                          << "time" << none;
    row("right on minutes moves to next control") << "12:34" << true << L({"Right"}) << "12:34"
                                                  << ""
                                                  << "after" << none;
    row("left on minutes selects hours") << "12:34" << true << L({"Left"}) << "12:34"
                                         << "12"
                                         << "time" << none;
    row("left on hours moves to previous control") << "12:34" << false << L({"Left"}) << "12:34"
                                                   << ""
                                                   << "before" << none;
    row("keypad decimal selects minutes") << "12:34" << false << L({"KpDecimal"}) << "12:34"
                                          << "34"
                                          << "time" << none;
    row("keypad divide selects minutes") << "12:34" << false << L({"KpDivide"}) << "12:34"
                                         << "34"
                                         << "time" << none;
    row("main minus selects minutes, no text") << "12:34" << false << L({"Minus"}) << "12:34"
                                               << "34"
                                               << "time" << none;
    // These rows show the typing rule. A digit is appended to the selected part while the result
    // stays in range; otherwise the part restarts from that digit. For example, 2 then 4 would be
    // 24, past 23, so the hours become "4". In the same way, 6 then 0 on the minutes would be 60,
    // so they become "0".
    row("2 then 4 leaves 4 as hours") << "08:30" << false << L({"2", "4"}) << "4:30"
                                      << "4"
                                      << "time" << none;
    row("2 then 3 gives 23") << "08:30" << false << L({"2", "3"}) << "23:30"
                             << "23"
                             << "time" << none;
    row("1 then 9 gives 19") << "08:30" << false << L({"1", "9"}) << "19:30"
                             << "19"
                             << "time" << none;
    row("6 then 0 on minutes leaves 0") << "08:30" << true << L({"6", "0"}) << "08:0"
                                        << "0"
                                        << "time" << none;
    row("5 then 9 on minutes gives 59") << "08:30" << true << L({"5", "9"}) << "08:59"
                                        << "59"
                                        << "time" << none;
    // Keys that would delete text and letters are all swallowed. Both the text and the selection
    // stay as they were.
    row("delete, backspace and letters change nothing")
        << "12:34" << false << L({"Delete", "Backspace", "a", "Z"}) << "12:34"
        << "12"
        << "time" << none;
    // Typed as an administrator writes a time: the separator leads to the minutes.
    row("typed 14:30 gives 14:30") << "08:00" << false << L({"14:30"}) << "14:30"
                                   << "30"
                                   << "time" << none;
    row("typed 9h05 gives 09:05") << "08:00" << false << L({"9h05"}) << "09:05"
                                  << "05"
                                  << "time" << none;
    row("colon on the minutes stays there") << "12:34" << true << L({":"}) << "12:34"
                                            << "34"
                                            << "time" << none;
    // With nothing to step, Up raises an error dialog whose text quotes the empty value, and the
    // text stays empty. End and Home still work on an empty field and write only the hours part.
    row("up on an empty field is an error") << "" << false << L({"Up"}) << ""
                                            << ""
                                            << "time"
                                            << "'' n'est pas une valeur numérique valide";
    row("end on an empty field gives 23") << "" << false << L({"End"}) << "23"
                                          << "23"
                                          << "time" << none;
    row("home on an empty field gives 00") << "" << false << L({"Home"}) << "00"
                                           << "00"
                                           << "time" << none;
}

// Focus is given before the text is set and the part selected, so the field's own enter handling
// runs first and cannot change the start text. The keys are then sent, and the text, focus owner,
// selection and errors are checked.
void TstEditTime::keys() {
    QFETCH(QString, start);
    QFETCH(bool, onMinutes);
    QFETCH(QStringList, tokens);
    // Installed before the window exists, so the error dialog is recorded in dialogs.errors rather
    // than shown.
    testsupport::TFakeDialogs dialogs;
    TWindow w;
    // Without an active window, setFocus would not give keyboard focus and the focus comparison
    // would fail.
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.time->setFocus();
    w.time->setText(start);
    w.time->SelectPart(onMinutes ? TEditTime::TPart::Minutes : TEditTime::TPart::Hours);

    for (const QString& t : tokens)
        pressToken(w.time, t);

    QTEST(w.time->text(), "text");
    QFETCH(QString, focus);
    QWidget* expected = focus == QLatin1String("before")  ? w.before
                        : focus == QLatin1String("after") ? w.after
                                                          : w.time;
    QCOMPARE(QApplication::focusWidget(), expected);
    // The selection is only checked while the time field still has focus; rows that move focus
    // away give an empty expected selection.
    if (expected == w.time)
        QTEST(w.time->selectedText(), "selected");
    QFETCH(QString, error);
    // An exact comparison: a row without an error also fails if any dialog was raised.
    QCOMPARE(dialogs.errors, error.isEmpty() ? QStringList{} : QStringList{error});
}

// Traces the typing rule step by step, starting from 08:30 with the hours selected. "1" gives
// 1:30. "7" gives 17. Then "2" would be 172, so the hours restart at 2, and "5" would make 25, so
// they restart again at 5. Right then pads the hours to 05 and selects 30.
void TstEditTime::typingExampleAndExitPadding() {
    TWindow w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.time->setFocus();
    w.time->setText(QStringLiteral("08:30"));
    w.time->SelectPart(TEditTime::TPart::Hours);

    QTest::keyClicks(w.time, QStringLiteral("1"));
    QCOMPARE(w.time->text(), QStringLiteral("1:30"));
    QCOMPARE(w.time->selectedText(), QStringLiteral("1"));
    QTest::keyClicks(w.time, QStringLiteral("7"));
    QCOMPARE(w.time->text(), QStringLiteral("17:30"));
    QTest::keyClicks(w.time, QStringLiteral("25"));
    QCOMPARE(w.time->text(), QStringLiteral("5:30"));
    QTest::keyClick(w.time, Qt::Key_Right);
    QCOMPARE(w.time->text(), QStringLiteral("05:30"));
    QCOMPARE(w.time->selectedText(), QStringLiteral("30"));

    // A one-digit minute still selected gets its zero when the field is left.
    QTest::keyClicks(w.time, QStringLiteral("60"));
    // "6" then "0" makes 60, past 59, so the minutes restart at 0 and stay unpadded while the
    // field keeps focus.
    QCOMPARE(w.time->text(), QStringLiteral("05:0"));
    // The spy is created just before focus leaves, so it counts only the OnExit caused by this
    // move.
    QSignalSpy exits(w.time, &TEditTime::OnExit);
    // Leaving the field pads the one-digit minute, giving 05:00, and emits OnExit once.
    w.after->setFocus(Qt::TabFocusReason);
    QCOMPARE(w.time->text(), QStringLiteral("05:00"));
    QCOMPARE(exits.count(), 1);

    // Entering selects the hours again.
    QSignalSpy enters(w.time, &TEditTime::OnEnter);
    // Coming back with Backtab emits OnEnter once and selects the hours, whatever part was
    // selected before leaving.
    w.time->setFocus(Qt::BacktabFocusReason);
    QCOMPARE(enters.count(), 1);
    QCOMPARE(w.time->selectedText(), QStringLiteral("05"));
}

// caret is the character index the click should place the cursor before. In "7:30", index 0 is in
// the hours and index 3 is between 3 and 0 in the minutes. In "07:3", index 4 follows the lone
// minute digit. A click pads the part that has one digit and selects the clicked part, for example
// turning 07:3 into 07:03 with 03 selected.
void TstEditTime::clickPadsAndSelectsPart_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("caret"); // where the click lands, counted from 0
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selected");
    QTest::newRow("minutes of 7:30") << "7:30" << 3 << "07:30"
                                     << "30";
    QTest::newRow("hours of 7:30") << "7:30" << 0 << "07:30"
                                   << "07";
    QTest::newRow("minutes of 07:3") << "07:3" << 4 << "07:03"
                                     << "03";
    QTest::newRow("minutes of 12:45") << "12:45" << 4 << "12:45"
                                      << "45";
}

void TstEditTime::clickPadsAndSelectsPart() {
    QFETCH(QString, start);
    QFETCH(int, caret);
    TWindow w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    // Gives the field a fixed width of 80 pixels for the pixel scan below.
    w.time->resize(80, w.time->height());
    // Focused first: entering the field would already pad the hours of 7:30.
    w.time->setFocus();
    w.time->setText(start);
    // Find a point that puts the caret at the wanted position.
    int x = -1;
    // Scans the middle row from the left and keeps the first x at which cursorPositionAt returns
    // the wanted index. If no pixel maps to it, the QVERIFY below fails instead of clicking in the
    // wrong place.
    for (int i = 0; i < w.time->width() && x < 0; ++i)
        if (w.time->cursorPositionAt(QPoint(i, w.time->height() / 2)) == caret)
            x = i;
    QVERIFY(x >= 0);
    QSignalSpy clicks(w.time, &TEditTime::OnClick);
    // One click must give exactly one OnClick, as well as the padded text and the selected part.
    QTest::mouseClick(w.time, Qt::LeftButton, {}, QPoint(x, w.time->height() / 2));
    QTEST(w.time->text(), "text");
    QTEST(w.time->selectedText(), "selected");
    QCOMPARE(clicks.count(), 1);
}

// SetTime takes a date-and-time value and shows only its time, so a value on 2024-03-15 at 14:05
// shows 14:05.
void TstEditTime::setTimeSkipsRepeatedValue() {
    TEditTime t;
    const double t1405 = dates::fromTime(QTime(14, 5));
    t.SetTime(dates::encode(2024, 3, 15) + t1405); // the date part is ignored
    QCOMPARE(t.text(), QStringLiteral("14:05"));
    t.setText(QStringLiteral("09:00"));
    // The same number again is skipped even though the text was edited to 09:00 in between.
    t.SetTime(dates::encode(2024, 3, 15) + t1405);
    QCOMPARE(t.text(), QStringLiteral("09:00"));
    // The same time without the date part is a different number, so it is applied and restores
    // 14:05.
    t.SetTime(t1405);
    QCOMPARE(t.text(), QStringLiteral("14:05"));
    // Midnight on a new field changes nothing, however the text was edited.
    TEditTime fresh;
    fresh.setText(QStringLiteral("10:10"));
    // A field that has never been given a time treats 0 as a repeat and leaves the typed 10:10
    // alone.
    fresh.SetTime(0);
    QCOMPARE(fresh.text(), QStringLiteral("10:10"));
}

// Each row gives the field's text, the time GetTime should yield, and the message dialog text,
// where empty means none. Invalid text yields midnight and one message quoting the text. 24:00 is
// rejected even though its form is valid.
void TstEditTime::getTime_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QTime>("expected");
    QTest::addColumn<QString>("message");
    QTest::newRow("hh:nn") << "14:05" << QTime(14, 5) << "";
    QTest::newRow("h:nn") << "7:30" << QTime(7, 30) << "";
    QTest::newRow("cleared") << "" << QTime(0, 0) << "'' n'est pas une heure valide";
    QTest::newRow("hour 24") << "24:00" << QTime(0, 0) << "'24:00' n'est pas une heure valide";
    QTest::newRow("letters") << "ab:cd" << QTime(0, 0) << "'ab:cd' n'est pas une heure valide";
}

void TstEditTime::getTime() {
    QFETCH(QString, text);
    QFETCH(QTime, expected);
    QFETCH(QString, message);
    testsupport::TFakeDialogs dialogs;
    TEditTime t;
    // The empty row goes through clear() so that the cleared state is tested. The next check
    // confirms the text really is what the row names before GetTime reads it.
    if (text.isEmpty())
        t.clear();
    else
        t.setText(text);
    QCOMPARE(t.text(), text);
    QCOMPARE(dates::toTime(t.GetTime()), expected);
    QCOMPARE(dialogs.messages, message.isEmpty() ? QStringList{} : QStringList{message});
}

// A new field shows 00:00. Up after focusing steps the hours to 01:00, emits OnKeyDown once with 0
// as its first argument, and emits OnChange once.
void TstEditTime::newFieldAndKeyDownNotification() {
    TWindow w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    QCOMPARE(w.time->text(), QStringLiteral("00:00"));
    w.time->setFocus();
    QSignalSpy keys(w.time, &TEditTime::OnKeyDown);
    QSignalSpy changes(w.time, &TEditTime::OnChange);
    QTest::keyClick(w.time, Qt::Key_Up);
    QCOMPARE(keys.count(), 1);
    QCOMPARE(keys.at(0).at(0).toInt(), 0);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(w.time->text(), QStringLiteral("01:00"));
}

QTEST_MAIN(TstEditTime)
#include "tst_edittime.moc"
