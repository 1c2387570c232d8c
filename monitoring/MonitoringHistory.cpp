#include "monitoring/MonitoringHistory.h"
#include "monitoring/HistoryTexts.h"

#include "db/FbError.h"
#include "db/SafeFiles.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace monitoring {

namespace {

using db::TDbError;

const QString kFormatName = QStringLiteral("moniteur-historique");
constexpr int kSchemaVersion = 2; // 2: each snapshot says whose it is (column source)
// A reader and the writer wait this long for each other before giving up (WAL makes it rare).
constexpr int kBusyTimeoutMs = 300;
// The most the WAL may take of the cap; a sixteenth of a smaller cap.
constexpr qint64 kWalLimitBytes = 4 * 1024 * 1024;
// Free pages kept in the file for the next snapshots (a sixteenth of the cap, at most this);
// beyond them they go back to the disk (after the cap was lowered).
constexpr qint64 kMaxFreeSlackBytes = 1024 * 1024;

// SQLite's primary result codes that get their own French wording.
enum : int {
    kSqlitePerm = 3,
    kSqliteBusy = 5,
    kSqliteLocked = 6,
    kSqliteReadOnly = 8,
    kSqliteIoErr = 10,
    kSqliteCorrupt = 11,
    kSqliteFull = 13,
    kSqliteCantOpen = 14,
    kSqliteAuth = 23,
    kSqliteNotADb = 26,
};

int sqliteCode(const QSqlError& e) {
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xff) : -1; // extended codes keep the primary one in the low byte
}

QString lockedText(const QString& path) {
    return QStringLiteral("L'historique du moniteur est verrouillé par un autre programme : %1").arg(path);
}

QString damagedText(const QString& path) {
    return QStringLiteral("L'historique du moniteur est illisible (fichier endommagé) : %1").arg(path);
}

// doing: "Impossible d'ouvrir", "Impossible d'enregistrer dans", "Impossible de lire".
TDbError sqlFailure(const QString& doing, const QString& path, const QSqlError& e) {
    QString reason;
    switch (sqliteCode(e)) {
    case kSqliteBusy:
    case kSqliteLocked:
        return TDbError(lockedText(path));
    case kSqliteCorrupt:
    case kSqliteNotADb:
        return TDbError(damagedText(path));
    case kSqliteFull:
        reason = QStringLiteral("le disque est plein");
        break;
    case kSqliteReadOnly:
        reason = QStringLiteral("le fichier est en lecture seule");
        break;
    case kSqlitePerm:
    case kSqliteAuth:
        reason = QStringLiteral("droit refusé");
        break;
    case kSqliteIoErr:
        reason = QStringLiteral("erreur d'entrée-sortie du disque");
        break;
    case kSqliteCantOpen:
        reason = QStringLiteral("le fichier ne peut pas être ouvert");
        break;
    default:
        reason = QStringLiteral("erreur SQLite n° %1 : %2").arg(e.nativeErrorCode(), e.text());
        break;
    }
    return TDbError(QStringLiteral("%1 l'historique du moniteur %2 (%3)").arg(doing, path, reason));
}

using historytext::kOpening;
using historytext::kReading;
using historytext::kWriting;
using historytext::unexpectedText;

void exec(QSqlQuery& q, const QString& sql, const QString& doing, const QString& path) {
    if (!q.exec(sql))
        throw sqlFailure(doing, path, q.lastError());
}

void execPrepared(QSqlQuery& q, const QString& doing, const QString& path) {
    if (!q.exec())
        throw sqlFailure(doing, path, q.lastError());
}

void prepare(QSqlQuery& q, const QString& sql, const QString& doing, const QString& path) {
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw sqlFailure(doing, path, q.lastError());
}

// The write lock is taken at BEGIN, so that waiting for it happens before any work.
class TWriteTransaction {
public:
    TWriteTransaction(const QSqlDatabase& db, const QString& doing, const QString& path)
        : db_(db), doing_(doing), path_(path) {
        QSqlQuery q(db_);
        exec(q, QStringLiteral("BEGIN IMMEDIATE"), doing_, path_);
    }
    ~TWriteTransaction() {
        if (!done_) {
            QSqlQuery q(db_);
            q.exec(QStringLiteral("ROLLBACK")); // its failure leaves nothing more to undo
        }
    }
    TWriteTransaction(const TWriteTransaction&) = delete;
    TWriteTransaction& operator=(const TWriteTransaction&) = delete;
    void commit() {
        QSqlQuery q(db_);
        exec(q, QStringLiteral("COMMIT"), doing_, path_);
        done_ = true;
    }

private:
    const QSqlDatabase& db_;
    QString doing_, path_;
    bool done_ = false;
};

// Makes the file with mode 0600 before SQLite sees it: it holds user names and SQL texts, and
// SQLite gives its WAL and shared-memory files the mode of the database file. Nothing at these
// names is followed: a link planted there (to another user's file, or dangling) is refused, so
// that neither the schema nor a snapshot is written through it.
void prepareFiles(const QString& path, bool makePrivate) {
#ifdef Q_OS_UNIX
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString file = path + suffix;
        const QByteArray name = QFile::encodeName(file);
        int fd = -1;
        if (suffix.isEmpty()) {
            fd = ::open(name.constData(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0 && errno != EEXIST)
                throw TDbError(QStringLiteral("Impossible de créer l'historique du moniteur %1 (%2)")
                                   .arg(path, db::SystemErrorText(errno)));
        } else {
            // SQLite makes the journal files itself, with the mode of the history file.
            struct stat st {};
            if (::lstat(name.constData(), &st) != 0 && errno == ENOENT)
                continue;
        }
        if (fd < 0)
            fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            const int err = errno;
            if (err == ELOOP)
                throw TDbError(QStringLiteral("L'historique du moniteur %1 est un lien symbolique : il n'est "
                                              "ni suivi ni modifié.")
                                   .arg(file));
            throw TDbError(QStringLiteral("Impossible d'ouvrir l'historique du moniteur %1 (%2)")
                               .arg(file, db::SystemErrorText(err)));
        }
        struct stat st {};
        QString refusal;
        if (::fstat(fd, &st) != 0)
            refusal = db::SystemErrorText(errno);
        else if (!S_ISREG(st.st_mode))
            refusal = QStringLiteral("ce n'est pas un fichier ordinaire");
        else if (st.st_uid != ::geteuid())
            refusal = QStringLiteral("il appartient à un autre utilisateur");
        else if (makePrivate && (st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0)
            refusal = db::SystemErrorText(errno);
        ::close(fd);
        if (!refusal.isEmpty())
            throw TDbError(QStringLiteral("L'historique du moniteur %1 n'est ni lu ni modifié : %2.")
                               .arg(file, refusal));
    }
#else
    if (makePrivate || QFile::exists(path))
        return;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw TDbError(QStringLiteral("Impossible de créer l'historique du moniteur %1 (%2)")
                           .arg(path, f.errorString()));
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
#endif
}

QStringList tableNames(const QSqlDatabase& db, const QString& path) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    exec(q, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"), kOpening, path);
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

QVariant metaValue(const QSqlDatabase& db, const QString& key, const QString& doing, const QString& path) {
    QSqlQuery q(db);
    prepare(q, QStringLiteral("SELECT value FROM meta WHERE key=?"), doing, path);
    q.addBindValue(key);
    execPrepared(q, doing, path);
    return q.next() ? q.value(0) : QVariant();
}

std::atomic<quint64> g_connectionSerial{0};

// What the cap leaves for the journal and for free pages: the snapshots, their tables and these
// two together stay within the cap, so that the file and its journal never pass it at rest.
qint64 walBudgetBytes(qint64 cap) {
    return std::clamp(cap / 16, 4 * kHistoryPageBytes, kWalLimitBytes);
}
qint64 freeSlackBytes(qint64 cap) {
    return std::clamp(cap / 16, kHistoryPageBytes, kMaxFreeSlackBytes);
}

qint64 pragmaNumber(const QSqlDatabase& db, const QString& name, const QString& doing, const QString& path) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    exec(q, QStringLiteral("PRAGMA ") + name, doing, path);
    return q.next() ? q.value(0).toLongLong() : 0;
}

// Bytes of the file's pages in use (free pages left out), as the running transaction sees them.
qint64 usedFileBytes(const QSqlDatabase& db, const QString& path) {
    const qint64 pages = pragmaNumber(db, QStringLiteral("page_count"), kWriting, path) -
                         pragmaNumber(db, QStringLiteral("freelist_count"), kWriting, path);
    return pages * pragmaNumber(db, QStringLiteral("page_size"), kWriting, path);
}

} // namespace

THistoryStore::THistoryStore(const QString& path, qint64 capBytes)
    : path_(path), capBytes_(capBytes),
      connectionName_(QStringLiteral("moniteur-historique-%1").arg(++g_connectionSerial)) {}

THistoryStore::~THistoryStore() {
    if (db_.isValid()) {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName_);
    }
}

void THistoryStore::requireOpen() const {
    if (!open_)
        throw TDbError(QStringLiteral("L'historique du moniteur n'est pas ouvert : %1").arg(path_));
}

void THistoryStore::open() {
    if (open_)
        return;
    prepareFiles(path_, false);
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    try {
        if (!db_.isValid())
            throw TDbError(
                QStringLiteral("Le pilote SQLite de Qt (QSQLITE) manque : l'historique du moniteur "
                               "ne peut pas être ouvert (paquet libqt6sql6-sqlite)."));
        db_.setDatabaseName(path_);
        db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        if (!db_.open())
            throw sqlFailure(kOpening, path_, db_.lastError());
        checkOrCreateSchema();
        // Known to be a history now: one readable by others (an older console's) is made private.
        prepareFiles(path_, true);
    } catch (...) {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName_);
        throw;
    }
    open_ = true;
}

void THistoryStore::checkOrCreateSchema() {
    // Nothing is written before the file is known to be a history (or empty): another program's
    // database must come out of here as it went in.
    if (tableNames(db_, path_).isEmpty()) {
        QSqlQuery q(db_);
        // Page size and vacuum mode only take before the first table, and the page size only
        // before WAL.
        exec(q, QStringLiteral("PRAGMA page_size=%1").arg(kHistoryPageBytes), kOpening, path_);
        exec(q, QStringLiteral("PRAGMA auto_vacuum=INCREMENTAL"), kOpening, path_);
        exec(q, QStringLiteral("PRAGMA journal_mode=WAL"), kOpening, path_);
        q.finish();
        TWriteTransaction tr(db_, kOpening, path_);
        if (tableNames(db_, path_).isEmpty()) { // another store may have made them meanwhile
            for (const char* sql : {
                     "CREATE TABLE meta(key TEXT PRIMARY KEY, value)",
                     "CREATE TABLE snapshot(id INTEGER PRIMARY KEY, taken_at INTEGER NOT NULL,"
                     " view INTEGER NOT NULL, entry TEXT NOT NULL, data BLOB NOT NULL, bytes INTEGER NOT "
                     "NULL, source TEXT NOT NULL DEFAULT '')",
                     "CREATE INDEX snapshot_taken_at ON snapshot(taken_at)",
                     "CREATE INDEX snapshot_source_taken_at ON snapshot(source, taken_at)",
                 })
                exec(q, QString::fromLatin1(sql), kOpening, path_);
            prepare(q,
                    QStringLiteral("INSERT INTO meta(key, value) VALUES ('format', ?), ('version', ?), "
                                   "('stored_bytes', 0)"),
                    kOpening, path_);
            q.addBindValue(kFormatName);
            q.addBindValue(kSchemaVersion);
            execPrepared(q, kOpening, path_);
        }
        q.finish();
        tr.commit();
    }
    const QStringList tables = tableNames(db_, path_);
    if (!tables.contains(QStringLiteral("meta")) || !tables.contains(QStringLiteral("snapshot")) ||
        metaValue(db_, QStringLiteral("format"), kOpening, path_).toString() != kFormatName)
        throw TDbError(
            QStringLiteral("Le fichier %1 n'est pas un historique du moniteur : il n'est ni lu ni modifié.")
                .arg(path_));
    QVariant version = metaValue(db_, QStringLiteral("version"), kOpening, path_);
    if (version.toInt() == 1) {
        // The first version did not say whose a snapshot is: its snapshots keep an empty source,
        // which no lookup of a database finds.
        TWriteTransaction tr(db_, kOpening, path_);
        if (metaValue(db_, QStringLiteral("version"), kOpening, path_).toInt() == 1) {
            QSqlQuery q(db_);
            exec(q, QStringLiteral("ALTER TABLE snapshot ADD COLUMN source TEXT NOT NULL DEFAULT ''"),
                 kOpening, path_);
            exec(q, QStringLiteral("CREATE INDEX snapshot_source_taken_at ON snapshot(source, taken_at)"),
                 kOpening, path_);
            exec(q, QStringLiteral("UPDATE meta SET value = 2 WHERE key = 'version'"), kOpening, path_);
        }
        tr.commit();
        version = metaValue(db_, QStringLiteral("version"), kOpening, path_);
    }
    if (version.toInt() != kSchemaVersion)
        throw TDbError(QStringLiteral("L'historique du moniteur %1 est d'une autre version (%2, celle-ci lit "
                                      "la version %3) : il n'est ni lu ni modifié.")
                           .arg(path_, version.toString())
                           .arg(kSchemaVersion));
    QSqlQuery q(db_);
    // Per connection: WAL needs no sync at each commit to stay consistent; a history may lose
    // its last snapshot on a power cut.
    exec(q, QStringLiteral("PRAGMA synchronous=NORMAL"), kOpening, path_);
    // The WAL is checkpointed (and cut back) once it holds its share of the cap.
    const qint64 wal = walBudgetBytes(capBytes_);
    exec(q, QStringLiteral("PRAGMA journal_size_limit=%1").arg(wal), kOpening, path_);
    exec(q, QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(std::max<qint64>(1, wal / kHistoryPageBytes)),
         kOpening, path_);
}

void THistoryStore::append(const TSnapshot& snapshot) {
    requireOpen();
    const QByteArray data = EncodeSnapshotData(snapshot.columns, snapshot.rows);
    const qint64 bytes = HistoryRecordedBytes(data.size() + snapshot.connectionEntry.toUtf8().size());
    TWriteTransaction tr(db_, kWriting, path_);
    QSqlQuery q(db_);
    prepare(q,
            QStringLiteral("INSERT INTO snapshot(taken_at, view, entry, data, bytes, source) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
            kWriting, path_);
    q.addBindValue(snapshot.takenAt.toMSecsSinceEpoch());
    q.addBindValue(snapshot.view);
    // A null text would be bound as SQL NULL.
    q.addBindValue(snapshot.connectionEntry.isNull() ? QStringLiteral("") : snapshot.connectionEntry);
    q.addBindValue(data);
    q.addBindValue(bytes);
    q.addBindValue(snapshot.database.isNull() ? QStringLiteral("") : snapshot.database);
    execPrepared(q, kWriting, path_);
    const qint64 newId = q.lastInsertId().toLongLong();
    q.finish();
    qint64 total = metaValue(db_, QStringLiteral("stored_bytes"), kWriting, path_).toLongLong() + bytes;
    // Oldest first, while the stored bytes pass the cap or the file's pages in use would leave no
    // room within it for the free pages kept and the journal; the snapshot just written stays.
    // What a snapshot frees is about its recorded size, so the file is measured again after each
    // round.
    const qint64 fileBudget = capBytes_ - walBudgetBytes(capBytes_) - freeSlackBytes(capBytes_);
    bool dropped = false;
    while (true) {
        const qint64 excess = std::max(total - capBytes_, usedFileBytes(db_, path_) - fileBudget);
        if (excess <= 0)
            break;
        QList<qint64> drop;
        qint64 freed = 0;
        prepare(q, QStringLiteral("SELECT id, bytes FROM snapshot WHERE id <> ? ORDER BY taken_at, id"),
                kWriting, path_);
        q.addBindValue(newId);
        execPrepared(q, kWriting, path_);
        while (freed < excess && q.next()) {
            drop << q.value(0).toLongLong();
            freed += q.value(1).toLongLong();
        }
        q.finish();
        if (drop.isEmpty())
            break; // the newest alone
        prepare(q, QStringLiteral("DELETE FROM snapshot WHERE id = ?"), kWriting, path_);
        for (qint64 id : drop) {
            q.addBindValue(id);
            execPrepared(q, kWriting, path_);
        }
        q.finish();
        total -= freed;
        dropped = true;
    }
    prepare(q, QStringLiteral("UPDATE meta SET value = ? WHERE key = 'stored_bytes'"), kWriting, path_);
    q.addBindValue(total);
    execPrepared(q, kWriting, path_);
    q.finish();
    tr.commit();
    // The snapshot is written: what follows only gives space back, and a failure there (another
    // console holding the file a moment) is left to the next append rather than reported as a
    // failed write, which would write the snapshot twice.
    try {
        if (dropped)
            releaseFreePages();
        checkpointIfLarge();
    } catch (const TDbError&) {
    }
}

void THistoryStore::releaseFreePages() {
    const qint64 keepPages = freeSlackBytes(capBytes_) / kHistoryPageBytes;
    // In steps the journal's share holds, each checkpointed: a lowered cap shrinks the file
    // without the journal growing by what it gives back.
    const qint64 step = std::max<qint64>(1, walBudgetBytes(capBytes_) / kHistoryPageBytes / 2);
    qint64 before = -1;
    while (true) {
        TWriteTransaction tr(db_, kWriting, path_);
        const qint64 freePages = pragmaNumber(db_, QStringLiteral("freelist_count"), kWriting, path_);
        // A file not in incremental vacuum mode (made by other means) frees nothing: no endless loop.
        if (freePages <= keepPages || (before >= 0 && freePages >= before))
            return; // nothing written: the rollback ends it
        before = freePages;
        // The pragma frees one page each time it is stepped, and Qt steps a statement without
        // result columns once: one execution per page.
        QSqlQuery q(db_);
        prepare(q, QStringLiteral("PRAGMA incremental_vacuum(1)"), kWriting, path_);
        for (qint64 i = 0; i < std::min(step, freePages - keepPages); ++i)
            execPrepared(q, kWriting, path_);
        q.finish();
        tr.commit();
        checkpoint();
    }
}

void THistoryStore::checkpointIfLarge() {
    if (QFileInfo(path_ + QStringLiteral("-wal")).size() > walBudgetBytes(capBytes_))
        checkpoint();
}

void THistoryStore::checkpoint() {
    // Copies the journal into the file, which shrinks to its pages, and empties the journal. A
    // reader in the way makes it give up after the busy timeout: the next append tries again.
    QSqlQuery q(db_);
    exec(q, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), kWriting, path_);
}

std::optional<TSnapshot> THistoryStore::atOrBefore(const QDateTime& moment, const QString& database) const {
    return latest(moment, &database);
}

std::optional<TSnapshot> THistoryStore::atOrBefore(const QDateTime& moment) const {
    return latest(moment, nullptr);
}

std::optional<TSnapshot> THistoryStore::latest(const QDateTime& moment, const QString* database) const {
    requireOpen();
    if (!moment.isValid())
        return std::nullopt;
    QSqlQuery q(db_);
    prepare(
        q,
        database
            ? QStringLiteral("SELECT taken_at, view, entry, data, source FROM snapshot WHERE source = ? "
                             "AND taken_at <= ? ORDER BY taken_at DESC, id DESC LIMIT 1")
            : QStringLiteral("SELECT taken_at, view, entry, data, source FROM snapshot WHERE taken_at <= ? "
                             "ORDER BY taken_at DESC, id DESC LIMIT 1"),
        kReading, path_);
    if (database)
        q.addBindValue(database->isNull() ? QStringLiteral("") : *database);
    q.addBindValue(moment.toMSecsSinceEpoch());
    execPrepared(q, kReading, path_);
    if (!q.next()) {
        if (q.lastError().isValid())
            throw sqlFailure(kReading, path_, q.lastError());
        return std::nullopt;
    }
    TSnapshot s;
    s.takenAt = QDateTime::fromMSecsSinceEpoch(q.value(0).toLongLong());
    s.view = q.value(1).toInt();
    s.connectionEntry = q.value(2).toString();
    s.database = q.value(4).toString();
    if (!DecodeSnapshotData(q.value(3).toByteArray(), &s.columns, &s.rows))
        throw TDbError(damagedText(path_));
    return s;
}

std::optional<std::pair<QDateTime, QDateTime>> THistoryStore::range(const QString& database) const {
    return firstAndLast(&database);
}

std::optional<std::pair<QDateTime, QDateTime>> THistoryStore::range() const {
    return firstAndLast(nullptr);
}

std::optional<std::pair<QDateTime, QDateTime>> THistoryStore::firstAndLast(const QString* database) const {
    requireOpen();
    QSqlQuery q(db_);
    // Two subqueries: each of min() and max() alone is one step down the index.
    prepare(q,
            database
                ? QStringLiteral("SELECT (SELECT min(taken_at) FROM snapshot WHERE source = ?1), "
                                 "(SELECT max(taken_at) FROM snapshot WHERE source = ?1)")
                : QStringLiteral("SELECT (SELECT min(taken_at) FROM snapshot), (SELECT max(taken_at) FROM "
                                 "snapshot)"),
            kReading, path_);
    if (database)
        for (int i = 0; i < 2; ++i)
            q.addBindValue(database->isNull() ? QStringLiteral("") : *database);
    execPrepared(q, kReading, path_);
    if (!q.next() || q.value(0).isNull())
        return std::nullopt;
    return std::pair{QDateTime::fromMSecsSinceEpoch(q.value(0).toLongLong()),
                     QDateTime::fromMSecsSinceEpoch(q.value(1).toLongLong())};
}

qint64 THistoryStore::storedBytes() const {
    requireOpen();
    return metaValue(db_, QStringLiteral("stored_bytes"), kReading, path_).toLongLong();
}

int THistoryStore::snapshotCount() const {
    requireOpen();
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    exec(q, QStringLiteral("SELECT count(*) FROM snapshot"), kReading, path_);
    return q.next() ? q.value(0).toInt() : 0;
}

} // namespace monitoring
