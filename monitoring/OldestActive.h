#pragma once
// Who holds the oldest active transaction: the header's marker read from MON$DATABASE, the
// transaction that carries that number, its connection joined with the site's users and
// workstations, and that connection's statements; all from one monitoring snapshot. Plus the
// French text the "Qui bloque ?" window shows. No window here.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace db {
class TDatabase;
class TTransaction;
} // namespace db

namespace monitoring {

// The statement texts, fixed: the transaction and the connection travel as bound parameters.
QString oldestActiveDatabaseSql();
QString oldestActiveHolderSql();
QString oldestActiveStatementsSql();
QString oldestSnapshotHolderSql();

struct TBlockingStatement {
    qint64 id = 0;
    int state = 0;                       // MON$STATE: 0 idle, 1 active, 2 stalled
    QDateTime started;                   // server clock; null when the statement is idle
    std::optional<qint64> transactionId; // the transaction it runs in, when it runs
    QString text;
};

struct TOldestActive {
    qint64 oldestActive = 0;
    qint64 nextTransaction = 0;
    qint64 gap() const { return nextTransaction - oldestActive; }
    QDateTime readAt; // the server's clock at the read, against which ages are counted
    // Firebird 4 and later: set when the oldest snapshot is older than the oldest active and a
    // transaction holds it (a read-only read-committed one, which does not count as active).
    std::optional<qint64> oldestSnapshot;
    // The transaction the answer names: the oldest active, or the holder of that snapshot.
    qint64 holderTransaction = 0;

    // No connection holds that transaction in the snapshot: it ended after the server noted
    // the marker, or it is in limbo (a two-phase commit left unfinished).
    bool noAttachment = false;
    // The transaction of this very read: nothing older is active.
    bool thisRead = false;
    // The console's own connection holds it, and whether through its read transaction.
    bool ownConnection = false;
    bool consoleRead = false;

    qint64 attachmentId = 0;
    QDateTime transactionStart;
    int isolation = -1; // MON$ISOLATION_MODE
    bool readOnly = false;
    QString user; // the server login (MON$USER)
    QString fullName, station, remoteAddress, remoteProcess;
    std::optional<qint64> remotePid;
    QDateTime attachedAt;
    QVector<TBlockingStatement> statements;

    bool hasAttachment() const { return !noAttachment && !thisRead; }
};

// Reads everything in one new read-only transaction of its own on the connection (one
// monitoring snapshot), committed at the end. consoleRead, when given and active, is the
// console's read transaction, recognised by its number. Throws db::TFbError.
TOldestActive findOldestActive(db::TDatabase& connection, const db::TTransaction* consoleRead = nullptr);

// "13 s", "5 min 03 s", "2 h 05 min 13 s", "3 j 02 h 05 min 13 s"; negative counts as 0.
QString ageText(qint64 seconds);
// The isolation in French, with Firebird's own words in brackets.
QString isolationText(int mode);
QString statementStateText(int state);
// The answer as French lines; ages counted against now (the server's clock at the read).
QStringList quiBloqueLines(const TOldestActive& answer, const QDateTime& now);

} // namespace monitoring
