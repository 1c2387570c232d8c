#pragma once
// How the monitoring grid shows the views' columns: French titles for the server's names (the
// statements keep their texts; the header's tooltip gives the server's name), and a duration
// column beside the start of each transaction and statement, counted to the moment of the
// snapshot. Plain functions: no window.
#include "db/Dataset.h"

#include <QDateTime>
#include <QString>

namespace monitoring {

// Name of the duration column added to views 0 to 3 (whole seconds, null when the start is).
inline constexpr const char* kDurationColumn = "DUREE";

// The French title of a view's column; index is its place among columns (the station's column
// has no name of its own: it follows the full name). Unknown names are kept.
QString columnTitle(const QVector<db::TColumn>& columns, int index);

// "0:00:05", "3:07:45", "2 j 01:00:00": a duration in whole seconds; empty for null.
QString durationText(const QVariant& seconds);

// Adds the duration column after the transaction's start (DHTRANSACTION) or, in a statement
// view, the statement's start (MON$TIMESTAMP): seconds from it to now, the server's clock at the
// snapshot. A view without such a start, or one that has the column already, is left as it is.
void addDurationColumn(QVector<db::TColumn>& columns, std::vector<db::TDataset::Row>& rows,
                       const QDateTime& now);

} // namespace monitoring
