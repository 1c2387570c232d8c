// Memory of a console left refreshing: the whole console's window, its Monitoring tab's timed
// refresh at its shortest interval,
// view 3 ("SQL (tous)") with 200 other attachments each holding an open statement, every snapshot
// recorded in the history, for as long as asked (an accelerated day: one refresh every 2 s is what
// a day at the default interval does in a few hours).
//
// Every `sample` seconds it prints the process's resident memory and the heap's bytes in use; at the
// end, the slope of each after the warm-up (least squares, MB per hour) against the goal: flat
// after warm-up, under 1 MB per hour.
// Needs ISC_USER/ISC_PASSWORD and OPS_TEST_DATA_DIR like the tests.
// Usage: bench_soak [minutes] [attachments] [warm-up minutes] [sample seconds]   (defaults 60, 200, 5, 30)
#include "app/FormAppLogger.h"
#include "bench/monitoring/MonitoringBench.h"
#include "monitoring/MonitoringSql.h"
#include "monitoring/TabMonitoring.h"
#include "widgets/NorvaleForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <dlfcn.h>
#include <malloc.h>
#include <memory>

using namespace db;
using namespace monitoringbench;

namespace {

double residentMb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// Bytes handed out by malloc, in its arenas and in blocks mapped on their own (large buffers).
double heapInUseMb() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// SQLite's own count of the bytes it holds (its page caches among them), through the library the
// Qt driver loaded; -1 when it is not loaded.
double sqliteMb() {
    using Fn = long long (*)();
    static Fn fn = nullptr;
    if (!fn) {
        // Loaded by the plugin without global symbols: found through its own handle.
        if (void* lib = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD))
            fn = reinterpret_cast<Fn>(dlsym(lib, "sqlite3_memory_used"));
    }
    return fn ? double(fn()) / (1024.0 * 1024.0) : -1;
}

QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2)
                                       : QStringLiteral("?");
}

// Least-squares slope of y over x.
double slope(const std::vector<double>& x, const std::vector<double>& y) {
    const double n = double(x.size());
    if (n < 2)
        return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double d = n * sxx - sx * sx;
    return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 60;
    const int attachments = argc > 2 ? std::atoi(argv[2]) : 200;
    const int warmUp = argc > 3 ? std::atoi(argv[3]) : 5;
    const int sample = argc > 4 ? std::max(1, std::atoi(argv[4])) : 30;
    try {
        testsupport::TScratchDb s(QStringLiteral("bench-soak"), siteTables());
        QTemporaryDir dir;
        TNorvaleForm::openStore()->setValue(TTabMonitoring::historyPathKey(),
                                            dir.filePath(QStringLiteral("soak.sqlite")));
        std::vector<std::unique_ptr<THolder>> holders;
        for (int i = 0; i < attachments; ++i)
            holders.push_back(std::make_unique<THolder>(s.connectionString()));
        // The whole console, as the administrator leaves it open: every tab, the activation.
        db::TGlobalFIB::Instance().setSettingsDirectory(dir.path());
        db::TGlobalFIB::Instance().setApplicationTitle(QStringLiteral("Ops7310"));
        testsupport::writeSettingsFile(dir.path(), s.connectionString());
        TFormAppLogger form(testsupport::admin());
        form.show();
        (void)QTest::qWaitFor([&] { return !form.activationRunning(); }, 30000);
        TTabMonitoring& tab = *form.TabMonitoring;
        form.PageControl->setCurrentWidget(&tab);
        int snapshots = 0;
        QObject::connect(&tab, &TTabMonitoring::snapshotTaken, [&] { ++snapshots; });
        tab.seIntervalle->setValue(tab.seIntervalle->minimum());
        tab.cboCommandeMonitoring->setCurrentIndex(monitoring::ViewAllStatements);
        if (tab.cbActualiser->isChecked()) // the setting remembered from another run
            tab.cbActualiser->click();
        tab.cbActualiser->click();
        std::printf("refresh every %d s, view 3, %d attachments holding a statement, history on; %d min "
                    "(warm-up %d min), load average %s\n",
                    tab.seIntervalle->value(), attachments, minutes, warmUp, qPrintable(loadAverage()));
        std::printf("%8s %10s %10s %10s %10s %s\n", "minute", "snapshots", "RSS MB", "heap MB", "sqlite MB",
                    "load");
        std::fflush(stdout);
        std::vector<double> hours, rss, heap;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < qint64(minutes) * 60000) {
            QTest::qWait(sample * 1000);
            const double m = double(clock.elapsed()) / 60000.0;
            const double r = residentMb(), h = heapInUseMb();
            std::printf("%8.1f %10d %10.2f %10.2f %10.2f %s\n", m, snapshots, r, h, sqliteMb(),
                        qPrintable(loadAverage()));
            std::fflush(stdout);
            if (m >= warmUp) {
                hours.push_back(m / 60.0);
                rss.push_back(r);
                heap.push_back(h);
            }
        }
        tab.cbActualiser->click();
        (void)QTest::qWaitFor([&] { return form.jobs().runningCount() == 0; }, 60000);
        TNorvaleForm::openStore()->remove(TTabMonitoring::historyPathKey());
        std::printf("after warm-up (%zu samples): RSS slope %.2f MB/h, heap in use slope %.2f MB/h (goal < 1 "
                    "MB/h); %d snapshots in all\n",
                    hours.size(), slope(hours, rss), slope(hours, heap), snapshots);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_soak: %s\n", e.what());
        return 1;
    }
    return 0;
}
