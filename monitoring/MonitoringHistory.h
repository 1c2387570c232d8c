#pragma once
// The Monitoring tab's history: every snapshot taken while the automatic refresh runs is kept in
// an embedded SQLite file, so that the administrator can later look at the one closest to a
// chosen moment (at or before it). The file and its journal are capped in size: the oldest
// snapshots go first.
//
// THistoryStore is the file itself, used on one thread (a Qt SQL connection belongs to the
// thread that made it); THistoryWriter records snapshots from the window's thread through a
// thread of its own, so that a slow disk never stalls the window. The file is in WAL mode: a
// store opened on another thread reads while the writer writes.
#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace monitoring {

inline constexpr qint64 kDefaultHistoryCapBytes = 100 * 1024 * 1024;
// The history file's page: a snapshot's recorded size is rounded up to whole pages, the room it
// takes in the file, so that the cap bounds the file's size.
inline constexpr qint64 kHistoryPageBytes = 4096;

// One reading of a monitoring view, as the grid showed it.
struct TSnapshot {
    QDateTime takenAt;       // when it was read (local time, ms precision)
    QString database;        // whose it is: historySourceName() of the database read
    int view = -1;           // 0..4, index of the view list
    QString connectionEntry; // the connection filter's entry text; empty for "Toutes"
    QStringList columns;     // column titles as shown, in order
    // Values as read: qlonglong/int, QString, QDateTime (UTC spec, wall-clock), null QVariant.
    QVector<QVector<QVariant>> rows;
};

// The columns and rows of a snapshot as stored: one compressed blob. Decoding returns false on
// bytes that are not such a blob.
QByteArray EncodeSnapshotData(const QStringList& columns, const QVector<QVector<QVariant>>& rows);
bool DecodeSnapshotData(const QByteArray& blob, QStringList* columns, QVector<QVector<QVariant>>* rows);

// What a snapshot of that many bytes (blob and connection entry) counts for against the cap.
qint64 HistoryRecordedBytes(qint64 payloadBytes);

// The name a snapshot's database is recorded and looked up under: the server part of the session's
// name, the file name the server gives (MON$DATABASE_NAME) and its GUID where it has one, as in
// "srv/3050:/data/base.fdb {GUID}". Empty parts are left out.
QString historySourceName(const QString& server, const QString& fileName, const QString& guid = {});

// The instant a date and wall-clock time typed by the administrator stand for, never invalid:
// in the hour skipped when clocks go forward it is the instant of the jump (everything before
// it is "at or before"); in the hour that happens twice it is the second time, so that both
// passes are at or before it.
QDateTime historyMoment(const QDate& date, const QTime& time);

// Where the console keeps its history: the user's local application data directory (made with
// mode 0700), file "moniteur-historique.sqlite".
QString defaultHistoryPath();

// The history file. Every failure is a db::TDbError with a French message; a file that is not a
// readable history is never changed nor deleted.
class THistoryStore {
public:
    THistoryStore(const QString& path, qint64 capBytes);
    ~THistoryStore();
    THistoryStore(const THistoryStore&) = delete;
    THistoryStore& operator=(const THistoryStore&) = delete;

    // Creates the file (mode 0600) and its tables when missing; checks them otherwise. A link at
    // the file's name or at its journal files' names ("-wal", "-shm") is refused, never followed;
    // a file of this user readable by others is made 0600 again; one of another user is refused.
    void open();
    bool isOpen() const { return open_; }
    QString path() const { return path_; }
    qint64 capBytes() const { return capBytes_; }

    // Records one snapshot in one transaction, dropping the oldest while the stored bytes exceed
    // the cap or the file would leave no room within it for its journal and some free pages;
    // then gives freed pages back and checkpoints, so that the file and its journal end within
    // the cap (a lowered cap included). The snapshot just recorded is always kept.
    void append(const TSnapshot& snapshot);
    // The latest snapshot of database taken at or before moment; none when moment is before the
    // first. Snapshots of other databases are never returned.
    std::optional<TSnapshot> atOrBefore(const QDateTime& moment, const QString& database) const;
    // The same, whatever the database (tools and benchmarks).
    std::optional<TSnapshot> atOrBefore(const QDateTime& moment) const;
    // Times of the first and the last snapshot of database; none when it has none.
    std::optional<std::pair<QDateTime, QDateTime>> range(const QString& database) const;
    std::optional<std::pair<QDateTime, QDateTime>> range() const;
    // Sum of the recorded sizes of the snapshots kept (what the cap is compared with).
    qint64 storedBytes() const;
    int snapshotCount() const;

private:
    void requireOpen() const;
    std::optional<TSnapshot> latest(const QDateTime& moment, const QString* database) const;
    std::optional<std::pair<QDateTime, QDateTime>> firstAndLast(const QString* database) const;
    void checkOrCreateSchema();
    void releaseFreePages();
    void checkpointIfLarge();
    void checkpoint();

    QString path_;
    qint64 capBytes_;
    QString connectionName_;
    QSqlDatabase db_;
    bool open_ = false;
};

// Records snapshots without blocking the caller: append() queues, a thread of its own owns a
// THistoryStore and writes in order. A failure (open or write: another console holding the file,
// a full disk) is reported through failed() once per spell, delivered on the thread the writer
// object belongs to (the one that made it), never on its writing thread. The snapshot is kept
// and the write tried again after 1 s, 2 s, 4 s ... up to 30 s; once one succeeds, resumed() is
// sent. Meanwhile appends are queued, the oldest dropped beyond kMaxQueuedWhileFailing.
class THistoryWriter : public QObject {
    Q_OBJECT
public:
    THistoryWriter(const QString& path, qint64 capBytes, QObject* parent = nullptr);
    // Writes what is queued for at most half a second, drops the rest, joins the thread.
    ~THistoryWriter() override;

    QString path() const { return path_; }
    void append(TSnapshot snapshot);
    static constexpr int kMaxQueuedWhileFailing = 100;
    static constexpr int kFirstRetryMs = 1000, kLastRetryMs = 30000;

    // After a failure: tries again now rather than at the next retry.
    void reopen();
    // A failure was reported and no write has succeeded since.
    bool hasFailed() const;
    // Waits until everything queued is written (for tests and benchmarks only: it blocks).
    // False when the wait timed out (a failure keeps the queue: it is retried meanwhile).
    bool flush(int timeoutMs = 30000);

signals:
    void failed(const QString& message);
    // A write succeeded after failed().
    void resumed();

private:
    void run();
    void fail(const QString& message);
    // failed(message), or resumed() for none, sent to the window's thread in order.
    void notify(std::optional<QString> failure);
    Q_INVOKABLE void deliverNotice();

    const QString path_;
    const qint64 capBytes_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;    // the worker: work queued, reopen or stop
    std::condition_variable drained_; // flush(): the queue is written or dropped
    std::deque<TSnapshot> queue_;
    bool busy_ = false;   // the worker holds a snapshot taken off the queue
    bool failed_ = false; // failed() was sent, resumed() not yet
    QString reported_;    // the message of the last failed()
    int retryMs_ = 0;     // the next back-off
    std::chrono::steady_clock::time_point retryAt_{};
    bool needOpen_ = true;                       // the worker (re)opens its store before the next write
    bool stopping_ = false;                      // the destructor runs
    std::deque<std::optional<QString>> notices_; // for deliverNotice(), oldest first
    std::thread thread_;
};

} // namespace monitoring
