/*
 * Saves an unsaved configuration text to a private file under the user's data directory. It also
 * remembers, in the program's settings, which configuration the file belongs to, when it was
 * written and where it is. Only one recovery is remembered at a time, because each keep overwrites
 * the three settings. Opening a configuration later asks recoveryFor, whose answer feeds
 * recoveryNotice, and forgetRecovery drops the record.
 */
#include "logconfig/Recovery.h"

#include "db/SafeFiles.h"
#include "logconfig/LogConfig.h"
#include "widgets/NorvaleForm.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace logconfig {

namespace {
QString key(const char* name) {
    // All recovery settings sit under one group, which forgetRecovery removes whole.
    return QStringLiteral("Ops7310/AppLogger/Recuperation/") + QLatin1String(name);
}
} // namespace

QString recoveryDirectory() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("recuperation"));
}

QString keepRecovery(const QString& source, const QByteArray& bytes) {
    const QString dir = recoveryDirectory();
    if (!QDir().mkpath(dir) ||
        !QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        throw TLogConfigError(
            QStringLiteral("Le dossier %1 n'a pas pu être créé.").arg(QDir::toNativeSeparators(dir)));
    const QDateTime at = QDateTime::currentDateTime();
    // The name is the source's base name and the time to the second, so two keeps in the same
    // second share one file, which is emptied again before the save.
    const QString path = QDir(dir).filePath(
        QStringLiteral("%1-%2.xml")
            .arg(QFileInfo(source).completeBaseName(), at.toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    // Made empty and private first: the atomic save keeps the mode of the file it replaces.
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw TLogConfigError(QStringLiteral("Le fichier %1 n'a pas pu être créé : %2")
                                      .arg(QDir::toNativeSeparators(path), f.errorString()));
    }
    const db::TSaveResult r = db::SaveFileAtomically(path, bytes);
    if (!r.ok())
        throw TLogConfigError(r.error);
    // The settings are written only once the file holds the bytes, so a failed save leaves the
    // previous record untouched.
    auto store = TNorvaleForm::openStore();
    store->setValue(key("Source"), QFileInfo(source).absoluteFilePath());
    store->setValue(key("Fichier"), path);
    store->setValue(key("Le"), at);
    store->sync();
    return path;
}

std::optional<TRecovery> recoveryFor(const QString& source) {
    auto store = TNorvaleForm::openStore();
    TRecovery r;
    r.source = store->value(key("Source")).toString();
    r.file = store->value(key("Fichier")).toString();
    r.at = store->value(key("Le")).toDateTime();
    // Paths are compared in absolute form, as keepRecovery stored them. A record whose file was
    // deleted is treated as absent.
    if (r.source.isEmpty() || r.source != QFileInfo(source).absoluteFilePath() || !QFileInfo(r.file).isFile())
        return std::nullopt;
    return r;
}

void forgetRecovery(const QString& source) {
    auto store = TNorvaleForm::openStore();
    // A record for another configuration is left alone.
    if (store->value(key("Source")).toString() != QFileInfo(source).absoluteFilePath())
        return;
    store->remove(QStringLiteral("Ops7310/AppLogger/Recuperation"));
}

QString recoveryNotice(const TRecovery& r) {
    return QStringLiteral(
               "Des modifications de %1 n'étaient pas enregistrées quand le programme a été arrêté "
               "le %2 : elles ont été gardées dans %3.\n\nLe fichier affiché est celui du disque, "
               "sans elles. Pour les reprendre, chargez ce fichier ici (« … ») pour les relire, "
               "puis recopiez-le à la place de %1.")
        .arg(QDir::toNativeSeparators(r.source), r.at.toString(QStringLiteral("dd/MM/yyyy à HH:mm:ss")),
             QDir::toNativeSeparators(r.file));
}

} // namespace logconfig
