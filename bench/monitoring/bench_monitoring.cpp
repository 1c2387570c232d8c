// The Monitoring tab on a busy server and the grid's sort, against baselines measured in the
// same run:
//  - view 3 ("SQL (tous)") with 200 other attachments each holding an open statement, opened
//    through the tab (fresh snapshot each time), against a raw fetch of the same statement
//    through the client library in a new transaction of the same kind;
//  - a title click sorting 100,000 rows of 10 columns plus the repaint, against a stable sort of
//    the same rows comparing QVariants.
// Prints medians and ratios. Needs ISC_USER/ISC_PASSWORD and OPS_TEST_DATA_DIR like the tests.
// Usage: bench_monitoring [attachments] [rows] [rounds]   (defaults 200, 100000, 9)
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
#include <QHeaderView>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace db;
using namespace monitoringbench;

namespace {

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
    std::printf("view 3 with %d attachments holding a statement (%d rows; raw %d rows)\n", attachments,
                viewRows, rawRows);
    std::printf("  raw fetch through the client library  %8.2f ms\n", b);
    std::printf("  view opened through the tab           %8.2f ms   ratio %.2f (goal <= 1.2)\n", v, v / b);
}

void benchSort(const testsupport::TScratchDb& s, int rows, int rounds) {
    s.exec(
        QStringLiteral("create table big (id integer, name varchar(20), amount numeric(12,2), ts timestamp, "
                       "code char(4), qty integer, ratio double precision, label varchar(40), flag smallint, "
                       "note varchar(10))"));
    s.exec(QStringLiteral(
               "execute block as declare i integer = 0; begin while (i < %1) do begin insert into big "
               "values (:i, 'N' || mod(:i * 7919, 100003), mod(:i * 37, 100000) / 100.0, dateadd(mod(:i "
               "* 13, 86400) second to timestamp '2024-01-01 00:00:00'), 'C' || mod(:i, 999), mod(:i, "
               "500), :i / 7.0, 'libellé ' || mod(:i, 1000), mod(:i, 2), iif(mod(:i, 10) = 0, null, "
               "'x')); i = i + 1; end end")
               .arg(rows));
    TBenchShell shell(s.connectionString());
    TDataset ds(&shell.db, &shell.read);
    ds.setSelectSQL(QStringLiteral("select * from big"));
    ds.open();
    ds.fetchAll();
    TDatasetModel model(&ds);
    TNorvaleDBGrid grid;
    grid.setModel(&model);
    grid.resize(1000, 700);
    grid.show();
    QApplication::processEvents();
    grid.viewport()->repaint();

    struct Column {
        int col;
        const char* what;
    };
    for (const Column c : {Column{1, "text"}, Column{2, "numeric"}}) {
        // Baseline: a stable sort of the same rows comparing QVariants.
        std::vector<double> variantMs, gridMs;
        for (int r = 0; r < rounds; ++r) {
            std::vector<int> order(size_t(ds.rowCount()));
            for (size_t i = 0; i < order.size(); ++i)
                order[i] = int(i);
            QElapsedTimer t;
            t.start();
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                return QVariant::compare(ds.value(a, c.col), ds.value(b, c.col)) == QPartialOrdering::Less;
            });
            variantMs.push_back(double(t.nsecsElapsed()) / 1e6);
            t.restart();
            grid.TitleClick(c.col);
            grid.horizontalHeader()->viewport()->repaint();
            grid.viewport()->repaint();
            gridMs.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::vector<double> layerMs;
        for (int r = 0; r < rounds; ++r) {
            QElapsedTimer t;
            t.start();
            ds.sortLocal(c.col, r % 2 == 0);
            layerMs.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        const double g = median(gridMs), v = median(variantMs);
        std::printf("sort of %d rows by a %s column\n", ds.rowCount(), c.what);
        std::printf("  stable sort comparing QVariants        %8.2f ms\n", v);
        std::printf("  title click: sort and repaint          %8.2f ms   ratio %.2f (goal < 80 ms)\n", g,
                    g / v);
        std::printf("  of which the dataset's sort, alone     %8.2f ms\n", median(layerMs));
    }
    // The repaint alone, for reference.
    std::vector<double> paintMs;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        grid.horizontalHeader()->viewport()->repaint();
        grid.viewport()->repaint();
        paintMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("  repaint alone                          %8.2f ms\n", median(paintMs));
    grid.setModel(nullptr);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int attachments = argc > 1 ? std::atoi(argv[1]) : 200;
    const int rows = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 9;
    try {
        testsupport::TScratchDb s(QStringLiteral("bench-monitoring"), siteTables());
        benchView(s, attachments, rounds);
        benchSort(s, rows, rounds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_monitoring: %s\n", e.what());
        return 1;
    }
    return 0;
}
