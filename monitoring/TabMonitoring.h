#pragma once
// The Monitoring tab: five views over the server's monitoring tables joined with the site's
// users and workstations, a connection filter, and the actions on a row (cancel a statement,
// cut a connection, show a connection's statements) plus the commit that renews the snapshot.
// The statement texts come from monitoring/MonitoringSql.h.
#include "db/Jobs.h"

#include <QPointer>
#include <QWidget>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;
class TAppShell;
class TNorvaleDBGrid;
class TBusyBar;

namespace db {
class TDataset;
class TDatasetModel;
} // namespace db

class TTabMonitoring : public QWidget {
    Q_OBJECT
public:
    explicit TTabMonitoring(TAppShell& shell, QWidget* parent = nullptr);

    // Runs the selected view (also called after a connection or a row's connection is chosen).
    void cboCommandeMonitoringChange();
    void cbConnexionsChange();
    // Enables the context menu's entries from the current row's columns.
    void PopupMenuMonitoringPopup();
    void AnnulerlarequteSQL1Click();
    void Couperlaconnexion1Click();
    void Voirlesrequtesdeceuser1Click();
    void bCommitClick();

    QLabel* Label14 = nullptr;
    QComboBox* cboCommandeMonitoring = nullptr;
    QLabel* Label17 = nullptr;
    QComboBox* cbConnexions = nullptr;
    QLabel* Label16 = nullptr;
    QSpinBox* seLongueurSQL = nullptr;
    QPushButton* bCommit = nullptr;
    TNorvaleDBGrid* NorvaleDBGrid1 = nullptr;
    db::TDataset* IBMonitoring = nullptr;
    db::TDatasetModel* dsMonitoring = nullptr;
    QMenu* PopupMenuMonitoring = nullptr;
    QAction* AnnulerlarequteSQL1 = nullptr;
    QAction* Couperlaconnexion1 = nullptr;
    QAction* Voirlesrequtesdeceuser1 = nullptr;
    TBusyBar* BusyMonitoring = nullptr;

private:
    void rebuildConnectionList();
    // The current row's value of a column looked up by name; null without a result or row.
    QVariant currentRowValue(const QString& column) const;
    bool confirmAndDelete(const QString& question, const QString& sql);
    // Runs work on the session's objects as a job, the grids lent meanwhile; then() runs on the
    // window's thread after it succeeded. Refused (false) while another job holds the session.
    bool sessionJob(const QString& title, std::function<void()> work, std::function<void()> then);
    void sessionBusy(bool busy);

    TAppShell& shell_;
    bool viewPending_ = false;         // a view chosen while the session was busy
    QPointer<QWidget> focusBeforeJob_; // given back when the session is free again
};
