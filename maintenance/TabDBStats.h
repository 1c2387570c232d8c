#pragma once
// The DBStats tab: the header-page statistics of the session's database, with the oldest
// active and next transaction lines repeated at the top.
#include <QWidget>

class QPushButton;
class TAppShell;
class TLogView;

class TTabDBStats : public QWidget {
    Q_OBJECT
public:
    explicit TTabDBStats(TAppShell& shell, QWidget* parent = nullptr);

    QPushButton* bGetStats;
    TLogView* MemoStats;

private:
    void bGetStatsClick();
    TAppShell& shell_;
};
