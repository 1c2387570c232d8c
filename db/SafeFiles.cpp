/*
 * Reads and writes the program's small files through checked POSIX calls, with French messages for
 * the user. ReadRegularFile gives missing, an error or the bytes, refusing special files and
 * anything over maxBytes, even a file that grows while read. SaveFileAtomically writes a hidden
 * sibling, syncs it and renames it over the target, so a reader gets either the old content or the
 * new one, and keeps the old file's owner, group and mode where it can. Without POSIX, QFile and
 * QSaveFile do the same with fewer checks.
 */
#include "db/SafeFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QSaveFile>
#endif

namespace db {

// Known errno values get a French phrase; any other becomes its number and the system's own text.
// EDQUOT is guarded as not every platform defines it.
QString SystemErrorText(int err) {
    switch (err) {
    case ENOSPC:
        return QStringLiteral("le disque est plein");
#ifdef EDQUOT
    case EDQUOT:
        return QStringLiteral("le quota disque est dépassé");
#endif
    case EACCES:
    case EPERM:
        return QStringLiteral("droit refusé");
    case EROFS:
        return QStringLiteral("le système de fichiers est en lecture seule");
    case ENOENT:
        return QStringLiteral("fichier ou répertoire inexistant");
    case ENOTDIR:
        return QStringLiteral("un élément du chemin n'est pas un répertoire");
    case EISDIR:
        return QStringLiteral("c'est un répertoire");
    case EFBIG:
        return QStringLiteral("fichier trop grand pour le système de fichiers");
    case EIO:
        return QStringLiteral("erreur d'entrée-sortie du disque");
    case ENAMETOOLONG:
        return QStringLiteral("nom de fichier trop long");
    case ELOOP:
        return QStringLiteral("trop de liens symboliques");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("trop de fichiers ouverts");
    case EBUSY:
        return QStringLiteral("ressource occupée");
    default:
        return QStringLiteral("erreur système n° %1 (%2)")
            .arg(err)
            .arg(QString::fromLocal8Bit(std::strerror(err)));
    }
}

// Largest exact unit only: 2097152 gives "2 Mio", 3072 gives "3 Kio", 1536 gives "1536 octets".
QString SizeText(qint64 bytes) {
    constexpr qint64 kKi = 1024, kMi = 1024 * 1024;
    if (bytes >= kMi && bytes % kMi == 0)
        return QStringLiteral("%1 Mio").arg(bytes / kMi);
    if (bytes >= kKi && bytes % kKi == 0)
        return QStringLiteral("%1 Kio").arg(bytes / kKi);
    return QStringLiteral("%1 octets").arg(bytes);
}

namespace {

QString tooLarge(const QString& path, qint64 size, qint64 maxBytes, const QString& kind) {
    return QStringLiteral("« %1 » fait %2 octets, plus que les %3 admis pour %4 : il n'est pas lu.")
        .arg(path)
        .arg(size)
        .arg(SizeText(maxBytes), kind);
}

QString cannotRead(const QString& path, const QString& reason) {
    return QStringLiteral("impossible de lire « %1 » : %2").arg(path, reason);
}

QString cannotWrite(const QString& path, const QString& reason) {
    return QStringLiteral("impossible d'écrire « %1 » : %2").arg(path, reason);
}

#ifdef Q_OS_UNIX

// Names the kind of special file, so the user learns why it was refused.
QString notRegular(const QString& path, mode_t mode) {
    const QString what = S_ISFIFO(mode)                   ? QStringLiteral("un tube nommé")
                         : S_ISDIR(mode)                  ? QStringLiteral("un répertoire")
                         : S_ISCHR(mode) || S_ISBLK(mode) ? QStringLiteral("un périphérique")
                         : S_ISSOCK(mode)                 ? QStringLiteral("une socket")
                                                          : QStringLiteral("un fichier spécial");
    return QStringLiteral("« %1 » est %2, pas un fichier ordinaire : il n'est pas lu.").arg(path, what);
}

// An account the system does not know shows as its number.
QString userName(uid_t uid) {
    const passwd* p = ::getpwuid(uid);
    return p ? QString::fromLocal8Bit(p->pw_name) : QString::number(uid);
}

QString groupName(gid_t gid) {
    const group* g = ::getgrgid(gid);
    return g ? QString::fromLocal8Bit(g->gr_name) : QString::number(gid);
}

// Owns a descriptor and closes it on every early return; setting fd to -1 takes it out of the
// guard's hands.
struct TFd {
    int fd = -1;
    ~TFd() {
        if (fd >= 0)
            ::close(fd);
    }
};

#endif

} // namespace

#ifdef Q_OS_UNIX

TFileContent ReadRegularFile(const QString& path, qint64 maxBytes, const QString& kind) {
    TFileContent c;
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    // stat follows links: what counts is what a reader would get.
    if (::stat(p.constData(), &st) != 0) {
        if (errno == ENOENT)
            c.missing = true;
        else
            c.error = cannotRead(path, SystemErrorText(errno));
        return c;
    }
    if (!S_ISREG(st.st_mode)) {
        c.error = notRegular(path, st.st_mode);
        return c;
    }
    // Checked before opening so an oversized file is never read; reading checks again.
    if (st.st_size > maxBytes) {
        c.error = tooLarge(path, st.st_size, maxBytes, kind);
        return c;
    }
    // Non-blocking, so a file swapped for a named pipe after the test above cannot hold the open.
    TFd f;
    f.fd = ::open(p.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (f.fd < 0) {
        c.error = cannotRead(path, SystemErrorText(errno));
        return c;
    }
    // fstat on the opened descriptor checks the file actually opened, which may differ from the
    // one stat saw.
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        c.error = notRegular(path, st.st_mode);
        return c;
    }
    // The file may grow while it is read: never take more than the limit.
    c.bytes.resize(qsizetype(std::min<qint64>(st.st_size, maxBytes)) + 1);
    qint64 total = 0;
    for (;;) {
        if (total == c.bytes.size()) {
            if (total > maxBytes) {
                c.error = tooLarge(path, total, maxBytes, kind);
                c.bytes.clear();
                return c;
            }
            c.bytes.resize(qsizetype(std::min<qint64>(total * 2, maxBytes + 1)));
        }
        // An interrupted read is retried; any other error drops what was read.
        const ssize_t n = ::read(f.fd, c.bytes.data() + total, size_t(c.bytes.size() - total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            c.error = cannotRead(path, SystemErrorText(errno));
            c.bytes.clear();
            return c;
        }
        // A read of 0 is the end of the file.
        if (n == 0)
            break;
        total += n;
    }
    c.bytes.truncate(qsizetype(total));
    return c;
}

TSaveResult SaveFileAtomically(const QString& path, const QByteArray& bytes, int newFileMode) {
    TSaveResult r;
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(path);
    struct stat old {};
    // lstat does not follow links: only a regular file at the name counts as existing, so a link
    // there gets newFileMode, and the rename replaces the link itself.
    const bool hadFile = ::lstat(target.constData(), &old) == 0 && S_ISREG(old.st_mode);

    // A new name beside the target, created with O_EXCL so no link planted there is followed.
    TFd f;
    QByteArray temp;
    // Up to 16 random names of the form "." + name + "." + 8 hex digits, in the target's directory
    // so the rename stays on one file system; EEXIST tries another name, any other error stops.
    for (int attempt = 0; attempt < 16 && f.fd < 0; ++attempt) {
        temp = QFile::encodeName(
            info.absolutePath() + QStringLiteral("/.") + info.fileName() +
            QStringLiteral(".%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        f.fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                      hadFile ? 0600 : mode_t(newFileMode & 0777));
        if (f.fd < 0 && errno != EEXIST)
            break;
    }
    // errno still holds the last open()'s failure.
    if (f.fd < 0) {
        r.error = cannotWrite(path, SystemErrorText(errno));
        return r;
    }
    // Closes and deletes the temporary, then returns the result so each failure is one return.
    const auto fail = [&](int err) {
        ::close(f.fd);
        f.fd = -1;
        ::unlink(temp.constData());
        r.error = cannotWrite(path, SystemErrorText(err));
        return r;
    };

    if (hadFile) {
        // Owner and group together (only root may give a file away), else the group alone (any
        // member of it may); then the mode, which a change of owner may have cut.
        const bool owner = ::fchown(f.fd, old.st_uid, old.st_gid) == 0;
        const bool group = owner || ::fchown(f.fd, uid_t(-1), old.st_gid) == 0;
        // fchmod after fchown, and 07777 keeps the setuid, setgid and sticky bits along with the
        // permissions.
        if (::fchmod(f.fd, old.st_mode & 07777) != 0)
            return fail(errno);
        struct stat now {};
        // Losing the owner or group is a note, not an error: the save goes on.
        if (::fstat(f.fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid)) {
            r.note = QStringLiteral("« %1 » appartenait à %2:%3 et appartient maintenant à %4:%5 : %6.")
                         .arg(path, userName(old.st_uid), groupName(old.st_gid), userName(now.st_uid),
                              groupName(now.st_gid),
                              group ? QStringLiteral("seul root peut conserver le propriétaire")
                                    : QStringLiteral("le propriétaire et le groupe n'ont pas pu être "
                                                     "conservés (droit refusé)"));
        }
    }

    // Loops over short writes; a write of 0 counts as a full disk instead of looping forever.
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(f.fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (n == 0)
            return fail(ENOSPC);
        written += n;
    }
    // A full disk may show only here; the old file must not be replaced by a cut one.
    if (::fsync(f.fd) != 0)
        return fail(errno);
    // The descriptor leaves the guard so it is closed only once, and close() itself may report a
    // deferred write error.
    const int fd = f.fd;
    f.fd = -1;
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        r.error = cannotWrite(path, SystemErrorText(err));
        return r;
    }
    // On failure the temporary is removed and the note cleared, since the target is unchanged.
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        r.error = cannotWrite(path, SystemErrorText(err));
        r.note.clear();
    }
    return r;
}

#else // a build without POSIX calls: Qt's own checks, same messages where Qt can tell.

// QFileInfo follows links, and the checks and the read are separate steps, with nothing guarding
// against a swap between them.
TFileContent ReadRegularFile(const QString& path, qint64 maxBytes, const QString& kind) {
    TFileContent c;
    const QFileInfo info(path);
    if (!info.exists()) {
        c.missing = true;
        return c;
    }
    if (!info.isFile()) {
        c.error = QStringLiteral("« %1 » n'est pas un fichier ordinaire : il n'est pas lu.").arg(path);
        return c;
    }
    if (info.size() > maxBytes) {
        c.error = tooLarge(path, info.size(), maxBytes, kind);
        return c;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        c.error = cannotRead(path, f.errorString());
        return c;
    }
    // Reading maxBytes + 1 bytes shows whether the file is over the limit.
    c.bytes = f.read(maxBytes + 1);
    if (c.bytes.size() > maxBytes) {
        c.error = tooLarge(path, c.bytes.size(), maxBytes, kind);
        c.bytes.clear();
    }
    return c;
}

TSaveResult SaveFileAtomically(const QString& path, const QByteArray& bytes, int newFileMode) {
    (void)newFileMode;
    TSaveResult r;
    QSaveFile file(path);
    // QSaveFile writes a temporary and renames it on commit; newFileMode is ignored and owner and
    // group are not carried over.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        r.error = cannotWrite(path, file.errorString());
    return r;
}

#endif

} // namespace db
