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

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool looksLikeWindowsPath(const QString& path) {
    return (path.size() >= 2 && path[0].isLetter() && path[1] == u':') || path.contains(u'\\');
}

// Only to tell apart names of files not visible here; a file of this machine is compared by
// what stat() says of the name as written.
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

// Whether host is a numeric address of this computer (the loopback, or one of its interfaces'
// addresses); names are not looked up. The C library's calls rather than QtNetwork's: the console
// then does not load QtNetwork and its Kerberos and proxy libraries at every start for this.
bool isOwnAddress(const QString& host) {
    // "[::1]" and a scope ("fe80::1%eth0") are accepted; the scope is not compared.
    QString text = host.trimmed();
    if (text.startsWith(u'[') && text.endsWith(u']'))
        text = text.mid(1, text.size() - 2);
    text = text.section(u'%', 0, 0);
    const QByteArray bytes = text.toLatin1();
    in_addr v4{};
    in6_addr v6{};
    int family = AF_UNSPEC;
    if (inet_pton(AF_INET, bytes.constData(), &v4) == 1)
        family = AF_INET;
    else if (inet_pton(AF_INET6, bytes.constData(), &v6) == 1)
        family = AF_INET6;
    else
        return false;
    if (family == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&v6)) { // ::ffff:a.b.c.d is a.b.c.d
        std::memcpy(&v4, v6.s6_addr + 12, sizeof v4);
        family = AF_INET;
    }
    if (family == AF_INET && (ntohl(v4.s_addr) >> 24) == 127)
        return true;
    if (family == AF_INET6 && IN6_IS_ADDR_LOOPBACK(&v6))
        return true;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (const ifaddrs* i = list; i && !found; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != family)
            continue;
        if (family == AF_INET) {
            sockaddr_in a{};
            std::memcpy(&a, i->ifa_addr, sizeof a);
            found = a.sin_addr.s_addr == v4.s_addr;
        } else {
            sockaddr_in6 a{};
            std::memcpy(&a, i->ifa_addr, sizeof a);
            found = std::memcmp(&a.sin6_addr, &v6, sizeof v6) == 0;
        }
    }
    freeifaddrs(list);
    return found;
}

} // namespace

bool isThisComputer(const QString& serverPart) {
    QString host = db::parseConnectionString(serverPart + QStringLiteral(":x")).host.trimmed().toLower();
    if (host.isEmpty() && !serverPart.trimmed().isEmpty())
        host = serverPart.section(u'/', 0, 0).trimmed().toLower();
    if (host.isEmpty() || host == QLatin1String("localhost") || host.startsWith(QLatin1String("127.")) ||
        host == QLatin1String("::1") || isOwnAddress(host))
        return true;
    const QString own = QSysInfo::machineHostName().toLower();
    return !own.isEmpty() &&
           (host == own || host == own.section(u'.', 0, 0) || host.section(u'.', 0, 0) == own);
}

TDatabaseLocation locateDatabase(const QString& name) {
    const db::TConnectionString c = db::parseConnectionString(name.trimmed());
    TDatabaseLocation loc;
    if (c.transport == db::TTransport::Xnet ||
        (c.transport == db::TTransport::Local && looksLikeWindowsPath(c.path))) {
        loc.local = true;
        loc.path = cleanPath(c.path);
        return loc;
    }
    loc.local = c.isLocalTransport() || isThisComputer(c.serverPart());
    if (!loc.local)
        loc.host = c.host.toLower();
    // Without a server part the tools are given the path made absolute (localFileArgument).
    const bool relative = c.transport == db::TTransport::Local && !c.path.isEmpty() &&
                          !QDir::isAbsolutePath(c.path) && !looksLikeWindowsPath(c.path);
    loc.raw = relative ? QDir::current().absolutePath() + u'/' + c.path : c.path;
    loc.path = cleanPath(loc.raw);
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
    // The names as written: "dir/link/../x.fdb" is wherever the link leads, not "dir/x.fdb".
    struct stat sa {
    }, sb{};
    return ::stat(QFile::encodeName(la.raw).constData(), &sa) == 0 &&
           ::stat(QFile::encodeName(lb.raw).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool sameDatabase(const TDatabaseIdentity& a, const TDatabaseIdentity& b) {
    if (!a.known() || !b.known() || a.fileName != b.fileName || a.created != b.created)
        return false;
    return a.guid.isEmpty() || b.guid.isEmpty() || a.guid == b.guid;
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
    case TRepairStep::Restore:
        if (locateDatabase(paths.restore).local && !QFileInfo::exists(localFileArgument(paths.restore)))
            return {};
        return paths.restore;
    default:
        return paths.copy;
    }
}

TDatabaseIdentity readDatabaseIdentity(db::TDatabase& attached) {
    TDatabaseIdentity id;
    db::TTransaction tr(&attached, db::TTransaction::paramSet(true, true));
    tr.start();
    // The GUID column exists from Firebird 4 on; asked for only where the server has it.
    bool hasGuid = false;
    {
        db::TQuery q(&attached, &tr,
                     QStringLiteral("select count(*) from rdb$relation_fields where rdb$relation_name = "
                                    "'MON$DATABASE' and rdb$field_name = 'MON$GUID'"));
        q.execQuery();
        hasGuid = !q.eof() && q.value(0).toLongLong() > 0;
        q.close();
    }
    db::TQuery q(&attached, &tr,
                 hasGuid ? QStringLiteral("select mon$database_name, cast(mon$creation_date as varchar(60)), "
                                          "mon$guid from mon$database")
                         : QStringLiteral("select mon$database_name, cast(mon$creation_date as varchar(60)) "
                                          "from mon$database"));
    q.execQuery();
    if (!q.eof()) {
        id.fileName = q.value(0).toString().trimmed();
        id.created = q.value(1).toString().trimmed();
        if (hasGuid)
            id.guid = q.value(2).toString().trimmed();
    }
    q.close();
    tr.commit();
    return id;
}

QString liveIdentityRefusal(const QString& target, const TDatabaseIdentity& targetIdentity,
                            const TDatabaseIdentity& liveIdentity, const QString& live) {
    if (!sameDatabase(targetIdentity, liveIdentity))
        return {};
    return QStringLiteral("Opération refusée : %1 est la base de données en service %2 (le serveur "
                          "l'ouvre sous le nom %3, créée le %4). Les étapes de réparation ne travaillent "
                          "que sur une copie.")
        .arg(quoted(target), quoted(live), quoted(targetIdentity.fileName), targetIdentity.created);
}

TProbeFailure probeFailureOf(const db::TDbError& e) {
    const auto* fb = dynamic_cast<const db::TFbError*>(&e);
    if (!fb)
        return TProbeFailure::Other;
    constexpr long long kNetwork = 335544721, kConnect = 335544722, kNetRead = 335544726,
                        kNetWrite = 335544727, kLogin = 335544472, kIo = 335544344, kOpen = 335544734,
                        kBadFormat = 335544323, kNotValid = 335544335, kWrongOds = 335544379,
                        kChecksum = 335544649;
    if (fb->hasCode(kLogin) || fb->sqlState() == QLatin1String("28000"))
        return TProbeFailure::LoginRefused;
    if (fb->hasCode(kNetwork) || fb->hasCode(kConnect) || fb->hasCode(kNetRead) || fb->hasCode(kNetWrite))
        return TProbeFailure::NoAnswer;
    if (fb->hasCode(kIo) && fb->hasCode(kOpen))
        return TProbeFailure::FileUnreadable;
    if (fb->hasCode(kIo) || fb->hasCode(kBadFormat) || fb->hasCode(kNotValid) || fb->hasCode(kWrongOds) ||
        fb->hasCode(kChecksum))
        return TProbeFailure::Damaged;
    // The SQL state alone last: a file that is no database comes with a connection class state
    // too (its mapping cache could not be loaded), and it did answer.
    if (fb->sqlState() == QLatin1String("08006") || fb->sqlState() == QLatin1String("08004"))
        return TProbeFailure::NoAnswer;
    return TProbeFailure::Other;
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
        probe.identity = readDatabaseIdentity(database);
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
        probe.failure = probeFailureOf(e);
    } catch (const std::exception& e) {
        probe.error = QString::fromLocal8Bit(e.what());
        probe.failure = TProbeFailure::Other;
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

QString unattachableQuestion(const QString& target, const TAttachmentProbe& probe, int waitSeconds) {
    QString why;
    switch (probe.failure) {
    case TProbeFailure::NoAnswer:
        why = QStringLiteral("Le serveur n'a pas répondu (attente de %1 s) pour %2.")
                  .arg(waitSeconds)
                  .arg(quoted(target));
        break;
    case TProbeFailure::LoginRefused:
        why = QStringLiteral("Le serveur a refusé l'identifiant de l'administrateur pour %1.")
                  .arg(quoted(target));
        break;
    case TProbeFailure::FileUnreadable:
        why = QStringLiteral("Le serveur ne peut pas ouvrir %1 (fichier absent ou droits insuffisants).")
                  .arg(quoted(target));
        break;
    case TProbeFailure::Damaged:
        why = QStringLiteral("Le serveur ne peut pas lire %1 comme une base de données (base endommagée ?).")
                  .arg(quoted(target));
        break;
    case TProbeFailure::None:
    case TProbeFailure::Other:
        why = QStringLiteral("Impossible d'ouvrir %1.").arg(quoted(target));
        break;
    }
    return why + QStringLiteral("\nRéponse du serveur :\n%1\n\nSans cette ouverture, rien ne vérifie que ce "
                                "n'est pas la base en service ni que personne d'autre n'y est connecté : "
                                "l'étape pourrait la modifier.\nContinuer quand même sur %2 ?")
                     .arg(probe.error, quoted(target));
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
