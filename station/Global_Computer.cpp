/*
 * Works out the station name from a TStationContext: the host name, or the client's name in a
 * remote session. remoteKind classifies the session from environment variables, and its result
 * gates the rest. GetSessionInfoText returns nothing outside a remote session, and GetStationName
 * uses the client name only inside one. Each overload without a context reads
 * TStationContext::current().
 */
#include "station/Global_Computer.h"

#include "station/Global_Utils.h"

#include <QCoreApplication>
#include <QDir>
#include <unistd.h>

namespace station {

namespace {

// A missing variable reads as empty, the same as one set to an empty string.
QString env(const TStationContext& c, const char* name) {
    return c.environment.value(QLatin1String(name));
}

// Which kind of remote session this is; empty for a local one.
QString remoteKind(const TStationContext& c) {
    // Checked in this order: xrdp, then X2Go, then SSH, so a session with both XRDP_SESSION and
    // SSH variables counts as xrdp.
    if (!env(c, "XRDP_SESSION").isEmpty())
        return QStringLiteral("xrdp");
    if (!env(c, "X2GO_SESSION").isEmpty())
        return QStringLiteral("x2go");
    const bool ssh = !env(c, "SSH_CONNECTION").isEmpty() || !env(c, "SSH_CLIENT").isEmpty();
    // SSH without DISPLAY, a plain terminal login, is not counted as remote.
    if (ssh && !env(c, "DISPLAY").isEmpty())
        return QStringLiteral("ssh");
    return {};
}

QString sshClientAddress(const TStationContext& c) {
    QString s = env(c, "SSH_CONNECTION");
    if (s.trimmed().isEmpty())
        s = env(c, "SSH_CLIENT");
    // Keeps the first space-separated field, the client's address; SectionSkipEmpty stops repeated
    // spaces from giving an empty field.
    return s.trimmed().section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
}

QString rawSessionInfo(int kind, const TStationContext& c, const QString& remote) {
    switch (kind) {
    case WTSClientName: {
        const QString name = env(c, "CLIENTNAME");
        if (!station::TrimControls(name).isEmpty())
            return name;
        // xrdp has no fallback; for x2go and ssh the SSH client's address stands in, which is
        // empty when neither SSH variable is set.
        return remote == QLatin1String("xrdp") ? QString() : sshClientAddress(c);
    }
    case WTSUserName: {
        const QString user = env(c, "USER");
        // USER first, then LOGNAME when USER is empty.
        return user.isEmpty() ? env(c, "LOGNAME") : user;
    }
    case WTSWinStationName:
        // The session kind itself: xrdp, x2go or ssh.
        return remote;
    case WTSWorkingDirectory:
        return QDir::currentPath();
    case WTSInitialProgram:
    case WTSOEMId:
    case WTSDomainName:
    case WTSClientDirectory:
        return {}; // nothing stands for these here
    default:
        return {};
    }
}

} // namespace

TStationContext TStationContext::current() {
    TStationContext c;
    // Arguments are read only when a Qt application exists; otherwise they stay empty.
    if (QCoreApplication::instance())
        c.arguments = QCoreApplication::arguments();
    // The buffer is zeroed and one byte is held back, so a name that fills the buffer still ends
    // in a null.
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) == 0)
        c.hostName = QString::fromLocal8Bit(buf);
    c.environment = QProcessEnvironment::systemEnvironment();
    return c;
}

QString ComputerName(const TStationContext& context) {
    // Cut to StationNameMaxLength - 1 = 18 characters; a 25-character host name keeps its first
    // 18.
    return context.hostName.left(StationNameMaxLength - 1);
}

bool IsRemoteSession(const TStationContext& context) {
    return !remoteKind(context).isEmpty();
}
bool IsRemoteSession() {
    return IsRemoteSession(TStationContext::current());
}

QString GetSessionInfoText(int kind, const TStationContext& context) {
    const QString remote = remoteKind(context);
    if (remote.isEmpty())
        return {};
    // Every kind is trimmed; a CLIENTNAME of "  PC\n" gives "PC".
    return station::TrimControls(rawSessionInfo(kind, context, remote));
}

QString GetSessionInfoText(int kind) {
    return GetSessionInfoText(kind, TStationContext::current());
}

QString GetClientName(const TStationContext& context) {
    return GetSessionInfoText(WTSClientName, context);
}
QString GetClientName() {
    return GetClientName(TStationContext::current());
}

QString GetStationName(bool useClientName, bool usePrefix, const TStationContext& context) {
    // The parameter overrides both arguments, whatever the caller passed; any value given with it
    // is ignored.
    if (ParamExists(context.arguments, QStringLiteral("NEPASUTILISERPREFIXTS_"))) {
        useClientName = false;
        usePrefix = false;
    }
    // Outside a remote session, or with useClientName off, the computer name is used.
    if (IsRemoteSession(context) && useClientName) {
        QString name = GetClientName(context);
        if (usePrefix)
            name.prepend(QLatin1String("TS_"));
        // The cut to 19 comes after the prefix: a 17-character client name plus "TS_" makes 20 and
        // loses its last character.
        return name.left(StationNameMaxLength);
    }
    return ComputerName(context);
}

QString GetStationName(bool useClientName, bool usePrefix) {
    return GetStationName(useClientName, usePrefix, TStationContext::current());
}

} // namespace station
