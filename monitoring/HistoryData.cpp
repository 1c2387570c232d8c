// The snapshots' stored form and the moments and names the history is looked up by.
#include "monitoring/MonitoringHistory.h"

#include "db/FbError.h"
#include "db/SafeFiles.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace monitoring {

namespace {
// Streams are pinned to one layout: the file outlives the Qt version that wrote it.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;
// A damaged blob may announce any decoded size; nothing real comes near this.
constexpr quint32 kMaxDecodedBytes = 512u * 1024 * 1024;
// Stored sizes at least: a QVariant is its type id and null flag, a QString its length.
constexpr qint64 kMinVariantBytes = 5, kMinStringBytes = 4, kMinRowBytes = 4;
} // namespace

QByteArray EncodeSnapshotData(const QStringList& columns, const QVector<QVector<QVariant>>& rows) {
    QByteArray raw;
    {
        QDataStream out(&raw, QIODevice::WriteOnly);
        out.setVersion(kStreamVersion);
        out << quint32(columns.size());
        for (const QString& c : columns)
            out << c;
        out << quint32(rows.size());
        for (const QVector<QVariant>& row : rows) {
            out << quint32(row.size());
            for (const QVariant& v : row)
                out << v;
        }
    }
    return qCompress(raw);
}

bool DecodeSnapshotData(const QByteArray& blob, QStringList* columns, QVector<QVector<QVariant>>* rows) {
    columns->clear();
    rows->clear();
    // qUncompress trusts the size announced in the first four bytes and allocates it.
    if (blob.size() < 4 || qFromBigEndian<quint32>(blob.constData()) > kMaxDecodedBytes)
        return false;
    const QByteArray raw = qUncompress(blob);
    if (raw.isEmpty())
        return false;
    QDataStream in(raw);
    in.setVersion(kStreamVersion);
    // Counts are checked against the bytes left before anything is reserved for them.
    auto left = [&] { return qint64(raw.size()) - in.device()->pos(); };
    quint32 n = 0;
    in >> n;
    if (in.status() != QDataStream::Ok || qint64(n) * kMinStringBytes > left())
        return false;
    columns->reserve(qsizetype(n));
    for (quint32 i = 0; i < n; ++i) {
        QString c;
        in >> c;
        columns->append(c);
    }
    in >> n;
    if (in.status() != QDataStream::Ok || qint64(n) * kMinRowBytes > left())
        return false;
    rows->reserve(qsizetype(n));
    for (quint32 r = 0; r < n; ++r) {
        quint32 width = 0;
        in >> width;
        if (in.status() != QDataStream::Ok || qint64(width) * kMinVariantBytes > left())
            return false;
        QVector<QVariant> row;
        row.reserve(qsizetype(width));
        for (quint32 i = 0; i < width; ++i) {
            QVariant v;
            in >> v;
            row.append(std::move(v));
        }
        if (in.status() != QDataStream::Ok)
            return false;
        rows->append(std::move(row));
    }
    return in.status() == QDataStream::Ok && in.atEnd();
}

qint64 HistoryRecordedBytes(qint64 payloadBytes) {
    return (payloadBytes + kHistoryPageBytes - 1) / kHistoryPageBytes * kHistoryPageBytes;
}

QString historySourceName(const QString& server, const QString& fileName, const QString& guid) {
    QString name = server.isEmpty() ? fileName : server + u':' + fileName;
    if (!guid.isEmpty())
        name += u' ' + guid;
    return name;
}

namespace {
// The local date-time showing exactly that date and time; invalid when the clock never shows it.
QDateTime shown(const QDate& date, const QTime& time) {
    const QDateTime t(date, time);
    return t.isValid() && t.date() == date && t.time() == time ? t : QDateTime();
}
} // namespace

QDateTime historyMoment(const QDate& date, const QTime& time) {
    if (const QDateTime typed = shown(date, time); typed.isValid()) {
        // The later of two instants showing this time, when the clocks went back over it.
        for (int hours = 2; hours >= 1; --hours) {
            const QDateTime later = typed.addSecs(3600 * hours);
            if (later.date() == date && later.time() == time)
                return later;
        }
        return typed;
    }
    // Skipped: the first minute the clock shows after it is the instant of the jump. Wall-clock
    // arithmetic is done in UTC, where every minute exists.
    const QDateTime wall(date, QTime(time.hour(), time.minute()), Qt::UTC);
    for (int minutes = 1; minutes <= 24 * 60; ++minutes) {
        const QDateTime next = wall.addSecs(60 * minutes);
        if (const QDateTime exists = shown(next.date(), next.time()); exists.isValid())
            return exists;
    }
    return wall; // no clock skips a whole day
}

QString defaultHistoryPath() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir + QStringLiteral("/moniteur-historique.sqlite");
}

} // namespace monitoring
