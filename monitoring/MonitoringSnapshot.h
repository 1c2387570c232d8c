#pragma once
// Reading a monitoring view into memory (for the timed refresh, which reads on an attachment of
// its own) and the details of one row: full statement text and the attachment's and statement's
// I/O, record and memory statistics. Plain functions: the tab runs them in its jobs.
#include "db/Dataset.h"

#include <QDateTime>
#include <optional>

namespace db {
class TDatabase;
}

namespace monitoring {

struct TViewRows {
    QVector<db::TColumn> columns;
    std::vector<db::TDataset::Row> rows;
    // What the read cost the server: its statement's time, from execution to the last row, and
    // the reading connection's page fetches so far, read in the same monitoring snapshot (the
    // snapshot is made when the view's statement starts, so the next read's figure less this one
    // is what this read fetched). -1 when unknown.
    qint64 statementMs = -1;
    qint64 ownFetches = -1;
    // The server's clock just after the view was read (the durations count to it).
    QDateTime serverNow;
    // The rows of the connection list's statement, read in the same snapshot when asked.
    bool connectionsRead = false;
    std::vector<db::TDataset::Row> connections;
};

// The cost of one refresh, beside the snapshot time: "coût : 14 ms, 3 412 fetches" (the fetches
// left out when unknown, the whole text empty when the time is unknown).
QString refreshCostText(qint64 statementMs, qint64 fetches);
// Milliseconds of server time per hundred attachments listed, for the interval's help; -1 when
// nothing was measured.
double costPerHundredAttachments(qint64 statementMs, int attachments);
// The interval's help: what a refresh costs the server per hundred attachments, as measured on the
// development server (docs/benchmarks.md), and as last measured here when a refresh has run
// (lastStatementMs < 0: none yet).
QString intervalHelpText(qint64 lastStatementMs, int lastAttachments);

// Runs a view's statement in a read-only transaction of its own, so that it reads a fresh
// snapshot of the monitoring tables, and fetches every row. Rows whose MON$ATTACHMENT_ID is
// hiddenAttachment (the console's other connection) are left out: a view never lists the
// program's own connections. connectionsSql, when given, is read in the same snapshot into
// connections (the same rows left out).
TViewRows readView(db::TDatabase& connection, const QString& sql, qint64 hiddenAttachment,
                   const QString& connectionsSql = QString());

// What identifies a row across snapshots: its attachment, statement and transaction ids, for the
// columns the view has. Empty when the view has none of them.
QVector<QVariant> rowKey(const QVector<db::TColumn>& columns, const db::TDataset::Row& row);
// The row of ds (in its current order) whose key is key; -1 when gone.
int findRowByKey(const db::TDataset& ds, const QVector<QVariant>& key);

struct TIoStats {
    qint64 pageReads = 0, pageWrites = 0, pageFetches = 0, pageMarks = 0;
    qint64 seqReads = 0, idxReads = 0, inserts = 0, updates = 0, deletes = 0;
    qint64 memoryUsed = 0, maxMemoryUsed = 0;
};

// What Firebird 4 and later add to an attachment's row; absent on Firebird 3.
struct TAttachmentLimits {
    qint64 statementTimeoutMs = 0; // MON$STATEMENT_TIMEOUT: 0 none
    qint64 idleTimeoutS = 0;       // MON$IDLE_TIMEOUT: 0 none
    bool wireCompressed = false, wireEncrypted = false;
    QString wireCryptPlugin;
};

struct TRowDetails {
    bool attachmentFound = false;
    qint64 attachmentId = 0;
    QString user, remoteAddress, remoteProcess;
    QDateTime attachedAt; // server's wall clock
    TIoStats attachment;
    std::optional<TAttachmentLimits> limits; // read from Firebird 4 on
    bool statementFound = false;
    qint64 statementId = 0;
    int statementState = 0; // 0 idle, 1 running, 2 stalled
    QDateTime statementStartedAt;
    QString sqlText; // cut at the "Max SQL" length
    bool sqlTextCut = false;
    TIoStats statement;
    std::optional<qint64> statementTimeoutMs; // MON$STATEMENT_TIMEOUT, from Firebird 4 on
    QDateTime serverNow;                      // the server's clock when read, for the ages
};

// The three statement texts read for a row's details (bound parameter :ID). withLimits: a
// Firebird 4 or later server, whose rows also carry timeouts and the wire's encryption and
// compression (columns added after the others).
QString attachmentDetailsSql(bool withLimits = false);
QString statementDetailsSql(bool withLimits = false);

// Reads the details in a read-only transaction of its own (one fresh snapshot).
TRowDetails readDetails(db::TDatabase& connection, qint64 attachmentId, std::optional<qint64> statementId,
                        int maxSqlLength);

// The database file as the server opened it (MON$DATABASE_NAME), read in a transaction of its own.
QString databaseFileName(db::TDatabase& connection);

// French lines of the statistics part of the details pane (ages as ageText gives them).
QStringList detailLines(const TRowDetails& d);

} // namespace monitoring
