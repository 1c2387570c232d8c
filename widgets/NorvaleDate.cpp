/*
 * A date field made of a masked line edit and a calendar tool button, holding a day number in
 * date_ or, when videPermis_ allows, no date (isNull_). Keys reach meDateKeyDown and then
 * meDateKeyPress through the edit's keyDown hook. Every text change, typed or set by code, goes to
 * meDateChange, which turns a complete ten-character entry into date_ through setDate. When the
 * focus leaves, controlExit puts back the held date's text and checks maxDate_. The field always
 * reads and writes year, month, day in that order, with the separator taken from
 * dates::formatSettings.
 */
#include "widgets/NorvaleDate.h"

#include "widgets/Dialogs.h"
#include "widgets/FormCalendrier.h"

#include <QApplication>
#include <QBitmap>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <functional>
#include <stdexcept>

namespace {

constexpr int kEditWidth = 65;
constexpr int kEditHeight = 21;
constexpr int kButtonSize = 22;

// The masked edit passes its keys and focus changes to the control before its own handling.
class TDateEdit final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    // When keyDown returns true, keyPressEvent accepts the key and QLineEdit never edits the text
    // for it.
    std::function<bool(QKeyEvent*)> keyDown; // true: the key goes no further
    std::function<void()> entered, left;

protected:
    // The control's handler runs first, so the edit sees only the keys the control leaves alone.
    void keyPressEvent(QKeyEvent* e) override {
        if (keyDown && keyDown(e)) {
            e->accept();
            return;
        }
        QLineEdit::keyPressEvent(e);
        // Keys that moved the date stop here instead of travelling to the parent.
        switch (e->key()) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Insert:
            e->accept();
            break;
        default:
            break;
        }
    }
    // The focus hooks run after QLineEdit's own handling, so the edit's caret and selection are
    // already set when meDateEnter selects after the caret.
    void focusInEvent(QFocusEvent* e) override {
        QLineEdit::focusInEvent(e);
        if (entered && isRealFocusChange(e))
            entered();
    }
    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        if (left && isRealFocusChange(e))
            left();
    }

private:
    // Another window coming to the front (the calendar, a message box) is no exit.
    static bool isRealFocusChange(const QFocusEvent* e) {
        return e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason;
    }
};

// Our own 16 by 16 calendar page: a blue band on top of a grid of white day cells. The bottom-left
// pixel's colour is the transparent one.
QIcon calendarPicture() {
    const QColor key(128, 128, 0);
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(key);
    QPainter p(&img);
    p.fillRect(1, 1, 14, 14, Qt::white);
    p.fillRect(1, 1, 14, 4, QColor(0, 70, 190));
    p.setPen(QColor(90, 90, 90));
    p.drawRect(1, 1, 13, 13);
    p.setPen(QColor(170, 170, 170));
    // The vertical lines fall at x = 4, 7, 10 and 13, and the horizontal ones at y = 7, 9, 11 and
    // 13.
    for (int x = 4; x < 14; x += 3)
        p.drawLine(x, 5, x, 13);
    for (int y = 7; y < 14; y += 2)
        p.drawLine(2, y, 13, y);
    p.fillRect(2, 2, 2, 2, Qt::white); // rings of the page
    p.fillRect(12, 2, 2, 2, Qt::white);
    p.end();
    QPixmap pm = QPixmap::fromImage(img);
    // The mask is built from every pixel equal to the bottom-left one.
    pm.setMask(QBitmap::fromImage(img.createMaskFromColor(img.pixel(0, 15), Qt::MaskInColor)));
    return QIcon(pm);
}

// In an input mask each 0 allows an optional digit, and "; " makes the blank a space. A separator
// that is itself a mask meta character gets a backslash so that it shows literally: '/' gives
// "0000/00/00; ", while '#' gives "0000\#00\#00; ".
QString maskFor(QChar sep) {
    static const QString meta = QStringLiteral("AaNnXx90Dd#HhBb><!\\[]{};");
    const QString s = meta.contains(sep) ? QStringLiteral("\\") + sep : QString(sep);
    return QStringLiteral("0000") + s + QStringLiteral("00") + s + QStringLiteral("00; ");
}

// A copy of the program's settings, so the separator stays the program's own while the day order
// is fixed.
dates::TFormatSettings fieldFormat() {
    dates::TFormatSettings fs = dates::formatSettings();
    fs.shortDateFormat = QStringLiteral("yyyy/mm/dd"); // the mask's order, whatever the region says
    return fs;
}

} // namespace

TNorvaleDate::TNorvaleDate(QWidget* parent) : QWidget(parent) {
    buildChildren();
}

TNorvaleDate::~TNorvaleDate() = default;

// This is the text a masked edit shows with nothing typed, because the mask's blank is a space.
QString TNorvaleDate::blankPattern() {
    const QChar sep = dates::formatSettings().dateSeparator;
    return QStringLiteral("    ") + sep + QStringLiteral("  ") + sep + QStringLiteral("  ");
}

QString TNorvaleDate::formatDate(dates::TDateTime d) {
    return dates::formatDateTime(QStringLiteral("yyyy/mm/dd"), d, fieldFormat());
}

bool TNorvaleDate::parseDate(const QString& text, dates::TDateTime* out) {
    return dates::tryStrToDate(text, out, fieldFormat());
}

void TNorvaleDate::buildChildren() {
    // The TDateEdit pointer is kept only to install its hooks, since meDate_ holds a plain
    // QLineEdit.
    auto* edit = new TDateEdit(this);
    meDate_ = edit;
    meDate_->setObjectName(QStringLiteral("meDate"));
    // 65 pixels hold the ten characters in the small font the layout was drawn for; a larger font
    // gets the width it needs rather than a clipped date.
    const int needed = meDate_->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) + 12;
    // For example, a 70-pixel advance gives 82, which exceeds 65, so the edit is 82 pixels wide.
    meDate_->setGeometry(0, 0, qMax(kEditWidth, needed), kEditHeight);
    // The || stops early, so a key that meDateKeyDown discards never reaches meDateKeyPress. A
    // true result makes TDateEdit accept the key.
    edit->keyDown = [this](QKeyEvent* e) {
        bool discard = false;
        TDialogs::guarded(this, [&] { discard = meDateKeyDown(e) || meDateKeyPress(e); });
        return discard;
    };
    edit->entered = [this] { meDateEnter(); };
    edit->left = [this] { controlExit(); };
    // setDate's own setText also comes back here. The parsed day then equals date_, so setDate is
    // not called again.
    connect(meDate_, &QLineEdit::textChanged, this, [this] { meDateChange(); });
    meDate_->setToolTip(QStringLiteral("AAAA-MM-JJ"));
    meDate_->setFocusPolicy(Qt::ClickFocus); // not a tab stop
    meDate_->setInputMask(maskFor(dates::formatSettings().dateSeparator));
    meDate_->setMaxLength(10);
    // The textChanged this raises reaches the blank case of meDateChange, which changes nothing
    // because videPermis_ is still false.
    meDate_->setText(blankPattern());

    bDate_ = new QToolButton(this);
    bDate_->setObjectName(QStringLiteral("bDate"));
    bDate_->setIcon(calendarPicture());
    bDate_->setIconSize(QSize(16, 16));
    bDate_->setToolTip(QStringLiteral("Choisir dans le calendrier"));
    bDate_->setFocusPolicy(Qt::NoFocus);
    connect(bDate_, &QToolButton::clicked, this,
            [this] { TDialogs::guarded(this, [this] { bDateClick(); }); });
    // Focusing the control focuses the edit.
    setFocusProxy(meDate_);
    // A positive space puts the button 3 pixels to the right of the edit, and it must run after
    // both children exist.
    setBtnSpace(3);
    placeVertically();
}

// The bounding box of the children, widened to take in the origin. For example, a 65-pixel edit, a
// 3-pixel gap and a 22-pixel button give 90 by 22.
QSize TNorvaleDate::sizeHint() const {
    return childrenRect().united(QRect(0, 0, 1, 1)).size();
}

void TNorvaleDate::setText(const QString& text) {
    // The mask's separator follows the program's, which reading a lock file may have changed.
    const QString mask = maskFor(dates::formatSettings().dateSeparator);
    // The mask is reset only when the separator has changed, because setting a mask also resets
    // the text.
    if (meDate_->inputMask() != mask)
        meDate_->setInputMask(mask);
    meDate_->setText(text);
}

// Day numbers that isValidDayNumber refuses throw. The caret position is kept, and one character
// after it is selected, so typing goes on over the same digit.
void TNorvaleDate::setDate(dates::TDateTime x) {
    if (!meDate_ || x == date_)
        return;
    if (!dates::isValidDayNumber(x))
        dates::throwDateOutOfRange();
    date_ = dates::wholeDay(x);
    const int caret = meDate_->cursorPosition();
    setText(formatDate(date_));
    meDate_->setSelection(caret, 1);
    emit OnChange(this);
}

// Zero means no maximum. While maxToday_ is on, only a value on today's day is taken, and any
// other is ignored silently.
void TNorvaleDate::setMaxDate(dates::TDateTime x) {
    if (x == maxDate_)
        return;
    if (maxToday_ && dates::wholeDay(x) != dates::today())
        return;
    maxDate_ = dates::wholeDay(x);
}

void TNorvaleDate::setMaxToday(bool v) {
    maxToday_ = v;
    setMaxDate(v ? dates::today() : 0);
}

void TNorvaleDate::setVidePermis(bool v) {
    if (v == videPermis_)
        return;
    videPermis_ = v;
    // The new text goes through meDateChange, which parses it, clears isNull_ and sets date_
    // through setDate.
    if (!v && isNull_)
        setText(formatDate(dates::today()));
}

void TNorvaleDate::setIsNull(bool v) {
    if (v && !videPermis_)
        throw std::runtime_error("La date ne peut pas être nulle.");
    if (v == isNull_)
        return;
    isNull_ = v;
    // The blank text makes meDateChange set date_ to 0 and emit OnChange. Setting false only
    // clears the flag and leaves the text alone.
    if (v)
        setText(blankPattern());
}

// This is the inverse of setBtnSpace. An edit 65 wide at x 0 with the button at 68 gives 3. A
// 22-pixel button at 0 with the edit at 25 gives -3. A hidden button, of width 0, gives 0.
int TNorvaleDate::BtnSpace() const {
    if (bDate_->width() == 0)
        return 0;
    if (meDate_->x() < bDate_->x())
        return bDate_->x() - meDate_->width();
    return bDate_->width() - meDate_->x();
}

void TNorvaleDate::setBtnSpace(int v) {
    if (!meDate_ || !bDate_)
        return;
    // The sign chooses the side: positive puts the button to the right of the edit, negative to
    // the left. Zero hides the button and shrinks it to 0 so that BtnSpace reads 0, and the edit
    // stays where it was.
    if (v > 0) {
        bDate_->setVisible(true);
        bDate_->resize(kButtonSize, kButtonSize);
        meDate_->move(0, meDate_->y());
        bDate_->move(meDate_->width() + v, bDate_->y());
    } else if (v < 0) {
        bDate_->setVisible(true);
        bDate_->resize(kButtonSize, kButtonSize);
        bDate_->move(0, bDate_->y());
        meDate_->move(bDate_->width() - v, meDate_->y());
    } else {
        bDate_->setVisible(false);
        bDate_->resize(0, 0);
    }
    // Layouts ask sizeHint again, because the children's bounding box has changed.
    updateGeometry();
}

QColor TNorvaleDate::Couleur() const {
    return meDate_->palette().color(QPalette::Base);
}

void TNorvaleDate::setCouleur(const QColor& c) {
    QPalette pal = meDate_->palette();
    pal.setColor(QPalette::Base, c);
    meDate_->setPalette(pal);
}

void TNorvaleDate::setCtl3D(bool v) {
    if (v == ctl3D_)
        return;
    ctl3D_ = v;
    CMCtl3DChanged();
}

void TNorvaleDate::CMCtl3DChanged() {
    placeVertically();
}

void TNorvaleDate::placeVertically() {
    meDate_->move(meDate_->x(), ctl3D_ ? 0 : bDate_->y() + 2);
}

// A blank mask trims to just the two separators with spaces between them. Clearing the field while
// videPermis_ is off changes nothing here, and controlExit later shows the held date again.
void TNorvaleDate::meDateChange() {
    const QString t = meDate_->displayText().trimmed();
    const QChar sep = dates::formatSettings().dateSeparator;
    if (t.isEmpty() || t == QString(sep) + QStringLiteral("  ") + sep) {
        if (videPermis_) {
            date_ = 0;
            isNull_ = true;
            emit OnChange(this);
        }
        return;
    }
    // For example, "20  /  /  " trims to 8 characters and is ignored.
    if (t.size() != 10)
        return; // an entry in progress
    dates::TDateTime d = 0;
    // Unparsable text leaves date_ unchanged.
    if (!parseDate(t, &d))
        return;
    isNull_ = false;
    if (d != date_)
        setDate(d);
}

bool TNorvaleDate::meDateKeyDown(QKeyEvent* e) {
    // The keypad flag is taken out of mods so that the equality tests below treat keypad keys like
    // the main ones.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    const bool keypad = e->modifiers().testFlag(Qt::KeypadModifier);
    const bool ctrl = mods.testFlag(Qt::ControlModifier);
    // With no date held, moves start from today.
    const dates::TDateTime base = date_ != 0 ? date_ : dates::today();
    std::function<dates::TDateTime()> compute;
    switch (e->key()) {
    case Qt::Key_Insert:
        bDateClick();
        // Returning false lets the edit handle Insert as well, after which TDateEdit accepts it.
        return false;
    case Qt::Key_PageUp:
        compute = [&] { return dates::incMonth(base, -1); };
        break;
    case Qt::Key_PageDown:
        compute = [&] { return dates::incMonth(base, 1); };
        break;
    case Qt::Key_End:
        // Shift+End is left to the edit to extend the selection.
        if (mods == Qt::ShiftModifier)
            return false;
        compute = [] { return dates::today(); };
        break;
    case Qt::Key_Minus:
        if (!keypad)
            return false;
        [[fallthrough]];
    case Qt::Key_Up:
        // For example, Ctrl+Up from day number N gives N - 7, and Up alone gives N - 1.
        compute = [&, ctrl] { return base - (ctrl ? 7 : 1); };
        break;
    case Qt::Key_Plus:
        if (!keypad)
            return false;
        [[fallthrough]];
    case Qt::Key_Down:
        compute = [&, ctrl] { return base + (ctrl ? 7 : 1); };
        break;
    case Qt::Key_Delete:
        if (mods == Qt::ControlModifier && videPermis_)
            setText(blankPattern());
        // Every Delete is discarded, so the mask never removes characters. Only Ctrl+Delete blanks
        // the field, and only when videPermis_ allows an empty date.
        return true;
    default:
        return false;
    }
    dates::TDateTime next = 0;
    try {
        next = compute();
        if (!dates::isValidDayNumber(next))
            dates::throwDateOutOfRange();
    } catch (const std::exception&) {
        beep();
        return false;
    }
    // A move past the maximum beeps and stops at the maximum.
    if (maxDate_ != 0 && next > maxDate_) {
        beep();
        next = maxDate_;
    }
    setDate(next);
    return false;
}

bool TNorvaleDate::meDateKeyPress(QKeyEvent* e) {
    // "-" never reaches the mask, from either minus key; keypad minus has moved the date already.
    return e->text() == QStringLiteral("-");
}

// Selecting one character lets the first keystroke overwrite a digit rather than insert one.
void TNorvaleDate::meDateEnter() {
    selectAfterCaret();
    emit OnEnter(this);
}

void TNorvaleDate::selectAfterCaret() {
    meDate_->setSelection(meDate_->cursorPosition(), 1);
}

void TNorvaleDate::controlExit() {
    // exiting_ stops a nested call while the text is reset and the message is shown.
    if (exiting_)
        return;
    exiting_ = true;
    if (isNull_) {
        setText(blankPattern()); // a partial entry is discarded
    } else {
        const QString shown = formatDate(date_);
        if (meDate_->displayText() != shown)
            setText(shown);
        // The focus goes back to the field and the message is shown, but date_ keeps the value
        // over the maximum. OnExit is still emitted.
        if (maxDate_ != 0 && date_ > maxDate_) {
            meDate_->setFocus(Qt::OtherFocusReason);
            TDialogs::message(
                this, QStringLiteral("La date ne peut pas être supérieure au %1.").arg(formatDate(maxDate_)));
        }
    }
    exiting_ = false;
    emit OnExit(this);
}

void TNorvaleDate::bDateClick() {
    // The focus goes to the edit before the calendar opens, so the field is the one active once
    // the calendar closes.
    meDate_->setFocus(Qt::OtherFocusReason);
    setDate(TFormCalendrier::PickDate(date_, maxDate_, 0));
}

// Virtual, so that a subclass can replace the sound.
void TNorvaleDate::beep() {
    QApplication::beep();
}
