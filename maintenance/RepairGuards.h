#pragma once
// What stands between a repair step and the files it would touch: never the live database,
// nobody else attached to the copy, room enough on the disk, distinct files. Plain functions on
// values that show nothing: they return a refusal text (empty when the step may go on) or the
// facts the caller shows, or throw.
#include "db/AdminSettings.h"
#include "db/Database.h"
#include "maintenance/RepairCommands.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// A database name reduced to what tells two names apart.
struct TDatabaseLocation {
    bool local = false; // no server part, "localhost", a loopback address or this computer's name
    QString host;       // lower case and without its port; empty when local
    QString raw;        // as written, made absolute when the name had no server part: what stat() is given
    QString path;       // raw, cleaned as text (only to compare names of files not visible here)
};
// True for a server part naming this computer, whatever its port: empty, "localhost", a loopback
// address, an address of one of this computer's interfaces, or its host name.
bool isThisComputer(const QString& serverPart);
TDatabaseLocation locateDatabase(const QString& name);
// The same database file: the same place by name, or, for two files both visible from this
// computer, the same device and inode (links and other spellings of one file).
bool sameDatabaseFile(const QString& a, const QString& b);

// What the server says of a database it has opened (MON$DATABASE of an attachment to it): its
// full file name, its creation time and, on servers that have one, its GUID.
struct TDatabaseIdentity {
    QString fileName;
    QString created; // ISO text, to the server's precision
    QString guid;    // empty when the server has none
    bool known() const { return !fileName.isEmpty(); }
};
// The same database: the same file name and creation time, and the same GUID where both have
// one. A byte copy elsewhere keeps the creation time and GUID, not the file name.
bool sameDatabase(const TDatabaseIdentity& a, const TDatabaseIdentity& b);
// The identity of an open attachment; throws db::TDbError.
TDatabaseIdentity readDatabaseIdentity(db::TDatabase& attached);
// Refusal when the identity the server gives for target is the session's database.
QString liveIdentityRefusal(const QString& target, const TDatabaseIdentity& targetIdentity,
                            const TDatabaseIdentity& liveIdentity, const QString& live);

// Refusal when target (a file a step reads or writes) is the session's database live.
QString liveDatabaseRefusal(const QString& target, const QString& live);
// Refusal when a step would write the file it reads (the working copy) instead of a new one.
QString sameFileRefusal(const QString& written, const QString& read);

// The checks of a tool step that need no server, in order: every file it reads or writes
// against each name of the session's database, distinct files, free space for the backup.
// Returns the first refusal, empty when the step may go on.
QString stepRefusal(TRepairStep step, const TRepairPaths& paths, const QStringList& liveNames);
// The checks of the copy: the destination is neither the source nor the session's database,
// and it has room for the source's size plus 5 % (where both are visible here).
QString copyRefusal(const QString& source, const QString& target, const QStringList& liveNames);
// The database a step is about to touch, attached first to learn what the server says it is and
// who else is on it; empty when there is none to attach (a restore target that does not exist on
// this computer). The validation is probed too: it must never run on the live database.
QString attachmentProbeTarget(TRepairStep step, const TRepairPaths& paths);

// One attachment to a database, as the monitoring tables show it.
struct TAttachmentInfo {
    QString user;
    QString address; // empty for an attachment made on the server's own machine without network
};
// Why a probe could not attach, as far as the server's answer tells.
enum class TProbeFailure { None, NoAnswer, LoginRefused, FileUnreadable, Damaged, Other };
struct TAttachmentProbe {
    bool attached = false; // the probe could attach to the database
    QString error;         // why it could not
    TProbeFailure failure = TProbeFailure::None;
    TDatabaseIdentity identity; // when attached
    QList<TAttachmentInfo> others;
};
// The kind of failure an attach error shows.
TProbeFailure probeFailureOf(const db::TDbError& e);
// Attaches to databaseName as the administrator and lists the other user attachments (the
// server's own are left out). With skipThisProcess, those of this very process (the console's
// own session) are left out as well. Never throws: a failed attach is in the answer.
// A server that accepts the connection and never answers fails the probe after
// connectTimeoutSeconds.
TAttachmentProbe probeAttachments(const QString& databaseName, const db::TAdminSettings& admin,
                                  bool skipThisProcess = false, int connectTimeoutSeconds = 15);
// Refusal listing the other attachments by user and address; empty when there are none.
QString attachmentsRefusal(const QString& target, const QList<TAttachmentInfo>& others);
// The question asked when the target cannot be attached: it says what the server answered (no
// answer within the wait, credentials refused, file unreadable, a damaged database). It is asked
// with "Non" as the default answer.
QString unattachableQuestion(const QString& target, const TAttachmentProbe& probe, int waitSeconds = 15);

// Bytes free for this user on the file system that holds path (or would hold it: the nearest
// existing directory above it); nothing when it cannot be told.
std::optional<qint64> freeSpaceFor(const QString& path);
// Size of a file visible from this computer; nothing when it is not.
std::optional<qint64> localFileSize(const QString& path);
// What the copy needs: the source's size plus 5 %.
qint64 copySpaceNeeded(qint64 sourceSize);
// Refusal when needed bytes do not fit in available; what names the step ("la copie").
QString spaceRefusal(const QString& what, const QString& where, qint64 needed, qint64 available);
// "12,3 Mo" and the like, for the messages.
QString sizeText(qint64 bytes);

// Moves an existing file out of the way: to its name with "-yyyyMMdd-hhmmss" before the
// extension (then "-2", "-3", ... when that is taken). Returns the new name, empty when nothing
// was there. Throws db::TDbError when the file cannot be moved.
QString keepExistingFile(const QString& path, const QDateTime& now);

// The validation's totals read from gfix's summary ("Number of ... errors : N").
struct TValidationCounts {
    int errors = 0, warnings = 0;
};
TValidationCounts parseValidationSummary(const QString& gfixOutput);
