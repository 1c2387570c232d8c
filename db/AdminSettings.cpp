#include "db/AdminSettings.h"

#include <QStringList>

namespace db {

TAdminSettings TAdminSettings::fromEnvironment() {
    TAdminSettings s;
    const QString user = qEnvironmentVariable("ISC_USER");
    if (!user.isEmpty())
        s.userName = user;
    s.password = qEnvironmentVariable("ISC_PASSWORD");
    return s;
}

TAdminSettings TAdminSettings::takeFromEnvironment() {
    const TAdminSettings s = fromEnvironment();
    // Every child inherits the process environment, the desktop's file opener included: from now
    // on the credentials live only in memory and reach the server tools through childEnvironment.
    qunsetenv("ISC_USER");
    qunsetenv("ISC_PASSWORD");
    return s;
}

QStringList TAdminSettings::childEnvironment(const QStringList& base) const {
    QStringList env;
    for (const QString& e : base)
        if (!e.startsWith(QLatin1String("ISC_USER=")) && !e.startsWith(QLatin1String("ISC_PASSWORD=")))
            env << e;
    env << QStringLiteral("ISC_USER=") + userName << QStringLiteral("ISC_PASSWORD=") + password;
    return env;
}

} // namespace db
