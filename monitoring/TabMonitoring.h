#pragma once
// The Monitoring tab: five views over the server's monitoring tables joined with the site's
// users and workstations, a connection filter, and the actions on a row (cancel a statement,
// cut a connection, show a connection's statements) plus the commit that renews the snapshot.
// Beside them: the snapshot's time and a timed refresh (read on an attachment of the tab's own,
// so that it never holds the window's session), the details of the current row, the CSV export.
// The statement texts come from monitoring/MonitoringSql.h.
#include "db/Jobs.h"
#include "monitoring/MonitoringSnapshot.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <atomic>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTimer;
class TAppShell;
class TEditTime;
class TNorvaleDate;
class TNorvaleDBGrid;
class TBusyBar;

namespace db {
class TDataset;
class TDatabase;
class TDatasetModel;
} // namespace db
namespace monitoring {
class THistoryWriter;
}

class TTabMonitoring : public QWidget {
    Q_OBJECT
public:
    explicit TTabMonitoring(TAppShell& shell, QWidget* parent = nullptr);
    ~TTabMonitoring() override;

    // Runs the selected view (also called after a connection or a row's connection is chosen).
    void cboCommandeMonitoringChange();
    void cbConnexionsChange();
    // Enables the context menu's entries from the current row's columns.
    void PopupMenuMonitoringPopup();
    void AnnulerlarequteSQL1Click();
    void Couperlaconnexion1Click();
    void Voirlesrequtesdeceuser1Click();
    // Starts a trace session on the current row's connection (shown in a window of its own).
    void Tracerconnexion1Click();
    void bCommitClick();
    void cbActualiserClick();
    void bExporterClick();
    // Who holds the oldest active transaction (a window of its own).
    void bQuiBloqueClick();
    // Shows, read-only, the recorded snapshot closest to the date and time fields, at or before.
    void bHistoriqueClick();
    void bRetourDirectClick();
    // The same for a given moment (what the button does with the fields' value).
    void showHistory(const QDateTime& moment);
    bool showingHistory() const { return history_; }
    // The writer of the history (made at the first snapshot recorded), for tests and benches.
    monitoring::THistoryWriter* historyWriter() const { return historyWriter_.get(); }

    // Resource held by the jobs that use the tab's own attachment.
    static constexpr const char* kMonitorResource = "moniteur";
    // Settings keys.
    static QString refreshKey();
    static QString intervalKey();
    static QString historyCapKey(); // megabytes
    static QString historyPathKey();
    // The history file: the setting, else the user's data directory.
    static QString historyPath();

    // The transactions of one connection (view 1 filtered on it), where its statement can be
    // cancelled or the connection cut with the usual confirmations.
    void showConnection(qint64 attachmentId);

    // When the shown snapshot was read (invalid before any).
    QDateTime snapshotTakenAt() const { return snapshotAt_; }
    // A timed snapshot now (what the timer does); false when none could start. A view the input
    // cannot give is said in a box when the user chose it, beside the snapshot time otherwise.
    bool refreshNow(bool userChoice = false);

    QLabel* Label14 = nullptr;
    QComboBox* cboCommandeMonitoring = nullptr;
    QLabel* Label17 = nullptr;
    QComboBox* cbConnexions = nullptr;
    QLabel* Label16 = nullptr;
    QSpinBox* seLongueurSQL = nullptr;
    QPushButton* bCommit = nullptr;
    QLabel* lblInstantane = nullptr;
    QCheckBox* cbActualiser = nullptr;
    QSpinBox* seIntervalle = nullptr;
    QPushButton* bExporter = nullptr;
    QPushButton* bQuiBloque = nullptr;
    QLabel* Label18 = nullptr;
    TNorvaleDate* NorvaleDateHistorique = nullptr;
    TEditTime* EditTimeHistorique = nullptr;
    QPushButton* bHistorique = nullptr;
    QPushButton* bRetourDirect = nullptr;
    QLabel* lblHistorique = nullptr;
    QSplitter* SplitterMonitoring = nullptr;
    TNorvaleDBGrid* NorvaleDBGrid1 = nullptr;
    QPlainTextEdit* MemoDetailSQL = nullptr;
    QPlainTextEdit* MemoDetailStats = nullptr;
    db::TDataset* IBMonitoring = nullptr;
    db::TDatasetModel* dsMonitoring = nullptr;
    QMenu* PopupMenuMonitoring = nullptr;
    QAction* AnnulerlarequteSQL1 = nullptr;
    QAction* Couperlaconnexion1 = nullptr;
    QAction* Voirlesrequtesdeceuser1 = nullptr;
    QAction* Exporter1 = nullptr;
    QAction* Tracerconnexion1 = nullptr;
    TBusyBar* BusyMonitoring = nullptr;
    QTimer* TimerActualiser = nullptr;

signals:
    // A timed snapshot was shown (or recorded while history is shown).
    void snapshotTaken();
    // The details pane was filled for the current row.
    void detailsShown();
    // A recorded snapshot is shown (or none was found: the message said so).
    void historyShown();

private:
    void rebuildConnectionList();
    // The statement of the selected view with the connection filter; empty when no view is
    // chosen. refusal is set when the input cannot give a statement.
    QString viewStatement(QString* refusal) const;
    // The current row's value of a column looked up by name; null without a result or row.
    QVariant currentRowValue(const QString& column) const;
    bool confirmAndDelete(const QString& question, const QString& sql);
    // Runs work on the session's objects as a job, the grids lent meanwhile; then() runs on the
    // window's thread after it succeeded. Refused (false) while another job holds the session.
    bool sessionJob(const QString& title, std::function<void()> work, std::function<void()> then);
    void sessionBusy(bool busy);
    void monitorFree();
    // Shows rows read by a timed snapshot, keeping the sort, the filter and the current row.
    void showRows(monitoring::TViewRows rows, const QDateTime& at, int view);
    void afterViewShown(int view);
    void sizeColumns();
    void setSnapshotTime(const QDateTime& at);
    void showNote(const QString& note);
    void refreshIntervalChanged();
    void requestDetails();
    void showDetails(const monitoring::TRowDetails& d);
    void clearDetails(const QString& why);
    // The attachment the tab's jobs read through: its own while refresh is on, else the session's.
    bool refreshing() const;
    void closeMonitorConnection();
    void record(const monitoring::TViewRows& rows, const QDateTime& at, int view);
    void historyFailed(const QString& message);
    void setHistoryMode(bool on);

    TAppShell& shell_;
    bool viewPending_ = false;         // a view chosen while the session was busy
    QPointer<QWidget> focusBeforeJob_; // given back when the session is free again
    // The tab's own attachment for timed snapshots; only its jobs touch it.
    std::shared_ptr<db::TDatabase> monitorDb_;
    QDateTime snapshotAt_;        // of the rows shown
    QDateTime sessionSnapshotAt_; // of the snapshot the window's read transaction holds
    // Set (from whichever thread ends it) when the read transaction's snapshot has ended.
    std::atomic<bool> sessionSnapshotEnded_{false};
    QString refreshError_;
    int shownView_ = -1; // the view whose columns were sized last
    bool snapshotPending_ = false, detailsPending_ = false;
    QTimer* detailsTimer_ = nullptr;
    db::TJob refreshJob_;
    std::unique_ptr<monitoring::THistoryWriter> historyWriter_;
    QString historyError_;
    bool history_ = false; // a recorded snapshot is shown
};
