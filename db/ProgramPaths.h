#pragma once
// Where the program's own files live. Started from anywhere but the installed binary directory
// (the build tree, a copied folder), the settings file and the files the program writes stay
// beside the executable. Installed, that directory belongs to the system: the settings file is
// read from the system configuration directory and the program's files are written in the
// user's data directory.
#include <QString>
#include <QStringList>

namespace db {

struct TInstallLayout {
    QString binDir;      // where the package puts the executable
    QString settingsDir; // where the installed program reads its settings file
};

// The layout this build installs into (from the build's install prefix).
TInstallLayout installLayout();

// True when exeDir is the layout's binary directory (compared as canonical paths).
bool isInstalledLocation(const QString& exeDir, const TInstallLayout& layout);
// The directory holding DatabaseOps7310.ini for an executable in exeDir.
QString settingsDirectoryFor(const QString& exeDir, const TInstallLayout& layout);

// The directories searched for the settings file, in order: installed, the user's own first
// (userDir), then the system's; elsewhere the executable's directory alone.
QStringList settingsDirectoriesFor(const QString& exeDir, const TInstallLayout& layout,
                                   const QString& userDir);

// For this process.
bool runsInstalled();
QString settingsDirectory();
// The user's own settings directory (under the user's configuration directory).
QString userSettingsDirectory();
QStringList settingsDirectories();

} // namespace db
