/*
 * Finds the lock files of one application title, asks for confirmation, and removes them all or
 * none, with a French message for each failure. RemoveLockFiles first runs removalObstacle on
 * every path. It then renames each file aside through a TMoveFile (by default
 * moveWithoutReplacing) to a hidden name from asideName. Only once every rename has succeeded does
 * it delete the renamed copies; a failed rename moves the earlier ones back in reverse order.
 * errno values from each stage become text through failure and RemovalReason.
 */
#include "locking/LockRemoval.h"

#include "locking/uApplicationLocker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#endif

namespace locking {

namespace {

// An empty directory leaves the bare name, which then resolves against the current directory.
QString lockPath(const QString& directory, const QString& name) {
    return directory.isEmpty() ? name : QDir(directory).filePath(name);
}

#ifdef Q_OS_LINUX
// An immutable or append-only mark stops even root from removing a file or from removing
// anything out of a marked directory.
bool markedUndeletable(const QByteArray& path, bool directory) {
    // O_NOFOLLOW makes a symbolic link fail to open, so a link is never judged by its target's
    // marks; O_NONBLOCK keeps the open from waiting on a special file.
    const int fd = ::open(path.constData(),
                          O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
    if (fd < 0)
        return false; // a link or a file this user cannot open: the removal itself will tell
    int flags = 0;
    const bool marked =
        ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
    ::close(fd);
    return marked;
}
#endif

// Why path could not be removed, or 0 when it looks removable.
int removalObstacle(const QString& path) {
    const QFileInfo info(path);
    // A real directory is refused outright, but a symbolic link to one is not, since removing the
    // link leaves the directory alone.
    if (info.isDir() && !info.isSymLink())
        return EISDIR;
#ifdef Q_OS_UNIX
    // access() answers for this user as the kernel will, root and read-only mounts included.
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    if (::access(dir.constData(), W_OK | X_OK) != 0)
        return errno;
    const QByteArray file = QFile::encodeName(info.absoluteFilePath());
    struct stat d {
    }, f{};
    // lstat rather than stat for the file, so a link is judged by its own owner, as the sticky-bit
    // rule below needs.
    if (::stat(dir.constData(), &d) != 0 || ::lstat(file.constData(), &f) != 0)
        return errno;
    // In a sticky directory (a shared /tmp-like one) only the file's owner, the directory's owner
    // or root may remove a file.
    const uid_t me = ::geteuid();
    if ((d.st_mode & S_ISVTX) && me != 0 && f.st_uid != me && d.st_uid != me)
        return EPERM;
#ifdef Q_OS_LINUX
    // The directory's mark matters for any entry in it; only a regular file is itself opened for
    // its marks.
    if (markedUndeletable(dir, true) || (S_ISREG(f.st_mode) && markedUndeletable(file, false)))
        return EPERM;
#endif
#else
    // On other systems only the write permission of the containing directory is checked.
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

// exists() follows a link, so a dangling link would be missed without the isSymLink test, yet it
// is still a file to remove.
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
    return QStringLiteral("Supprimer ces fichiers verrous ?\n") + files.join(QLatin1Char('\n')) +
           QStringLiteral(
               "\n\nUne fois supprimés, plus rien ne barre ce logiciel ni sa base : tous les postes "
               "peuvent de nouveau les ouvrir, et les postes autorisés, le message et la date de "
               "reprise qu'ils contiennent sont perdus.");
}

int moveWithoutReplacing(const QString& from, const QString& to) {
#ifdef Q_OS_LINUX
    // RENAME_NOREPLACE lets the kernel refuse an existing target with EEXIST in the same step as
    // the rename.
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                    QFile::encodeName(to).constData(), RENAME_NOREPLACE) == 0)
        return 0;
    return errno;
#else
    // Without that flag the target is tested first; any failure of the rename itself is reported
    // as EACCES.
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
        return EEXIST;
    return QFile::rename(from, to) ? 0 : EACCES;
#endif
}

namespace {
// A name beside path that nothing else uses: the lock file waits there until all have moved.
QString asideName(const QString& path, int n) {
    const QFileInfo info(path);
    // Example: path /d/a.lck in process 4242 at attempt 1 gives /d/.a.lck.suppression-4242-1;
    // staying in the same directory keeps the move a plain rename.
    return info.absoluteDir().filePath(QStringLiteral(".%1.suppression-%2-%3")
                                           .arg(info.fileName())
                                           .arg(QCoreApplication::applicationPid())
                                           .arg(n));
}
} // namespace

TUnlockOutcome RemoveLockFiles(const QStringList& files, const TMoveFile& move) {
    TUnlockOutcome out;
    // Every file is checked before any is touched, so a refusal for the last file leaves all of
    // them in place.
    for (const QString& path : files)
        if (const int obstacle = removalObstacle(path)) {
            out.error = failure(path, obstacle);
            return out;
        }
    // Moved aside first: until every file has moved, each can still be put back whole.
    QList<std::pair<QString, QString>> moved;
    for (const QString& path : files) {
        int error = EEXIST;
        QString aside;
        // Names 1 to 99 are tried while each one is taken; any other error ends the tries, and 99
        // taken names leave EEXIST as the error.
        for (int n = 1; n < 100 && error == EEXIST; ++n)
            error = move(path, aside = asideName(path, n));
        if (error == 0) {
            moved.append({path, aside});
            continue;
        }
        QStringList notRestored;
        // Files are put back in reverse order of moving; one that cannot go back is listed with
        // the hidden name it stays under.
        for (auto it = moved.crbegin(); it != moved.crend(); ++it)
            if (moveWithoutReplacing(it->second, it->first) != 0)
                notRestored << it->first + QStringLiteral(" (conservé sous ") + it->second + u')';
        out.error = failure(path, error);
        if (!moved.isEmpty())
            out.error += notRestored.isEmpty()
                             ? QStringLiteral(" Aucun fichier verrou n'a été supprimé : ceux déjà retirés "
                                              "ont été remis en place.")
                             : QStringLiteral(" Ces fichiers verrous n'ont pas pu être remis en place : ") +
                                   notRestored.join(QStringLiteral(", ")) + u'.';
        return out;
    }
    // Reached only once every file has moved aside.
    for (const auto& [path, aside] : moved) {
        std::error_code ec;
        // std::filesystem::remove deletes a symbolic link itself, not its target.
        std::filesystem::remove(std::filesystem::path(aside.toStdU16String()), ec);
        // A failed deletion tries to bring the file back under its own name so that it still
        // locks; out.error keeps the message of the last file that failed.
        if (ec && moveWithoutReplacing(aside, path) != 0) {
            out.error = failure(path, ec.value()) + QStringLiteral(" Il reste sous le nom ") + aside + u'.';
            continue;
        }
        if (ec) {
            out.error = failure(path, ec.value());
            continue;
        }
        out.removed << path;
    }
    return out;
}

// EACCES and EPERM read alike to the user, and ENOTEMPTY also reads as a directory; any other
// value uses the system's text in the local encoding.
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
