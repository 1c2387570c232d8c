#pragma once
// The Monitoring tab's five views and their session plumbing: the view and connection
// selectors, "Max SQL", the grid over the tab's dataset, the commit that renews the read
// transaction's snapshot, and the jobs that read through the window's session (the grids lent
// meanwhile, the controls that reach the session disabled, a view chosen meanwhile run after).
// A view read by the timed refresh is shown here too, keeping the sort and the current row.
#include "monitoring/MonitoringSnapshot.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>

class QComboBox;
class QPushButton;
class QSpinBox;
class QWidget;
class TAppShell;
class TBusyBar;
class TNorvaleDBGrid;

namespace db {
class TDataset;
class TDatasetModel;
} // namespace db

namespace monitoring {

class TMonitoringRefresh;

class TMonitoringViews : public QObject {
    Q_OBJECT
public:
    // The tab's controls and dataset this part drives.
    struct TWidgets {
        QComboBox* views = nullptr;
        QComboBox* connections = nullptr; // "Toutes", then one entry per connection
        QSpinBox* maxSql = nullptr;
        QPushButton* commit = nullptr;
        TNorvaleDBGrid* grid = nullptr;
        TBusyBar* busy = nullptr;
        db::TDataset* dataset = nullptr; // reads through the window's session
        db::TDatasetModel* model = nullptr;
    };
    // refresh says whether views are read by the timed refresh and shows the snapshot time.
    TMonitoringViews(TAppShell& shell, QWidget* host, const TWidgets& w, TMonitoringRefresh& refresh);

    // The statement of the selected view with the connection filter; empty when no view is
    // chosen. refusal is set when the input cannot give a statement.
    QString viewStatement(QString* refusal) const;
    int currentView() const;
    int maxSqlLength() const;
    // The connection entry chosen ("Toutes" gives empty).
    QString chosenConnection() const;
    // Selects a connection (an entry is added for one not listed) and a view, running nothing.
    void chooseConnection(qint64 attachmentId, int view);

    // Reads the selected view through the window's session; once the session is free when a
    // job holds it.
    void readView();
    // A view read meanwhile runs (viewWanted) when the session is free again.
    void deferView();
    // Runs work on the session's objects as a job, the grids lent meanwhile; then() runs on the
    // window's thread after it succeeded. Refused (false) while another job holds the session.
    bool sessionJob(const QString& title, std::function<void()> work, std::function<void()> then);
    // Ends the read transaction and starts another (a new snapshot of the monitoring tables),
    // then runs then(). Refused (false) while another job holds the session.
    bool renewSnapshot(std::function<void()> then);

    // Shows rows read by a timed snapshot, keeping the sort, the filter and the current row.
    void showRows(TViewRows rows, const QDateTime& at, int view);
    // Shows a recorded snapshot's rows, unsorted; the view selector shows its view.
    void showRecorded(QVector<db::TColumn> columns, std::vector<db::TDataset::Row> rows, int view);
    // The grid shows a recorded snapshot: read-only, nothing acts on the server from it. Off
    // closes the recorded rows.
    void setRecorded(bool on);
    bool recorded() const { return recorded_; }

    // The current row's value of a column looked up by name; null without a result or row.
    QVariant currentRowValue(const QString& column) const;

signals:
    // A view chosen while the session was busy can run now.
    void viewWanted();
    // No job holds the window's session any more (after a pending view was started).
    void sessionFreed();

private:
    void sessionBusy(bool busy);
    void afterViewShown(int view);
    void sizeColumns();
    void rebuildConnectionList();
    // The list again from the connections read with a view 0 to 3, the chosen one kept; one
    // that has left stays chosen, and the snapshot line says that it has left.
    void updateConnectionList(const std::vector<db::TDataset::Row>& connections);

    TAppShell& shell_;
    QWidget* host_;
    TWidgets w_;
    TMonitoringRefresh& refresh_;
    bool recorded_ = false;
    bool viewPending_ = false;         // a view chosen while the session was busy
    bool closeWhenFree_ = false;       // recorded rows left while the session was busy
    QPointer<QWidget> focusBeforeJob_; // given back when the session is free again
    QDateTime sessionSnapshotAt_;      // of the snapshot the window's read transaction holds
    QDateTime sessionServerAt_;        // the same moment on the server's clock
    // Set (from whichever thread ends it) when the read transaction's snapshot has ended.
    std::atomic<bool> sessionSnapshotEnded_{false};
    int shownView_ = -1; // the view whose columns were sized last
};

} // namespace monitoring
