// The Monitoring history file: lookups of a moment, the size cap, files that are not a readable
// history (left untouched), and the writer's thread. No server: SQLite files in a temporary
// directory.
#include "db/FbError.h"
#include "monitoring/MonitoringHistory.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <limits>
#include <memory>
#include <thread>

#include <sys/stat.h>
#include <time.h>

using namespace monitoring;

namespace {

constexpr qint64 kLargeCap = 1024 * 1024 * 1024;
const QDateTime kBase = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53, 589));

QString randomText(QRandomGenerator& g, int length) {
    static const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz ÉéèàçŒœ東京Ωλ");
    QString s;
    for (int i = 0; i < length; ++i)
        s += letters.at(int(g.bounded(quint32(letters.size()))));
    return s;
}

// A snapshot whose values vary with seed and do not compress to nothing: the cap counts them.
TSnapshot makeSnapshot(const QDateTime& at, int view, quint32 seed, int rowCount = 20) {
    QRandomGenerator g(seed);
    TSnapshot s;
    s.takenAt = at;
    s.view = view;
    s.connectionEntry = view == 4 ? QString() : QStringLiteral("%1=Dupont Gérard POSTE-%1").arg(seed);
    s.columns = {QStringLiteral("MON$ATTACHMENT_ID"), QStringLiteral("NOMCOMPLET"),
                 QStringLiteral("TEXTESQL"), QStringLiteral("MON$TIMESTAMP"), QStringLiteral("MON$STAT_ID")};
    for (int r = 0; r < rowCount; ++r)
        s.rows.append({QVariant(qlonglong(g.generate64() >> 1)), QVariant(randomText(g, 12)),
                       QVariant(randomText(g, 80)),
                       QVariant(QDateTime(QDate(2026, 1, 1 + r % 28), QTime(r % 24, 0, 1, r), Qt::UTC)),
                       r % 3 ? QVariant(int(g.bounded(1000))) : QVariant()});
    return s;
}

// Equal values of the same type: a 64-bit integer that came back as text or a double is a fault
// even where QVariant would call it equal.
void compareSnapshots(const TSnapshot& got, const TSnapshot& want) {
    QCOMPARE(got.takenAt, want.takenAt);
    QCOMPARE(got.takenAt.timeSpec(), Qt::LocalTime);
    QCOMPARE(got.view, want.view);
    QCOMPARE(got.connectionEntry, want.connectionEntry);
    QCOMPARE(got.columns, want.columns);
    QCOMPARE(got.rows.size(), want.rows.size());
    for (qsizetype r = 0; r < want.rows.size(); ++r) {
        QCOMPARE(got.rows[r].size(), want.rows[r].size());
        for (qsizetype c = 0; c < want.rows[r].size(); ++c) {
            const QVariant &g = got.rows[r][c], &w = want.rows[r][c];
            QCOMPARE(g.metaType(), w.metaType());
            QCOMPARE(g.isNull(), w.isNull());
            QCOMPARE(g, w);
            if (w.metaType().id() == QMetaType::QDateTime)
                QCOMPARE(g.toDateTime().timeSpec(), w.toDateTime().timeSpec());
        }
    }
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
}

// A second SQLite connection of the test's own, as another program would hold one.
class TRawConnection {
public:
    explicit TRawConnection(const QString& path) : name_(QStringLiteral("test-raw-%1").arg(++serial_)) {
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db_.setDatabaseName(path);
        if (!db_.open())
            qFatal("%s", qPrintable(db_.lastError().text()));
    }
    ~TRawConnection() {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    void exec(const QString& sql) {
        QSqlQuery q(db_);
        if (!q.exec(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    }

private:
    static inline int serial_ = 0;
    QString name_;
    QSqlDatabase db_;
};

// Holds the file locked as a program with its own exclusive transaction would.
struct TLocker : TRawConnection {
    explicit TLocker(const QString& path) : TRawConnection(path) {
        exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"));
        exec(QStringLiteral("BEGIN EXCLUSIVE"));
        exec(QStringLiteral("INSERT INTO meta(key, value) VALUES ('autre programme', 1)"));
    }
    ~TLocker() { exec(QStringLiteral("ROLLBACK")); }
};

void makeHistory(const QString& path) {
    THistoryStore s(path, kLargeCap);
    s.open();
    s.append(makeSnapshot(kBase, 2, 1));
}

} // namespace

class TstHistory : public QObject {
    Q_OBJECT

private slots:
    void lookup_data();
    void lookup();
    void cap_data();
    void cap();
    void capLoweredWithoutIncrementalVacuum();
    void refusedFiles_data();
    void refusedFiles();
    void writerFromAnotherThread();
    void writerReportsFailureOnce();
    void defaultPathIsPrivate();
    void lookupIsPerDatabase();
    void firstVersionFileKeptAndRead();
    void twoConsolesOneFile();
    void typedMoment_data();
    void typedMoment();
    void linksAndModes_data();
    void linksAndModes();

private:
    QTemporaryDir dir_;
};

void TstHistory::lookup_data() {
    QTest::addColumn<qint64>("msAfterBase");
    QTest::addColumn<int>("expected"); // index of the snapshot found, -1 none

    // Snapshots at base, base + 10 s and base + 20 s (recorded out of time order).
    QTest::newRow("before the first") << qint64(-1) << -1;
    QTest::newRow("equal to the first") << qint64(0) << 0;
    QTest::newRow("equal to the second") << qint64(10000) << 1;
    QTest::newRow("between second and third") << qint64(15000) << 1;
    QTest::newRow("one ms before the third") << qint64(19999) << 1;
    QTest::newRow("after the third") << qint64(3600000) << 2;
}

void TstHistory::lookup() {
    QFETCH(qint64, msAfterBase);
    QFETCH(int, expected);
    const QString path = dir_.filePath(QStringLiteral("lookup-%1.sqlite").arg(QTest::currentDataTag()));
    QList<TSnapshot> snaps = {makeSnapshot(kBase, 0, 11), makeSnapshot(kBase.addSecs(10), 3, 12),
                              makeSnapshot(kBase.addSecs(20), 4, 13)};
    snaps[1].rows.append({QVariant(qlonglong(std::numeric_limits<qint64>::min())),
                          QVariant(QStringLiteral("Ελληνικά — Ærøskøbing — 東京 — 🙂")),
                          QVariant(), QVariant(), QVariant(QStringLiteral(""))});
    snaps[1].rows.append({QVariant(qlonglong(std::numeric_limits<qint64>::max())), QVariant(QString()),
                          QVariant(QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC)), QVariant(int(-1)),
                          QVariant()});
    snaps[2].rows.clear(); // a view with no row
    {
        THistoryStore writer(path, kLargeCap);
        writer.open();
        for (int i : {0, 2, 1})
            writer.append(snaps[i]);
    }
    const QDateTime moment = kBase.addMSecs(msAfterBase);

    THistoryStore reader(path, kLargeCap); // another instance: what the file holds
    reader.open();
    const std::optional<TSnapshot> got = reader.atOrBefore(moment);
    QCOMPARE(got.has_value(), expected >= 0);
    if (got)
        compareSnapshots(*got, snaps[expected]);
    const auto range = reader.range();
    QVERIFY(range);
    QCOMPARE(range->first, kBase);
    QCOMPARE(range->second, kBase.addSecs(20));
    QCOMPARE(reader.snapshotCount(), 3);
}

void TstHistory::cap_data() {
    QTest::addColumn<double>("firstCap"); // in sizes of one snapshot
    QTest::addColumn<int>("firstAppends");
    QTest::addColumn<double>("secondCap"); // after reopening, 0: no second session
    QTest::addColumn<int>("secondAppends");
    QTest::addColumn<int>("kept"); // the newest are kept
    QTest::addColumn<int>("rows"); // of each snapshot

    // The cap bounds the file and its journal: beside the snapshots it holds their tables (a few
    // pages) and leaves a sixteenth for the journal and a sixteenth for free pages, so that
    // 4.5 snapshots' worth keeps 3 of them and 3.5 keeps 2.
    QTest::newRow("under the cap") << 100.0 << 10 << 0.0 << 0 << 10 << 600;
    QTest::newRow("over the cap drops the oldest") << 4.5 << 10 << 0.0 << 0 << 3 << 600;
    QTest::newRow("newest alone larger than the cap") << 0.5 << 4 << 0.0 << 0 << 1 << 600;
    QTest::newRow("total kept across sessions") << 4.5 << 2 << 4.5 << 3 << 3 << 600;
    // Megabytes dropped at once: the file gives them back to the disk, the journal is emptied.
    QTest::newRow("cap lowered when opened again") << 100.0 << 40 << 3.5 << 1 << 2 << 600;
    // A snapshot of 20 rows takes a page of the table: 40 pages of cap leave 33 for the file
    // (4 for the journal, 2.5 free), of which the tables' own take 7.
    QTest::newRow("cap lowered, small snapshots") << 1000.0 << 300 << 40.0 << 5 << 26 << 20;
}

void TstHistory::cap() {
    QFETCH(double, firstCap);
    QFETCH(int, firstAppends);
    QFETCH(double, secondCap);
    QFETCH(int, secondAppends);
    QFETCH(int, kept);
    QFETCH(int, rows);
    const QString path = dir_.filePath(QStringLiteral("cap-%1.sqlite").arg(QTest::currentDataTag()));
    QList<TSnapshot> snaps;
    for (int i = 0; i < firstAppends + secondAppends; ++i)
        snaps << makeSnapshot(kBase.addSecs(5 * i), 2, quint32(100 + i), rows);
    auto recorded = [](const TSnapshot& s) {
        return HistoryRecordedBytes(EncodeSnapshotData(s.columns, s.rows).size() +
                                    s.connectionEntry.toUtf8().size());
    };
    const qint64 unit = recorded(snaps.front());
    qint64 lastCap = 0;

    auto session = [&](double capUnits, int from, int count) {
        const qint64 capBytes = qint64(capUnits * double(unit));
        lastCap = capBytes;
        THistoryStore s(path, capBytes);
        s.open();
        for (int i = from; i < from + count; ++i) {
            s.append(snaps[i]);
            if (s.snapshotCount() == 1)
                continue; // the newest alone may pass the cap
            QVERIFY2(s.storedBytes() <= capBytes, qPrintable(QString::number(s.storedBytes())));
            // What the disk holds while the store is open, the journal included (it goes away
            // when the last connection closes).
            const qint64 onDisk = QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
            QVERIFY2(onDisk <= capBytes,
                     qPrintable(QStringLiteral("%1 bytes on disk for a cap of %2 after append %3")
                                    .arg(onDisk)
                                    .arg(capBytes)
                                    .arg(i)));
        }
    };
    session(firstCap, 0, firstAppends);
    if (secondAppends > 0)
        session(secondCap, firstAppends, secondAppends);

    THistoryStore s(path, kLargeCap);
    s.open();
    const int total = firstAppends + secondAppends;
    QCOMPARE(s.snapshotCount(), kept);
    const auto range = s.range();
    QVERIFY(range);
    QCOMPARE(range->first, snaps[total - kept].takenAt);
    QCOMPARE(range->second, snaps[total - 1].takenAt);
    QVERIFY(!s.atOrBefore(snaps[total - kept].takenAt.addMSecs(-1)));
    compareSnapshots(*s.atOrBefore(snaps[total - 1].takenAt), snaps[total - 1]);
    // The running total is what the file holds.
    qint64 sum = 0;
    for (int i = total - kept; i < total; ++i)
        sum += recorded(snaps[i]);
    QCOMPARE(s.storedBytes(), sum);
    // Closed, the file alone: within the cap, or a few pages beside the newest when it alone
    // passes the cap.
    const qint64 fileSize = QFileInfo(path).size();
    QVERIFY2(fileSize <= std::max(lastCap, sum + 16 * kHistoryPageBytes),
             qPrintable(QString::number(fileSize)));
}

// A file whose free pages cannot be given back one by one (vacuum mode changed by another
// program): the lowered cap still drops the oldest and the append returns.
void TstHistory::capLoweredWithoutIncrementalVacuum() {
    const QString path = dir_.filePath(QStringLiteral("no-incremental-vacuum.sqlite"));
    QList<TSnapshot> snaps;
    for (int i = 0; i < 21; ++i)
        snaps << makeSnapshot(kBase.addSecs(5 * i), 2, quint32(700 + i), 600);
    {
        THistoryStore s(path, kLargeCap);
        s.open();
        for (int i = 0; i < 20; ++i)
            s.append(snaps[i]);
    }
    {
        TRawConnection raw(path);
        raw.exec(QStringLiteral("PRAGMA auto_vacuum=NONE"));
        raw.exec(QStringLiteral("VACUUM"));
    }
    const qint64 unit = HistoryRecordedBytes(EncodeSnapshotData(snaps[0].columns, snaps[0].rows).size() +
                                             snaps[0].connectionEntry.toUtf8().size());
    THistoryStore s(path, qint64(4.5 * double(unit)));
    s.open();
    s.append(snaps[20]);
    QCOMPARE(s.snapshotCount(), 3);
    QCOMPARE(s.range()->second, snaps[20].takenAt);
}

void TstHistory::refusedFiles_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message"); // a part of the French message

    QTest::newRow("garbage bytes") << "garbage"
                                   << "illisible (fichier endommagé)";
    QTest::newRow("SQLite header then garbage") << "header"
                                                << "illisible (fichier endommagé)";
    QTest::newRow("another program's database") << "other"
                                                << "n'est pas un historique du moniteur";
    QTest::newRow("history of another version") << "version"
                                                << "d'une autre version";
    QTest::newRow("locked by another program") << "locked"
                                               << "verrouillé par un autre programme";
    QTest::newRow("directory missing") << "nodir"
                                       << "Impossible de créer l'historique du moniteur";
    QTest::newRow("link to another file") << "link"
                                          << "est un lien symbolique";
    QTest::newRow("dangling link") << "dangling"
                                   << "est un lien symbolique";
    QTest::newRow("link at the journal's name") << "wallink"
                                                << "-wal est un lien symbolique";
}

void TstHistory::refusedFiles() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QString path = dir_.filePath(QStringLiteral("refused-%1.sqlite").arg(kind));
    QRandomGenerator g(7);
    QByteArray garbage(64 * 1024, Qt::Uninitialized);
    for (char& c : garbage)
        c = char(g.bounded(256));
    std::unique_ptr<TLocker> locker;
    if (kind == QLatin1String("garbage")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    } else if (kind == QLatin1String("header")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("SQLite format 3", 16) + garbage);
    } else if (kind == QLatin1String("other")) {
        TRawConnection c(path);
        c.exec(QStringLiteral("CREATE TABLE clients(id INTEGER PRIMARY KEY, nom TEXT)"));
        c.exec(QStringLiteral("INSERT INTO clients(nom) VALUES ('Martin')"));
    } else if (kind == QLatin1String("version")) {
        makeHistory(path);
        TRawConnection c(path);
        c.exec(QStringLiteral("UPDATE meta SET value = 99 WHERE key = 'version'"));
    } else if (kind == QLatin1String("locked")) {
        makeHistory(path);
        locker = std::make_unique<TLocker>(path);
    } else if (kind == QLatin1String("link")) {
        // Another user's file: the history must not write its schema into it.
        const QString victim = dir_.filePath(QStringLiteral("victim.txt"));
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("someone else's data\n");
        f.close();
        QVERIFY(QFile::link(victim, path));
    } else if (kind == QLatin1String("dangling")) {
        QVERIFY(QFile::link(dir_.filePath(QStringLiteral("created-through-the-link")), path));
    } else if (kind == QLatin1String("wallink")) {
        makeHistory(path);
        QVERIFY(QFile::link(dir_.filePath(QStringLiteral("wal-target")), path + QStringLiteral("-wal")));
    } else {
        path = dir_.filePath(QStringLiteral("absent/refused.sqlite"));
    }
    const QByteArray before = fileBytes(path);

    QString error;
    try {
        THistoryStore s(path, kLargeCap);
        s.open();
        s.append(makeSnapshot(kBase.addDays(1), 1, 2));
    } catch (const db::TDbError& e) {
        error = e.message();
    }
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY2(error.contains(path), qPrintable(error));
    QCOMPARE(fileBytes(path), before);
    QCOMPARE(QFileInfo::exists(path + QStringLiteral("-wal")), kind == QLatin1String("locked"));
    QVERIFY(!QFileInfo::exists(dir_.filePath(QStringLiteral("created-through-the-link"))));
    QVERIFY(!QFileInfo::exists(dir_.filePath(QStringLiteral("wal-target"))));
}

void TstHistory::writerFromAnotherThread() {
    const QString path = dir_.filePath(QStringLiteral("writer.sqlite"));
    constexpr int kCount = 60;
    QList<TSnapshot> snaps;
    for (int i = 0; i < kCount; ++i)
        snaps << makeSnapshot(kBase.addSecs(5 * i), i % 5, quint32(500 + i), 100);

    // A reader on its own thread looks moments up while the writer writes.
    std::atomic<bool> stop{false};
    QString readerError;
    int lookups = 0;
    THistoryWriter writer(path, kLargeCap);
    QVERIFY(writer.flush()); // the file exists before the reader opens it
    std::thread reader([&] {
        try {
            THistoryStore s(path, kLargeCap);
            s.open();
            while (!stop.load()) {
                if (const auto got = s.atOrBefore(kBase.addDays(1)))
                    if (got->rows.size() != 100)
                        throw db::TDbError(QStringLiteral("snapshot read half written"));
                ++lookups;
            }
        } catch (const db::TDbError& e) {
            readerError = e.message();
        }
    });
    for (const TSnapshot& s : snaps)
        writer.append(s);
    const bool flushed = writer.flush();
    stop = true;
    reader.join();
    QVERIFY(flushed);
    QVERIFY2(readerError.isEmpty(), qPrintable(readerError));
    QVERIFY(lookups > 0);

    // Everything, in order, seen from yet another thread.
    QString checkError;
    int count = 0;
    std::optional<TSnapshot> last, middle;
    std::thread([&] {
        try {
            THistoryStore s(path, kLargeCap);
            s.open();
            count = s.snapshotCount();
            last = s.atOrBefore(kBase.addDays(1));
            middle = s.atOrBefore(snaps[kCount / 2].takenAt.addMSecs(4999));
        } catch (const db::TDbError& e) {
            checkError = e.message();
        }
    }).join();
    QVERIFY2(checkError.isEmpty(), qPrintable(checkError));
    QCOMPARE(count, kCount);
    QVERIFY(last && middle);
    compareSnapshots(*last, snaps.back());
    compareSnapshots(*middle, snaps[kCount / 2]);
}

void TstHistory::writerReportsFailureOnce() {
    const QString path = dir_.filePath(QStringLiteral("writer-locked.sqlite"));
    makeHistory(path);
    auto locker = std::make_unique<TLocker>(path);

    THistoryWriter writer(path, kLargeCap);
    QSignalSpy spy(&writer, &THistoryWriter::failed);
    QSignalSpy resumed(&writer, &THistoryWriter::resumed);
    QThread* deliveredOn = nullptr;
    connect(&writer, &THistoryWriter::failed, this, [&] { deliveredOn = QThread::currentThread(); });
    for (int i = 0; i < 5; ++i)
        writer.append(makeSnapshot(kBase.addSecs(i), 0, quint32(i)));
    QVERIFY(spy.wait(5000));
    QVERIFY(!writer.flush(200));
    writer.append(makeSnapshot(kBase.addSecs(10), 0, 10));
    QTest::qWait(1500); // past the first retry, which fails the same way: said once only
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(),
             QStringLiteral("L'historique du moniteur est verrouillé par un autre programme : ") + path);
    QCOMPARE(deliveredOn, QThread::currentThread());
    QVERIFY(writer.hasFailed());
    QCOMPARE(resumed.count(), 0);

    // Once the other program lets go, recording resumes by itself at the next retry, with
    // every snapshot kept meanwhile.
    locker.reset();
    writer.append(makeSnapshot(kBase.addSecs(20), 1, 20));
    QVERIFY(resumed.wait(10000));
    QVERIFY(writer.flush());
    QVERIFY(!writer.hasFailed());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(resumed.count(), 1);
    THistoryStore s(path, kLargeCap);
    s.open();
    QCOMPARE(s.snapshotCount(), 8); // makeHistory's, the five, and the two appended while it failed
    QCOMPARE(s.range()->second, kBase.addSecs(20));
}

void TstHistory::defaultPathIsPrivate() {
    QStandardPaths::setTestModeEnabled(true);
    const QString path = defaultHistoryPath();
    QVERIFY(path.endsWith(QStringLiteral("/moniteur-historique.sqlite")));
    const QFileInfo dir(QFileInfo(path).absolutePath());
    QVERIFY(dir.isDir());
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(dir.permissions() & (owner | others), owner);
    QFile::remove(path);
    {
        THistoryStore s(path, kLargeCap);
        s.open();
        s.append(makeSnapshot(kBase, 0, 1));
        for (const QString& f : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")})
            if (QFileInfo::exists(f))
                QCOMPARE(QFileInfo(f).permissions() & (owner | others), QFile::ReadOwner | QFile::WriteOwner);
    }
    QFile::remove(path);
}

// Two databases recorded in one file: a lookup of one never returns the other's snapshot, even a
// later one, and the range is that database's own.
void TstHistory::lookupIsPerDatabase() {
    const QString path = dir_.filePath(QStringLiteral("two-databases.sqlite"));
    const QString a = historySourceName(QStringLiteral("srv"), QStringLiteral("/data/a.fdb"));
    const QString b = historySourceName(QStringLiteral("srv"), QStringLiteral("/data/b.fdb"),
                                        QStringLiteral("{0F0E0D0C-0B0A-0908-0706-050403020100}"));
    QCOMPARE(a, QStringLiteral("srv:/data/a.fdb"));
    QCOMPARE(b, QStringLiteral("srv:/data/b.fdb {0F0E0D0C-0B0A-0908-0706-050403020100}"));
    THistoryStore s(path, kLargeCap);
    s.open();
    for (int i = 0; i < 6; ++i) {
        TSnapshot snap = makeSnapshot(kBase.addSecs(i), i % 5, quint32(i));
        snap.database = i % 2 ? b : a;
        s.append(snap);
    }
    const auto atA = s.atOrBefore(kBase.addSecs(5), a), atB = s.atOrBefore(kBase.addSecs(5), b);
    QVERIFY(atA && atB);
    QCOMPARE(atA->takenAt, kBase.addSecs(4));
    QCOMPARE(atA->database, a);
    QCOMPARE(atB->takenAt, kBase.addSecs(5));
    QCOMPARE(atB->database, b);
    QVERIFY(!s.atOrBefore(kBase, b)); // b's first is one second later
    QVERIFY(!s.atOrBefore(kBase.addDays(1), QStringLiteral("srv:/data/c.fdb")));
    QCOMPARE(s.range(b)->first, kBase.addSecs(1));
    QCOMPARE(s.range(a)->second, kBase.addSecs(4));
}

// A file of the first version (no database recorded) is taken over: its snapshots stay, found
// by a lookup of any database but never as a given database's.
void TstHistory::firstVersionFileKeptAndRead() {
    const QString path = dir_.filePath(QStringLiteral("version1.sqlite"));
    {
        TRawConnection c(path);
        c.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        c.exec(QStringLiteral("CREATE TABLE meta(key TEXT PRIMARY KEY, value)"));
        c.exec(QStringLiteral(
            "CREATE TABLE snapshot(id INTEGER PRIMARY KEY, taken_at INTEGER NOT NULL, view INTEGER "
            "NOT NULL, entry TEXT NOT NULL, data BLOB NOT NULL, bytes INTEGER NOT NULL)"));
        c.exec(QStringLiteral("CREATE INDEX snapshot_taken_at ON snapshot(taken_at)"));
        c.exec(QStringLiteral("INSERT INTO meta(key, value) VALUES ('format', 'moniteur-historique'), "
                              "('version', 1), ('stored_bytes', 4096)"));
        const QByteArray data = EncodeSnapshotData({QStringLiteral("X")}, {{QVariant(1)}});
        c.exec(QStringLiteral(
                   "INSERT INTO snapshot(taken_at, view, entry, data, bytes) VALUES (%1, 0, '', x'%2', 4096)")
                   .arg(kBase.toMSecsSinceEpoch())
                   .arg(QString::fromLatin1(data.toHex())));
    }
    THistoryStore s(path, kLargeCap);
    s.open();
    QVERIFY(s.atOrBefore(kBase));
    QVERIFY(!s.atOrBefore(kBase, QStringLiteral("srv:/data/a.fdb")));
    TSnapshot snap = makeSnapshot(kBase.addSecs(1), 0, 1);
    snap.database = QStringLiteral("srv:/data/a.fdb");
    s.append(snap);
    QCOMPARE(s.atOrBefore(kBase.addSecs(2), snap.database)->takenAt, kBase.addSecs(1));
    QCOMPARE(s.snapshotCount(), 2);
}

// Two consoles record into one history file at once (each its own writer and thread, holding the
// file in turn): every snapshot of both ends up in it, each under its own database.
void TstHistory::twoConsolesOneFile() {
    const QString path = dir_.filePath(QStringLiteral("shared.sqlite"));
    constexpr int kEach = 40;
    const QString a = QStringLiteral("srv:/data/a.fdb"), b = QStringLiteral("srv:/data/b.fdb");
    {
        THistoryWriter first(path, kLargeCap), second(path, kLargeCap);
        for (int i = 0; i < kEach; ++i) {
            TSnapshot sa = makeSnapshot(kBase.addSecs(2 * i), i % 5, quint32(i), 200);
            sa.database = a;
            TSnapshot sb = makeSnapshot(kBase.addSecs(2 * i + 1), i % 5, quint32(1000 + i), 200);
            sb.database = b;
            first.append(std::move(sa));
            second.append(std::move(sb));
        }
        QVERIFY(first.flush(120000));
        QVERIFY(second.flush(120000));
    }
    THistoryStore s(path, kLargeCap);
    s.open();
    QCOMPARE(s.snapshotCount(), 2 * kEach);
    QCOMPARE(s.range(a)->second, kBase.addSecs(2 * (kEach - 1)));
    QCOMPARE(s.range(b)->second, kBase.addSecs(2 * (kEach - 1) + 1));
    QCOMPARE(s.atOrBefore(kBase.addDays(1), a)->database, a);
}

// The date and time typed for a lookup, in a zone with summer time: never an invalid instant.
void TstHistory::typedMoment_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QDateTime>("instant"); // UTC
    QTest::newRow("ordinary") << QDate(2026, 6, 1) << QTime(12, 0, 59, 999)
                              << QDateTime(QDate(2026, 6, 1), QTime(10, 0, 59, 999), Qt::UTC);
    QTest::newRow("skipped hour: the jump")
        << QDate(2026, 3, 29) << QTime(2, 30, 59, 999) << QDateTime(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC);
    QTest::newRow("hour twice: the second time")
        << QDate(2026, 10, 25) << QTime(2, 30, 59, 999)
        << QDateTime(QDate(2026, 10, 25), QTime(1, 30, 59, 999), Qt::UTC);
}
void TstHistory::typedMoment() {
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QFETCH(QDateTime, instant);
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Europe/Paris");
    ::tzset();
    auto restore = qScopeGuard([&] {
        if (oldTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz);
        ::tzset();
    });
    const QDateTime got = historyMoment(date, time);
    QVERIFY(got.isValid());
    QCOMPARE(got.toUTC(), instant);
    QVERIFY(!got.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")).isEmpty());
}

// The history file and its journal files are the user's own: a file made readable by others (an
// older console's) is made 0600 again once known to be a history, and the journals follow it.
void TstHistory::linksAndModes_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("0644") << 0644;
    QTest::newRow("0666") << 0666;
}
void TstHistory::linksAndModes() {
    QFETCH(int, mode);
    const QString path = dir_.filePath(QStringLiteral("modes-%1.sqlite").arg(mode, 0, 8));
    makeHistory(path);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
    THistoryStore s(path, kLargeCap);
    s.open();
    s.append(makeSnapshot(kBase.addSecs(1), 0, 3));
    for (const QString& f : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        struct stat st {};
        QVERIFY2(::stat(QFile::encodeName(f).constData(), &st) == 0, qPrintable(f));
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }
}

QTEST_GUILESS_MAIN(TstHistory)
#include "tst_history.moc"
