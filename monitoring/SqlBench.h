#pragma once
// The SQL test bench: runs one statement on a fresh connection in a read-only transaction of its
// own and reports its plan, times, page reads and fetches, row count, first row and the indexed
// and sequential reads of every user table. No widget here: the tab supplies the sink.
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>

namespace db {
class TDatabase;
}

namespace sqlbench {

// Rows are counted without being kept; the window gets control back after every this many.
constexpr qint64 kFetchesPerEventPass = 200;

struct TUserTable {
    int relationId = 0;
    QString name;
};

// The plan as the report shows it: the server puts a line break in front of it.
QString trimPlan(const QString& plan);
// "Première ligne : [v1;v2;...]", null values as empty texts.
QString resultLine(const QVector<QVariant>& row);
// "  NAME : 12 lectures par index, 3 lectures séquentielles": each count only when not zero.
QString tableLine(const QString& name, qint64 indexed, qint64 sequential);

// The connection's own page reads and fetches so far, from the monitoring tables (read in a
// transaction of its own, so that it sees a fresh snapshot).
struct TOwnIo {
    qint64 reads = 0, fetches = 0;
};
TOwnIo ownIo(db::TDatabase& connection);
// The report's page lines: the bench connection's own, and the whole database's over a period
// that holds the connection's (every connection's work counted).
QString ownPagesLine(qint64 reads, qint64 fetches);
QString databasePagesLine(qint64 reads, qint64 fetches);
// "Durée : 12 ms (de l'exécution à la dernière ligne lue)".
QString elapsedLine(qint64 ms);
// "Lignes lues : 3", with the server's count when it differs.
QString rowsLine(qint64 fetched, qint64 serverCount);

// The user tables of the connected database (views and system tables excluded), by name,
// read in a short transaction of its own.
QVector<TUserTable> userTables(db::TDatabase& connection);

// Where a run reports. Every member is optional.
struct TSink {
    std::function<void(const QString&)> addLine;
    // The run's one elapsed time: from the execution to the last row read.
    std::function<void(qint64 elapsedMs)> elapsed;
    // The bench connection's own page reads and fetches during the run (monitoring snapshots
    // taken just before and just after it).
    std::function<void(qint64 reads, qint64 fetches)> ownPageCounts;
    // The whole database's, read around those two snapshots: never less than the connection's.
    std::function<void(qint64 reads, qint64 fetches)> databasePageCounts;
    // Lets the window process its pending events during a long fetch.
    std::function<void()> processEvents;
    // What the run is doing now ("Connexion au serveur…", "Exécution…").
    std::function<void(const QString&)> stage;
    // Rows fetched so far, every kFetchesPerEventPass rows; may throw to stop the run.
    std::function<void(qint64 rows)> progress;
    // Attaches the connection (default: TGlobalFIB::Connect); the tab's lets "Annuler" leave an
    // attach that does not answer.
    std::function<void(db::TDatabase&)> connect;
};

// One run: reconnects the connection (so that its per-table counters start at zero), then runs
// the statement text. Errors propagate; the lines already reported stay reported and the
// statement and its transaction are released.
void run(db::TDatabase& connection, const QString& sql, const TSink& sink);

} // namespace sqlbench
