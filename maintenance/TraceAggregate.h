#pragma once
// Statements of a trace grouped by their text with the literals folded, so that the same
// statement run with other values is one row; and what a trace configuration hides from them.
#include "maintenance/StatsRows.h"
#include "maintenance/TraceLog.h"

namespace tracelog {

// normaliseSql of the UTF-8 reader, for a text at hand.
QString normaliseSql(QStringView sql);

struct TFigures {
    qint64 total = 0, min = 0, max = 0, p95 = 0;
    double average = 0;
};
// Total, min, max, average and the 95th percentile (nearest rank) of values.
TFigures figures(QVector<qint64> values);

struct TGroup {
    QString text;   // normalised
    int shape = -1; // in TLog::shapes
    qint64 executions = 0, prepares = 0, failures = 0, restarts = 0;
    TFigures duration, reads, fetches, writes;
    int plans = 0;           // distinct plans
    QVector<int> statements; // indexes in TLog::statements, in trace order
};
// Groups, the most total time first.
QVector<TGroup> aggregate(const TLog& log);

TRows groupRows(const QVector<TGroup>& groups);
// The executions listed (all statements when indexes is empty), with one column per table
// counter: "<column> <table>" is not made, the counters are summed per column over tables and
// the tables named in a last column.
TRows statementRows(const TLog& log, const QVector<int>& indexes);

// What a trace configuration text makes the figures miss, in French; empty when nothing.
QStringList traceConfigBiases(const QString& configText);

} // namespace tracelog
