/*
 * Splits a connection string into transport, host, port and path, and spells the same server again
 * with another path. parseConnectionString tries the URL forms first, then the named-pipe form, a
 * drive letter, a bracketed IPv6 host and the classic "host:path"; whatever is left is a local
 * path. readHostPort serves both the URL and the classic forms, which differ only in the port
 * separator. serverPart and withPath rebuild text from the parsed fields, using url and family to
 * keep the original spelling.
 */
#include "db/ConnectionString.h"

namespace db {

namespace {

bool isDriveLetter(const QString& s) {
    // The ASCII test keeps a non-Latin letter out of the drive case: "C:\data\x.fdb" stays a local
    // path, while "é:x" goes on to be read as host "é" and path "x".
    return s.size() >= 2 && s[0].isLetter() && s[0].unicode() < 128 && s[1] == u':';
}

// "[v6]" or "host", then ":port" (url) or "/port" (classic), from the start of s up to end.
void readHostPort(QStringView s, QChar portSeparator, TConnectionString& c) {
    // Example with ':' as separator: "[::1]:3051" gives host "::1" and port "3051". Text after the
    // bracket that does not start with the separator is dropped. Without a closing bracket the
    // text is split like a plain host.
    if (s.startsWith(u'[')) {
        const qsizetype close = s.indexOf(u']');
        if (close > 0) {
            c.host = s.mid(1, close - 1).toString();
            const QStringView rest = s.mid(close + 1);
            if (rest.startsWith(portSeparator))
                c.port = rest.mid(1).toString();
            return;
        }
    }
    // Example with '/' as separator: "srv/3051" gives host "srv" and port "3051". Without a
    // separator the whole text is the host.
    const qsizetype sep = s.indexOf(portSeparator);
    c.host = (sep < 0 ? s : s.left(sep)).toString();
    if (sep >= 0)
        c.port = s.mid(sep + 1).toString();
}

// "inet://", "inet4://", "inet6://", "xnet://", "wnet://" (any letter case).
bool readUrl(const QString& name, TConnectionString& c) {
    static const struct {
        const char* prefix;
        TTransport transport;
        int family;
    } kinds[] = {{"inet://", TTransport::Tcp, 0},
                 {"inet4://", TTransport::Tcp, 4},
                 {"inet6://", TTransport::Tcp, 6},
                 {"xnet://", TTransport::Xnet, 0},
                 {"wnet://", TTransport::Wnet, 0}};
    for (const auto& k : kinds) {
        const QLatin1StringView prefix(k.prefix);
        if (!name.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        c.transport = k.transport;
        c.family = k.family;
        c.url = true;
        const QStringView rest = QStringView(name).mid(prefix.size());
        // Xnet has no host: everything after the prefix is the path.
        if (k.transport == TTransport::Xnet) {
            c.path = rest.toString();
            return true;
        }
        // "inet://host[:port]/path". Without a host ("inet:///data/x.fdb" or "inet://x.fdb") the
        // client goes to this machine and the whole rest is the path.
        qsizetype slash = -1;
        // With an unclosed bracket the slash stays at -1, so the whole rest becomes the path.
        if (rest.startsWith(u'[')) {
            const qsizetype close = rest.indexOf(u']');
            slash = close < 0 ? -1 : rest.indexOf(u'/', close);
        } else {
            slash = rest.indexOf(u'/');
        }
        if (slash <= 0) {
            c.path = rest.toString();
            return true;
        }
        readHostPort(rest.left(slash), u':', c);
        c.path = rest.mid(slash + 1).toString();
        return true;
    }
    return false;
}

} // namespace

TConnectionString parseConnectionString(const QString& name) {
    TConnectionString c;
    if (readUrl(name, c))
        return c;
    // "\\host\path": named pipes.
    if (name.startsWith(QLatin1String("\\\\"))) {
        const qsizetype sep = name.indexOf(u'\\', 2);
        // Requiring sep > 2 rejects an empty host. "\\srv\data\x.fdb" gives host "srv" and path
        // "data\x.fdb".
        if (sep > 2) {
            c.transport = TTransport::Wnet;
            c.host = name.mid(2, sep - 2);
            c.path = name.mid(sep + 1);
            return c;
        }
    }
    // A drive letter is a local path, not a one-letter host.
    if (isDriveLetter(name)) {
        c.path = name;
        return c;
    }
    // "[v6]:path", "[v6]/port:path".
    if (name.startsWith(u'[')) {
        const qsizetype close = name.indexOf(u']');
        // The colon is searched for after the bracket so that the address's own colons are
        // skipped. "[::1]/3051:/db.fdb" gives host "::1", port "3051" and path "/db.fdb".
        const qsizetype colon = close < 0 ? -1 : name.indexOf(u':', close);
        if (colon > 0) {
            c.transport = TTransport::Tcp;
            readHostPort(QStringView(name).left(colon), u'/', c);
            c.path = name.mid(colon + 1);
            return c;
        }
    }
    // "host:path", "host/port:path". A colon inside a path ("/data/a:b.fdb", "./a:b") is no
    // server part: a host never starts with a slash, a dot or a backslash.
    const qsizetype colon = name.indexOf(u':');
    // colon > 0 also rejects a leading colon.
    if (colon > 0 && !name.startsWith(u'/') && !name.startsWith(u'.') && !name.startsWith(u'\\')) {
        c.transport = TTransport::Tcp;
        readHostPort(QStringView(name).left(colon), u'/', c);
        c.path = name.mid(colon + 1);
        return c;
    }
    // An alias such as "employee" lands here with the Local transport.
    c.path = name;
    return c;
}

QString TConnectionString::serverPart() const {
    switch (transport) {
    case TTransport::Local:
        return {};
    case TTransport::Xnet:
        return QStringLiteral("xnet://");
    case TTransport::Wnet:
        return QStringLiteral("\\\\") + host;
    case TTransport::Tcp:
        break;
    }
    // The brackets dropped by readHostPort are put back for an IPv6 host: host "::1" with port
    // "3051" gives "[::1]/3051".
    const QString h = host.contains(u':') ? u'[' + host + u']' : host;
    return port.isEmpty() ? h : h + u'/' + port;
}

QString TConnectionString::withPath(const QString& otherPath) const {
    switch (transport) {
    case TTransport::Local:
        return otherPath;
    case TTransport::Xnet:
        return QStringLiteral("xnet://") + otherPath;
    case TTransport::Wnet:
        // The URL form separates host and path with '/', the classic form with a backslash.
        return url ? QStringLiteral("wnet://") + host + u'/' + otherPath
                   : QStringLiteral("\\\\") + host + u'\\' + otherPath;
    case TTransport::Tcp:
        break;
    }
    // Example: a string parsed from "srv/3051:a.fdb", given "b.fdb", gives "srv/3051:b.fdb".
    if (!url)
        return serverPart() + u':' + otherPath;
    const QString scheme = family == 4   ? QStringLiteral("inet4://")
                           : family == 6 ? QStringLiteral("inet6://")
                                         : QStringLiteral("inet://");
    if (host.isEmpty())
        return scheme + otherPath;
    const QString h = host.contains(u':') ? u'[' + host + u']' : host;
    return scheme + h + (port.isEmpty() ? QString() : u':' + port) + u'/' + otherPath;
}

} // namespace db
