/*
 * Builds the file names and command lines for repairing a copy of a database: a validation, a
 * mend, a backup, a restore into a new file, and a sweep, each run as gfix or gbak. repairPaths
 * derives the backup and restore names from the copy's name and puts the two gbak logs in the
 * program directory. shownForm gives the text displayed for a step with credentials masked, while
 * runForm gives the program, arguments and child environment actually started. copyDatabaseFile
 * makes the copy itself.
 */
#include "maintenance/RepairCommands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString replaceExtension(const QString& path, const QString& ext) {
    // The extension is only replaced when the last dot comes after the last separator of either
    // kind: C:\db.dir\base gets .fbk appended, while /data/base.fdb becomes /data/base.fbk.
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    const qsizetype dot = path.lastIndexOf(u'.');
    return (dot > slash ? path.left(dot) : path) + ext;
}

TRepairPaths repairPaths(const QString& copyPath, const QString& programDirectory) {
    return {copyPath, replaceExtension(copyPath, QStringLiteral(".fbk")),
            replaceExtension(copyPath, QStringLiteral(".restoring")),
            programDirectory + QStringLiteral("/output_bkp.txt"),
            programDirectory + QStringLiteral("/output_restore.txt")};
}

QString defaultCopyPath(const QString& sourcePath) {
    QString dir = QFileInfo(sourcePath).path();
    // Trailing slashes are dropped and the root gives an empty prefix, so the file name is joined
    // with exactly one slash: a source in / gives /BDCorrompue.fdb.
    while (dir.size() > 1 && dir.endsWith(u'/'))
        dir.chop(1);
    return (dir == QStringLiteral("/") ? QString() : dir) + QStringLiteral("/BDCorrompue.fdb");
}

QString repairLogLine(const QDateTime& when, const QString& text) {
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u':' + text;
}

namespace {
QString quoted(const QString& s) {
    return u'"' + s + u'"';
}
} // namespace

QString shownForm(TRepairStep step, const TRepairPaths& p) {
    switch (step) {
    case TRepairStep::Check:
        return QStringLiteral("gfix -v -full ") + quoted(p.copy) +
               QStringLiteral(" -user **** -password ****");
    case TRepairStep::Mend:
        return QStringLiteral("gfix -mend -user **** -password **** ") + quoted(p.copy);
    case TRepairStep::Backup:
        return QStringLiteral("gbak -b -ig -g ") + quoted(p.copy) + u' ' + quoted(p.backup) +
               QStringLiteral(" -user **** -pas ****");
    case TRepairStep::Restore:
        return QStringLiteral("gbak -c ") + quoted(p.backup) + u' ' + quoted(p.restore) +
               QStringLiteral(" -user **** -pas ****");
    case TRepairStep::Sweep:
        return QStringLiteral("gfix -sweep ") + quoted(p.copy) + QStringLiteral(" -user **** -password ****");
    }
    return {};
}

QString localFileArgument(const QString& path) {
    // The tools run in the tool directory and the server in its own: a relative path is taken
    // where the copy put the file, the console's current directory, never re-read elsewhere
    // (a bare name could otherwise be taken by the server as an alias of another database).
    if (path.isEmpty() || path.contains(u':') || QDir::isAbsolutePath(path))
        return path;
    return QDir::current().absoluteFilePath(path);
}

QString databaseArgument(const QString& path, const QString& serverPart) {
    if (path.isEmpty() || path.contains(u':'))
        return path;
    // Example: a relative base.fdb with the console in /home/u becomes the prefix from
    // localServerFor, a colon, and /home/u/base.fdb.
    return localServerFor(serverPart) + u':' + localFileArgument(path);
}

TCommandLine runForm(TRepairStep step, const TRepairPaths& p, const db::TAdminSettings& admin,
                     const QStringList& base, const QString& serverPart) {
    const auto databaseArgument = [&serverPart](const QString& path) {
        return ::databaseArgument(path, serverPart);
    };
    TCommandLine c;
    c.environment = admin.childEnvironment(base);
    // The backup is the whole database and the logs name its tables: its owner's only.
    c.privateFiles = step == TRepairStep::Backup || step == TRepairStep::Restore;
    const QString gfix = QStringLiteral("gfix"), gbak = QStringLiteral("gbak");
    const QString verbose = QStringLiteral("-V"), statusFile = QStringLiteral("-Y");
    switch (step) {
    case TRepairStep::Check:
        c.program = gfix;
        c.arguments = {QStringLiteral("-v"), QStringLiteral("-full"), databaseArgument(p.copy)};
        break;
    case TRepairStep::Mend:
        c.program = gfix;
        c.arguments = {QStringLiteral("-mend"), databaseArgument(p.copy)};
        break;
    case TRepairStep::Backup:
        c.program = gbak;
        // The log name follows -Y, so gbak writes its verbose -V output to that file.
        c.arguments = {QStringLiteral("-b"),
                       QStringLiteral("-ig"),
                       QStringLiteral("-g"),
                       databaseArgument(p.copy),
                       localFileArgument(p.backup),
                       verbose,
                       statusFile,
                       p.backupLog};
        break;
    case TRepairStep::Restore:
        c.program = gbak;
        c.arguments = {QStringLiteral("-c"),
                       localFileArgument(p.backup),
                       databaseArgument(p.restore),
                       verbose,
                       statusFile,
                       p.restoreLog};
        break;
    case TRepairStep::Sweep:
        c.program = gfix;
        c.arguments = {QStringLiteral("-sweep"), databaseArgument(p.copy)};
        break;
    }
    return c;
}

bool copyDatabaseFile(const QString& source, const QString& target,
                      const std::function<bool(qint64 done, qint64 total)>& progress) {
    // An existing target is refused before anything is read, so no file is overwritten; the
    // exclusive open below repeats that check atomically.
    if (source.isEmpty() || target.isEmpty() || QFileInfo::exists(target))
        return false;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // Created here, never an existing file (another one may appear between the check and now).
    const QByteArray t = QFile::encodeName(target);
    // O_EXCL fails if the name has appeared since the check, and mode 0600 keeps the partial copy
    // readable by its owner only until the source's mode is applied at the end.
    const int fd = ::open(t.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    QFile out;
    // If QFile cannot take over the descriptor, it is closed and the empty file just created is
    // removed.
    if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        ::unlink(t.constData());
        return false;
    }
    const qint64 total = in.size();
    qint64 done = 0;
    // The copy goes 4 MiB at a time, so progress is called once per block: a 10 MiB file gives
    // calls at 4, 8 and 10 MiB.
    QByteArray block(4 << 20, Qt::Uninitialized);
    bool whole = true;
    while (true) {
        const qint64 n = in.read(block.data(), block.size());
        // A read error, a short write and a false return from progress all end the loop the same
        // way: the partial file is removed below and false is returned.
        if (n < 0) {
            whole = false;
            break;
        }
        if (n == 0)
            break;
        if (out.write(block.constData(), n) != n) {
            whole = false;
            break;
        }
        done += n;
        if (progress && !progress(done, total)) {
            whole = false;
            break;
        }
    }
    // fsync makes the data reach the disk before success is reported; the first failure in this
    // chain skips the steps after it.
    whole = whole && out.flush() && ::fsync(out.handle()) == 0;
    out.close();
    if (!whole) {
        ::unlink(t.constData());
        return false;
    }
    struct stat st {};
    // The copy takes the source's owner, group and permission bits only once its data is complete;
    // if stat fails, it keeps its creator's ownership and mode 0600.
    if (::stat(QFile::encodeName(source).constData(), &st) == 0) {
        // Owner first (only root may), then the group alone (any member may): either lets the
        // server's own user open the copy.
        if (::chown(t.constData(), st.st_uid, st.st_gid) != 0 &&
            ::chown(t.constData(), uid_t(-1), st.st_gid) != 0) {
        }
        ::chmod(t.constData(), st.st_mode & 07777);
    }
    return true;
}
