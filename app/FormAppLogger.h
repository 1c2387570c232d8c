#pragma once
// The console's single window: header with the session's database name, the eight tabs, the
// shared database objects, and the activation sequence that connects and readies the tabs.
#include "app/ActivationTracker.h"
#include "widgets/AppShell.h"

#include <QWidget>
#include <memory>

class QCloseEvent;
class QLabel;
class TElidedLabel;
class TBusyBar;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TTabAppLogger;
class TTabAppLocker;
class TTabEvents;
class TTabDBStats;
class TTabFBTrace;
class TTabDBRepair;
class TTabSQLStats;
class TTabMonitoring;
class TLoginSession;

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
    void lendSessionGrids(bool lent) override;
    void sessionLost() override { FormActivate(); }
    // The Monitoring tab brought to the front on that connection's transactions.
    void showMonitoringConnection(qint64 attachmentId) override;
    void traceConnection(qint64 attachmentId, const QString& databaseFile) override;

    // Where the credentials came from; with one, a refused login is asked again (none: the
    // credentials given at construction stay).
    void setLoginSession(TLoginSession* login) { login_ = login; }

    // Starts the activation sequence as a job (also called by the window's activation tracking).
    // While it runs, a second call only asks for one more run after it.
    void FormActivate();
    bool activationRunning() const { return activationJob_ != nullptr; }
    void FormCreate();
    // "Base de données…": the settings dialog; saved, the window connects with it.
    void openDatabaseSettings();

    QLabel* Label10 = nullptr;
    QLineEdit* eFichierFDB = nullptr;
    QPushButton* bBaseDonnees = nullptr; // "Base de données…": which database the console opens
    // The server's version beside the database name ("Firebird 4.0.5"), empty when not connected.
    QLabel* lblVersionServeur = nullptr;
    QTabWidget* PageControl = nullptr;
    // What the window waits for (connection, activation), and the last connection failure.
    TBusyBar* BusyActivation = nullptr;
    // One French line, elided to the room left (a long text never widens the window); the whole
    // text, the server's included, in its tooltip.
    TElidedLabel* lblEtatConnexion = nullptr;
    TTabAppLogger* TabAppLogger = nullptr;
    TTabAppLocker* TabAppLocker = nullptr;
    TTabEvents* TabEvents = nullptr;
    TTabDBStats* TabDBStats = nullptr;
    TTabFBTrace* TabFBTrace = nullptr;
    TTabDBRepair* TabDBRepair = nullptr;
    TTabSQLStats* TabSQLStats = nullptr;
    TTabMonitoring* TabMonitoring = nullptr;

    bool eventsTabDisabled() const { return eventsDisabled_; }

    // The console's end as a signal asks it: no question (unsaved logger edits are not asked
    // about), otherwise as closing the window. ended() follows.
    void endBySignal();
    bool ending() const { return closing_; }

    // Bounds of the end: jobs get kJobGraceMs after their cancel while the window keeps its
    // events going, then the destructor waits kJobWaitMs more, and the detach gets kDetachMs.
    static constexpr int kJobGraceMs = 1000;
    static constexpr int kJobWaitMs = 1000;
    static constexpr int kDetachMs = 800;

signals:
    // The window closed for good (its jobs stopped or abandoned): the program leaves its loop.
    void ended();

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    struct TActivation;
    void IBDatabaseBeforeConnect(db::TDatabase& connection);
    void startActivation(bool mayTouchLists);
    // Worker side: steps 1-4 and the server's answer for step 6, into out.
    void activationWork(db::TJobContext& ctx, TActivation& out, bool mayTouchLists);
    void activationEnded(const TActivation& out, bool touchedLists);
    void fillStationList(const QStringList& items);
    void loginCancelled();
    static bool settingsMissing(const std::exception_ptr& error);
    // No settings file: the dialog is offered (once a session).
    void offerDatabaseSettings();
    // Where and how large the window was, kept per user and taken again at the next start.
    void savePlacement();
    void fitToScreen();
    // Hides the window, closes our other windows, ends the tools and cancels the jobs.
    void beginEnd();
    // The session's connection closed on a thread of its own, waited for at most kDetachMs.
    void closeSessionBounded();

    db::TAdminSettings admin_;
    TLoginSession* login_ = nullptr;
    db::TDatabase* IBDatabase_;
    db::TTransaction* IBTransaction_;
    db::TTransaction* IBTRWrite_;
    std::unique_ptr<TServerLocation> serverLocation_;
    TActivationTracker tracker_;
    db::TJob activationJob_;
    bool activationAgain_ = false;
    bool activationAgainLists_ = false; // that run may open the lists (they must be)
    bool bySignal_ = false;
    bool endAnnounced_ = false;
    bool shownOnce_ = false;
    bool painted_ = false;
    bool closing_ = false;
    bool abandonJobs_ = false;
    bool eventsDisabled_ = false;
    bool failureShown_ = false; // a failure streak shows its message once
    bool locationFailureShown_ = false;
    bool settingsOffered_ = false;
};
