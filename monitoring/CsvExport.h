#pragma once
// Export of a grid as CSV: UTF-8, a header line of the column titles, fields quoted as RFC 4180
// asks (quotes doubled; fields holding the separator, a quote or a line break quoted). The
// separator and the byte-order mark follow the user's locale, so that a spreadsheet program there
// opens the file in columns: where the decimal mark is a comma (French), semicolons and a UTF-8
// byte-order mark; elsewhere commas without it. A cell that a spreadsheet would run as a formula
// (first character "=", "+", "-", "@", a tab or a carriage return, and not a plain number) gets a
// leading apostrophe by default: the monitoring grids hold texts set by any client
// (MON$REMOTE_PROCESS). A setting turns it off. The file is created readable by its owner only
// (0600): it holds what the history keeps private.
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVector>

class QHeaderView;
namespace db {
class TDatasetModel;
}

namespace monitoring {

struct TCsvFormat {
    QChar separator = QLatin1Char(',');
    bool byteOrderMark = false;
    bool neutraliseFormulas = true;
};
// The locale's separator and mark, with the formula setting (csvNeutralisesFormulas()).
TCsvFormat csvFormatFor(const QLocale& locale);

QString csvField(const QString& text, QChar separator = QLatin1Char(','), bool neutraliseFormulas = true);
// Header line then one line per row, each ended by CRLF.
QByteArray csvDocument(const QStringList& header, const QVector<QStringList>& rows,
                       const TCsvFormat& format = {});
// The setting "Ops7310/ExportCsvNeutraliserFormules" (true unless set to false).
bool csvNeutralisesFormulas();
// Writes the document atomically: the file is whole or, on error, untouched. A new file is 0600;
// a file written over keeps the mode its owner gave it. Throws db::TDbError with the French reason.
void writeCsvFile(const QString& path, const QStringList& header, const QVector<QStringList>& rows,
                  const TCsvFormat& format = {});

// The cells of a grid as shown: columns in the header's visual order (hidden ones left out),
// every row of the dataset in its current (sorted) order, whole texts (not cut for display).
void gridCells(const QHeaderView& header, const db::TDatasetModel& model, QStringList& titles,
               QVector<QStringList>& rows);

} // namespace monitoring
