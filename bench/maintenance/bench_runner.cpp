// Tool output into a log view. A stand-in tool (this program, run with --emit MB) writes text
// lines; in one run the output is read three ways and the throughputs compared:
//   plain   a bare read of the pipe in 1024-byte chunks (the baseline),
//   runner  RunCmdLine appending to a shown TLogView, as the repair and trace tabs do,
//   batches the same view fed the same text directly, 128 KiB of lines a time (what it can take).
// Also printed: the longest gap between two event-processing moments during the runner pass,
// and the memory the view holds per byte of output.
// Usage: bench_runner [MB]   (default 100). Run offscreen: QT_QPA_PLATFORM=offscreen.
#include "bench/support/BenchSupport.h"
#include "maintenance/Global_File.h"
#include "maintenance/LogView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

using benchsupport::statusKb;

QByteArray lineBlock() {
    // Lines like a verbose gbak run, 60 to 100 bytes each.
    QByteArray block;
    for (int i = 0; i < 1000; ++i)
        block += "gbak:    writing data for table T_" + QByteArray::number(i % 97) + " record " +
                 QByteArray::number(i * 7919) + QByteArray(i % 40, '.') + "\n";
    return block;
}

int writeLines(qint64 megabytes) {
    const QByteArray block = lineBlock();
    const qint64 total = megabytes * 1000 * 1000;
    for (qint64 written = 0; written < total;) {
        const qint64 n = std::min<qint64>(block.size(), total - written);
        if (::write(1, block.constData(), size_t(n)) != n)
            return 1;
        written += n;
    }
    return 0;
}

double mbps(qint64 bytes, qint64 ms) {
    return ms > 0 ? bytes / 1e6 / (ms / 1e3) : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "--emit") == 0)
        return writeLines(atoll(argv[2]));
    QApplication app(argc, argv);
    const qint64 mb = argc > 1 ? atoll(argv[1]) : 100;
    const qint64 bytes = mb * 1000 * 1000;
    const TCommandLine tool{
        QCoreApplication::applicationFilePath(), {QStringLiteral("--emit"), QString::number(mb)}, {}, {}};

    // plain: the pipe alone.
    qint64 plainMs;
    {
        const QByteArray cmd =
            QFile::encodeName(QCoreApplication::applicationFilePath()) + " --emit " + QByteArray::number(mb);
        QElapsedTimer t;
        t.start();
        FILE* p = popen(cmd.constData(), "r");
        char buf[1024];
        qint64 got = 0;
        ssize_t n;
        while ((n = ::read(fileno(p), buf, sizeof buf)) > 0)
            got += n;
        pclose(p);
        plainMs = t.elapsed();
        if (got != bytes)
            std::fprintf(stderr, "plain read %lld of %lld bytes\n", qlonglong(got), qlonglong(bytes));
    }

    // runner: RunCmdLine into a shown log view, measuring event-processing gaps.
    qint64 runnerMs, maxGapMs = 0, maxGapAt = 0;
    long viewKb;
    qsizetype runnerLines;
    {
        const long rssBefore = statusKb("VmRSS:");
        auto* view = new TLogView;
        view->resize(900, 600);
        view->show();
        QCoreApplication::processEvents();
        QElapsedTimer sinceLast, t;
        QTimer tick;
        tick.setInterval(0);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 gap = sinceLast.restart();
            if (gap > maxGapMs) {
                maxGapMs = gap;
                maxGapAt = t.elapsed();
            }
        });
        t.start();
        sinceLast.start();
        tick.start();
        RunCmdLine(tool, QString(), view, false);
        tick.stop();
        runnerMs = t.elapsed();
        runnerLines = view->lineCount();
        viewKb = statusKb("VmRSS:") - rssBefore;
        delete view;
    }

    // batches: the same text straight into a view, 128 KiB at a time.
    qint64 batchMs;
    {
        const QString block = QString::fromLatin1(lineBlock());
        auto* view = new TLogView;
        view->resize(900, 600);
        view->show();
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        const QStringList blockLines = block.split(u'\n', Qt::SkipEmptyParts);
        qint64 sinceEvents = 0;
        for (qint64 fed = 0; fed < bytes; fed += block.size()) {
            for (const QString& l : blockLines)
                view->addLine(l);
            if ((sinceEvents += block.size()) >= 128 * 1024) {
                sinceEvents = 0;
                QCoreApplication::processEvents();
            }
        }
        view->flush();
        QCoreApplication::processEvents();
        batchMs = t.elapsed();
        delete view;
    }

    std::printf("output: %lld MB in %lld lines\n", qlonglong(mb), qlonglong(runnerLines));
    std::printf("plain pipe read        %8.1f MB/s  (baseline)\n", mbps(bytes, plainMs));
    std::printf("RunCmdLine -> log view %8.1f MB/s  %.4f x plain  %.2f x batches  (goal >= 10 MB/s)\n",
                mbps(bytes, runnerMs), double(plainMs) / runnerMs, double(batchMs) / runnerMs);
    std::printf("log view, 128K batches %8.1f MB/s  %.4f x plain\n", mbps(bytes, batchMs),
                double(plainMs) / batchMs);
    std::printf("longest gap between event processing: %lld ms (goal <= 100 ms), %lld ms into the run\n",
                qlonglong(maxGapMs), qlonglong(maxGapAt));
    std::printf("log view memory: %.1f MB, %.2f x output (goal < 5); process peak %.1f MB\n", viewKb / 1024.0,
                viewKb * 1024.0 / bytes, statusKb("VmHWM:") / 1024.0);
    return 0;
}
