/*
 * Keeps the raw text of each statistics run on disk and lists the runs for one database identity.
 * Every identity gets a folder under dir_ named from a hash of the identity. The folder holds
 * identite.txt with the full identity, plus one file per run named by its UTC save time. save
 * creates the folder and files, and runs reads them back newest first, after checking identite.txt
 * against the identity it was given.
 */
#include "maintenance/StatsStore.h"

#include "db/FbError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimeZone>

namespace {
// The fields run from largest to smallest and have fixed width, so sorting the file names also
// sorts the runs by time. The pattern is 19 characters long, which matches the left(19) in runs().
const char* const kStamp = "yyyyMMdd-HHmmss-zzz";

void writePrivate(const QString& path, const QByteArray& data) {
    // QSaveFile writes to a temporary file and replaces the target only on commit(). If any step
    // fails, commit() is never reached and the existing file is untouched. Permissions are set
    // before commit, so the final file is never readable by others.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() ||
        !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || !f.commit())
        throw db::TDbError(QStringLiteral("Impossible d'enregistrer les statistiques dans %1 : %2")
                               .arg(path, f.errorString()));
}
} // namespace

QString TStatsStore::defaultDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/statistiques");
}

QString TStatsStore::folderOf(const QString& identity) const {
    // The folder name is the first 24 hex characters (96 bits) of the SHA-256 of the identity.
    // runs() compares identite.txt before trusting the folder.
    const QByteArray h =
        QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return dir_ + QLatin1Char('/') + QString::fromLatin1(h);
}

QString TStatsStore::save(const QString& identity, const QByteArray& report, const QDateTime& when) {
    if (identity.isEmpty())
        throw db::TDbError(
            QStringLiteral("Le rapport ne dit pas de quelle base il vient : il n'est pas gardé."));
    const QString folder = folderOf(identity);
    if (!QDir().mkpath(folder))
        throw db::TDbError(QStringLiteral("Impossible de créer le dossier %1").arg(folder));
    // The folder is also restricted to its owner. The result of this call is not checked.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString idFile = folder + QStringLiteral("/identite.txt");
    // identite.txt is written once, when the folder is first used, and never overwritten
    // afterwards.
    if (!QFile::exists(idFile))
        writePrivate(idFile, identity.toUtf8());
    const QString path =
        folder + QLatin1Char('/') + when.toUTC().toString(QLatin1String(kStamp)) + QStringLiteral(".txt");
    writePrivate(path, report);
    return path;
}

QVector<TStatsStore::TRun> TStatsStore::runs(const QString& identity) const {
    QVector<TRun> out;
    if (identity.isEmpty())
        return out;
    const QDir folder(folderOf(identity));
    // The hash names the folder; the identity file inside says it is this database's.
    QFile id(folder.filePath(QStringLiteral("identite.txt")));
    if (!id.open(QIODevice::ReadOnly) || QString::fromUtf8(id.readAll()) != identity)
        return out;
    const QStringList names =
        folder.entryList({QStringLiteral("*-*-*.txt")}, QDir::Files, QDir::Name | QDir::Reversed);
    for (const QString& n : names) {
        QDateTime when = QDateTime::fromString(n.left(19), QLatin1String(kStamp));
        if (!when.isValid())
            continue;
        // fromString reads the stamp as local time. setTimeZone keeps the same date and time
        // fields but marks them UTC, which is how save wrote them.
        when.setTimeZone(QTimeZone::utc());
        out.push_back({folder.filePath(n), when});
    }
    return out;
}
