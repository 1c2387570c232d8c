#pragma once
// The DBStats tab: the header-page statistics of the session's database, with the oldest
// active and next transaction lines repeated at the top. When the gap between them is above the
// threshold ("Ops7310/SeuilEcartTransactions" in the settings, 1000 by default) a bar says so
// and offers "Qui bloque ?".
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class TAppShell;
class TLogView;
class TBusyBar;
class TStatsPanel;
struct TTableStatsRun;
namespace db {
class TJobContext;
}

class TTabDBStats : public QWidget {
    Q_OBJECT
public:
    explicit TTabDBStats(TAppShell& shell, QWidget* parent = nullptr);

    QPushButton* bGetStats;
    TLogView* MemoStats;
    TBusyBar* BusyStats;
    QWidget* PanelEcart;
    QLabel* lblEcart;
    QPushButton* bQuiBloque;
    // Table and index statistics: a run on the server, or a saved report.
    QPushButton* bTableStats;
    QPushButton* bOuvrirRapport;
    TStatsPanel* PanelStats;
    bool running() const { return running_; }

private:
    void bGetStatsClick();
    void showGap(const QStringList& report);
    void bTableStatsClick();
    void bOuvrirRapportClick();
    // Runs work on a job and shows the report it fills (its text, when set, is kept by the store).
    void startReport(const QString& title, std::function<void(db::TJobContext&, TTableStatsRun&)> work);
    void setRunning(bool running);
    qint64 gapThreshold() const;
    TAppShell& shell_;
    bool running_ = false;
};
