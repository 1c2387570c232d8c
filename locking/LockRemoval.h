#pragma once
// Unlocking: removes the lock files of one application title in one directory, so that the
// applications, which read a missing lock file as "not barred", run again. Kept apart from the
// locker, which only ever reads and writes lock files.
#include <QString>
#include <QStringList>
#include <functional>

namespace locking {

// The lock files of title in directory (the current directory when empty) that exist: the
// database lock first, then the application's.
QStringList ExistingLockFiles(const QString& title, const QString& directory);

// The confirmation asked before removing files.
QString UnlockConfirmation(const QStringList& files);

struct TUnlockOutcome {
    QStringList removed;
    QString error; // French; empty when every file was removed
};

// Moves one file to another name of the same directory without replacing anything there (a
// rename, or a test's stand-in); returns 0 or an errno value.
using TMoveFile = std::function<int(const QString& from, const QString& to)>;
int moveWithoutReplacing(const QString& from, const QString& to);

// Removes files, all or none. Each is first checked to be removable by this user (a writable
// directory, the sticky bit's owner rule, no immutable or append-only mark on the file or its
// directory); when one is not, nothing is touched. Then every file is moved aside to a hidden
// name and only once all have moved are the moved copies deleted; a move that fails anyway puts
// back the files already moved, and the message says so.
TUnlockOutcome RemoveLockFiles(const QStringList& files, const TMoveFile& move = moveWithoutReplacing);

// French reason for a failed removal (an errno value).
QString RemovalReason(int error);

// The notice once no lock file is left.
QString UnlockedNotice(const QString& title);

} // namespace locking
