#pragma once
// The table and index statistics of a database, read through the services manager (data pages,
// index pages and record versions) on a job of the worker seam.
#include "maintenance/GstatReport.h"
#include "maintenance/HeaderStats.h"

#include <QByteArray>

namespace db {
class TJobContext;
}

struct TTableStatsRun {
    gstat::TReport report;
    QByteArray text; // the report as the server wrote it, for the store
    bool cancelled = false;
};

// Splits answers of isc_info_svc_to_eof: appends the text to *out and returns false at the end of
// the output. Throws db::TDbError on an answer it cannot read.
bool parseSvcChunk(const QByteArray& answer, QByteArray* out);

// Attaches, starts the statistics and reads the whole report. Between chunks it checks
// ctx.cancelled(): the services of Firebird 3 have no cancel, detaching ends the action. The
// number of tables read so far is the job's progress, against the number of tables of the
// database; the sweep interval, which the report does not print, is read from the database.
TTableStatsRun readTableStats(const TStatsRequest& request, db::TJobContext& ctx);
