#pragma once
// The calendar window of the date field: a modal window filled by a month calendar that shows as
// many months as fit (at most a 3 by 4 or 4 by 3 page of them), driven from the keyboard.
#include "widgets/Global_Date.h"
#include "widgets/NorvaleForm.h"

#include <QDate>
#include <QList>
#include <QWidget>

class QCalendarWidget;

// Sizes of the month blocks of a month calendar: the first block, the step to each further
// block across and down, the title and weekday band at the top of a block, the line below all.
struct TMonthMetrics {
    int firstWidth;
    int firstHeight; // with the bottom line
    int stepWidth;
    int stepHeight;
    int band;
};

struct TMonthGrid {
    int columns;
    int rows;
    bool operator==(const TMonthGrid&) const = default;
};

// How many month blocks a calendar of W by H pixels shows; more than 12 are cut to 3x4 or 4x3.
TMonthGrid monthGrid(int width, int height, const TMonthMetrics& m);
// Whether a vertical position in a calendar of the given height lies below the title and weekday
// band of a month block, the blocks being centred vertically.
bool isOverDayGrid(int y, int height, int rows, const TMonthMetrics& m);

// A month calendar made of Qt calendar pages, one per visible month, laid out as a grid of blocks
// centred in the widget. Its arrows move by the scroll step.
class TMonthCalendar : public QWidget {
    Q_OBJECT
public:
    explicit TMonthCalendar(QWidget* parent = nullptr);

    // The block sizes of Qt's calendar page in this style and font, measured once.
    static const TMonthMetrics& metrics();

    QDate date() const { return date_; }
    void setDate(const QDate& d);
    // A null date means no limit.
    QDate minimumDate() const { return min_; }
    void setMinimumDate(const QDate& d);
    QDate maximumDate() const { return max_; }
    void setMaximumDate(const QDate& d);
    int scrollStep() const { return step_; }
    void setScrollStep(int months) { step_ = qMax(1, months); }

    TMonthGrid grid() const { return grid_; }
    QDate firstMonth() const { return first_; }
    const QList<QCalendarWidget*>& pages() const { return pages_; }
    // Moves the visible months by the scroll step, as the arrows do.
    void scroll(int direction);

signals:
    void dateChanged(const QDate& d);
    void doubleClicked(const QPoint& pos); // in this widget's coordinates

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QCalendarWidget* makePage();
    void relayout();
    void syncPages();
    void showDate();
    QDate clamp(const QDate& d) const;

    QDate date_, min_, max_, first_;
    int step_ = 1;
    TMonthGrid grid_{1, 1};
    QList<QCalendarWidget*> pages_;
    bool syncing_ = false;
};

class TFormCalendrier : public TNorvaleForm {
    Q_OBJECT
public:
    explicit TFormCalendrier(QWidget* parent = nullptr);

    // Opens the calendar modally; 0 means no maximum / minimum. Returns a whole day: the chosen
    // one, or initial as passed when the pick is cancelled.
    static dates::TDateTime PickDate(dates::TDateTime initial, dates::TDateTime maximum = 0,
                                     dates::TDateTime minimum = 0);

    // State shared by PickDate and the window while it is open (one modal calendar at a time).
    struct TPickState {
        dates::TDateTime initial = 0;
        dates::TDateTime atOpening = 0;
        dates::TDateTime chosen = 0;
        dates::TDateTime maximum = 0;
        dates::TDateTime minimum = 0;
        int columns = 1;
        int rows = 1;
    };
    static TPickState& state();
    // The window's caption, "Date".
    static QString& caption();

    TMonthCalendar* Calendrier = nullptr;

    void CloseWithOk();
    void CancelPick();
    void LayoutMonths();
    bool IsOverDayGrid(int y) const;

protected:
    void FormCreate() override;
    void FormShow();
    void FormClose() override;
    void FormKeyDown(QKeyEvent* e);
    void CalendrierDblClick(const QPoint& pos);

    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void done(int r) override;
};
