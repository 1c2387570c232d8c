#include "logconfig/ConfigFile.h"

#include "db/SafeFiles.h"
#include "logconfig/LogConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace logconfig {

namespace {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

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

void ReplaceFileAtomically(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    const QString target = info.isSymLink() ? info.canonicalFilePath() : info.absoluteFilePath();
    const QString dir = QFileInfo(target).absolutePath();
    const auto fail = [&](const QString& why) {
        return TLogConfigError(QStringLiteral("Enregistrement impossible de %1 : %2. Le fichier n'a pas été "
                                              "modifié.")
                                   .arg(QDir::toNativeSeparators(target), why));
    };
    struct stat old {};
    const bool existed = statFile(target, old);

    QByteArray pattern = QFile::encodeName(dir + QLatin1String("/.") + QFileInfo(target).fileName() +
                                           QLatin1String(".XXXXXX"));
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        const int e = errno;
        if (e == EACCES || e == EROFS || e == EPERM)
            throw fail(QStringLiteral("le dossier %1 n'accepte pas l'écriture (%2)")
                           .arg(QDir::toNativeSeparators(dir), systemError(e)));
        throw fail(QStringLiteral("création du fichier temporaire dans %1 : %2")
                       .arg(QDir::toNativeSeparators(dir), systemError(e)));
    }
    int openFd = fd;
    const auto cleanup = [&] {
        if (openFd >= 0)
            ::close(openFd);
        ::unlink(pattern.constData());
    };
    try {
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw fail(QStringLiteral("écriture : %1").arg(systemError(errno)));
            done += n;
        }
        if (existed) {
            if (::fchmod(fd, old.st_mode & 07777) != 0)
                throw fail(QStringLiteral("impossible de reprendre les droits du fichier : %1")
                               .arg(systemError(errno)));
            struct stat made {};
            ::fstat(fd, &made);
            if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
                ::fchown(fd, old.st_uid, old.st_gid) != 0)
                throw fail(QStringLiteral("le propriétaire ou le groupe du fichier ne peut pas être conservé "
                                          "(%1)")
                               .arg(systemError(errno)));
        }
        if (::fsync(fd) != 0)
            throw fail(QStringLiteral("écriture : %1").arg(systemError(errno)));
        openFd = -1;
        if (::close(fd) != 0)
            throw fail(QStringLiteral("écriture : %1").arg(systemError(errno)));
        if (::rename(pattern.constData(), QFile::encodeName(target).constData()) != 0)
            throw fail(QStringLiteral("remplacement : %1").arg(systemError(errno)));
    } catch (...) {
        cleanup();
        throw;
    }
    // The rename itself reaches the disk with the directory.
    const int dirFd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

} // namespace logconfig
