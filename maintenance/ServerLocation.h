#pragma once
// Where the session's server is and where its tools are: the server and path parts of the
// database name, the base location the services manager reports, and the tool directory.
#include "db/AdminSettings.h"
#include "db/ConnectionString.h"

#include <QByteArray>
#include <QObject>
#include <QString>

struct TDatabaseNameParts {
    QString server; // classic form ("srv", "srv/3050", "[::1]/3051"); empty for a local path or an alias
    QString path;   // at most 255 characters
    db::TConnectionString where; // every part, as the client library reads the name
};

// The server and path parts of any connection string the client accepts ("srv/3050:/data/base.fdb"
// -> "srv/3050", "/data/base.fdb"; "inet://srv:3050//data/base.fdb" -> the same).
TDatabaseNameParts SplitDatabaseName(const QString& name);

// The services manager for a server part. The local one is reached through the loopback: a bare
// "service_mgr" would run the services inside this process, which only root may do here.
QString serviceManagerName(const QString& serverPart);
// The services manager of the server that a database name reaches, spelled as that name is
// (an "inet6://" name reaches its services through IPv6 too).
QString serviceManagerFor(const QString& databaseName);

// The base location followed by "bin"; when no such directory exists on this machine, the
// directory in which gfix is found on PATH (packaged servers keep their tools there).
QString toolDirectoryFor(const QString& baseLocation);

// The root directory (isc_info_svc_get_env) out of a services answer to the configuration
// items; the other items are skipped.
QString parseBaseLocation(const QByteArray& answer);

// Asks the services manager of a server part for its base location (one services attachment).
// Touches nothing else, so a job may call it on a worker thread.
QString queryBaseLocation(const db::TAdminSettings& admin, const QString& serverPart,
                          int connectTimeoutSeconds = 15);

class TServerLocation : public QObject {
    Q_OBJECT
public:
    explicit TServerLocation(const db::TAdminSettings& admin, QObject* parent = nullptr);

    // Empty until the services manager first answered; ends with a separator.
    QString BaseLocation;

    // Called at every activation of the main window with the text of eFichierFDB: asks the
    // server for its base location and applies it. Errors of the services manager propagate;
    // what was known before is kept then.
    virtual void SetupServerLocation(const QString& databaseName);
    // Asks the services manager of the server part last set up; stores and returns the answer.
    QString GetBaseLocation();
    // Stores a base location: tool directory, and when the directory exists here, the process's
    // current directory and the trace file list move there.
    void applyBaseLocation(const QString& base);
    // Applies an answer obtained by queryBaseLocation for a database name's server part.
    void applyAnswer(const QString& serverPart, const QString& base);

    QString toolDirectory() const { return toolDirectory_; }
    QString serverPart() const { return server_; }

signals:
    // The base location was refreshed; traceDirectory is empty when it is not a directory here.
    void baseLocationChanged(const QString& base, const QString& traceDirectory);

private:
    const db::TAdminSettings& admin_;
    QString server_;
    QString toolDirectory_ = QStringLiteral("bin");
};
