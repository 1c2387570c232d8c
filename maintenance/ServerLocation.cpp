/*
 * Finds where a database's server is and where its tools and files live. Database names are split
 * through db::parseConnectionString and turned into services-manager names. queryBaseLocation
 * attaches to the services manager, asks for the configuration items and hands the raw answer to
 * parseBaseLocation, which keeps only the environment root. TServerLocation holds the last server
 * part and base location. Each time a base is applied it recomputes the tool directory, may move
 * the process's current directory, and emits baseLocationChanged.
 */
#include "maintenance/ServerLocation.h"

#include "db/Service.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

TDatabaseNameParts SplitDatabaseName(const QString& name) {
    // The path part is cut to its first 255 characters; the full parse stays in the third member.
    constexpr qsizetype kMaxPath = 255;
    const db::TConnectionString c = db::parseConnectionString(name);
    return {c.serverPart(), c.path.left(kMaxPath), c};
}

QString serviceManagerName(const QString& serverPart) {
    const QString service = QStringLiteral("service_mgr");
    // An empty server part still goes through "localhost:" so the local server is reached through
    // its network listener.
    if (serverPart.isEmpty())
        return QStringLiteral("localhost:") + service;
    // A name starting with two backslashes is joined with a backslash: "\\srv" gives
    // "\\srv\service_mgr". A name holding "://" is appended as is. Any other gets a colon:
    // "srv/3050" gives "srv/3050:service_mgr".
    if (serverPart.startsWith(QLatin1String("\\\\")))
        return serverPart + u'\\' + service;
    if (serverPart.contains(QLatin1String("://")))
        return serverPart + service;
    return serverPart + u':' + service;
}

QString serviceManagerFor(const QString& databaseName) {
    const db::TConnectionString c = db::parseConnectionString(databaseName.trimmed());
    // Local names and TCP names with no host both use the loopback service manager; other names
    // keep their own spelling with only the path replaced.
    if (c.transport == db::TTransport::Local || (c.transport == db::TTransport::Tcp && c.host.isEmpty()))
        return serviceManagerName(QString());
    return c.withPath(QStringLiteral("service_mgr"));
}

QString toolDirectoryFor(const QString& baseLocation) {
    // BaseLocation ends with a separator, so "/opt/firebird/" gives "/opt/firebird/bin".
    const QString dir = baseLocation + QStringLiteral("bin");
    if (QFileInfo(dir).isDir())
        return dir;
    const QString gfix = QStandardPaths::findExecutable(QStringLiteral("gfix"));
    if (!gfix.isEmpty())
        return QFileInfo(gfix).absolutePath();
    // With neither directory found, the unchecked base-plus-"bin" path is still returned; an empty
    // base gives "bin".
    return dir;
}

QString parseBaseLocation(const QByteArray& answer) {
    constexpr unsigned char kEnd = isc_info_end, kTruncated = isc_info_truncated;
    QString base;
    qsizetype i = 0;
    // Each item is one tag byte, a two-byte little-endian length, then that many bytes. Lengths
    // 0x05 0x00 mean five bytes of text follow.
    while (i < answer.size()) {
        const auto item = static_cast<unsigned char>(answer[i++]);
        // The loop stops at the end marker, at truncation, or when the two length bytes cannot
        // fit.
        if (item == kEnd || item == kTruncated || i + 2 > answer.size())
            break;
        switch (item) {
        case isc_info_svc_get_config:
        case isc_info_svc_get_env:
        case isc_info_svc_get_env_lock:
        case isc_info_svc_get_env_msg:
        case isc_info_svc_user_dbpath: {
            const int len =
                static_cast<unsigned char>(answer[i]) | (static_cast<unsigned char>(answer[i + 1]) << 8);
            i += 2;
            if (i + len > answer.size())
                return base;
            // Only the get_env text is kept, decoded in the local 8-bit encoding; the other listed
            // items are stepped over by their length.
            if (item == isc_info_svc_get_env)
                base = QString::fromLocal8Bit(answer.mid(i, len));
            i += len;
            break;
        }
        default:
            return base; // an item of unknown layout: nothing after it can be read safely
        }
    }
    return base;
}

TServerLocation::TServerLocation(const db::TAdminSettings& admin, QObject* parent)
    : QObject(parent), admin_(admin) {}

void TServerLocation::SetupServerLocation(const QString& databaseName) {
    server_ = SplitDatabaseName(databaseName).server;
    applyBaseLocation(GetBaseLocation());
}

QString queryBaseLocation(const db::TAdminSettings& admin, const QString& serverPart,
                          int connectTimeoutSeconds) {
    db::TService svc;
    svc.setConnectTimeout(connectTimeoutSeconds);
    svc.attach(serviceManagerName(serverPart), admin.userName, admin.password);
    const char items[] = {char(isc_info_svc_get_config), char(isc_info_svc_get_env),
                          char(isc_info_svc_get_env_lock), char(isc_info_svc_get_env_msg),
                          char(isc_info_svc_user_dbpath)};
    // The send buffer is empty: only the request items are passed. The services attachment is
    // detached before parsing, since only the bytes are needed.
    const QByteArray answer = svc.query(QByteArray(), QByteArray(items, sizeof items));
    svc.detach();
    return parseBaseLocation(answer);
}

QString TServerLocation::GetBaseLocation() {
    // If the query throws, BaseLocation is left as it was, because the assignment never happens.
    BaseLocation = queryBaseLocation(admin_, server_);
    return BaseLocation;
}

void TServerLocation::applyAnswer(const QString& serverPart, const QString& base) {
    server_ = serverPart;
    applyBaseLocation(base);
}

void TServerLocation::applyBaseLocation(const QString& base) {
    BaseLocation = base;
    // The tool directory is recomputed from each base, including an empty one.
    toolDirectory_ = toolDirectoryFor(base);
    QString traceDir;
    // A remote server's base usually does not exist on this machine; the trace directory then
    // stays empty and the current directory is left alone.
    if (!base.isEmpty() && QFileInfo(base).isDir()) {
        traceDir = QDir(base).absolutePath();
        // QDir::setCurrent changes the working directory of the whole process, not just this
        // object.
        QDir::setCurrent(traceDir);
    }
    // Emitted for every applied base, whether or not it is a local directory.
    emit baseLocationChanged(base, traceDir);
}
