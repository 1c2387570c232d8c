#pragma once
// Reading a configuration file's bytes with what identifies that version of the file, and
// replacing the file atomically while keeping its owner, group and mode. No widgets here.
#include <QByteArray>
#include <QString>

namespace logconfig {

// A file as read: its bytes, size and modification time.
struct TFileStamp {
    bool exists = false;
    qint64 size = -1;
    qint64 mtimeNs = 0;
    QByteArray bytes;
};

// Reads the whole file. A missing file gives exists = false; an unreadable one throws
// TLogConfigError.
TFileStamp ReadFileStamp(const QString& path);
// True when the file is no longer the one read: gone, another size or time, or other bytes.
bool FileChangedSince(const QString& path, const TFileStamp& read);
// Writes bytes into a new file beside path and renames it over path (a symbolic link is
// followed: its target is replaced). The new file takes the old one's mode, owner and group;
// when the owner cannot be kept, nothing is replaced. Throws TLogConfigError in French; on any
// failure the old file stays whole.
void ReplaceFileAtomically(const QString& path, const QByteArray& bytes);

} // namespace logconfig
