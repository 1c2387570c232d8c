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
    // Environment entries for a child tool, so credentials never travel in its arguments.
    QStringList childEnvironment(const QStringList& base) const;
};

} // namespace db
