#pragma once
// The repair steps as data: the paths derived from the working copy, the form of each command
// that the repair log shows, and the command that really runs.
#include "db/AdminSettings.h"
#include "maintenance/Global_File.h"

#include <QDateTime>

enum class TRepairStep { Check, Mend, Backup, Restore, Sweep };

struct TRepairPaths {
    QString copy;       // the working copy, as typed in eCopieBD
    QString backup;     // copy with the extension ".fbk"
    QString restore;    // copy with the extension ".restoring"
    QString backupLog;  // output_bkp.txt in the program's directory
    QString restoreLog; // output_restore.txt in the program's directory
};

// Replaces the file name's last dot and what follows; a name without a dot gets ext appended.
QString replaceExtension(const QString& path, const QString& ext);
TRepairPaths repairPaths(const QString& copyPath, const QString& programDirectory);
// The default working copy beside the source: its directory followed by "/BDCorrompue.fdb".
QString defaultCopyPath(const QString& sourcePath);

// "yyyy-mm-dd hh:nn:ss:" followed by the text.
QString repairLogLine(const QDateTime& when, const QString& text);

// The command as the repair log shows it, credentials as "****".
QString shownForm(TRepairStep step, const TRepairPaths& paths);
// The command as it runs: every value one argument, the credentials only in the environment
// (base is the environment the child would otherwise inherit).
// serverPart: the settings file's server part, whose port names the local server (localServerFor).
TCommandLine runForm(TRepairStep step, const TRepairPaths& paths, const db::TAdminSettings& admin,
                     const QStringList& base, const QString& serverPart = QString());
// How a tool reaches a database file of this machine: through the local server, which owns the
// files and must create the restored one; a name already in server form is left alone.
QString databaseArgument(const QString& path, const QString& serverPart = QString());
// A file path given to a tool: a relative one is made absolute against the current directory,
// where the copy wrote the file.
QString localFileArgument(const QString& path);

// Copies source to target without ever overwriting; the copy gets the source's owner, group and
// mode where this process may set them, so that the server can open it. False on any failure.
// progress (optional) gets the bytes copied and the total after every block; when it returns
// false the copy stops. A copy that did not end whole (failure or stop) is removed.
bool copyDatabaseFile(const QString& source, const QString& target,
                      const std::function<bool(qint64 done, qint64 total)>& progress = {});
