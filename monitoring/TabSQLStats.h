#pragma once
// The "SQL Stats" tab: runs the administrator's statement on a fresh connection and appends what
// it cost to the report. The work itself is sqlbench::run, run as a job on an attachment of its
// own (made like the window's), so the window and the Monitoring tab stay usable and the run can
// be cancelled; this class is the window's side.
#include "db/Jobs.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TAppShell;
class TBusyBar;

class TTabSQLStats : public QWidget {
    Q_OBJECT
public:
    explicit TTabSQLStats(TAppShell& shell, QWidget* parent = nullptr);

    QPlainTextEdit* MemoSQL;
    QPushButton* bSQLExecute;
    // Cancels the running statement through the server (the attachment's cancel).
    QPushButton* bAnnulerSQL;
    QLabel* Label13;
    QLabel* LabelCallTime;
    QLabel* Label12;
    QLabel* LabelReads;
    QLabel* Label15;
    QLabel* labelFetches;
    QLabel* LabelReadsConnexion;
    QLabel* labelFetchesConnexion;
    QPlainTextEdit* MemoSQLResults;
    TBusyBar* BusySQL;

    bool running() const { return running_; }

private:
    void bSQLExecuteClick();
    void bAnnulerSQLClick();
    void runEnded(const std::exception_ptr& error, bool cancelled, qint64 elapsedMs);
    TAppShell& shell_;
    // A second press while a run is in progress is refused.
    bool running_ = false;
    db::TJob job_;
};
