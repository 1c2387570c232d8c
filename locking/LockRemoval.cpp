#include "locking/LockRemoval.h"

#include "locking/uApplicationLocker.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace locking {

namespace {

QString lockPath(const QString& directory, const QString& name) {
    return directory.isEmpty() ? name : QDir(directory).filePath(name);
}

// Why path could not be removed, or 0 when it looks removable.
int removalObstacle(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return EISDIR;
#ifdef Q_OS_UNIX
    // access() answers for this user as the kernel will, root and read-only mounts included.
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    if (::access(dir.constData(), W_OK | X_OK) != 0)
        return errno;
#else
    if (!QFileInfo(info.absolutePath()).isWritable())
        return EACCES;
#endif
    return 0;
}

QString failure(const QString& path, int error) {
    return QStringLiteral("Le fichier verrou « %1 » n'a pas pu être supprimé : %2.")
        .arg(path, RemovalReason(error));
}

} // namespace

QStringList ExistingLockFiles(const QString& title, const QString& directory) {
    QStringList files;
    for (const QString& name :
         {TApplicationLocker::databaseLockName(), TApplicationLocker::applicationLockName(title)}) {
        const QString path = lockPath(directory, name);
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
            files << path;
    }
    return files;
}

QString UnlockConfirmation(const QStringList& files) {
    return QStringLiteral("Supprimer ces fichiers verrous ?\n") + files.join(QLatin1Char('\n'));
}

TUnlockOutcome RemoveLockFiles(const QStringList& files) {
    TUnlockOutcome out;
    for (const QString& path : files)
        if (const int obstacle = removalObstacle(path)) {
            out.error = failure(path, obstacle);
            return out;
        }
    for (const QString& path : files) {
        std::error_code ec;
        std::filesystem::remove(std::filesystem::path(path.toStdU16String()), ec);
        if (ec) {
            out.error = failure(path, ec.value());
            return out;
        }
        out.removed << path;
    }
    return out;
}

QString RemovalReason(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("accès refusé");
    case EROFS:
        return QStringLiteral("le système de fichiers est en lecture seule");
    case EISDIR:
    case ENOTEMPTY:
        return QStringLiteral("c'est un répertoire");
    case ENOENT:
        return QStringLiteral("le fichier ou son répertoire n'existe pas");
    case EBUSY:
        return QStringLiteral("le fichier est occupé");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

QString UnlockedNotice(const QString& title) {
    return QStringLiteral("Le logiciel %1 n'est pas barré.").arg(title);
}

} // namespace locking
