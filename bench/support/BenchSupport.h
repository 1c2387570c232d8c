#pragma once
// What the bench programs read of the machine and of their own process, printed beside their
// figures: the load average (others build on the same machine) and the process's memory lines.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <cstring>

namespace benchsupport {

// A line of /proc/self/status in kB ("VmRSS:", "VmHWM:"), or -1.
inline long statusKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith(key))
            return l.mid(int(strlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}

inline QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    const QList<QByteArray> parts = f.readAll().split(' ');
    return QString::fromLatin1(parts.mid(0, 3).join(' '));
}

} // namespace benchsupport
