#pragma once
// The Monitoring tab's history: every snapshot taken while the automatic refresh runs is kept in
// an embedded SQLite file, so that the administrator can later look at the one closest to a
// chosen moment (at or before it). The file is capped in size: the oldest snapshots go first.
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

    // Creates the file (mode 0600) and its tables when missing; checks them otherwise.
    void open();
    bool isOpen() const { return open_; }
    QString path() const { return path_; }
    qint64 capBytes() const { return capBytes_; }

    // Records one snapshot in one transaction, then drops the oldest while the stored bytes
    // exceed the cap. The snapshot just recorded is always kept.
    void append(const TSnapshot& snapshot);
    // The latest snapshot taken at or before moment; none when moment is before the first.
    std::optional<TSnapshot> atOrBefore(const QDateTime& moment) const;
    // Times of the first and the last snapshot; none when empty.
    std::optional<std::pair<QDateTime, QDateTime>> range() const;
    // Sum of the recorded sizes of the snapshots kept (what the cap is compared with).
    qint64 storedBytes() const;
    int snapshotCount() const;

private:
    void requireOpen() const;
    void checkOrCreateSchema();
    void releaseFreePages();

    QString path_;
    qint64 capBytes_;
    QString connectionName_;
    QSqlDatabase db_;
    bool open_ = false;
};

// Records snapshots without blocking the caller: append() queues, a thread of its own owns a
// THistoryStore and writes in order. The first failure (open or write) is reported once through
// failed(), delivered on the thread the writer object belongs to (the one that made it), never
// on its writing thread; appends are then dropped until reopen().
class THistoryWriter : public QObject {
    Q_OBJECT
public:
    THistoryWriter(const QString& path, qint64 capBytes, QObject* parent = nullptr);
    // Writes what is queued for at most half a second, drops the rest, joins the thread.
    ~THistoryWriter() override;

    QString path() const { return path_; }
    void append(TSnapshot snapshot);
    // After a failure: opens the file again, and appends are taken again.
    void reopen();
    bool hasFailed() const;
    // Waits until everything queued is written (for tests and benchmarks only: it blocks).
    // False when the wait timed out or a failure dropped the queue.
    bool flush(int timeoutMs = 30000);

signals:
    void failed(const QString& message);

private:
    void run();
    void fail(const QString& message);

    const QString path_;
    const qint64 capBytes_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;    // the worker: work queued, reopen or stop
    std::condition_variable drained_; // flush(): the queue is written or dropped
    std::deque<TSnapshot> queue_;
    bool busy_ = false;     // the worker holds a snapshot taken off the queue
    bool failed_ = false;   // appends are dropped until reopen()
    bool needOpen_ = true;  // the worker (re)opens its store before the next write
    bool stopping_ = false; // the destructor runs
    std::thread thread_;
};

} // namespace monitoring
