#pragma once
// The program's own command-line options (--help, --version), read before any window exists so
// that they work without a display. Qt's options and the station parameter pass through.
#include <QString>
#include <QStringList>

struct TCommandLineOutcome {
    bool run = true;  // false: print and exit
    int exitCode = 0; // when !run
    QString output;   // for standard output
    QString errors;   // for standard error
};

// arguments as in argv (the program's name first); settingsFile names where the settings file is
// looked for, shown by --help.
TCommandLineOutcome parseCommandLine(const QStringList& arguments, const QString& version,
                                     const QString& settingsFile);
