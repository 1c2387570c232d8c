#pragma once
// What the statistics report says one should look at: each rule reads a table, an index or the
// header, and a row it flags carries its reason and what to do, in French. Thresholds are named
// here; docs/decisions.md says where each comes from.
#include "maintenance/GstatReport.h"

namespace statflags {

// An index this deep costs a page read more per lookup at every level: a bigger page size.
constexpr qint64 kDeepIndexDepth = 3;
// Below this many nodes an index is read whole anyway: selectivity and fill are not judged.
constexpr qint64 kMinNodesJudged = 1000;
// Poor selectivity: distinct values under this share of nodes...
constexpr double kFewUniqueShare = 0.01;
// ... or one value holding this share of all duplicates when duplicates are most of the nodes.
constexpr double kMaxDupShare = 0.8;
constexpr double kDupOfNodesShare = 0.5;
// Rebuild candidate: most leaf pages (this share) under kLowFillPercent full.
constexpr int kLowFillPercent = 60;
constexpr double kLowFillShare = 0.5;
// Record versions against records, from this many versions on.
constexpr double kVersionsShare = 0.2;
constexpr qint64 kMinVersionsJudged = 100;
// One record with this many versions means a transaction has kept garbage for a long time.
constexpr qint64 kHighMaxVersions = 5;
// The oldest snapshot is this share of the sweep interval past the oldest transaction.
constexpr double kSweepNearShare = 0.8;

enum class TKind { Header, Table, Index };

struct TFlag {
    TKind kind;
    QString object; // table, "TABLE / INDEX", or "En-tête"
    QString rule;   // short name of the rule
    QString reason; // with the figures that triggered it
    QString action; // what to do about it
    bool offerQuiBloque = false;
};

QVector<TFlag> tableFlags(const gstat::TTable& t);
QVector<TFlag> indexFlags(const gstat::TIndex& x);
// previous: the run before on the same database, when there is one; gapThreshold: the gap
// between Next transaction and Oldest active above which its growth is flagged.
QVector<TFlag> headerFlags(const gstat::THeader& h, const gstat::THeader* previous, qint64 gapThreshold);
// Every flag of a report, header first, then tables and indexes in report order.
QVector<TFlag> reportFlags(const gstat::TReport& r, const gstat::THeader* previous, qint64 gapThreshold);
// The reasons of flags about one object, joined for a grid's cell.
QString reasonsOf(const QVector<TFlag>& flags);

} // namespace statflags
