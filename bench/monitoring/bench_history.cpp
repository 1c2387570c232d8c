// The Monitoring history file over a day of automatic refresh: the lookup of a moment (goal: well
// under 100 ms) against decoding one snapshot alone, the same lookup while the writer writes,
// the cost of the writer's append() to its caller against writing in place, the file's size
// against the cap once the oldest are dropped, and the writer's destruction with a full queue.
//
//     bench_history [snapshots=17280] [rows=200] [lookups=300]
#include "db/FbError.h"
#include "monitoring/MonitoringHistory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace monitoring;

namespace {

// Rows like those of "SQL (tous)": a few users and stations, statement texts that repeat.
class TSnapshotMaker {
public:
    // 40 user names and 60 statement texts; each text differs by its agency number and its order
    // column, i % 7 + 1, which runs from 1 to 7.
    explicit TSnapshotMaker(int rows) : rows_(rows) {
        for (int i = 0; i < 40; ++i)
            users_ << QStringLiteral("Utilisateur Numéro %1").arg(i);
        for (int i = 0; i < 60; ++i)
            texts_ << QStringLiteral(
                          "select c.id, c.nom, c.prenom, f.montant from clients c join factures f on "
                          "f.id_client = c.id where f.date_facture >= ? and c.agence = %1 order by %2")
                          .arg(i)
                          .arg(i % 7 + 1);
    }
    // Every row draws one user u from 0 to 39 and reuses it for the login, full name, station,
    // user and address columns. The attachment ids run from 1000 to 5999, the ports from 40000 to
    // 59999, and the timestamps fall up to 60 s before at. Every fourth row (0, 4, 8...) has a
    // null statement id.
    TSnapshot make(const QDateTime& at) {
        TSnapshot s;
        s.takenAt = at;
        s.view = 3;
        s.columns = {QStringLiteral("MON$ATTACHMENT_ID"), QStringLiteral("UTILISATEUR"),
                     QStringLiteral("NOMCOMPLET"),        QStringLiteral("NOMSTATION"),
                     QStringLiteral("MON$USER"),          QStringLiteral("MON$REMOTE_ADDRESS"),
                     QStringLiteral("TEXTESQL"),          QStringLiteral("MON$TIMESTAMP"),
                     QStringLiteral("MON$STATEMENT_ID")};
        s.rows.reserve(rows_);
        for (int r = 0; r < rows_; ++r) {
            const int u = int(g_.bounded(40));
            s.rows.append({QVariant(qlonglong(1000 + g_.bounded(5000))),
                           QVariant(QStringLiteral("u%1").arg(u)), QVariant(users_[u]),
                           QVariant(QStringLiteral("POSTE-%1").arg(u)),
                           QVariant(QStringLiteral("USER_%1").arg(u)),
                           QVariant(QStringLiteral("10.0.0.%1/%2").arg(u).arg(40000 + g_.bounded(20000))),
                           QVariant(texts_[int(g_.bounded(60))]),
                           QVariant(QDateTime::fromMSecsSinceEpoch(at.toMSecsSinceEpoch() - g_.bounded(60000),
                                                                   Qt::UTC)),
                           r % 4 ? QVariant(qlonglong(g_.bounded(100000))) : QVariant()});
        }
        return s;
    }

private:
    int rows_;
    QStringList users_, texts_;
    // A fixed seed, so the same sequence of make() calls yields the same rows on every run.
    QRandomGenerator g_{42};
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double maxOf(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// nsecsElapsed keeps fractions of a millisecond, which the sub-millisecond figures printed below
// need.
double msSince(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// The machine is shared: a figure says little without the load it was measured under.
QString loadAverage() {
    // The first three fields, the 1, 5 and 15 minute averages, or "?" when the file cannot be
    // read.
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2)
                                       : QStringLiteral("?");
}

qint64 fileSize(const QString& path) {
    // Adds the database and its write-ahead log, since both take disk space; a missing file counts
    // as 0.
    return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // 17280 is 86400 s / 5 s, a day of refreshes at 5 s intervals.
    const int count = argc > 1 ? std::atoi(argv[1]) : 17280;
    const int rows = argc > 2 ? std::atoi(argv[2]) : 200;
    const int lookups = argc > 3 ? std::atoi(argv[3]) : 300;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench-historique.sqlite"));
    // Starting a day back makes the fill, one snapshot per 5 s, end near the present.
    const QDateTime start = QDateTime::currentDateTime().addDays(-1);
    TSnapshotMaker maker(rows);
    try {
        // A day at 5 s intervals, with a cap that keeps all of it.
        std::printf("filling %d snapshots of %d rows (load average %s)...\n", count, rows,
                    qPrintable(loadAverage()));
        std::vector<double> appendMs;
        {
            // A cap of 2^40 bytes, about 1 TiB, so no snapshot is dropped during the fill.
            THistoryStore store(path, qint64(1) << 40);
            store.open();
            for (int i = 0; i < count; ++i) {
                const TSnapshot s = maker.make(start.addSecs(5 * i));
                QElapsedTimer t;
                t.start();
                // Only append() is timed; building the snapshot stays outside the measure.
                store.append(s);
                appendMs.push_back(msSince(t));
            }
            std::printf("stored %lld bytes (%.1f KiB per snapshot), file and its WAL %lld bytes (%.3f times "
                        "the stored)\n",
                        store.storedBytes(), double(store.storedBytes()) / count / 1024, fileSize(path),
                        double(fileSize(path)) / double(store.storedBytes()));
        }
        std::printf("THistoryStore::append: median %.2f ms, max %.1f ms\n", median(appendMs),
                    maxOf(appendMs));

        // Lookups of random moments against decoding one blob in memory (the least they can do).
        THistoryStore store(path, qint64(1) << 40);
        store.open();
        const TSnapshot sample = maker.make(start);
        const QByteArray blob = EncodeSnapshotData(sample.columns, sample.rows);
        std::vector<double> decodeMs, lookupMs;
        QRandomGenerator g(7);
        for (int i = 0; i < lookups; ++i) {
            QStringList columns;
            QVector<QVector<QVariant>> decoded;
            QElapsedTimer t;
            t.start();
            if (!DecodeSnapshotData(blob, &columns, &decoded))
                return 1;
            decodeMs.push_back(msSince(t));
            // A moment spread evenly over the filled span: with 17280 snapshots it lies up to
            // 86,400,000 ms, 24 h, after start. The first snapshot is at start itself, so every
            // moment has one at or before it.
            const QDateTime moment = start.addMSecs(qint64(g.bounded(5000.0 * count)));
            t.start();
            const auto got = store.atOrBefore(moment);
            lookupMs.push_back(msSince(t));
            // A lookup that finds nothing, or a snapshot of another size, ends the bench with
            // status 1.
            if (!got || got->rows.size() != rows)
                return 1;
        }
        std::printf("lookup of a moment: median %.2f ms, max %.2f ms (goal: well under 100 ms); decoding one "
                    "blob alone: median %.2f ms; ratio %.2f\n",
                    median(lookupMs), maxOf(lookupMs), median(decodeMs), median(lookupMs) / median(decodeMs));

        // The same lookups on another thread while the writer records one snapshot per 20 ms.
        {
            THistoryWriter writer(path, qint64(1) << 40);
            std::atomic<bool> stop{false};
            std::vector<double> busyLookupMs;
            // The reader opens its own store on the same file. busyLookupMs is touched only by
            // this thread until join().
            std::thread reader([&] {
                THistoryStore s(path, qint64(1) << 40);
                s.open();
                QRandomGenerator rg(9);
                while (!stop.load()) {
                    QElapsedTimer t;
                    t.start();
                    s.atOrBefore(start.addMSecs(qint64(rg.bounded(5000.0 * count))));
                    busyLookupMs.push_back(msSince(t));
                }
            });
            std::vector<double> callUs;
            for (int i = 0; i < 100; ++i) {
                // Timestamps continue after the fill, at count + i steps of 5 s, so the new
                // snapshots are the latest.
                TSnapshot s = maker.make(start.addSecs(5 * (count + i)));
                QElapsedTimer t;
                t.start();
                writer.append(std::move(s));
                callUs.push_back(double(t.nsecsElapsed()) / 1e3);
                // The 20 ms pause leaves the writer time between snapshots, as a timed refresh
                // would.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // Flushing before stopping keeps the reader looking up while the writer does all of
            // its work.
            writer.flush();
            stop = true;
            reader.join();
            std::printf("lookup while the writer writes: median %.2f ms, max %.2f ms over %zu lookups\n",
                        median(busyLookupMs), maxOf(busyLookupMs), busyLookupMs.size());
            std::printf("THistoryWriter::append to its caller: median %.1f us, max %.1f us; against "
                        "THistoryStore::append in place: ratio %.4f\n",
                        median(callUs), maxOf(callUs), median(callUs) / 1e3 / median(appendMs));
        }

        // Half the cap: the oldest go, then the file stops growing (freed pages are reused).
        const qint64 stored = store.storedBytes();
        // Half of what the store reported as stored, so the next append must drop about half the
        // snapshots.
        const qint64 cap = stored / 2;
        {
            THistoryStore capped(path, cap);
            capped.open();
            QElapsedTimer t;
            t.start();
            // The first append under the new cap is timed apart, since it does the dropping.
            capped.append(maker.make(start.addSecs(5 * (count + 200))));
            const double firstMs = msSince(t);
            std::printf("load average %s\n", qPrintable(loadAverage()));
            std::printf(
                "cap halved to %lld bytes: first append dropped %d snapshots in %.0f ms; file and its "
                "WAL then %lld bytes, %.3f times the cap (goal <= 1)\n",
                cap, count + 101 - capped.snapshotCount(), firstMs, fileSize(path),
                double(fileSize(path)) / double(cap));
            // What the disk holds (the file and its journal), against the cap, at every append.
            qint64 largest = fileSize(path);
            // Disk size is sampled after each append, so a transient growth past the cap shows in
            // largest even if the final size is under it.
            for (int i = 0; i < 1000; ++i) {
                capped.append(maker.make(start.addSecs(5 * (count + 201 + i))));
                largest = std::max(largest, fileSize(path));
            }
            std::printf("after 1000 more appends: stored %lld bytes (cap %lld); file and its WAL %lld bytes, "
                        "%.3f times the cap (largest over the appends %.3f times the cap; goal <= 1)\n",
                        capped.storedBytes(), cap, fileSize(path), double(fileSize(path)) / double(cap),
                        double(largest) / double(cap));
        }

        // Destroying a writer with a long queue: bounded (goal under 1 s).
        {
            auto writer = std::make_unique<THistoryWriter>(path, cap);
            // No pause between appends, so the queue grows as long as the writer lags.
            for (int i = 0; i < 2000; ++i)
                writer->append(maker.make(start.addSecs(5 * (count + 2000 + i))));
            QElapsedTimer t;
            t.start();
            // reset() runs the destructor with the queue still full; that call alone is timed.
            writer.reset();
            std::printf("writer destroyed with 2000 snapshots queued: %.0f ms (goal under 1000 ms)\n",
                        msSince(t));
        }
    } catch (const db::TDbError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
