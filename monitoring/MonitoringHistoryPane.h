#pragma once
// The Monitoring tab's history: the writer that records every timed snapshot (made at the
// first one, its failure said beside the snapshot time), and the pane that shows, read-only, the
// recorded snapshot closest to a moment until "Retour au direct".
#include "monitoring/MonitoringSnapshot.h"

#include <QDateTime>
#include <QObject>
#include <memory>

class QLabel;
class QPushButton;
class QWidget;
class TAppShell;
class TBusyBar;
class TEditTime;
class TNorvaleDate;

namespace monitoring {

class THistoryWriter;
class TMonitoringRefresh;
class TMonitoringViews;
struct TSnapshot;

class THistoryPane : public QObject {
    Q_OBJECT
public:
    // The tab's controls this part drives.
    struct TWidgets {
        TNorvaleDate* date = nullptr;
        TEditTime* time = nullptr;
        QPushButton* show = nullptr;
        QPushButton* backToLive = nullptr;
        QLabel* banner = nullptr; // says a recorded snapshot is shown, and which
        TBusyBar* busy = nullptr;
    };
    // Recorded rows are shown by views; a failure to record is said by refresh.
    THistoryPane(TAppShell& shell, QWidget* host, const TWidgets& w, TMonitoringViews& views,
                 TMonitoringRefresh& refresh);
    ~THistoryPane() override;

    // Settings keys.
    static QString capKey(); // megabytes
    static QString pathKey();
    // The history file: the setting, else the user's data directory.
    static QString path();

    // The writer (made at the first snapshot recorded), for tests and benches.
    THistoryWriter* writer() const { return writer_.get(); }
    // Records a timed snapshot of view (with the connection it was filtered on).
    void record(const TViewRows& rows, const QDateTime& at, int view);

    // Shows the recorded snapshot closest to the date and time fields, at or before.
    void showAtFields();
    // The same for a given moment.
    void showAt(const QDateTime& moment);
    bool showing() const;
    // Leaves the recorded snapshot (its rows closed); a view chosen runs again (liveWanted).
    void backToLive();
    // Leaves the recorded snapshot, running nothing.
    void leave();

signals:
    // A recorded snapshot is shown (or none was found: the message said so).
    void shown();
    // The live view is back: the details of the recorded row go.
    void left();
    // Back to live with a view chosen: read it.
    void liveWanted();

private:
    void setMode(bool on);
    // Shows the snapshot found, once no session job holds the grid.
    void showPending();

    TAppShell& shell_;
    QWidget* host_;
    TWidgets w_;
    TMonitoringViews& views_;
    TMonitoringRefresh& refresh_;
    std::unique_ptr<THistoryWriter> writer_;
    std::unique_ptr<TSnapshot> pending_;
};

} // namespace monitoring
