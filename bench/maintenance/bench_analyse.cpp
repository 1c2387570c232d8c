// Reading a trace log and a statistics report, against a plain line-reading pass over the same
// file in the same run. A synthetic trace (default 100 MB, in the layout of the server's trace
// plugin) and a statistics report of 10,000 tables are written to a temporary folder, then each
// is read twice on a job of the worker seam while a 10 ms timer runs on the window's thread:
//   plain   the file read in 1 MiB blocks and cut into lines, nothing else (the baseline),
//   parse   the reader (and, for the trace, the grouping by statement).
// Printed: throughputs and their ratio, the memory the parsed result holds against the file's
// size (peak resident size growth), and the longest pause of the window's timer.
// Usage: bench_analyse [MB] [tables]   (defaults 100 and 10000). Run offscreen: QT_QPA_PLATFORM=offscreen.
#include "db/Jobs.h"
#include "maintenance/GstatReport.h"
#include "maintenance/TraceAggregate.h"
#include "maintenance/TraceLog.h"
#include "tests/support/TickWatch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>

namespace {

long statusKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith(key))
            return l.mid(int(strlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}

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

qint64 plainPass(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    QByteArray buf;
    qint64 lines = 0, bytes = 0;
    for (;;) {
        const qsizetype keep = buf.size();
        buf.resize(keep + (1 << 20));
        const qint64 n = f.read(buf.data() + keep, 1 << 20);
        buf.resize(keep + std::max<qint64>(n, 0));
        qsizetype from = 0;
        for (;;) {
            const qsizetype nl = buf.indexOf('\n', from);
            if (nl < 0)
                break;
            const QByteArrayView line(buf.constData() + from, nl - from);
            bytes += line.size();
            ++lines;
            from = nl + 1;
        }
        buf.remove(0, from);
        if (n <= 0)
            break;
    }
    return lines + (bytes & 1); // keeps the loop from being optimised away
}

struct TPass {
    qint64 ms = 0, cpuMs = 0, longestPause = 0, peakGrowthKb = 0;
};

// CPU time of the calling thread: on a loaded machine the wall clock also counts other processes.
qint64 threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Runs work on a job while the window's timer ticks; returns its time and the longest pause.
TPass onJob(db::TJobRunner& runner, const std::function<void()>& work) {
    testsupport::TTickWatch watch;
    QObject owner;
    resetPeak();
    const long rssBefore = statusKb("VmRSS:");
    bool done = false;
    QElapsedTimer clock;
    clock.start();
    watch.restart();
    qint64 cpu = 0;
    runner.start(
        &owner, QStringLiteral("bench"), QString(),
        [&](db::TJobContext&) {
            const qint64 c0 = threadCpuMs();
            work();
            cpu = threadCpuMs() - c0;
        },
        [&](std::exception_ptr) { done = true; });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    TPass p;
    p.ms = clock.elapsed();
    p.cpuMs = cpu;
    p.longestPause = watch.longest;
    p.peakGrowthKb = statusKb("VmHWM:") - rssBefore;
    return p;
}

void report(const char* what, qint64 bytes, const TPass& plain, const TPass& parse, const QString& extra) {
    const auto mbps = [](qint64 b, qint64 ms) { return ms > 0 ? b / 1e6 / (ms / 1e3) : 0.0; };
    std::printf("%s: %.1f MB\n", what, bytes / 1e6);
    std::printf("  plain line pass : %6lld ms  %7.1f MB/s  longest window pause %lld ms\n",
                (long long)plain.ms, mbps(bytes, plain.ms), (long long)plain.longestPause);
    std::printf("  parse           : %6lld ms  %7.1f MB/s  longest window pause %lld ms\n",
                (long long)parse.ms, mbps(bytes, parse.ms), (long long)parse.longestPause);
    std::printf("  ratio parse/plain throughput: %.2f (goal >= 0.33)\n",
                parse.ms > 0 ? double(plain.ms) / double(parse.ms) : 0.0);
    std::printf("  peak memory growth: %.1f MB = %.2f x the file (goal < 3)\n", parse.peakGrowthKb / 1e3,
                parse.peakGrowthKb * 1e3 / double(bytes));
    std::printf("  %s\n", qPrintable(extra));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const qint64 mb = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;
    const qint64 tables = argc > 2 ? QByteArray(argv[2]).toLongLong() : 10000;
    QTemporaryDir dir;
    const QString tracePath = dir.filePath(QStringLiteral("trace.txt"));
    const QString statsPath = dir.filePath(QStringLiteral("stats.txt"));
    if (!writeFile(tracePath, mb * 1000 * 1000, std::numeric_limits<qint64>::max(), traceEvent) ||
        !writeFile(statsPath, std::numeric_limits<qint64>::max(), tables, statsTable)) {
        std::fprintf(stderr, "cannot write the input files\n");
        return 1;
    }
    db::TJobRunner runner;

    {
        const qint64 bytes = QFileInfo(tracePath).size();
        const TPass plain = onJob(runner, [&] { plainPass(tracePath); });
        qint64 statements = 0, groups = 0, readMs = 0;
        const TPass parse = onJob(runner, [&] {
            QElapsedTimer t;
            t.start();
            const tracelog::TLog log = tracelog::parseTraceFile(tracePath);
            readMs = t.elapsed();
            statements = log.statements.size();
            groups = tracelog::aggregate(log).size();
        });
        report("Trace", bytes, plain, parse,
               QStringLiteral("%1 statements, %2 groups; reading %3 ms, grouping %4 ms")
                   .arg(statements)
                   .arg(groups)
                   .arg(readMs)
                   .arg(parse.ms - readMs));
    }
    {
        const qint64 bytes = QFileInfo(statsPath).size();
        const TPass plain = onJob(runner, [&] { plainPass(statsPath); });
        qint64 read = 0;
        const TPass parse = onJob(runner, [&] { read = gstat::parseReportFile(statsPath).tables.size(); });
        report("Statistics report", bytes, plain, parse, QStringLiteral("%1 tables").arg(read));
    }
    return 0;
}
