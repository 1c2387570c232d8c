// The Monitoring tab's timed refresh on a busy server: 200 other attachments each holding an open
// statement, view 3 ("SQL (tous)") read every 2 s for 2 minutes, the window's thread measured by
// a 10 ms timer (its longest gap, against the gap with nothing running, measured first).
// Then the history: the cost of writing one snapshot against the time the snapshot took to read,
// and the time to show a moment picked in a 24-hour history recorded every 5 s.
// Needs ISC_USER/ISC_PASSWORD and OPS_TEST_DATA_DIR like the tests.
// Usage: bench_refresh [attachments] [seconds] [interval] [hours]   (defaults 200, 120, 2, 24)
#include "bench/monitoring/MonitoringBench.h"
#include "db/Dataset.h"
#include "monitoring/MonitoringHistory.h"
#include "monitoring/MonitoringSql.h"
#include "monitoring/TabMonitoring.h"
#include "tests/support/TickWatch.h"
#include "widgets/NorvaleForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

using namespace db;
using namespace monitoringbench;

namespace {

// Every gap of a 10 ms timer on the window's thread: the longest, and how many passed 50 ms.
struct TGaps {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    std::vector<qint64> gaps;
    TGaps() {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            gaps.push_back(now - last);
            last = now;
        });
        clock.start();
        timer.start();
    }
    qint64 longest() const { return gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end()); }
    long over(qint64 ms) const {
        return long(std::count_if(gaps.begin(), gaps.end(), [ms](qint64 g) { return g > ms; }));
    }
};

QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2)
                                       : QStringLiteral("?");
}

monitoring::TSnapshot shownSnapshot(const TDataset& ds, const QDateTime& at) {
    monitoring::TSnapshot snap;
    snap.takenAt = at;
    snap.view = monitoring::ViewAllStatements;
    for (const TColumn& c : ds.columns())
        snap.columns << c.name;
    for (int r = 0; r < ds.rowCount(); ++r)
        snap.rows << ds.row(r);
    return snap;
}

void run(const testsupport::TScratchDb& s, int attachments, int seconds, int interval, int historyHours) {
    QTemporaryDir dir;
    // The refresh records into a history of the bench's own.
    TNorvaleForm::openStore()->setValue(TTabMonitoring::historyPathKey(),
                                        dir.filePath(QStringLiteral("refresh.sqlite")));
    std::vector<std::unique_ptr<THolder>> holders;
    for (int i = 0; i < attachments; ++i)
        holders.push_back(std::make_unique<THolder>(s.connectionString()));
    TBenchShell shell(s.connectionString());
    TTabMonitoring tab(shell);
    tab.resize(1000, 700);
    tab.show();
    QTest::qWait(200);

    double baseline = 0;
    long baselineOver = 0;
    {
        TGaps gaps;
        QTest::qWait(3000);
        baseline = double(gaps.longest());
        baselineOver = gaps.over(50);
    }
    std::vector<double> readMs;
    // The refresh's end on the window's thread: from its resource freed (just before the end
    // handler) to jobFinished (just after it): rows shown, history queued.
    std::vector<double> handlerMs;
    QElapsedTimer handler;
    QObject::connect(&shell.jobs(), &TJobRunner::resourceChanged, [&](const QString&, bool busy) {
        if (!busy)
            handler.start();
    });
    QObject::connect(&shell.jobs(), &TJobRunner::jobFinished, [&](const TJob& job) {
        if (job->title() == QStringLiteral("Actualisation du moniteur…")) {
            readMs.push_back(double(job->elapsedMs()));
            if (handler.isValid())
                handlerMs.push_back(double(handler.nsecsElapsed()) / 1e6);
        }
    });
    int snapshots = 0;
    QObject::connect(&tab, &TTabMonitoring::snapshotTaken, [&] { ++snapshots; });
    tab.seIntervalle->setValue(interval);
    tab.cboCommandeMonitoring->setCurrentIndex(monitoring::ViewAllStatements);
    double longest = 0;
    long over = 0;
    size_t ticks = 0;
    const QString loadBefore = loadAverage();
    {
        TGaps gaps;
        if (tab.cbActualiser->isChecked()) // the setting remembered from another run
            tab.cbActualiser->click();
        tab.cbActualiser->click();
        QTest::qWait(seconds * 1000);
        longest = double(gaps.longest());
        over = gaps.over(50);
        ticks = gaps.gaps.size();
    }
    tab.cbActualiser->click();
    (void)QTest::qWaitFor([&] { return shell.jobs().runningCount() == 0; }, 60000);
    const double read = median(readMs);
    std::printf("refresh every %d s for %d s, view 3 with %d attachments holding a statement (%d rows)\n",
                interval, seconds, attachments, tab.IBMonitoring->rowCount());
    std::printf("  snapshots shown                         %8d   (%s)\n", snapshots,
                qPrintable(tab.lblInstantane->text()));
    std::printf("  snapshot read (median, on its job)      %8.2f ms\n", read);
    if (!handlerMs.empty())
        std::printf(
            "  end of a refresh on the window's thread %8.2f ms median, %.2f ms max (first %.2f ms)\n",
            median(handlerMs), *std::max_element(handlerMs.begin(), handlerMs.end()), handlerMs.front());
    std::printf("  load average                            %s -> %s\n", qPrintable(loadBefore),
                qPrintable(loadAverage()));
    std::printf("  longest timer gap, nothing running 3 s  %8.0f ms   (%ld gaps over 50 ms)\n", baseline,
                baselineOver);
    std::printf(
        "  longest timer gap, refresh running      %8.0f ms   (goal <= 50 ms); %ld of %zu gaps over 50 ms\n",
        longest, over, ticks);

    // The history's write of one such snapshot (what its thread does at each refresh), against
    // the snapshot's read.
    const monitoring::TSnapshot snap = shownSnapshot(*tab.IBMonitoring, QDateTime::currentDateTime());
    const QString dayPath = dir.filePath(QStringLiteral("day.sqlite"));
    const int count = historyHours * 3600 / 5;
    const QDateTime start = QDateTime::currentDateTime().addSecs(-5 * qint64(count));
    std::vector<double> writeMs;
    {
        monitoring::THistoryStore store(dayPath, qint64(1) << 40);
        store.open();
        for (int i = 0; i < count; ++i) {
            monitoring::TSnapshot one = snap;
            one.takenAt = start.addSecs(5 * qint64(i));
            QElapsedTimer t;
            t.start();
            store.append(one);
            writeMs.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }
    const double write = median(writeMs);
    std::printf("history of %d snapshots (%d h at 5 s) of %d rows\n", count, historyHours,
                int(snap.rows.size()));
    std::printf("  write of one snapshot (median)          %8.2f ms   ratio to its read %.3f (goal <= 0.1)\n",
                write, write / read);

    // Showing a moment of that day: the button's path (lookup on a job, rows into the grid, repaint).
    TNorvaleForm::openStore()->setValue(TTabMonitoring::historyPathKey(), dayPath);
    std::vector<double> showMs;
    QSignalSpy shown(&tab, &TTabMonitoring::historyShown);
    for (int i = 0; i < 20; ++i) {
        const QDateTime moment = start.addSecs(qint64(i) * (5 * qint64(count) / 20) + 2);
        QElapsedTimer t;
        t.start();
        tab.showHistory(moment);
        if (!shown.wait(30000))
            throw std::runtime_error("no history shown");
        tab.repaint();
        showMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(showMs.begin(), showMs.end());
    std::printf("  show a moment (lookup, grid, repaint)   %8.2f ms median, %.2f ms max   (goal <= 100 ms)\n",
                median(showMs), showMs.back());
    TNorvaleForm::openStore()->remove(TTabMonitoring::historyPathKey());
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int attachments = argc > 1 ? std::atoi(argv[1]) : 200;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 120;
    const int interval = argc > 3 ? std::atoi(argv[3]) : 2;
    const int hours = argc > 4 ? std::atoi(argv[4]) : 24;
    try {
        testsupport::TScratchDb s(QStringLiteral("bench-refresh"), siteTables());
        run(s, attachments, seconds, interval, hours);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_refresh: %s\n", e.what());
        return 1;
    }
    return 0;
}
