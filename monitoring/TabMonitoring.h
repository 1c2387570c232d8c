#pragma once
// The Monitoring tab: five views over the server's monitoring tables joined with the site's
// users and workstations, a connection filter, and the actions on a row (cancel a statement,
// cut a connection, show a connection's statements) plus the commit that renews the snapshot.
// Beside them: the snapshot's time and a timed refresh (read on an attachment of the tab's own,
// so that it never holds the window's session), the details of the current row, the CSV export.
// The tab lays the controls out and assembles the parts that drive them (docs/architecture.md):
// monitoring/MonitoringViews.h, MonitoringRefresh.h, MonitoringHistoryPane.h,
// MonitoringDetails.h and MonitoringActions.h. The statement texts come from MonitoringSql.h.
#include "monitoring/MonitoringRefresh.h"

#include <QDateTime>
#include <QWidget>
#include <optional>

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
class TDetailsPane;
class THistoryPane;
class THistoryWriter;
class TMonitoringViews;
class TRowActions;
} // namespace monitoring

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
    bool showingHistory() const;
    // The writer of the history (made at the first snapshot recorded), for tests and benches.
    monitoring::THistoryWriter* historyWriter() const;

    // Resource held by the jobs that use the tab's own attachment.
    static constexpr const char* kMonitorResource = monitoring::TMonitoringRefresh::kResource;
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
    QDateTime snapshotTakenAt() const;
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
    void rowsRead(monitoring::TViewRows& rows, const QDateTime& at, int view);
    // Rows read while a menu or a dialog is open wait until it has closed: the row the menu or
    // the question is about stays where the administrator saw it. Rows read while a session job
    // holds the grid's set (it may be reopening it on its thread) wait for the job's end.
    static bool menuOrDialogOpen();
    bool sessionBusy() const;
    void showHeldRows();

    struct THeldRows {
        monitoring::TViewRows rows;
        QDateTime at;
        int view = -1;
    };
    std::optional<THeldRows> held_;
    QTimer* heldTimer_ = nullptr;

    TAppShell& shell_;
    monitoring::TMonitoringRefresh* refresh_ = nullptr;
    monitoring::TMonitoringViews* views_ = nullptr;
    monitoring::THistoryPane* history_ = nullptr;
    monitoring::TDetailsPane* details_ = nullptr;
    monitoring::TRowActions* actions_ = nullptr;
};
