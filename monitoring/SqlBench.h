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
// "Résultat=[v1;v2;...]", null values as empty texts.
QString resultLine(const QVector<QVariant>& row);
// "NAME= 12 idx 3 SEQ ": each count only when it is not zero.
QString tableLine(const QString& name, qint64 indexed, qint64 sequential);

// The connection's own page reads and fetches so far, from the monitoring tables (read in a
// transaction of its own, so that it sees a fresh snapshot).
struct TOwnIo {
    qint64 reads = 0, fetches = 0;
};
TOwnIo ownIo(db::TDatabase& connection);
// The report line that follows the record count: "Connexion : 12 reads, 254 fetches".
QString ownIoLine(qint64 reads, qint64 fetches);

// The user tables of the connected database (views and system tables excluded), by name,
// read in a short transaction of its own.
QVector<TUserTable> userTables(db::TDatabase& connection);

// Where a run reports. Every member is optional.
struct TSink {
    std::function<void(const QString&)> addLine;
    std::function<void(qint64 callTimeMs)> callTime;
    std::function<void(qint64 reads, qint64 fetches)> pageCounts;
    // The bench connection's own page reads and fetches (the counters above are server-wide).
    std::function<void(qint64 reads, qint64 fetches)> ownPageCounts;
    // Lets the window process its pending events during a long fetch.
    std::function<void()> processEvents;
    // What the run is doing now ("Connexion au serveur…", "Exécution…").
    std::function<void(const QString&)> stage;
    // Rows fetched so far, every kFetchesPerEventPass rows; may throw to stop the run.
    std::function<void(qint64 rows)> progress;
};

// One run: reconnects the connection (so that its per-table counters start at zero), then runs
// the statement text. Errors propagate; the lines already reported stay reported and the
// statement and its transaction are released.
void run(db::TDatabase& connection, const QString& sql, const TSink& sink);

} // namespace sqlbench
