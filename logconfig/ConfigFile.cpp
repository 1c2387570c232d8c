#include "logconfig/ConfigFile.h"

#include "db/SafeFiles.h"
#include "logconfig/LogConfig.h"

#include <QFile>
#include <sys/stat.h>

namespace logconfig {

namespace {

bool statFile(const QString& path, struct stat& st) {
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

qint64 mtimeNs(const struct stat& st) {
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

} // namespace

TFileStamp ReadFileStamp(const QString& path) {
    TFileStamp stamp;
    // Only a missing file is silent: a named pipe, a device, a directory or an oversize file in
    // its place is refused (without blocking) with the reason.
    db::TFileContent content =
        db::ReadRegularFile(path, kMaxFileSize, QStringLiteral("une configuration des loggers"));
    if (content.missing)
        return stamp;
    if (!content.ok())
        throw TLogConfigError(content.error);
    struct stat st {};
    if (!statFile(path, st))
        return stamp;
    stamp.bytes = std::move(content.bytes);
    stamp.exists = true;
    stamp.size = st.st_size;
    stamp.mtimeNs = mtimeNs(st);
    return stamp;
}

bool FileChangedSince(const QString& path, const TFileStamp& read) {
    struct stat st {};
    if (!statFile(path, st))
        return read.exists;
    if (!read.exists || st.st_size != read.size || mtimeNs(st) != read.mtimeNs)
        return true;
    // Same size and time can still hide a rewrite within the clock's step.
    QFile file(path);
    return !file.open(QIODevice::ReadOnly) || file.readAll() != read.bytes;
}

QString SaveConfigFile(const QString& path, const QByteArray& bytes) {
    const db::TSaveResult r = db::SaveFileAtomically(path, bytes);
    if (!r.ok())
        throw TLogConfigError(
            QStringLiteral("Enregistrement impossible : %1. Le fichier n'a pas été modifié.").arg(r.error));
    return r.note;
}

} // namespace logconfig
