/*
 * A modal date picker whose window shows as many months as fit. monthGrid turns a size into
 * columns and rows, using metrics measured once on a real page. TMonthCalendar keeps one
 * QCalendarWidget per visible month; all of them show the same selected date and range, and they
 * hold consecutive months starting at first_. TFormCalendrier reads its inputs from a static
 * TPickState filled by PickDate, lays the months out again on each resize, handles keys itself and
 * writes the chosen date back to that state when it closes.
 */
#include "widgets/FormCalendrier.h"

#include "widgets/Dialogs.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLayout>
#include <QToolButton>

namespace {
// Space between two month blocks, as in the platform calendar the layout rules come from.
constexpr int kBlockGap = 6;
} // namespace

TMonthGrid monthGrid(int width, int height, const TMonthMetrics& m) {
    // Each block after the first adds one step. With the measured 252 by 149 page and steps of 258
    // and 155, an area of 800 by 500 gives 548 / 258 + 1 = 3 columns and 351 / 155 + 1 = 3 rows.
    TMonthGrid g{(width - m.firstWidth) / m.stepWidth + 1, (height - m.firstHeight) / m.stepHeight + 1};
    g.columns = qMax(1, g.columns);
    g.rows = qMax(1, g.rows);
    // A grid of more than twelve months shrinks to 3 by 4 or 4 by 3 when it can hold one of them.
    // For example, 5 columns by 3 rows (15 months) becomes 4 by 3.
    if (g.columns * g.rows > 12) {
        if (g.columns >= 3 && g.rows >= 4)
            g = {3, 4};
        else if (g.columns >= 4 && g.rows >= 3)
            g = {4, 3};
    }
    return g;
}

bool isOverDayGrid(int y, int height, int rows, const TMonthMetrics& m) {
    const int gridHeight = (rows - 1) * m.stepHeight + m.firstHeight;
    const int top = (height - gridHeight) / 2;
    // top centres the blocks vertically in the same way relayout does. Within each block, offsets
    // up to band fall on the navigation bar and the weekday row and are refused. In a window one
    // block high with band 41, y = 30 is refused and y = 60 is accepted.
    return top <= y && y <= top + gridHeight && (y - top) % m.stepHeight > m.band;
}

// ---------------------------------------------------------------------------------------------

TMonthCalendar::TMonthCalendar(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    date_ = QDate::currentDate();
    first_ = QDate(date_.year(), date_.month(), 1);
    relayout();
    syncPages();
}

const TMonthMetrics& TMonthCalendar::metrics() {
    // Measured on a page set up as the calendar's own (French names, no week numbers): with the
    // default style and font offscreen and under Xvfb a page is at least 252 by 149 pixels, its
    // navigation bar 23 high and each of its seven rows (weekday names, six weeks) 18, a band of
    // 41; with the 6-pixel gap a further block is 258 wider or 155 higher.
    static const TMonthMetrics m = [] {
        TMonthCalendar probeOwner;
        QCalendarWidget* probe = probeOwner.pages_.first();
        const QSize min = probe->minimumSizeHint();
        const QWidget* nav = probe->findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"));
        const int navHeight = nav ? nav->sizeHint().height() : 0;
        // The seven rows share the height below the navigation bar. band is that bar plus one row,
        // which is the part of each block above the week rows.
        const int rowHeight = (min.height() - navHeight) / 7;
        return TMonthMetrics{min.width(), min.height(), min.width() + kBlockGap, min.height() + kBlockGap,
                             navHeight + rowHeight};
    }();
    return m;
}

QCalendarWidget* TMonthCalendar::makePage() {
    auto* page = new QCalendarWidget(this);
    page->setLocale(QLocale(QLocale::French, QLocale::France)); // month and day names of the console
    page->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    page->setDateEditEnabled(false);
    page->setFocusPolicy(Qt::NoFocus);
    // The window, not the pages, takes the keys.
    const auto children = page->findChildren<QWidget*>();
    // Each child also reports to eventFilter. This is how the month arrows and double clicks
    // inside a page reach this widget.
    for (QWidget* w : children) {
        w->setFocusPolicy(Qt::NoFocus);
        w->installEventFilter(this);
    }
    page->installEventFilter(this);
    connect(page, &QCalendarWidget::clicked, this, [this](QDate d) { setDate(d); });
    connect(page, &QCalendarWidget::currentPageChanged, this, [this, page](int y, int m) {
        if (syncing_)
            return;
        // The month and year buttons of any page move the whole set.
        first_ = QDate(y, m, 1).addMonths(-int(pages_.indexOf(page)));
        syncPages();
    });
    return page;
}

void TMonthCalendar::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    relayout();
}

void TMonthCalendar::relayout() {
    // While pages_ is empty, no metrics are read. That first call only creates one page and places
    // nothing, which lets metrics() build its probe without calling itself again.
    const TMonthMetrics* m = nullptr;
    TMonthGrid g{1, 1};
    if (!pages_.isEmpty()) {
        m = &metrics();
        g = monthGrid(width(), height(), *m);
    }
    grid_ = g;
    const int wanted = g.columns * g.rows;
    while (pages_.size() < wanted)
        pages_.append(makePage());
    while (pages_.size() > wanted)
        delete pages_.takeLast();
    if (!m)
        return;
    const int gridWidth = (g.columns - 1) * m->stepWidth + m->firstWidth;
    const int gridHeight = (g.rows - 1) * m->stepHeight + m->firstHeight;
    // The grid is centred. qMax pins it to the top-left corner when the widget is smaller than one
    // block.
    const int left = qMax(0, (width() - gridWidth) / 2), top = qMax(0, (height() - gridHeight) / 2);
    for (int i = 0; i < pages_.size(); ++i) {
        const int col = i % g.columns, row = i / g.columns;
        pages_[i]->setGeometry(left + col * m->stepWidth, top + row * m->stepHeight, m->firstWidth,
                               m->firstHeight);
        // Only the first page goes back and the last one of the top row forward.
        if (auto* prev = pages_[i]->findChild<QToolButton*>(QStringLiteral("qt_calendar_prevmonth")))
            prev->setVisible(i == 0);
        if (auto* next = pages_[i]->findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth")))
            next->setVisible(i == g.columns - 1);
        pages_[i]->show();
    }
    showDate();
}

QDate TMonthCalendar::clamp(const QDate& d) const {
    QDate r = d;
    if (min_.isValid() && r < min_)
        r = min_;
    if (max_.isValid() && r > max_)
        r = max_;
    return r;
}

void TMonthCalendar::setDate(const QDate& d) {
    if (!d.isValid())
        return;
    const QDate c = clamp(d);
    const bool changed = c != date_;
    date_ = c;
    showDate();
    if (changed)
        emit dateChanged(date_);
}

void TMonthCalendar::setMinimumDate(const QDate& d) {
    min_ = d;
    // Setting the current date again clamps it to the new bound and emits dateChanged if it moved.
    // syncPages then gives every page the new range.
    setDate(date_);
    syncPages();
}

void TMonthCalendar::setMaximumDate(const QDate& d) {
    max_ = d;
    setDate(date_);
    syncPages();
}

void TMonthCalendar::showDate() {
    // The date's month comes into view when it is outside the visible months.
    const QDate month(date_.year(), date_.month(), 1);
    const int n = int(pages_.size());
    // With three pages starting in January, a date in May moves first_ to March, so May becomes
    // the last page. A date in the December before makes December the first page.
    if (month < first_)
        first_ = month;
    else if (month > first_.addMonths(n - 1))
        first_ = month.addMonths(-(n - 1));
    syncPages();
}

void TMonthCalendar::scroll(int direction) {
    // direction is -1 or 1 from the arrows. With a 3 by 2 grid, LayoutMonths sets a step of 6, so
    // one click moves first_ by six months.
    first_ = first_.addMonths(direction * step_);
    syncPages();
}

void TMonthCalendar::syncPages() {
    // syncing_ makes each page's own currentPageChanged, raised by setCurrentPage below, return at
    // once instead of recomputing first_ in the middle of the loop.
    syncing_ = true;
    const QDate lowest(100, 1, 1), highest(9999, 12, 31);
    for (int i = 0; i < pages_.size(); ++i) {
        QCalendarWidget* p = pages_[i];
        p->setDateRange(min_.isValid() ? min_ : lowest, max_.isValid() ? max_ : highest);
        p->setSelectedDate(date_);
        const QDate month = first_.addMonths(i);
        p->setCurrentPage(month.year(), month.month());
    }
    syncing_ = false;
}

bool TMonthCalendar::eventFilter(QObject* watched, QEvent* e) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w)
        return false;
    const auto name = w->objectName();
    const bool arrow =
        name == QLatin1String("qt_calendar_prevmonth") || name == QLatin1String("qt_calendar_nextmonth");
    if (arrow && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)) {
        // The arrows move by the scroll step, a whole page of visible months.
        scroll(name == QLatin1String("qt_calendar_prevmonth") ? -1 : 1);
        return true;
    }
    // The release is swallowed as well, so the arrow button never receives a press and release of
    // its own.
    if (arrow && e->type() == QEvent::MouseButtonRelease)
        return true;
    if (e->type() == QEvent::MouseButtonDblClick) {
        const auto* me = static_cast<QMouseEvent*>(e);
        emit doubleClicked(w->mapTo(this, me->position().toPoint()));
    }
    return false;
}

// ---------------------------------------------------------------------------------------------

TFormCalendrier::TPickState& TFormCalendrier::state() {
    // One state serves every opening: PickDate fills it before the window exists, FormShow reads
    // it, and FormClose writes the choice into it.
    static TPickState s;
    return s;
}

QString& TFormCalendrier::caption() {
    static QString c = QStringLiteral("Date");
    return c;
}

TFormCalendrier::TFormCalendrier(QWidget* parent) : TNorvaleForm(QStringLiteral("FormCalendrier"), parent) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(caption());
    setFocusPolicy(Qt::StrongFocus);
    Calendrier = new TMonthCalendar(this);
    Calendrier->setObjectName(QStringLiteral("Calendrier"));
    const TMonthMetrics& m = TMonthCalendar::metrics();
    // The client area holds exactly one month block at the start.
    setMinimumSize(m.firstWidth, m.firstHeight);
    resize(m.firstWidth, m.firstHeight);
    Calendrier->setGeometry(rect());
    connect(Calendrier, &TMonthCalendar::doubleClicked, this,
            [this](const QPoint& p) { CalendrierDblClick(Calendrier->mapTo(this, p)); });
    Position = TPosition::ScreenCenter;
    DoCreate();
}

dates::TDateTime TFormCalendrier::PickDate(dates::TDateTime initial, dates::TDateTime maximum,
                                           dates::TDateTime minimum) {
    TPickState& s = state();
    s.maximum = maximum;
    s.minimum = minimum;
    // A non-positive initial means the calendar opens on today, but a cancelled pick still returns
    // initial itself.
    s.initial = initial > 0 ? initial : dates::today();
    dates::TDateTime result = initial;
    {
        // The dialog lives on the stack inside this block. done() has already stored s.chosen by
        // the time exec returns.
        TFormCalendrier window(QApplication::activeWindow());
        if (window.exec() == QDialog::Accepted)
            result = s.chosen;
    }
    return dates::wholeDay(result);
}

void TFormCalendrier::FormCreate() {}

void TFormCalendrier::showEvent(QShowEvent* e) {
    TNorvaleForm::showEvent(e);
    if (!e->spontaneous())
        FormShow();
}

void TFormCalendrier::FormShow() {
    const TPickState& s = state();
    // The date is set before the bounds, and setting each bound then clamps it. atOpening keeps
    // the clamped date for Escape.
    if (s.initial > 0)
        Calendrier->setDate(dates::toDate(s.initial));
    else if (!Calendrier->date().isValid() || dates::fromDate(Calendrier->date()) <= 0)
        Calendrier->setDate(QDate::currentDate());
    Calendrier->setMaximumDate(s.maximum > 0 ? dates::toDate(s.maximum) : QDate());
    Calendrier->setMinimumDate(s.minimum > 0 ? dates::toDate(s.minimum) : QDate());
    state().atOpening = dates::fromDate(Calendrier->date());
    LayoutMonths();
}

void TFormCalendrier::resizeEvent(QResizeEvent* e) {
    TNorvaleForm::resizeEvent(e);
    if (Calendrier) {
        Calendrier->setGeometry(rect());
        LayoutMonths(); // FormResize
    }
}

void TFormCalendrier::LayoutMonths() {
    // Uses the same monthGrid on the same size as TMonthCalendar::relayout, so the stored rows
    // match the visible blocks.
    const TMonthGrid g = monthGrid(Calendrier->width(), Calendrier->height(), TMonthCalendar::metrics());
    state().columns = g.columns;
    state().rows = g.rows;
    Calendrier->setScrollStep(g.columns * g.rows);
}

bool TFormCalendrier::IsOverDayGrid(int y) const {
    // y is in the form's coordinates. The calendar fills the whole client area, so the form's
    // height is the one relayout centred the blocks in.
    return isOverDayGrid(y, height(), state().rows, TMonthCalendar::metrics());
}

void TFormCalendrier::CloseWithOk() {
    done(QDialog::Accepted);
}

void TFormCalendrier::CancelPick() {
    // The date shown at opening is restored before closing, so done() records that date as the
    // choice.
    Calendrier->setDate(dates::toDate(state().atOpening));
    done(QDialog::Rejected);
}

void TFormCalendrier::FormClose() {
    state().chosen = dates::fromDate(Calendrier->date());
}

void TFormCalendrier::done(int r) {
    // FormClose runs on every close that goes through done, accepted or not, so chosen always
    // holds the calendar's date.
    FormClose();
    TNorvaleForm::done(r);
}

void TFormCalendrier::keyPressEvent(QKeyEvent* e) {
    TDialogs::guarded(this, [&] { FormKeyDown(e); });
}

void TFormCalendrier::FormKeyDown(QKeyEvent* e) {
    QDate d = Calendrier->date();
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        CloseWithOk();
        break;
    case Qt::Key_Escape:
        CancelPick();
        break;
    case Qt::Key_Left:
        d = d.addDays(-1);
        break;
    case Qt::Key_Right:
        d = d.addDays(1);
        break;
    case Qt::Key_Up:
        d = d.addDays(-7);
        break;
    case Qt::Key_Down:
        d = d.addDays(7);
        break;
    case Qt::Key_PageUp:
        d = dates::incMonth(d, -1);
        break;
    case Qt::Key_PageDown:
        d = dates::incMonth(d, 1);
        break;
    case Qt::Key_End:
        d = Calendrier->maximumDate().isValid() ? Calendrier->maximumDate() : QDate::currentDate();
        break;
    default:
        break;
    }
    // Each key's target is clamped here, so it is inside the range before setDate receives it.
    if (Calendrier->minimumDate().isValid() && d < Calendrier->minimumDate())
        d = Calendrier->minimumDate();
    if (Calendrier->maximumDate().isValid() && d > Calendrier->maximumDate())
        d = Calendrier->maximumDate();
    Calendrier->setDate(d);
}

void TFormCalendrier::CalendrierDblClick(const QPoint& pos) {
    // Only a double click over the week rows accepts the date; a double click on the navigation
    // bar or the weekday names does nothing.
    if (IsOverDayGrid(pos.y()))
        CloseWithOk();
}
