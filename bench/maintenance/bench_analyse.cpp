// Reading a trace log and a statistics report, against a plain line-reading pass over the same
// file in the same run. A synthetic trace (default 100 MB, in the layout of the server's trace
// plugin) and a statistics report of 10,000 tables are written to a temporary folder, then each
// is read in rounds (the order turning) on a job of the worker seam while a 10 ms timer runs on
// the window's thread:
//   plain       the file read in 1 MiB blocks and cut into lines, nothing else (the baseline),
//   parse       the reader as the console runs it (and, for the trace, the grouping by statement):
//               a file this large is read as two halves on two threads,
//   one thread  the same reader fed every line on the job's own thread, for its processor time
//               alone and for a machine with no second core free.
// Printed per round and as min/median/max: wall and processor times, their ratios, the
// longest pause of the window's timer. Memory is measured apart, each side in a child process of
// its own (this program again, with --memory): the peak resident size's growth over the child's
// size before reading, and the heap's bytes still in use with the result held, against the file.
// Usage: bench_analyse [MB] [tables] [rounds]   (defaults 100, 10000, 3). Run offscreen:
// QT_QPA_PLATFORM=offscreen.
#include "bench/support/BenchSupport.h"
#include "db/Jobs.h"
#include "maintenance/GstatReport.h"
#include "maintenance/TextLines.h"
#include "maintenance/TraceAggregate.h"
#include "maintenance/TraceLog.h"
#include "tests/support/TickWatch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <malloc.h>

namespace {

using benchsupport::loadAverage;
using benchsupport::statusKb;

// Resets the peak resident size so that the next reading is this pass's own.
void resetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

QByteArray traceEvent(qint64 n) {
    const int kind = int(n % 40);
    const QByteArray att = QByteArray::number(100 + n % 17);
    const QByteArray head = "2026-12-15T17:43:59." + QByteArray::number(1000 + n % 9000) +
                            " (5198:0x7f36c6a91440) EXECUTE_STATEMENT_FINISH\n"
                            "\t/srv/base/site.fdb (ATT_" +
                            att + ", USER" + QByteArray::number(n % 5) + ":NONE, UTF8, TCPv4:10.0.0." +
                            QByteArray::number(n % 200) +
                            "/40000)\n"
                            "\tC:\\Programmes\\Poste\\poste.exe:" +
                            QByteArray::number(4000 + n % 50) + "\n\t\t(TRA_" + QByteArray::number(n) +
                            ", READ_COMMITTED | REC_VERSION | WAIT | READ_WRITE)\n\nStatement " +
                            QByteArray::number(n) + ":\n" + QByteArray(79, '-') + "\n";
    QByteArray sql = "select a.id, a.nom, b.libelle from table_" + QByteArray::number(kind) +
                     " a join reference b on b.id = a.ref_id\nwhere a.id = " + QByteArray::number(n) +
                     " and a.etat = 'ACTIF'\n";
    return head + sql + QByteArray(79, '^') + "\nPLAN JOIN (A INDEX (PK_TABLE_" + QByteArray::number(kind) +
           "), B INDEX (PK_REFERENCE))\n1 records fetched\n" +
           QByteArray::number(n % 300).rightJustified(7, ' ') + " ms, " + QByteArray::number(n % 13) +
           " read(s), " + QByteArray::number(20 + n % 400) +
           " fetch(es)\n\nTable                             Natural     Index    Update    Insert    Delete  "
           " "
           "Backout     Purge   Expunge\n" +
           QByteArray(111, '*') + "\n" +
           QByteArray("TABLE_" + QByteArray::number(kind)).leftJustified(31, ' ') +
           QByteArray("").rightJustified(10, ' ') + QByteArray::number(1 + n % 3).rightJustified(10, ' ') +
           QByteArray(60, ' ') + "\nREFERENCE" + QByteArray(22, ' ') + QByteArray(10, ' ') +
           QByteArray("1").rightJustified(10, ' ') + QByteArray(60, ' ') + "\n\n";
}

QByteArray statsTable(qint64 n) {
    const QByteArray id = QByteArray::number(n);
    return "TABLE_" + id + " (" + QByteArray::number(128 + n) +
           ")\n"
           "    Primary pointer page: 224, Index root page: 225\n"
           "    Total formats: 1, used formats: 1\n"
           "    Average record length: 22.61, total records: " +
           QByteArray::number(n * 37) +
           "\n"
           "    Average version length: 9.00, total versions: 3000, max versions: 1\n"
           "    Average fragment length: 4.30, total fragments: 253, max fragments: 1\n"
           "    Average unpacked length: 76.00, compression ratio: 3.36\n"
           "    Pointer pages: 1, data page slots: 328\n"
           "    Data pages: 328, average fill: 66%\n"
           "    Primary pages: 320, secondary pages: 8, swept pages: 0\n"
           "    Empty pages: 5, full pages: 321\n"
           "    Fill distribution:\n\t 0 - 19% = 5\n\t20 - 39% = 1\n\t40 - 59% = 0\n\t60 - 79% = 269\n"
           "\t80 - 99% = 53\n\n"
           "    Index PK_TABLE_" +
           id +
           " (0)\n"
           "\tRoot page: 245, depth: 2, leaf buckets: 32, nodes: 23000\n"
           "\tAverage node length: 3.90, total dup: 22996, max dup: 9999\n"
           "\tAverage key length: 2.00, compression ratio: 0.78\n"
           "\tAverage prefix length: 1.56, average data length: 0.00\n"
           "\tClustering factor: 724, ratio: 0.03\n"
           "\tFill distribution:\n\t     0 - 19% = 1\n\t    20 - 39% = 0\n\t    40 - 59% = 19\n"
           "\t    60 - 79% = 1\n\t    80 - 99% = 11\n\n";
}

template <class F> bool writeFile(const QString& path, qint64 targetBytes, qint64 maxItems, F item) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    qint64 written = 0;
    for (qint64 n = 0; n < maxItems && written < targetBytes; ++n) {
        chunk += item(n);
        if (chunk.size() > (1 << 20)) {
            written += f.write(chunk);
            chunk.clear();
        }
    }
    written += f.write(chunk);
    return true;
}

// The floor: the readers' own way through the file (1 MiB blocks into one buffer, lines cut there),
// with nothing done with the lines but counting them.
qint64 plainPass(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    qint64 lines = 0, bytes = 0;
    textlines::readLines(
        f,
        [&](QByteArrayView line) {
            bytes += line.size();
            ++lines;
        },
        [](qint64) { return true; });
    return lines + (bytes & 1); // keeps the loop from being optimised away
}

struct TPass {
    qint64 ms = 0, longestPause = 0;
    double cpuMs = 0;
};

// Processor times: on a loaded machine the wall clock also counts other processes.
double cpuMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Runs work on a job while the window's timer ticks in the window's own event loop; returns its
// time, the processor time of every thread but the window's (the readers use a second thread on a
// large file), and the longest pause.
TPass onJob(db::TJobRunner& runner, const std::function<void()>& work) {
    testsupport::TTickWatch watch;
    QObject owner;
    QEventLoop loop;
    bool done = false;
    QElapsedTimer clock;
    clock.start();
    watch.restart();
    const double process0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID), window0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    runner.start(
        &owner, QStringLiteral("bench"), QString(), [&](db::TJobContext&) { work(); },
        [&](std::exception_ptr) {
            done = true;
            loop.quit();
        });
    if (!done)
        loop.exec();
    TPass p;
    p.ms = clock.elapsed();
    p.cpuMs = (cpuMs(CLOCK_PROCESS_CPUTIME_ID) - process0) - (cpuMs(CLOCK_THREAD_CPUTIME_ID) - window0);
    p.longestPause = watch.longest;
    return p;
}

double median(QVector<double> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

// The reading alone, in this (child) process: prints the peak resident growth and the heap bytes
// still in use with the result held, both in kB.
int memoryChild(const QByteArray& kind, const QString& path) {
    const auto heap = [] {
        const struct mallinfo2 m = mallinfo2();
        return qint64(m.uordblks + m.hblkhd);
    };
    resetPeak();
    const long before = statusKb("VmRSS:");
    const qint64 heapBefore = heap();
    qint64 held = 0;
    if (kind == "plain") {
        held = plainPass(path);
        std::printf("%ld %lld\n", statusKb("VmHWM:") - before, (long long)(heap() - heapBefore) / 1024);
    } else if (kind == "trace") {
        const tracelog::TLog log = tracelog::parseTraceFile(path);
        const QVector<tracelog::TGroup> groups = tracelog::aggregate(log);
        held = log.statements.size() + groups.size();
        std::printf("%ld %lld\n", statusKb("VmHWM:") - before, (long long)(heap() - heapBefore) / 1024);
    } else if (kind == "stats") {
        const gstat::TReport r = gstat::parseReportFile(path);
        held = r.tables.size();
        std::printf("%ld %lld\n", statusKb("VmHWM:") - before, (long long)(heap() - heapBefore) / 1024);
    } else {
        return 2;
    }
    return held >= 0 ? 0 : 1;
}

struct TMemory {
    qint64 peakKb = -1, heldKb = -1;
};

TMemory measureMemory(const char* kind, const QString& path) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--memory"), QString::fromLatin1(kind), path});
    TMemory m;
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return m;
    const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
    if (parts.size() == 2) {
        m.peakKb = parts[0].toLongLong();
        m.heldKb = parts[1].toLongLong();
    }
    return m;
}

// Rounds of the three sides (the plain pass, the reader as the console runs it, the same reader
// on one thread), the order turning; then each side's memory in a child.
void compare(db::TJobRunner& runner, const char* what, const char* kind, const QString& path, int rounds,
             const std::function<QString()>& parse, const std::function<void()>& parseOneThread) {
    const qint64 bytes = QFileInfo(path).size();
    const auto mbps = [bytes](qint64 ms) { return ms > 0 ? bytes / 1e6 / (ms / 1e3) : 0.0; };
    std::printf("%s: %.1f MB, load average %s\n", what, bytes / 1e6, qPrintable(loadAverage()));
    QVector<double> wall, cpu, wallOne, cpuOne;
    qint64 plainPause = 0, parsePause = 0;
    QString extra;
    for (int r = 0; r < rounds; ++r) {
        TPass plain, parsed, one;
        const std::function<void()> sides[] = {[&] { plain = onJob(runner, [&] { plainPass(path); }); },
                                               [&] { parsed = onJob(runner, [&] { extra = parse(); }); },
                                               [&] { one = onJob(runner, parseOneThread); }};
        for (int i = 0; i < 3; ++i)
            sides[(r + i) % 3]();
        const auto ratio = [](double floor, double side) { return side > 0 ? floor / side : 0.0; };
        wall << ratio(plain.ms, parsed.ms);
        cpu << ratio(plain.cpuMs, parsed.cpuMs);
        wallOne << ratio(plain.ms, one.ms);
        cpuOne << ratio(plain.cpuMs, one.cpuMs);
        plainPause = std::max(plainPause, plain.longestPause);
        parsePause = std::max({parsePause, parsed.longestPause, one.longestPause});
        std::printf("  round %d: plain %5lld ms (cpu %7.1f ms, %6.1f MB/s)  parse %5lld ms (cpu %7.1f ms, "
                    "%6.1f MB/s)  ratio %.2f (cpu %.2f)  one thread %5lld ms (cpu %7.1f ms) ratio %.2f (cpu "
                    "%.2f)  pauses %lld / %lld / %lld ms\n",
                    r + 1, (long long)plain.ms, plain.cpuMs, mbps(plain.ms), (long long)parsed.ms,
                    parsed.cpuMs, mbps(parsed.ms), wall.back(), cpu.back(), (long long)one.ms, one.cpuMs,
                    wallOne.back(), cpuOne.back(), (long long)plain.longestPause,
                    (long long)parsed.longestPause, (long long)one.longestPause);
    }
    std::printf("  %s\n", qPrintable(extra));
    const auto summary = [](const char* side, QVector<double> w, QVector<double> c) {
        std::printf("  ratio %s/plain throughput: wall min %.2f median %.2f max %.2f (goal >= 0.33); "
                    "processor time of every thread, cpu min %.2f median %.2f max %.2f\n",
                    side, *std::min_element(w.begin(), w.end()), median(w),
                    *std::max_element(w.begin(), w.end()), *std::min_element(c.begin(), c.end()), median(c),
                    *std::max_element(c.begin(), c.end()));
    };
    summary("parse", wall, cpu);
    summary("one-thread parse", wallOne, cpuOne);
    std::printf(
        "  longest window pause: %lld ms during the parses, %lld ms during the plain pass (goal <= 50)\n",
        (long long)parsePause, (long long)plainPause);
    const TMemory plainMem = measureMemory("plain", path);
    const TMemory parseMem = measureMemory(kind, path);
    std::printf("  memory (child process per side): parse peak growth %.1f MB = %.2f x the file (goal < 3), "
                "heap held with the result %.1f MB = %.2f x; plain pass peak growth %.1f MB\n",
                parseMem.peakKb / 1e3, parseMem.peakKb * 1e3 / double(bytes), parseMem.heldKb / 1e3,
                parseMem.heldKb * 1e3 / double(bytes), plainMem.peakKb / 1e3);
    std::printf("  load average after: %s\n", qPrintable(loadAverage()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && qstrcmp(argv[1], "--memory") == 0)
        return memoryChild(argv[2], QString::fromLocal8Bit(argv[3]));
    QApplication app(argc, argv);
    const qint64 mb = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;
    const qint64 tables = argc > 2 ? QByteArray(argv[2]).toLongLong() : 10000;
    const int rounds = argc > 3 ? std::max(1, QByteArray(argv[3]).toInt()) : 3;
    QTemporaryDir dir;
    const QString tracePath = dir.filePath(QStringLiteral("trace.txt"));
    const QString statsPath = dir.filePath(QStringLiteral("stats.txt"));
    if (!writeFile(tracePath, mb * 1000 * 1000, std::numeric_limits<qint64>::max(), traceEvent) ||
        !writeFile(statsPath, std::numeric_limits<qint64>::max(), tables, statsTable)) {
        std::fprintf(stderr, "cannot write the input files\n");
        return 1;
    }
    db::TJobRunner runner;
    compare(
        runner, "Trace", "trace", tracePath, rounds,
        [&] {
            QElapsedTimer t;
            t.start();
            const tracelog::TLog log = tracelog::parseTraceFile(tracePath);
            const qint64 readMs = t.elapsed();
            const qsizetype groups = tracelog::aggregate(log).size();
            return QStringLiteral("%1 statements, %2 groups, %3 unknown lines; last round: reading %4 ms, "
                                  "grouping %5 ms")
                .arg(log.statements.size())
                .arg(groups)
                .arg(log.unknownCount)
                .arg(readMs)
                .arg(t.elapsed() - readMs);
        },
        [&] {
            // The reader as it reads a small file: one parser, every line on the job's thread.
            QFile f(tracePath);
            if (!f.open(QIODevice::ReadOnly))
                return;
            tracelog::TParser p;
            p.reserveFor(f.size());
            textlines::readLines(
                f, [&p](QByteArrayView line) { p.addLine(line); }, [](qint64) { return true; });
            const tracelog::TLog log = p.take();
            if (tracelog::aggregate(log).isEmpty())
                std::printf("  no group read\n");
        });
    compare(
        runner, "Statistics report", "stats", statsPath, rounds,
        [&] {
            const gstat::TReport r = gstat::parseReportFile(statsPath);
            return QStringLiteral("%1 tables, %2 indexes, %3 unknown lines")
                .arg(r.tables.size())
                .arg(r.indexes.size())
                .arg(r.unknownCount);
        },
        [&] {
            QFile f(statsPath);
            if (!f.open(QIODevice::ReadOnly))
                return;
            gstat::TParser p;
            p.reserveFor(f.size());
            textlines::readLines(
                f, [&p](QByteArrayView line) { p.addLine(line); }, [](qint64) { return true; });
            if (p.take().tables.isEmpty())
                std::printf("  no table read\n");
        });
    return 0;
}
