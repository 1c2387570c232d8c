#pragma once
// The trace manager commands: start a named session on a configuration file, stop one by its
// number, list them. They always address the services manager of this machine, on the port the
// settings file's server part names (a second server beside the first listens on its own).
#include "db/AdminSettings.h"
#include "maintenance/Global_File.h"

#include <QDateTime>

QString traceSessionName(); // "Ops7310"
// programDirectory + "/FBTrace" + yyyymmddhhnnss of the start + ".txt".
QString traceOutputFile(const QString& programDirectory, const QDateTime& start);
// Creates the output file of a trace started at start, readable and writable by its owner only
// (it will hold SQL texts and user names). When that name is taken (another trace started in the
// same second), "-2", "-3", ... goes before ".txt". Returns its path; throws db::TDbError when
// no file can be created.
QString createTraceOutputFile(const QString& programDirectory, const QDateTime& start);
// Creates first, empty and owner-only, or, when that name is taken, the first free of "-2",
// "-3", ... put before its extension. Returns its path; throws db::TDbError when none can be.
QString createPrivateFile(const QString& first);
// The session number to stop: a text that is no whole number counts as 1; others are brought
// into 1..999999.
int clampSessionId(const QString& text);

// "localhost:service_mgr", or "localhost/PORT:service_mgr" when the server part names a port.
QString traceServiceManager(const QString& serverPart);
// Why a trace cannot be taken for the database named databaseName (the console's connection
// string), in French; empty when its server is this computer. The trace commands reach only the
// server of this computer, which would trace nothing of a database served elsewhere.
QString remoteTraceRefusal(const QString& databaseName);

TCommandLine traceStartCommand(const QString& configFile, const QString& outputFile,
                               const db::TAdminSettings& admin, const QStringList& base,
                               const QString& serverPart = QString());
TCommandLine traceStopCommand(int sessionId, const db::TAdminSettings& admin, const QStringList& base,
                              const QString& serverPart = QString());
TCommandLine traceListCommand(const db::TAdminSettings& admin, const QStringList& base,
                              const QString& serverPart = QString());
