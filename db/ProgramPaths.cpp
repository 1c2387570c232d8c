/*
 * Decides where the settings file lives by comparing the executable's directory with the layout's
 * binary directory as canonical paths. A match means an installed program, which searches the
 * user's directory first and then the layout's settings directory; any other location keeps
 * everything beside the executable. The process-wide functions only feed the application directory
 * and the build's layout into the *For variants.
 */
#include "db/ProgramPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace db {

namespace {
QString canonical(const QString& dir) {
    // canonicalFilePath() is empty for a path that does not exist, so cleanPath() still folds
    // "..", "." and doubled slashes, letting two spellings of a missing directory compare equal.
    const QString c = QFileInfo(dir).canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(dir) : c;
}
} // namespace

TInstallLayout installLayout() {
    return {QStringLiteral(OPS_INSTALL_BINDIR), QStringLiteral(OPS_INSTALL_SETTINGSDIR)};
}

bool isInstalledLocation(const QString& exeDir, const TInstallLayout& layout) {
    return !exeDir.isEmpty() && canonical(exeDir) == canonical(layout.binDir);
}

QString settingsDirectoryFor(const QString& exeDir, const TInstallLayout& layout) {
    return isInstalledLocation(exeDir, layout) ? layout.settingsDir : exeDir;
}

bool runsInstalled() {
    return isInstalledLocation(QCoreApplication::applicationDirPath(), installLayout());
}

QString settingsDirectory() {
    return settingsDirectoryFor(QCoreApplication::applicationDirPath(), installLayout());
}

QStringList settingsDirectoriesFor(const QString& exeDir, const TInstallLayout& layout,
                                   const QString& userDir) {
    // Outside the install directory the list holds exeDir alone, so a copied or built program
    // never reads a system or user settings file.
    if (!isInstalledLocation(exeDir, layout))
        return {exeDir};
    return {userDir, layout.settingsDir};
}

QString userSettingsDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Ops7310");
}

QStringList settingsDirectories() {
    return settingsDirectoriesFor(QCoreApplication::applicationDirPath(), installLayout(),
                                  userSettingsDirectory());
}

} // namespace db
