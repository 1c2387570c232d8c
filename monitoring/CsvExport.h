#pragma once
// Export of a grid as CSV: UTF-8, comma separated, a header line of the column titles, fields
// quoted as RFC 4180 asks (quotes doubled; fields holding a comma, a quote or a line break
// quoted). Cells are written as they are: a leading "=" stays text, nothing is prefixed.
#include <QString>
#include <QStringList>
#include <QVector>

class QHeaderView;
namespace db {
class TDatasetModel;
}

namespace monitoring {

QString csvField(const QString& text);
// Header line then one line per row, each ended by CRLF.
QByteArray csvDocument(const QStringList& header, const QVector<QStringList>& rows);
// Writes the document atomically: the file is whole or, on error, untouched. Throws
// db::TDbError with the French reason.
void writeCsvFile(const QString& path, const QStringList& header, const QVector<QStringList>& rows);

// The cells of a grid as shown: columns in the header's visual order (hidden ones left out),
// every row of the dataset in its current (sorted) order, whole texts (not cut for display).
void gridCells(const QHeaderView& header, const db::TDatasetModel& model, QStringList& titles,
               QVector<QStringList>& rows);

} // namespace monitoring
