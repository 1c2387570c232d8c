#pragma once
// The Monitoring tab's timed refresh and its snapshot line. It owns the tab's own attachment
// (made like the window's at the first timed snapshot, closed when refresh is turned off), so
// that a timed read never holds the window's session; the timer; the job that reads a view
// through that attachment; and the line that says when the shown rows were read and what
// failed (the refresh, the history).
#include "db/Jobs.h"
#include "monitoring/MonitoringSnapshot.h"

#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QSpinBox;
class QTimer;
class QWidget;
class TAppShell;
class TBusyBar;

namespace db {
class TDatabase;
}

namespace monitoring {

class TMonitoringRefresh : public QObject {
    Q_OBJECT
public:
    // The tab's controls this part drives.
    struct TWidgets {
        QCheckBox* refresh = nullptr; // on or off, kept in the settings
        QSpinBox* interval = nullptr; // seconds, kept in the settings
        QTimer* timer = nullptr;
        QLabel* snapshotLine = nullptr;
        TBusyBar* busy = nullptr;
    };
    // Reads the settings into the controls and starts the timer when refresh is on. Jobs and
    // messages belong to host (the tab).
    TMonitoringRefresh(TAppShell& shell, QWidget* host, const TWidgets& w);
    ~TMonitoringRefresh() override;

    // Resource held by the jobs that use the tab's own attachment.
    static constexpr const char* kResource = "moniteur";
    static QString resource();
    // Settings keys.
    static QString refreshKey();
    static QString intervalKey();

    bool on() const;
    // A job holds the tab's own attachment.
    bool busy() const;

    // Where a job of the tab reads the monitoring tables: the tab's own attachment while refresh
    // is on and it exists, else the window's session.
    struct TReader {
        db::TDatabase* db = nullptr;
        std::shared_ptr<db::TDatabase> keep; // the own attachment, kept alive by the job
        QString resource;
    };
    TReader reader() const;

    // Rows of a timed snapshot, on the window's thread; only while refresh is still on.
    using RowsRead = std::function<void(TViewRows& rows, const QDateTime& at, int view)>;
    // Reads sql (view's statement) on the own attachment; false when the read could not start.
    bool read(const QString& sql, int view, RowsRead rowsRead);
    // A snapshot asked while one runs: one more (snapshotDue) once it has ended, no pile-up.
    void defer();
    // The view's statement could not be made: said beside the snapshot time.
    void refused(const QString& why);
    // The check box was clicked.
    void toggled();

    // When the shown rows were read (invalid before any).
    QDateTime snapshotAt() const { return snapshotAt_; }
    void setSnapshotTime(const QDateTime& at);
    // The history's last failure (empty once it records again), said beside the time.
    void setHistoryError(const QString& message);
    // Said on the snapshot line for a few seconds.
    void showNote(const QString& note);
    // What the connection filter meets (a connection that has left), said beside the time until
    // cleared.
    void setFilterNote(const QString& note);

signals:
    // A timed snapshot is due: the timer ticked, refresh was turned on (userChoice), or one
    // asked while another ran can run now.
    void snapshotDue(bool userChoice);
    // No job holds the tab's own attachment any more.
    void freed();

private:
    void monitorFree();
    void intervalChanged();
    void closeConnection();
    void noteCost(const TViewRows& rows, const QDateTime& at);

    TAppShell& shell_;
    QWidget* host_;
    TWidgets w_;
    // Only the jobs of this part touch it (and the details and trace jobs it lends it to).
    std::shared_ptr<db::TDatabase> monitorDb_;
    db::TJob refreshJob_;
    bool snapshotPending_ = false;
    QDateTime snapshotAt_;
    bool noteShown_ = false; // a note stands on the snapshot line for its few seconds
    QDateTime noteAt_;
    int notes_ = 0;
    QString refreshError_, historyError_, filterNote_;
    // What the last timed read cost the server, said beside its snapshot's time only.
    QDateTime costAt_;
    QString cost_;
    // The own attachment's page fetches at the last read (-1: none yet on this attachment).
    qint64 lastOwnFetches_ = -1;
};

} // namespace monitoring
