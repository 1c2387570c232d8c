#pragma once
// Chief header of the database layer: the shared TGlobalFIB service and everything it uses.
#include "db/AdminSettings.h"
#include "db/Database.h"
#include "db/Dataset.h"
#include "db/FbError.h"
#include "db/Query.h"
#include "db/Service.h"
#include "db/Transaction.h"

#include <QObject>

namespace db {

struct TDatabaseSettings {
    QString databaseName;
    QStringList params; // parameter lines, untrimmed, in file order
};

// The application title: executable file name without directory, cut before its first dot,
// every character after the first in lower case ("OPS7310.EXE" -> "Ops7310").
QString applicationTitle(const QString& executablePath);
// Parses the content of a connection settings file.
TDatabaseSettings parseDatabaseSettings(const QByteArray& content);

// Connection failure codes with a French explanation.
constexpr long long isc_io_error_code = 335544344;
constexpr long long isc_network_error_code = 335544721;
constexpr long long isc_shutdown_code = 335544528;
constexpr long long isc_login_code = 335544472;

// Connect's failure: the explaining text, and the server's first error code (0 when the failure
// did not come from the server), so that a refused login can be told from the other failures.
class TConnectError : public TDbError {
public:
    TConnectError(const QString& text, long long code, bool settingsMissing = false)
        : TDbError(text), code_(code), settingsMissing_(settingsMissing) {}
    long long errorCode() const { return code_; }
    bool loginRefused() const { return code_ == isc_login_code; }
    // No settings file was found: nothing says which database to open.
    bool settingsMissing() const { return settingsMissing_; }

private:
    long long code_;
    bool settingsMissing_;
};

// No settings file where the program looks for one: the message names the files looked for.
class TSettingsMissing : public TDbError {
public:
    using TDbError::TDbError;
};

class TGlobalFIB {
public:
    static TGlobalFIB& Instance();

    // Directory holding the settings file: db::settingsDirectory() unless overridden (tests).
    void setSettingsDirectory(const QString& dir) { settingsDir_ = dir; }
    QString settingsDirectory() const;
    // Where the settings file is looked for, in order (the override alone when set).
    QStringList settingsDirectories() const;
    // "Database" + title + ".ini".
    QString settingsFileName() const;
    // The settings file read: the first of settingsFileName() then "Database.ini" in each
    // directory, in order; empty when there is none.
    QString findSettingsFile() const;
    // Where a new settings file is written: the system's directory when this user may write
    // there, otherwise the user's own (installed); elsewhere the one directory.
    QString settingsFileToWrite() const;
    // The message when no settings file is found.
    QString missingSettingsText() const;
    // Application title used for "Database" + title + ".ini".
    void setApplicationTitle(const QString& title) { title_ = title; }
    QString title() const;

    void LoadDatabaseSettings(TDatabase& connection);
    void Connect(TDatabase& connection);
    TTransaction* CreateTransaction(QObject* owner, TDatabase& connection, bool readOnly, bool noWait);
    TQuery* CreateQuery(QObject* owner, TDatabase& connection, TTransaction* transaction,
                        const QString& text);
    TQuery* CreateQueryWithTransaction(QObject* owner, TDatabase& connection, bool readOnly,
                                       const QString& text, bool noWait);
    // The name travels as a statement parameter, never spliced into the text.
    bool TableExists(const QString& name, TDatabase& connection);

    static QString separatorLine();

private:
    TGlobalFIB() = default;
    QString settingsDir_;
    QString title_;
};

} // namespace db
