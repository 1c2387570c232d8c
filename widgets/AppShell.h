#pragma once
// What the tabs reach through the main window: the shared database objects, the administrator
// settings and the worker seam that every wait on the server, a disk or the network goes through.
// The main window implements it; tests may provide their own.
#include "db/Global_FIB.h"
#include "db/Jobs.h"

class TServerLocation;

class TAppShell {
public:
    virtual ~TAppShell() = default;
    virtual db::TDatabase& IBDatabase() = 0;
    virtual db::TTransaction& IBTransaction() = 0;
    virtual db::TTransaction& IBTRWrite() = 0;
    virtual const db::TAdminSettings& adminSettings() const = 0;
    // The text of the header field eFichierFDB (the session's database name).
    virtual QString databaseNameShown() const = 0;
    // Server base location and tool directory, refreshed at every activation.
    virtual TServerLocation& serverLocation() = 0;
    // Jobs holding db::TJobRunner::kSession use the three database objects above; while one
    // runs the tabs leave them alone.
    db::TJobRunner& jobs() { return jobs_; }
    // The grids over result sets of the session let go of them (lent) while a job may close or
    // open those sets from its thread (a commit of the read transaction closes them all).
    virtual void lendSessionGrids(bool lent) { (void)lent; }
    // A job found the session's connection gone: the window attaches again (its activation).
    virtual void sessionLost() {}
    // Shows the Monitoring tab's rows of one connection (its filter set), where the actions on
    // that connection are offered.
    virtual void showMonitoringConnection(qint64 attachmentId) { (void)attachmentId; }
    // Starts a trace of one attachment (its number in MON$ATTACHMENTS) of the database whose
    // server path is databaseFile, shown in a window of its own.
    virtual void traceConnection(qint64 attachmentId, const QString& databaseFile) {
        (void)attachmentId;
        (void)databaseFile;
    }
    // True for an error that says the session's connection is gone.
    static bool isConnectionLost(const std::exception_ptr& error) {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const db::TFbError& e) {
            return e.connectionLost();
        } catch (...) {
        }
        return false;
    }

private:
    db::TJobRunner jobs_;
};
