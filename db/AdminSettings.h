#pragma once
// The Firebird administrator's user name and password. There is no built-in password:
// it comes from ISC_USER/ISC_PASSWORD or from the console's login dialog and lives only
// in memory.
#include <QByteArray>
#include <QList>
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
    // The strings the process was started with are overwritten too (eraseStartEnvironment), so
    // that /proc/<pid>/environ no longer shows them.
    static TAdminSettings takeFromEnvironment();
    // Environment entries for a server tool (gfix, gbak, fbtracemgr), so credentials never travel
    // in its arguments. Only those tools get them.
    QStringList childEnvironment(const QStringList& base) const;
};

// Overwrites, in the block of strings the process was started with (what /proc/<pid>/environ
// reads), every "NAME=value" entry of the given names with zero bytes. Call it once the values are
// copied and the variables unset: nothing may point at those strings any more. Returns how many
// entries were erased; 0 where the block cannot be found (not Linux).
int eraseStartEnvironment(const QList<QByteArray>& names);

} // namespace db
