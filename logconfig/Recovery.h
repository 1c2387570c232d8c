#pragma once
// Unsaved edits of a logging configuration kept when the program is ended without its window
// being closed (a signal, the session's end): written to a file of their own in the user's data
// directory, never over the configuration itself, and named the next time that configuration is
// opened. Plain functions: no window.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace logconfig {

struct TRecovery {
    QString source; // the configuration file the edits were made to
    QString file;   // where they are kept
    QDateTime at;
};

// Directory of the recovery files: "recuperation" in the user's local application data (mode
// 0700; the files 0600, as the configuration may name hosts and paths).
QString recoveryDirectory();
// Writes the edited text of source to a new recovery file and remembers it for source (the last
// one only). Returns the file's path. Throws TLogConfigError with the French reason.
QString keepRecovery(const QString& source, const QByteArray& bytes);
// The recovery remembered for source while its file is there.
std::optional<TRecovery> recoveryFor(const QString& source);
// Forgets the recovery remembered for source (its file stays).
void forgetRecovery(const QString& source);
// What the administrator is told when source is opened again.
QString recoveryNotice(const TRecovery& r);

} // namespace logconfig
