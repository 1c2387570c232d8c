#pragma once
// The one reader of database connection strings: every form the client library accepts, split
// into the transport, the host, the port and the path the server will open. The session, the
// services, the tools and the repair guards all take their parts from here, so that the console
// never reads a server where the client library reads a path (or the other way round).
#include <QString>

namespace db {

enum class TTransport {
    Local, // a path or an alias opened by the local client (or the local server through it)
    Tcp,   // "host:path", "host/port:path", "[v6]/port:path", "inet://host:port/path"
    Xnet,  // "xnet://path": the Windows local protocol
    Wnet,  // "\\host\path", "wnet://host/path": Windows named pipes
};

struct TConnectionString {
    TTransport transport = TTransport::Local;
    QString host;     // without brackets; empty for Local and Xnet
    QString port;     // a port number or a service name; empty for the default
    QString path;     // the file path or alias as the server reads it
    int family = 0;   // 4 or 6 for inet4:// and inet6://, 0 otherwise
    bool url = false; // written as "inet://..." (kept so that another path is spelled alike)

    bool isLocalTransport() const { return transport == TTransport::Local || transport == TTransport::Xnet; }
    // The server part in the classic form ("host", "host/port", "[::1]/port"); empty for a
    // local transport. Xnet and Wnet keep their own form ("xnet://", "\\host").
    QString serverPart() const;
    // The same server, same transport and spelling, with another path (the services manager,
    // another database of that server).
    QString withPath(const QString& otherPath) const;
    bool operator==(const TConnectionString&) const = default;
};

// Reads a connection string. Never fails: what is not recognised as a remote form is a path.
TConnectionString parseConnectionString(const QString& name);

} // namespace db
