#pragma once
// Header-page statistics of a database through the services manager, line by line.
#include "maintenance/Global_File.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Trims blanks and control characters (tabs included) at both ends; inner ones stay.
QString trimControls(const QString& line);
// The line repeated at the top for "Oldest active" and "Next transaction" header lines.
std::optional<QString> markedStatsLine(const QString& line);

// The two transaction markers of a header report; either is missing when its line is.
struct THeaderTransactions {
    std::optional<qint64> oldestActive, nextTransaction;
};
// Reads the numbers of the "Oldest active" and "Next transaction" lines (the lines that
// markedStatsLine marks); a line whose rest is not a whole number counts as missing.
THeaderTransactions parseHeaderTransactions(const QStringList& reportLines);
// Next transaction minus Oldest active, when both are known and the gap is above threshold.
std::optional<qint64> transactionGapAlert(const THeaderTransactions& t, qint64 threshold);
// "Écart de N transactions entre Next transaction et Oldest active".
QString transactionGapText(qint64 gap);

struct TStatsRequest {
    QString server; // server part of the database name
    QString path;   // path part
    QString user, password, role;
};

// Attaches, starts the header statistics and hands every report line to lines as it arrives,
// the empty line that ends the report included; each marked line goes to onMarked. Detaches
// also after an error. An empty path is refused before anything is asked of the server.
void readHeaderStats(const TStatsRequest& request, TLineList& lines,
                     const std::function<void(const QString&)>& onMarked);
