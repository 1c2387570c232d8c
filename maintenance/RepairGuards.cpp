#include "maintenance/RepairGuards.h"

#include "db/Global_FIB.h"
#include "maintenance/ServerLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QSysInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "D:\data\x.fdb" is split at the drive letter's colon: server part "D".
bool isDriveLetter(const QString& server, const QString& path) {
    return server.size() == 1 && server[0].isLetter() && (path.startsWith(u'\\') || path.startsWith(u'/'));
}

bool looksLikeWindowsPath(const QString& path) {
    return (path.size() >= 2 && path[0].isLetter() && path[1] == u':') || path.contains(u'\\');
}

QString cleanPath(const QString& path) {
    if (path.isEmpty())
        return path;
    if (looksLikeWindowsPath(path))
        return QDir::cleanPath(QString(path).replace(u'\\', u'/')).toLower();
    return QDir::cleanPath(path);
}

QString quoted(const QString& s) {
    return QStringLiteral("« ") + s + QStringLiteral(" »");
}

} // namespace

bool isThisComputer(const QString& serverPart) {
    const QString host = serverPart.section(u'/', 0, 0).trimmed().toLower();
    if (host.isEmpty() || host == QLatin1String("localhost") || host.startsWith(QLatin1String("127.")) ||
        host == QLatin1String("::1") || host == QLatin1String("[::1]"))
        return true;
    const QString own = QSysInfo::machineHostName().toLower();
    return !own.isEmpty() &&
           (host == own || host == own.section(u'.', 0, 0) || host.section(u'.', 0, 0) == own);
}

TDatabaseLocation locateDatabase(const QString& name) {
    TDatabaseNameParts parts = SplitDatabaseName(name.trimmed());
    if (isDriveLetter(parts.server, parts.path))
        return {true, QString(), cleanPath(parts.server + u':' + parts.path)};
    TDatabaseLocation loc;
    loc.local = isThisComputer(parts.server);
    if (!loc.local)
        loc.host = parts.server.section(u'/', 0, 0).toLower();
    // Without a server part the tools are given the path made absolute (localFileArgument).
    const bool relative = parts.server.isEmpty() && !parts.path.isEmpty() &&
                          !QDir::isAbsolutePath(parts.path) && !looksLikeWindowsPath(parts.path);
    loc.path = cleanPath(relative ? QDir::current().absoluteFilePath(parts.path) : parts.path);
    return loc;
}

bool sameDatabaseFile(const QString& a, const QString& b) {
    const TDatabaseLocation la = locateDatabase(a), lb = locateDatabase(b);
    if (la.path.isEmpty() || lb.path.isEmpty())
        return false;
    if (la.local == lb.local && la.host == lb.host && la.path == lb.path)
        return true;
    if (!la.local || !lb.local)
        return false;
    struct stat sa {
    }, sb{};
    return ::stat(QFile::encodeName(la.path).constData(), &sa) == 0 &&
           ::stat(QFile::encodeName(lb.path).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

namespace {
QString spaceOrSameFileRefusal(const TRepairPaths& paths);
}

QString liveDatabaseRefusal(const QString& target, const QString& live) {
    if (live.trimmed().isEmpty() || !sameDatabaseFile(target, live))
        return {};
    return QStringLiteral("Opération refusée : %1 est la base de données en service %2. Les étapes de "
                          "réparation ne travaillent que sur une copie.")
        .arg(quoted(target), quoted(live));
}

QString sameFileRefusal(const QString& written, const QString& read) {
    if (!sameDatabaseFile(written, read))
        return {};
    return QStringLiteral("Opération refusée : le fichier à écrire %1 est la copie de travail %2. "
                          "Donnez à la copie un autre nom (extension .fdb).")
        .arg(quoted(written), quoted(read));
}

QString stepRefusal(TRepairStep step, const TRepairPaths& paths, const QStringList& liveNames) {
    QStringList files;
    switch (step) {
    case TRepairStep::Backup:
        files = {paths.copy, paths.backup};
        break;
    case TRepairStep::Restore:
        files = {paths.backup, paths.restore};
        break;
    default:
        files = {paths.copy};
    }
    for (const QString& f : files)
        for (const QString& live : liveNames)
            if (QString r = liveDatabaseRefusal(f, live); !r.isEmpty())
                return r;

    // What a step writes is never the file it reads.
    if (step == TRepairStep::Backup)
        return spaceOrSameFileRefusal(paths);
    if (step == TRepairStep::Restore) {
        QString r = sameFileRefusal(paths.restore, paths.copy);
        return r.isEmpty() ? sameFileRefusal(paths.restore, paths.backup) : r;
    }
    return {};
}

QString copyRefusal(const QString& source, const QString& target, const QStringList& liveNames) {
    for (const QString& live : liveNames + QStringList{source})
        if (QString r = liveDatabaseRefusal(target, live); !r.isEmpty())
            return r;
    const std::optional<qint64> size = localFileSize(source);
    const std::optional<qint64> free = freeSpaceFor(target);
    if (size && free)
        return spaceRefusal(QStringLiteral("la copie"), QFileInfo(target).absolutePath(),
                            copySpaceNeeded(*size), *free);
    return {};
}

QString attachmentProbeTarget(TRepairStep step, const TRepairPaths& paths) {
    switch (step) {
    case TRepairStep::Check:
        return {};
    case TRepairStep::Restore:
        if (locateDatabase(paths.restore).local && !QFileInfo::exists(localFileArgument(paths.restore)))
            return {};
        return paths.restore;
    default:
        return paths.copy;
    }
}

TAttachmentProbe probeAttachments(const QString& databaseName, const db::TAdminSettings& admin,
                                  bool skipThisProcess, int connectTimeoutSeconds) {
    TAttachmentProbe probe;
    try {
        db::TDatabase database;
        database.setDatabaseName(databaseName);
        database.setConnectTimeout(connectTimeoutSeconds);
        database.params() = {QStringLiteral("lc_ctype=UTF8"), QStringLiteral("user_name=") + admin.userName,
                             QStringLiteral("password=") + admin.password};
        database.open();
        probe.attached = true;
        {
            db::TTransaction tr(&database, db::TTransaction::paramSet(true, true));
            tr.start();
            db::TQuery q(&database, &tr,
                         QStringLiteral("select trim(a.mon$user), a.mon$remote_address, a.mon$remote_pid "
                                        "from mon$attachments a "
                                        "where a.mon$attachment_id <> current_connection "
                                        "and a.mon$system_flag = 0 order by a.mon$attachment_id"));
            q.execQuery();
            const qint64 pid = QCoreApplication::applicationPid();
            while (!q.eof()) {
                const QString address = q.value(1).toString();
                const bool loopback = address.isEmpty() || address.startsWith(QLatin1String("127.")) ||
                                      address.startsWith(QLatin1String("::1"));
                if (!(skipThisProcess && loopback && q.value(2).toLongLong() == pid))
                    probe.others << TAttachmentInfo{q.value(0).toString(), address};
                q.next();
            }
            q.close();
            tr.commit();
        }
        database.close();
    } catch (const db::TDbError& e) {
        probe.error = e.message();
    } catch (const std::exception& e) {
        probe.error = QString::fromLocal8Bit(e.what());
    }
    return probe;
}

QString attachmentsRefusal(const QString& target, const QList<TAttachmentInfo>& others) {
    if (others.isEmpty())
        return {};
    QStringList who;
    for (const TAttachmentInfo& a : others)
        who << QStringLiteral("  %1 depuis %2")
                   .arg(a.user, a.address.isEmpty() ? QStringLiteral("le serveur") : a.address);
    return QStringLiteral("Opération refusée : d'autres connexions sont ouvertes sur %1 :\n%2\n"
                          "Fermez-les avant de poursuivre.")
        .arg(quoted(target), who.join(u'\n'));
}

QString unattachableQuestion(const QString& target, const QString& error) {
    return QStringLiteral("Impossible d'ouvrir %1 pour vérifier que personne d'autre n'y est connecté "
                          "(base endommagée ?) :\n%2\n\nContinuer quand même sur %1 ?")
        .arg(quoted(target), error);
}

std::optional<qint64> localFileSize(const QString& path) {
    const QFileInfo fi(path);
    if (path.isEmpty() || !fi.isFile())
        return std::nullopt;
    return fi.size();
}

std::optional<qint64> freeSpaceFor(const QString& path) {
    if (path.isEmpty())
        return std::nullopt;
    QFileInfo fi(QDir::current().absoluteFilePath(path));
    QDir dir = fi.isDir() ? QDir(fi.absoluteFilePath()) : fi.absoluteDir();
    while (!dir.exists())
        if (!dir.cdUp())
            return std::nullopt;
    const QStorageInfo storage(dir.absolutePath());
    if (!storage.isValid() || !storage.isReady())
        return std::nullopt;
    return storage.bytesAvailable();
}

qint64 copySpaceNeeded(qint64 sourceSize) {
    return sourceSize + (sourceSize + 19) / 20;
}

QString sizeText(qint64 bytes) {
    const QLocale fr(QLocale::French, QLocale::France);
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" octets");
    if (bytes < 1024 * 1024)
        return fr.toString(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" Ko");
    if (bytes < qint64(1024) * 1024 * 1024)
        return fr.toString(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" Mo");
    return fr.toString(double(bytes) / (1024.0 * 1024.0 * 1024.0), 'f', 1) + QStringLiteral(" Go");
}

QString spaceRefusal(const QString& what, const QString& where, qint64 needed, qint64 available) {
    if (available >= needed)
        return {};
    return QStringLiteral("Espace disque insuffisant pour %1 : il faut %2 à %3, il reste %4. "
                          "Rien n'a été lancé.")
        .arg(what, sizeText(needed), quoted(where), sizeText(available));
}

namespace {
QString spaceOrSameFileRefusal(const TRepairPaths& paths) {
    if (QString r = sameFileRefusal(paths.backup, paths.copy); !r.isEmpty())
        return r;
    const QString backup = localFileArgument(paths.backup);
    const std::optional<qint64> size = localFileSize(localFileArgument(paths.copy));
    const std::optional<qint64> free = freeSpaceFor(backup);
    if (size && free)
        return spaceRefusal(QStringLiteral("la sauvegarde"), QFileInfo(backup).absolutePath(), *size, *free);
    return {};
}
} // namespace

QString keepExistingFile(const QString& path, const QDateTime& now) {
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    const QFileInfo fi(path);
    const QString suffix = fi.suffix();
    const QString stem =
        fi.dir().filePath(fi.completeBaseName()) + u'-' + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n < 1000; ++n) {
        const QString kept = stem + (n > 1 ? u'-' + QString::number(n) : QString()) +
                             (suffix.isEmpty() ? QString() : u'.' + suffix);
        if (QFileInfo::exists(kept))
            continue;
        // A rename never overwrites here: the name was free a moment ago, and link() fails on a
        // name taken meanwhile rather than replacing it.
        const QByteArray from = QFile::encodeName(path), to = QFile::encodeName(kept);
        if (::link(from.constData(), to.constData()) == 0) {
            if (::unlink(from.constData()) == 0)
                return kept;
            ::unlink(to.constData());
            break;
        }
        if (errno == EEXIST)
            continue;
        // A file system without hard links: a plain rename, which refuses a name that exists.
        if (QFile::rename(path, kept))
            return kept;
        break;
    }
    throw db::TDbError(
        QStringLiteral("Impossible de mettre de côté le fichier existant %1").arg(quoted(path)));
}

TValidationCounts parseValidationSummary(const QString& gfixOutput) {
    static const QRegularExpression line(
        QStringLiteral("Number of [^\\n:]*?(errors|warnings)\\s*:\\s*(\\d+)"),
        QRegularExpression::CaseInsensitiveOption);
    TValidationCounts c;
    for (auto it = line.globalMatch(gfixOutput); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        (m.captured(1).compare(QLatin1String("errors"), Qt::CaseInsensitive) == 0 ? c.errors : c.warnings) +=
            m.captured(2).toInt();
    }
    return c;
}
