#pragma once
// Logger classes and levels as the AppLogger tab offers them, and the reading of a logger's lines
// back into the tab's fields. No widgets here.
#include <QString>
#include <QStringList>
#include <optional>

namespace logconfig {

// "TFileLogger", "TMemoryLogger", "TWindowsEventLogger", in the order they are offered.
const QStringList& LoggerClassNames();
// The entries of the maximum-level list, from fatal error to detailed trace.
const QStringList& NiveauMaxEntries();

// A level value padded on the left with "0" to three characters; longer texts are their own code.
QString LevelCode(const QString& value);
// The code of a list entry: the text before its "=", without surrounding blanks.
QString EntryLevelCode(const QString& entry);
// Index in NiveauMaxEntries() of the entry for a level value, -1 when none.
int NiveauMaxEntryIndex(const QString& value);

// The fields a logger's lines fill. Lines are "name=value"; later lines win; others are skipped.
struct TLoggerDetails {
    std::optional<QString> niveauMax;
    std::optional<QString> logSpecifique;
    std::optional<QString> fileName;
};
TLoggerDetails LoggerDetailsFromLines(const QStringList& lines);

} // namespace logconfig
