#pragma once
// Reading a configuration file's bytes with what identifies that version of the file, and
// saving it through the one atomic saver. No widgets here.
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
// Saves through the console's one atomic saver (db::SaveFileAtomically), so the logger
// configuration follows the same rules as the settings and lock files: a link at path is
// replaced, never followed (the tab passes the file it read, links resolved when reading); the
// old file's mode is kept, and its owner and group where this user may set them. A file of
// another user in a directory this user may write is saved (the shared file's usual case), and
// the returned French note says whose it now is. Throws TLogConfigError in French; on any
// failure the old file stays whole.
QString SaveConfigFile(const QString& path, const QByteArray& bytes);

} // namespace logconfig
