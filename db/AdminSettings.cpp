#include "db/AdminSettings.h"
#include "db/StartEnvironment.h"

#include <QFile>
#include <QStringList>

#include <cstring>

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
    // The kernel shows the strings the process started with for its whole life, whatever the
    // environment array says now: overwrite them.
    eraseStartEnvironment({QByteArrayLiteral("ISC_USER"), QByteArrayLiteral("ISC_PASSWORD")});
    return s;
}

int eraseStartEnvironment(const QList<QByteArray>& names) {
#ifdef Q_OS_LINUX
    // Fields 50 and 51 of /proc/self/stat: where the start environment lies in this process.
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')'); // the command name may hold spaces
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = line.mid(close + 2).trimmed().split(' ');
    constexpr int kFirst = 3, kEnvStart = 50, kEnvEnd = 51;
    if (fields.size() <= kEnvEnd - kFirst)
        return 0;
    bool ok1 = false, ok2 = false;
    const quintptr start = fields[kEnvStart - kFirst].toULongLong(&ok1);
    const quintptr end = fields[kEnvEnd - kFirst].toULongLong(&ok2);
    if (!ok1 || !ok2 || start == 0 || end <= start)
        return 0;
    char* const first = reinterpret_cast<char*>(start);
    char* const last = reinterpret_cast<char*>(end);
    int erased = 0;
    for (char* p = first; p < last;) {
        const std::size_t len = ::strnlen(p, std::size_t(last - p));
        const QByteArray entry = QByteArray::fromRawData(p, qsizetype(len));
        for (const QByteArray& name : names)
            if (entry.startsWith(QByteArray(name + '='))) {
                std::memset(p, 0, len);
                ++erased;
                break;
            }
        p += len + 1;
    }
    return erased;
#else
    (void)names;
    return 0;
#endif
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
