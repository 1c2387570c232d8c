// The Monitoring tab on a busy server and the grid's sort, against baselines measured in the
// same run, in paired rounds (the order alternates):
//  - view 3 ("SQL (tous)") with 200 other attachments each holding an open statement, opened
//    through the tab (fresh snapshot each time), against a raw fetch of the same statement
//    through the client library in a new transaction of the same kind;
//  - every title click on a fetched grid of 100,000 rows of 10 columns (sort plus repaint), the
//    first of each column included, on three text columns (one with accents, one whose values
//    share a long start) and three numeric ones, against a plain keyed sort of the same values;
//  - the first title click on a grid not yet fetched (the grid reads the rest in the background
//    from its first paint), at once and after that read ended, against the client library's raw
//    fetch of the same rows plus the plain sort;
//  - the first title click on a grid whose rows a job read whole before they were shown, against
//    the plain sort.
// Prints every click, and min/median/max of the paired ratios. Needs ISC_USER/ISC_PASSWORD and
// OPS_TEST_DATA_DIR like the tests. Usage: bench_monitoring [attachments] [rows] [rounds]   (defaults 200,
// 100000, 9; 0 attachments leaves the view out)
#include "bench/monitoring/MonitoringBench.h"
#include "db/DatasetModel.h"
#include "db/FbApi.h"
#include "monitoring/MonitoringSql.h"
#include "monitoring/TabMonitoring.h"
#include "tests/support/TestSupport.h"
#include "widgets/AppShell.h"
#include "widgets/NorvaleDBGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace db;
using namespace monitoringbench;

namespace {

// min / median / max of a list, for the printed lines.
struct TSpread {
    double min, median, max;
};
TSpread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? TSpread{0, 0, 0} : TSpread{v.front(), v[v.size() / 2], v.back()};
}

QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2)
                                       : QStringLiteral("?");
}

// The raw baseline: a read-committed read-only transaction, the statement prepared, every row
// fetched into a message buffer, commit.
int rawFetch(Firebird::IAttachment* att, const QString& sql) {
    fbapi::Status st;
    const QByteArray tpb = buildTpb(TTransaction::paramSet(true, true));
    Firebird::ITransaction* tr = att->startTransaction(
        &st, unsigned(tpb.size()), reinterpret_cast<const unsigned char*>(tpb.constData()));
    st.check();
    const QByteArray text = sql.toLatin1();
    Firebird::IStatement* stmt =
        att->prepare(&st, tr, 0, text.constData(), 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    st.check();
    fbapi::Ref<Firebird::IMessageMetadata> meta(stmt->getOutputMetadata(&st));
    QByteArray buf(int(meta->getMessageLength(&st)), '\0');
    Firebird::IResultSet* rs = stmt->openCursor(&st, tr, nullptr, nullptr, meta.get(), 0);
    st.check();
    int n = 0;
    while (rs->fetchNext(&st, buf.data()) == Firebird::IStatus::RESULT_OK)
        ++n;
    rs->close(&st);
    stmt->free(&st);
    tr->commit(&st);
    st.check();
    return n;
}

void benchView(const testsupport::TScratchDb& s, int attachments, int rounds) {
    std::vector<std::unique_ptr<THolder>> holders;
    for (int i = 0; i < attachments; ++i)
        holders.push_back(std::make_unique<THolder>(s.connectionString()));
    TBenchShell shell(s.connectionString());
    TTabMonitoring tab(shell);
    tab.resize(1000, 600);
    tab.show();
    Firebird::IAttachment* raw = attach(s.connectionString());
    const QString sql = monitoring::monitoringStatement(monitoring::ViewAllStatements, std::nullopt, 4096);
    std::vector<double> viewMs, rawMs;
    int viewRows = 0, rawRows = 0;
    for (int r = 0; r < rounds; ++r) {
        // Alternate which one goes first, so that neither profits from the other's warm-up.
        for (int k = 0; k < 2; ++k) {
            QElapsedTimer t;
            if ((k + r) % 2 == 0) {
                tab.bCommitClick(); // a fresh snapshot for the view, as the raw fetch has
                (void)QTest::qWaitFor([&] { return shell.jobs().runningCount() == 0; }, 60000);
                t.start();
                tab.cboCommandeMonitoring->setCurrentIndex(monitoring::ViewAllStatements);
                tab.cboCommandeMonitoringChange();
                (void)QTest::qWaitFor([&] { return shell.jobs().runningCount() == 0; }, 60000);
                tab.IBMonitoring->fetchAll();
                viewMs.push_back(double(t.nsecsElapsed()) / 1e6);
                viewRows = tab.IBMonitoring->rowCount();
            } else {
                t.start();
                rawRows = rawFetch(raw, sql);
                rawMs.push_back(double(t.nsecsElapsed()) / 1e6);
            }
        }
    }
    fbapi::Status st;
    raw->detach(&st);
    const double v = median(viewMs), b = median(rawMs);
    std::vector<double> ratios;
    for (size_t r = 0; r < viewMs.size() && r < rawMs.size(); ++r)
        ratios.push_back(viewMs[r] / rawMs[r]);
    const TSpread q = spread(ratios);
    std::printf("view 3 with %d attachments holding a statement (%d rows; raw %d rows); load average %s\n",
                attachments, viewRows, rawRows, qPrintable(loadAverage()));
    std::printf("  raw fetch through the client library  %8.2f ms (median)\n", b);
    std::printf("  view opened through the tab           %8.2f ms (median)\n", v);
    std::printf("  paired ratio view / raw: min %.2f, median %.2f, max %.2f (goal <= 1.2)\n", q.min, q.median,
                q.max);
}

// The physical floor of a sort: the same values, copied once into a plain vector beside their row
// numbers, sorted by the values alone (texts by their code units, numbers as numbers). No dataset,
// no collation, no grid: what any sort of these values costs at least.
struct TFloor {
    std::vector<std::pair<QString, int>> texts;
    std::vector<std::pair<double, int>> numbers;
    explicit TFloor(const TDataset& ds, int col) {
        for (int r = 0; r < ds.rowCount(); ++r) {
            const QVariant v = ds.value(r, col);
            if (v.typeId() == QMetaType::QString)
                texts.emplace_back(v.toString(), r);
            else if (v.typeId() == QMetaType::QDateTime)
                numbers.emplace_back(double(v.toDateTime().toMSecsSinceEpoch()), r);
            else if (isScaled(v))
                numbers.emplace_back(v.value<TScaledNumber>().toDouble(), r);
            else
                numbers.emplace_back(v.toDouble(), r);
        }
    }
    double sortMs(bool ascending) {
        QElapsedTimer t;
        t.start();
        const auto by = [ascending](const auto& a, const auto& b) {
            return ascending ? a.first < b.first : b.first < a.first;
        };
        std::stable_sort(texts.begin(), texts.end(), by);
        std::stable_sort(numbers.begin(), numbers.end(), by);
        return double(t.nsecsElapsed()) / 1e6;
    }
};

void fillSortTable(const testsupport::TScratchDb& s, int rows) {
    s.exec(QStringLiteral(
        "create table big (id integer, name varchar(20), amount numeric(12,2), ts timestamp, code char(4), "
        "qty integer, ratio double precision, label varchar(40), prenom varchar(30), note varchar(10))"));
    // prenom: first names with accents and capitals, as the site's user names have.
    s.exec(QStringLiteral(
               "execute block as declare i integer = 0; begin while (i < %1) do begin insert into big "
               "values (:i, 'N' || mod(:i * 7919, 100003), mod(:i * 37, 100000) / 100.0, dateadd(mod(:i "
               "* 13, 86400) second to timestamp '2024-01-01 00:00:00'), 'C' || mod(:i, 999), mod(:i, "
               "500), :i / 7.0, 'libellé ' || mod(:i, 1000), decode(mod(:i * 31, 10), 0, 'Élodie', 1, "
               "'émile', 2, 'Zoé', 3, 'Gaëlle', 4, 'Noël', 5, 'Jérôme', 6, 'eric', 7, 'Ève', 8, 'Agnès', "
               "'Cécile') || ' ' || mod(:i * 7919, 1009), iif(mod(:i, 10) = 0, null, 'x')); i = i + 1; "
               "end end")
               .arg(rows));
}

// Processor time of the calling thread: on a loaded machine the wall clock mostly measures the
// neighbours, this what the click itself costs.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double lastClickCpuMs = 0;

double clickMs(TNorvaleDBGrid& grid, int col) {
    QElapsedTimer t;
    const double cpu0 = threadCpuMs();
    t.start();
    grid.TitleClick(col);
    grid.horizontalHeader()->viewport()->repaint();
    grid.viewport()->repaint();
    lastClickCpuMs = threadCpuMs() - cpu0;
    return double(t.nsecsElapsed()) / 1e6;
}

// Every title click on a fetched grid, the first of each column included (it prepares the
// column's keys), each against the floor sort of the same values in the same direction.
// The rows are read on a job of the seam and the sort keys prepared there, as the
// Monitoring tab's view does; that preparation is printed apart (it is the opening's, behind its
// busy bar, not the click's).
double readOnJob(TBenchShell& shell, TDataset& ds, TDatasetModel& model, double* keysMs) {
    QElapsedTimer t;
    t.start();
    model.lend(true);
    auto keys = std::make_shared<double>(0);
    const db::TJob job = shell.jobs().start(
        &model, QStringLiteral("Lecture"), QStringLiteral("session"),
        [&ds, keys](db::TJobContext&) {
            ds.open();
            ds.fetchAll();
            QElapsedTimer k;
            k.start();
            ds.prepareSortKeys();
            *keys = double(k.nsecsElapsed()) / 1e6;
        },
        [](std::exception_ptr) {});
    (void)QTest::qWaitFor([&] { return shell.jobs().runningCount() == 0; }, 120000);
    model.lend(false);
    if (!job || !ds.allFetched())
        throw std::runtime_error("the job did not read the set");
    *keysMs = *keys;
    return double(t.nsecsElapsed()) / 1e6;
}

void benchSortFetched(const testsupport::TScratchDb& s, int rounds) {
    TBenchShell shell(s.connectionString());
    TDataset ds(&shell.db, &shell.read);
    ds.setSelectSQL(QStringLiteral("select * from big"));
    TDatasetModel model(&ds);
    TNorvaleDBGrid grid;
    grid.setModel(&model);
    grid.resize(1000, 700);
    double keysMs = 0;
    const double readMs = readOnJob(shell, ds, model, &keysMs);
    grid.show();
    QApplication::processEvents();
    grid.viewport()->repaint();
    std::printf("rows read on a job in %.0f ms, of which the sort keys %.0f ms\n", readMs, keysMs);

    struct Column {
        int col;
        const char* what;
    };
    std::printf("title clicks on a fetched grid of %d rows: sort and repaint, against the floor (a plain "
                "keyed sort of the same values); load average %s\n",
                ds.rowCount(), qPrintable(loadAverage()));
    std::vector<double> allRatios, allClicks;
    for (const Column c : {Column{1, "text (N + number)"}, Column{8, "text with accents (first names)"},
                           Column{7, "text with a long common start (libellé n)"}, Column{2, "numeric(12,2)"},
                           Column{3, "timestamp"}, Column{6, "double"}}) {
        TFloor floor(ds, c.col);
        std::vector<double> clicks, ratios;
        QString line;
        for (int r = 0; r < rounds; ++r) {
            const bool ascending = r % 2 == 0; // the grid alternates: first click ascending
            double f, g;
            if (r % 2 == 0) {
                g = clickMs(grid, c.col);
                f = floor.sortMs(ascending);
            } else {
                f = floor.sortMs(ascending);
                g = clickMs(grid, c.col);
            }
            clicks.push_back(g);
            ratios.push_back(g / f);
            line += QStringLiteral(" %1 (%2)").arg(g, 0, 'f', 1).arg(lastClickCpuMs, 0, 'f', 1);
        }
        const TSpread k = spread(clicks), q = spread(ratios);
        std::printf("  %-45s clicks, wall (processor) ms:%s\n", c.what, qPrintable(line));
        std::printf("  %-45s first %.1f ms, max %.1f ms (goal < 80); ratio to floor min %.2f median %.2f "
                    "max %.2f\n",
                    "", clicks.front(), k.max, q.min, q.median, q.max);
        allRatios.insert(allRatios.end(), ratios.begin(), ratios.end());
        allClicks.insert(allClicks.end(), clicks.begin(), clicks.end());
    }
    const TSpread k = spread(allClicks), q = spread(allRatios);
    std::printf(
        "  all clicks: min %.1f ms, median %.1f ms, max %.1f ms (goal < 80); paired ratio to the floor "
        "min %.2f, median %.2f, max %.2f\n",
        k.min, k.median, k.max, q.min, q.median, q.max);
    std::vector<double> paintMs;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        grid.horizontalHeader()->viewport()->repaint();
        grid.viewport()->repaint();
        paintMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("  repaint alone, median %.2f ms\n", median(paintMs));
    grid.setModel(nullptr);
}

// The first title click on a grid whose set is not fully fetched (the first batch shown): the grid
// reads the rest on a job from the moment its first rows are shown (with the sort keys), and a click is
// answered once the rows are there. Two cases, each against the floor: the click at once after the first
// paint (it waits for the rest of the read, then sorts and repaints), and the click after the background read
// ended (the time a user takes to click; the read's time from the opening is printed). The floor is the
// client library's own fetch of the same statement (every row into one buffer, nothing decoded) plus the
// floor sort.
void benchSortUnfetched(const testsupport::TScratchDb& s, int rounds) {
    TBenchShell shell(s.connectionString());
    Firebird::IAttachment* raw = attach(s.connectionString());
    // The same values for the floor sort.
    TDataset values(&shell.db, &shell.read);
    values.setSelectSQL(QStringLiteral("select * from big"));
    values.open();
    values.fetchAll();
    TFloor floor(values, 8);
    const auto floorMs = [&] {
        QElapsedTimer t;
        t.start();
        const int n = rawFetch(raw, QStringLiteral("select * from big"));
        const double f = double(t.nsecsElapsed()) / 1e6;
        if (n != values.rowCount())
            throw std::runtime_error("the raw fetch read another number of rows");
        return f + floor.sortMs(true);
    };
    // One grid opened on the window's thread, its first batch shown; the click on the accented
    // column, timed from the click to the sorted rows repainted.
    const auto gridClickMs = [&](bool afterRead, double* backgroundMs, double* cpuMs) {
        TDataset ds(&shell.db, &shell.read);
        ds.setSelectSQL(QStringLiteral("select * from big"));
        TDatasetModel model(&ds);
        TNorvaleDBGrid grid;
        grid.setModel(&model);
        grid.setJobRunner(&shell.jobs(), QStringLiteral("session"));
        grid.resize(1000, 700);
        grid.show();
        QElapsedTimer opened;
        opened.start();
        ds.open();
        QApplication::processEvents();
        grid.viewport()->repaint();
        if (afterRead) {
            (void)QTest::qWaitFor([&] { return !grid.fetchingRest(); }, 60000);
            *backgroundMs = double(opened.nsecsElapsed()) / 1e6;
            QApplication::processEvents();
            grid.viewport()->repaint();
            if (!ds.allFetched())
                throw std::runtime_error("the grid did not read the rest in the background");
        }
        const double cpu0 = threadCpuMs();
        QElapsedTimer t;
        t.start();
        grid.TitleClick(8);
        (void)QTest::qWaitFor([&] { return !grid.fetchingRest(); }, 60000);
        QApplication::processEvents();
        grid.horizontalHeader()->viewport()->repaint();
        grid.viewport()->repaint();
        const double g = double(t.nsecsElapsed()) / 1e6;
        *cpuMs = threadCpuMs() - cpu0;
        if (!ds.allFetched() || grid.SortIndex() != 8)
            throw std::runtime_error("the click did not sort the whole set");
        grid.setModel(nullptr);
        ds.close();
        return g;
    };
    for (const bool afterRead : {false, true}) {
        std::printf(afterRead
                        ? "first title click on a grid not yet fetched, after its background read ended "
                          "(text with accents): sort, repaint; load average %s\n"
                        : "first title click on a grid not yet fetched, at once after its first paint "
                          "(text with accents): the rest of the read, sort, repaint; load average %s\n",
                    qPrintable(loadAverage()));
        std::vector<double> clicks, ratios, floors, backgrounds;
        QString line;
        for (int r = 0; r < rounds; ++r) {
            double g = 0, f = 0, bg = 0, cpu = 0;
            for (int k = 0; k < 2; ++k) {
                if ((k + r) % 2 == 0)
                    g = gridClickMs(afterRead, &bg, &cpu);
                else
                    f = floorMs();
            }
            clicks.push_back(g);
            floors.push_back(f);
            ratios.push_back(g / f);
            backgrounds.push_back(bg);
            line += QStringLiteral(" %1 (%2)").arg(g, 0, 'f', 1).arg(cpu, 0, 'f', 1);
        }
        const TSpread k = spread(clicks), q = spread(ratios);
        std::printf("  clicks, wall (window thread's processor) ms:%s\n", qPrintable(line));
        std::printf("  click min %.1f ms, median %.1f ms, max %.1f ms (goal < 300); raw fetch + floor sort "
                    "median %.0f ms; paired ratio min %.2f, median %.2f, max %.2f\n",
                    k.min, k.median, k.max, median(floors), q.min, q.median, q.max);
        if (afterRead)
            std::printf(
                "  the background read from the opening to the rows there (keys included): median %.0f "
                "ms\n",
                median(backgrounds));
    }
    values.close();
    fbapi::Status st;
    raw->detach(&st);
}

// The first title click on a grid whose rows were all read on a job before they were shown, as
// the Monitoring tab's timed refresh reads them (and a view that reads every row with its
// opening): a new set each round, so that no column's keys are prepared, read whole on a job of
// the seam (the window's thread free meanwhile), then the click, sort and repaint on the window's
// thread against the floor sort of the same values. The read is printed apart: it belongs to the
// opening, behind its busy bar, not to the click.
void benchSortFirstAfterRead(const testsupport::TScratchDb& s, int rounds) {
    TBenchShell shell(s.connectionString());
    TDataset values(&shell.db, &shell.read);
    values.setSelectSQL(QStringLiteral("select * from big"));
    values.open();
    values.fetchAll();
    TFloor floor(values, 8);
    std::printf("first title click on a grid whose rows the view read on its job (text with accents): "
                "sort and repaint; load average %s\n",
                qPrintable(loadAverage()));
    std::vector<double> clicks, ratios, reads, keyTimes;
    QString line;
    for (int r = 0; r < rounds; ++r) {
        TDataset ds(&shell.db, &shell.read);
        ds.setSelectSQL(QStringLiteral("select * from big"));
        TDatasetModel model(&ds);
        TNorvaleDBGrid grid;
        grid.setModel(&model);
        grid.resize(1000, 700);
        double keysMs = 0;
        reads.push_back(readOnJob(shell, ds, model, &keysMs));
        keyTimes.push_back(keysMs);
        grid.show();
        QApplication::processEvents();
        grid.viewport()->repaint();
        double g = 0, f = 0;
        if (r % 2 == 0) {
            g = clickMs(grid, 8);
            f = floor.sortMs(true);
        } else {
            f = floor.sortMs(true);
            g = clickMs(grid, 8);
        }
        clicks.push_back(g);
        ratios.push_back(g / f);
        line += QStringLiteral(" %1 (%2)").arg(g, 0, 'f', 1).arg(lastClickCpuMs, 0, 'f', 1);
        grid.setModel(nullptr);
    }
    values.close();
    const TSpread k = spread(clicks), q = spread(ratios), rd = spread(reads);
    std::printf("  clicks, wall (processor) ms:%s\n", qPrintable(line));
    std::printf("  click min %.1f ms, median %.1f ms, max %.1f ms (goal < 300, and < 80 for a fetched grid); "
                "paired ratio to the floor sort min %.2f, median %.2f, max %.2f\n",
                k.min, k.median, k.max, q.min, q.median, q.max);
    std::printf("  the view's read of the rows on its job (before the click): min %.0f ms, median %.0f ms, "
                "max %.0f ms; of which the sort keys, median %.0f ms\n",
                rd.min, rd.median, rd.max, median(keyTimes));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int attachments = argc > 1 ? std::atoi(argv[1]) : 200;
    const int rows = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 9;
    try {
        testsupport::TScratchDb s(QStringLiteral("bench-monitoring"), siteTables());
        if (attachments > 0)
            benchView(s, attachments, rounds);
        fillSortTable(s, rows);
        benchSortFetched(s, rounds);
        benchSortUnfetched(s, std::max(3, rounds / 2));
        benchSortFirstAfterRead(s, std::max(3, rounds / 2));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_monitoring: %s\n", e.what());
        return 1;
    }
    return 0;
}
