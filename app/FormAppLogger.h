#pragma once
// The console's single window: header with the session's database name, the eight tabs, the
// shared database objects, and the activation sequence that connects and readies the tabs.
#include "app/ActivationTracker.h"
#include "app/AppShell.h"

#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QTabWidget;
class TTabAppLogger;
class TTabAppLocker;
class TTabEvents;
class TTabDBStats;
class TTabFBTrace;
class TTabDBRepair;
class TTabSQLStats;
class TTabMonitoring;

class TFormAppLogger : public QWidget, public TAppShell {
    Q_OBJECT
public:
    explicit TFormAppLogger(const db::TAdminSettings& admin, QWidget* parent = nullptr);
    ~TFormAppLogger() override;

    // TAppShell
    db::TDatabase& IBDatabase() override { return *IBDatabase_; }
    db::TTransaction& IBTransaction() override { return *IBTransaction_; }
    db::TTransaction& IBTRWrite() override { return *IBTRWrite_; }
    const db::TAdminSettings& adminSettings() const override { return admin_; }
    QString databaseNameShown() const override;
    TServerLocation& serverLocation() override { return *serverLocation_; }

    // Runs the activation sequence (also called by the window's activation tracking).
    void FormActivate();
    void FormCreate();

    QLabel* Label10 = nullptr;
    QLineEdit* eFichierFDB = nullptr;
    QTabWidget* PageControl = nullptr;
    TTabAppLogger* TabAppLogger = nullptr;
    TTabAppLocker* TabAppLocker = nullptr;
    TTabEvents* TabEvents = nullptr;
    TTabDBStats* TabDBStats = nullptr;
    TTabFBTrace* TabFBTrace = nullptr;
    TTabDBRepair* TabDBRepair = nullptr;
    TTabSQLStats* TabSQLStats = nullptr;
    TTabMonitoring* TabMonitoring = nullptr;

    bool eventsTabDisabled() const { return eventsDisabled_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void IBDatabaseBeforeConnect(db::TDatabase& connection);
    void activationSteps();
    void fillStationList();

    db::TAdminSettings admin_;
    db::TDatabase* IBDatabase_;
    db::TTransaction* IBTransaction_;
    db::TTransaction* IBTRWrite_;
    db::TQuery* pFIBQuery_;
    std::unique_ptr<TServerLocation> serverLocation_;
    TActivationTracker tracker_;
    bool activating_ = false;
    bool shownOnce_ = false;
    bool eventsDisabled_ = false;
    bool failureShown_ = false; // a failure streak shows its message once
    bool locationFailureShown_ = false;
};
