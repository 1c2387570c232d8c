#pragma once
// Damage done to a copy of a scratch database, for the repair tests.
#include <QFile>

// Overwrites the record images at the end of the first data page of the first user table,
// which the validation reports as a record level error that mend can take out of use.
inline bool damageFirstUserDataPage(const QString& path) {
    constexpr qint64 kPage = 8192;
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    for (qint64 page = 1; page * kPage < f.size(); ++page) {
        f.seek(page * kPage);
        const QByteArray head = f.read(24);
        const int relation = uchar(head[20]) | (uchar(head[21]) << 8);
        if (head.size() == 24 && head[0] == 5 && relation == 128) {
            f.seek((page + 1) * kPage - 192);
            f.write(QByteArray(192, char(0xff)));
            return true;
        }
    }
    return false;
}
