#pragma once
// Reading and writing the small files the console shares with other programs of the site
// (settings, logger configuration, lock files). Anyone who may write into those directories can
// put a named pipe, a link to a device or a huge file there: a reader takes only a regular file
// (links followed) up to a size chosen per kind, and never blocks on opening. Saving replaces a
// file atomically and keeps its owner, group and mode where the process may set them.
// Every message is French and names the reason; none says "Unknown error".
#include <QByteArray>
#include <QString>

namespace db {

// The French reason for a system error number ("le disque est plein", "droit refusé", ...).
QString SystemErrorText(int err);
// A size for a message: "1 Mio", "32 Mio", "512 Kio", "100 octets".
QString SizeText(qint64 bytes);

struct TFileContent {
    bool missing = false; // nothing at that path (a dangling link included)
    QByteArray bytes;
    QString error; // French, empty when read whole
    bool ok() const { return !missing && error.isEmpty(); }
};

// Reads path whole when it is a regular file of at most maxBytes. `kind` names the file in the
// size message ("un fichier de verrouillage"). A named pipe, device, socket or directory is
// refused before it is opened for reading.
TFileContent ReadRegularFile(const QString& path, qint64 maxBytes, const QString& kind);

struct TSaveResult {
    QString error; // French; the old file is then untouched
    QString note;  // French: what of the old file's owner or group could not be kept
    bool ok() const { return error.isEmpty(); }
};

// Writes bytes to a new file in path's directory, gives it the old file's owner, group and mode,
// flushes it to disk and renames it over path. A link at path is replaced, never followed: the
// target of a link placed there by someone else is not overwritten. A file that did not exist is
// created with newFileMode (less the umask): 0600 for what only its writer may read.
TSaveResult SaveFileAtomically(const QString& path, const QByteArray& bytes, int newFileMode = 0666);

} // namespace db
