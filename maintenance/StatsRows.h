#pragma once
// The rows the statistics grids show, as plain values: the tables, the indexes, the flags, and
// the difference between two runs.
#include "maintenance/GstatReport.h"
#include "maintenance/StatFlags.h"

#include <QVariant>

struct TRows {
    QStringList titles;
    QVector<QVector<QVariant>> rows;
};

TRows tableRows(const gstat::TReport& r);
TRows indexRows(const gstat::TReport& r);
TRows flagRows(const QVector<statflags::TFlag>& flags);

// One table or index in two runs; absent on one side when it was added or dropped between them.
struct TStatsDiff {
    QString kind;   // "Table" or "Index"
    QString object; // table, or "TABLE / INDEX"
    // Records (nodes for an index), record versions, pages (data pages, leaf buckets), depth.
    std::optional<qint64> before[4], after[4];
};
QVector<TStatsDiff> compareReports(const gstat::TReport& before, const gstat::TReport& after);
TRows diffRows(const QVector<TStatsDiff>& diffs);
