#pragma once
// The "SQL Stats" tab: runs the administrator's statement on a fresh connection and appends what
// it cost to the report. The work itself is sqlbench::run; this class is the window's side.
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TAppShell;

class TTabSQLStats : public QWidget {
    Q_OBJECT
public:
    explicit TTabSQLStats(TAppShell& shell, QWidget* parent = nullptr);

    QPlainTextEdit* MemoSQL;
    QPushButton* bSQLExecute;
    QLabel* Label13;
    QLabel* LabelCallTime;
    QLabel* Label12;
    QLabel* LabelReads;
    QLabel* Label15;
    QLabel* labelFetches;
    QPlainTextEdit* MemoSQLResults;

    bool running() const { return running_; }

private:
    void bSQLExecuteClick();
    TAppShell& shell_;
    // The fetch loop lets the window process its events: a second press must not start a run
    // that would close the connection under the running one.
    bool running_ = false;
};
