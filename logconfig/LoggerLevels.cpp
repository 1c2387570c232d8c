/*
 * Holds the fixed logger class names and maximum-level entries the tab offers, and turns a
 * logger's tree lines back into field values. Level values match entries by a three-character
 * code, so the value "5" finds "005 = LOG_ERREUR".
 */
#include "logconfig/LoggerLevels.h"

namespace logconfig {

const QStringList& LoggerClassNames() {
    static const QStringList names{QStringLiteral("TFileLogger"), QStringLiteral("TMemoryLogger"),
                                   QStringLiteral("TWindowsEventLogger")};
    return names;
}

const QStringList& NiveauMaxEntries() {
    static const QStringList entries{
        QStringLiteral("001 = LOG_ERREUR_FATALE"), QStringLiteral("005 = LOG_ERREUR"),
        QStringLiteral("050 = LOG_AVERTISSEMENT"), QStringLiteral("100 = LOG_INFORMATION"),
        QStringLiteral("200 = LOG_TRACE"),         QStringLiteral("250=LOG_TRACE_DETAILLEE")};
    return entries;
}

QString LevelCode(const QString& value) {
    // This only pads: "50" becomes "050", while "1000" stays as it is and matches no entry.
    return value.rightJustified(3, QLatin1Char('0'));
}

QString EntryLevelCode(const QString& entry) {
    return entry.section(QLatin1Char('='), 0, 0).trimmed();
}

int NiveauMaxEntryIndex(const QString& value) {
    const QString code = LevelCode(value);
    const QStringList& entries = NiveauMaxEntries();
    // A linear search in list order; the first entry whose code matches wins.
    for (int i = 0; i < entries.size(); ++i)
        if (EntryLevelCode(entries[i]) == code)
            return i;
    return -1;
}

TLoggerDetails LoggerDetailsFromLines(const QStringList& lines) {
    TLoggerDetails details;
    for (const QString& line : lines) {
        // The name is the text before the first "=", untrimmed. "NiveauMax INCONNU" has no "=", so
        // it is skipped and niveauMax stays empty.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QStringView name = QStringView(line).left(eq);
        const QString value = line.mid(eq + 1);
        if (name == QLatin1String("NiveauMax"))
            details.niveauMax = value;
        else if (name == QLatin1String("LogSpecifique"))
            details.logSpecifique = value;
        else if (name == QLatin1String("FileName"))
            details.fileName = value;
    }
    return details;
}

} // namespace logconfig
