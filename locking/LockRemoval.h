#pragma once
// Unlocking: removes the lock files of one application title in one directory, so that the
// applications, which read a missing lock file as "not barred", run again. Kept apart from the
// locker, which only ever reads and writes lock files.
#include <QString>
#include <QStringList>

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

// Removes files. Each is first checked to be removable (a regular file or link, in a directory
// this user may write); when one is not, nothing is removed. A removal that still fails stops
// there: the files after it stay.
TUnlockOutcome RemoveLockFiles(const QStringList& files);

// French reason for a failed removal (an errno value).
QString RemovalReason(int error);

// The notice once no lock file is left.
QString UnlockedNotice(const QString& title);

} // namespace locking
