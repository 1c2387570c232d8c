#pragma once
// The Firebird administrator's user name and password. There is no built-in password:
// it comes from ISC_USER/ISC_PASSWORD or from the console's login dialog and lives only
// in memory.
#include <QString>

namespace db {

struct TAdminSettings {
    QString userName = QStringLiteral("SYSDBA");
    QString password;
    bool hasPassword() const { return !password.isEmpty(); }
    // ISC_USER (default SYSDBA) and ISC_PASSWORD of the process environment.
    static TAdminSettings fromEnvironment();
    // fromEnvironment, then removes both variables from the process environment, so that no
    // child but the server tools (given them by childEnvironment) ever sees them. Called once,
    // at start, before any thread or child exists.
    static TAdminSettings takeFromEnvironment();
    // Environment entries for a server tool (gfix, gbak, fbtracemgr), so credentials never travel
    // in its arguments. Only those tools get them.
    QStringList childEnvironment(const QStringList& base) const;
};

} // namespace db
