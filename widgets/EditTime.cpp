/*
 * Keeps one part of an "hh:nn" text selected and edits only that part. keyPressEvent swallows
 * every key and runs keyDown for navigation and stepping inside TDialogs::guarded, then keyPress
 * for digits. Each text change goes through textChange, which selects the current part again. A
 * left click released inside the field goes through click, which pads the text and picks the part
 * under the caret. part_ is the state these paths share: StepPart's wrap modulus and keyPress's
 * digit rules both read it.
 */
#include "widgets/EditTime.h"

#include "widgets/Dialogs.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <stdexcept>

TEditTime::TEditTime(QWidget* parent) : QLineEdit(parent) {
    setText(QStringLiteral("00:00"));
    resize(35, sizeHint().height());
    connect(this, &QLineEdit::textChanged, this, [this] { textChange(); });
}

int TEditTime::colonPos() const {
    // indexOf gives -1 when there is no colon, so the result is then 0. For "14:30" it is 3, one
    // past the colon's index.
    return int(text().indexOf(QLatin1Char(':'))) + 1;
}

dates::TDateTime TEditTime::GetTime() {
    dates::TDateTime t = 0;
    if (dates::tryStrToTime(text(), &t))
        return t;
    TDialogs::message(this, QStringLiteral("'%1' n'est pas une heure valide").arg(text()));
    return 0;
}

QSize TEditTime::fittingSize() const {
    // The widest time and the edit's own margins and frame: the whole text stays in view.
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    const QFontMetrics fm = fontMetrics();
    const QMargins m = textMargins();
    const QSize text(fm.horizontalAdvance(QStringLiteral("00:00")) + fm.averageCharWidth() + 4 + m.left() +
                         m.right(),
                     fm.height() + m.top() + m.bottom());
    return style()->sizeFromContents(QStyle::CT_LineEdit, &opt, text, this);
}

void TEditTime::SetTime(dates::TDateTime t) {
    // The new value is compared with the last value given here, not with the text, so setting the
    // same time again leaves a user's edit alone. lastTimeSet_ starts at 0, so a first SetTime(0)
    // changes nothing and the text stays the constructor's "00:00".
    if (t == lastTimeSet_)
        return;
    lastTimeSet_ = t;
    setText(dates::formatDateTime(QStringLiteral("hh:nn"), t));
}

bool TEditTime::selectionIsPart() const {
    const int p = colonPos();
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const int len = int(selectedText().size());
    return (start == 0 && len == p - 1) || (start == p && start + len == int(text().size()));
}

void TEditTime::SelectPart(TPart part) {
    PadPart();
    const int p = colonPos();
    const int size = int(text().size());
    if (part == TPart::Hours) {
        // Without a colon the hours part is the whole text.
        const int len = p == 0 ? size : p - 1;
        if (len > 0)
            setSelection(0, len);
        else
            setCursorPosition(0);
    } else {
        // Without a colon p is 0, so the minutes part also starts at 0. In "9:5" (p = 2) the hours
        // are one character long, and the minutes start at 2 with a length of 1.
        const int start = qMin(p, size);
        const int len = qMin(2, size - start);
        if (len > 0)
            setSelection(start, len);
        else
            setCursorPosition(start);
    }
    part_ = part;
}

void TEditTime::PadPart() {
    const QString sel = selectedText();
    // insert replaces the selection, so a selected "9" in "9:30" becomes "09:30". A five-character
    // text is already complete and is left alone.
    if (sel.size() == 1 && text().size() != 5)
        insert(QLatin1Char('0') + sel);
}

void TEditTime::StepPart(bool up, bool fromTop) {
    int value = 0;
    if (!fromTop) {
        bool ok = false;
        value = selectedText().toInt(&ok);
        if (!ok)
            throw std::runtime_error(QStringLiteral("'%1' n'est pas une valeur numérique valide")
                                         .arg(selectedText())
                                         .toStdString());
    }
    value += up ? 1 : -1;
    const int modulus = part_ == TPart::Hours ? 24 : 60;
    // Adding the modulus before the second % keeps the result non-negative. Hours at 0 stepped
    // down give -1 and then 23, and 23 stepped up gives 0.
    value = ((value % modulus) + modulus) % modulus;
    insert(QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')));
}

void TEditTime::keyDown(QKeyEvent* e) {
    // Every key first makes sure one whole part is selected, so stepping and typing always act on
    // the hours or the minutes.
    if (!selectionIsPart())
        SelectPart(TPart::Hours);
    const bool keypad = e->modifiers().testFlag(Qt::KeypadModifier);
    switch (e->key()) {
    case Qt::Key_End:
        StepPart(false, true);
        break;
    case Qt::Key_Home:
        insert(QStringLiteral("00"));
        break;
    case Qt::Key_Left:
        if (part_ == TPart::Minutes)
            SelectPart(TPart::Hours);
        else
            focusNextPrevChild(false);
        break;
    case Qt::Key_Period:
    case Qt::Key_Comma:
    case Qt::Key_Slash:
        if (!keypad)
            break;
        [[fallthrough]];
    case Qt::Key_Right:
        if (part_ == TPart::Hours)
            SelectPart(TPart::Minutes);
        else
            focusNextPrevChild(true);
        break;
    case Qt::Key_Colon:
    case Qt::Key_H:
        // A time typed as written ("14:30", "14h30"): the separator leads to the minutes.
        SelectPart(TPart::Minutes);
        break;
    case Qt::Key_Minus:
        // The main keyboard's minus moves to the minutes; the keypad's steps down.
        if (!keypad) {
            if (part_ == TPart::Hours)
                SelectPart(TPart::Minutes);
            else
                focusNextPrevChild(true);
            break;
        }
        [[fallthrough]];
    case Qt::Key_Down:
        StepPart(false, false);
        break;
    case Qt::Key_Plus:
        if (!keypad)
            break;
        [[fallthrough]];
    case Qt::Key_Up:
        StepPart(true, false);
        break;
    default:
        break;
    }
}

bool TEditTime::keyPress(QKeyEvent* e) {
    const QString typed = e->text();
    if (typed.size() != 1)
        return false;
    const QChar digit = typed.at(0);
    if (digit < QLatin1Char('0') || digit > QLatin1Char('9'))
        return false;
    const QString sel = selectedText();
    if (sel.size() == 1) {
        const QChar c = sel.at(0);
        // A single selected character means the part holds the one digit typed just before. If
        // that digit and the new one form a valid pair, the caret goes after it and the new digit
        // is appended; otherwise the new digit replaces it. In the hours, "1" then "4" gives "14",
        // while "2" then "5" gives "5", since 25 is no hour.
        const bool pairIsValid = part_ == TPart::Hours
                                     ? (c == QLatin1Char('0') || c == QLatin1Char('1') ||
                                        (c == QLatin1Char('2') && digit <= QLatin1Char('3')))
                                     : (c >= QLatin1Char('0') && c <= QLatin1Char('5'));
        if (pairIsValid)
            setCursorPosition(selectionStart() + 1); // the digit goes after c
    }
    insert(QString(digit));
    return true;
}

void TEditTime::keyPressEvent(QKeyEvent* e) {
    // Every key is consumed: the edit's own caret movement and Delete never run.
    e->accept();
    // When keyDown throws, for example on a step over a part that is not a number, the error box
    // is shown and neither OnKeyDown nor the digit insertion runs.
    if (!TDialogs::guarded(this, [&] { keyDown(e); }))
        return;
    emit OnKeyDown(0, e->modifiers());
    keyPress(e);
}

void TEditTime::textChange() {
    emit OnChange();
    SelectPart(part_);
}

void TEditTime::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    // Focus coming back from another window or a popup is not an entry: the part is not selected
    // again and OnEnter is not raised.
    if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason)
        return;
    emit OnEnter();
    SelectPart(TPart::Hours);
}

void TEditTime::focusOutEvent(QFocusEvent* e) {
    // Switching windows is no exit; a real exit pads a one-digit part first.
    if (e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason) {
        PadPart();
        emit OnExit();
    }
    QLineEdit::focusOutEvent(e);
}

void TEditTime::mousePressEvent(QMouseEvent* e) {
    QLineEdit::mousePressEvent(e);
    pressed_ = e->button() == Qt::LeftButton;
}

void TEditTime::mouseReleaseEvent(QMouseEvent* e) {
    QLineEdit::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton || !pressed_)
        return;
    pressed_ = false;
    if (rect().contains(e->position().toPoint()))
        click();
}

void TEditTime::click() {
    const int s = cursorPosition();
    const int p = colonPos();
    const QString t = text();
    // p is taken before padding. "9:30" has p = 2 and becomes "09:30". Otherwise the minutes are
    // short, and "14:5" becomes "14:05", built from its first three characters, a zero and the
    // fourth character.
    if (t.size() != 5) {
        // A one-digit part gets its leading zero before the part is selected.
        if (p == 2)
            setText(QLatin1Char('0') + t);
        else
            setText(t.left(3) + QLatin1Char('0') + t.mid(3, 1));
    }
    PadPart();
    emit OnClick();
    // A caret left of the colon's end picks the hours. In "14:30" (p = 3), a caret at 0 to 2 gives
    // Hours and a caret at 3 or more gives Minutes.
    SelectPart(p > s ? TPart::Hours : TPart::Minutes);
}
