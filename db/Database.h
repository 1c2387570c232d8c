#pragma once
// The database connection (the window's IBDatabase): database name, connection parameter
// lines sent as the database parameter block, SQL dialect 3, a hook run before every attach.
// Closing commits every transaction still active and closes every result set on it.
#include "db/FbApi.h"

#include <QObject>
#include <QStringList>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>

namespace db {

class TTransaction;

// What the server says it is (isc_info_firebird_version), e.g. "LI-V4.0.5.3140 Firebird 4.0".
struct TServerVersion {
    QString text; // the server's own string; empty when not read
    int major = 0, minor = 0, release = 0;
    bool atLeast(int maj, int min = 0) const { return major > maj || (major == maj && minor >= min); }
    // "Firebird 4.0.5", or the server's string when it has another form.
    QString display() const;
};

// Sent at every attach (isc_dpb_set_bind): a Firebird 4 or later server hands its time zone
// types back as the plain ones, and INT128, NUMERIC/DECIMAL(38) and DECFLOAT as their exact
// text, which every reader here knows; Firebird 3 ignores the item.
inline constexpr char kSessionBind[] = "time zone to legacy; int128 to varchar; decfloat to varchar";
// Where the values shown are the statement's own (the SQL bench), a time zone value keeps its
// zone: the server sends it as its text ("2026-12-15 10:11:12.3450 Europe/Paris").
inline constexpr char kShownValuesBind[] = "time zone to varchar; int128 to varchar; decfloat to varchar";

class TDatabase : public QObject {
    Q_OBJECT
public:
    explicit TDatabase(QObject* parent = nullptr);
    ~TDatabase() override;

    QString databaseName() const { return databaseName_; }
    void setDatabaseName(const QString& name) { databaseName_ = name; }
    // Connection parameter lines ("name=value"), sent in order at attach.
    QStringList& params() { return params_; }
    const QStringList& params() const { return params_; }
    // Value of the first line with that name (case-insensitive, with or without "isc_dpb_").
    QString paramValue(const QString& name) const;
    int sqlDialect() const { return 3; }

    // Called before every attach; an error thrown there fails the attach.
    void setBeforeConnect(std::function<void(TDatabase&)> hook) { beforeConnect_ = std::move(hook); }
    const std::function<void(TDatabase&)>& beforeConnect() const { return beforeConnect_; }
    void setDefaultTransaction(TTransaction* tr) { defaultTransaction_ = tr; }
    TTransaction* defaultTransaction() const { return defaultTransaction_; }

    // Opens the connection; nothing happens when it is open already.
    void open();
    // Commits the active transactions, closes their result sets and detaches.
    void close();
    bool connected() const { return att_ != nullptr; }
    // The server's id of the attachment (MON$ATTACHMENT_ID), read at open; 0 when closed.
    qint64 attachmentId() const { return att_ ? attachmentId_.load() : 0; }
    // The server's version, read once at open (in the same round trip as the id); empty when closed.
    const TServerVersion& serverVersion() const { return serverVersion_; }
    // One round trip: false when the attachment is gone (server restarted, connection cut).
    bool ping();
    // Seconds an attach may wait for a server that accepts the connection and never answers;
    // sent unless a parameter line names connect_timeout itself. 0: the client's default.
    void setConnectTimeout(int seconds) { connectTimeout_ = seconds; }
    // Time zone values as text with their zone (kShownValuesBind) instead of plain timestamps.
    void setZonesAsText(bool on) { zonesAsText_ = on; }
    int connectTimeout() const { return connectTimeout_; }
    // The timeout an attach uses: a connect_timeout line's value, else connectTimeout().
    int effectiveConnectTimeout() const;
    Firebird::IAttachment* attachment() const;
    // Interrupts the call the connection is blocked in (from another thread, while a job holds
    // the connection): the call fails with "operation was cancelled".
    void cancelOperation() noexcept;

    // Raw database information answer for the given items (kept under 64 KiB).
    QByteArray info(const QByteArray& items) const;
    // One numeric counter (isc_info_reads, isc_info_fetches, ...); 0 when absent.
    qint64 infoCounter(unsigned char item) const;
    // Per-relation counts (isc_info_read_idx_count, isc_info_read_seq_count): relation id -> count.
    std::map<int, qint64> tableCounts(unsigned char item) const;

    const std::vector<TTransaction*>& transactions() const { return transactions_; }

    // SQL text in the connection's character set (the last lc_ctype line sent).
    QByteArray encodeSql(const QString& sql) const;

signals:
    void opened();
    // Emitted before the transactions are committed and the attachment is released.
    void aboutToClose();
    void closed();

private:
    friend class TTransaction;
    void registerTransaction(TTransaction* tr);
    void unregisterTransaction(TTransaction* tr);

    QString databaseName_;
    QStringList params_;
    std::function<void(TDatabase&)> beforeConnect_;
    TTransaction* defaultTransaction_ = nullptr;
    std::vector<TTransaction*> transactions_;
    std::atomic<Firebird::IAttachment*> att_{nullptr}; // read by cancelOperation from another thread
    // cancelOperation takes a reference under it, close() clears att_ under it: the interface a
    // cancel uses stays alive while the worker detaches.
    std::mutex attMutex_;
    bool utf8_ = false;
    std::atomic<qint64> attachmentId_{0};
    TServerVersion serverVersion_;
    int connectTimeout_ = 0;
    bool zonesAsText_ = false;
};

// Builds the database parameter block from parameter lines. Throws TDbError naming the first
// line whose name is not a database parameter item; nothing is sent to the server then.
QByteArray buildDpb(const QStringList& lines);
// The lines with every set_bind line folded into one, the console's own binds last.
QStringList withSessionBind(const QStringList& lines, const char* consoleBind = kSessionBind);
// The server's version from a database information answer holding isc_info_firebird_version.
TServerVersion parseServerVersion(const QByteArray& answer);

// Parses the numeric items of a database information answer (item -> value).
std::map<int, qint64> parseInfoCounters(const QByteArray& answer);
// Parses one per-relation list (relation id, count pairs) of a database information answer.
std::map<int, qint64> parseTableCounts(const QByteArray& answer, unsigned char item);

} // namespace db
