#pragma once
// The DBStats tab: the header-page statistics of the session's database, with the oldest
// active and next transaction lines repeated at the top.
#include <QWidget>

class QPushButton;
class TAppShell;
class TLogView;
class TBusyBar;

class TTabDBStats : public QWidget {
    Q_OBJECT
public:
    explicit TTabDBStats(TAppShell& shell, QWidget* parent = nullptr);

    QPushButton* bGetStats;
    TLogView* MemoStats;
    TBusyBar* BusyStats;
    bool running() const { return running_; }

private:
    void bGetStatsClick();
    TAppShell& shell_;
    bool running_ = false;
};
