// The SQL bench's fetch loop (rows counted, the window's events processed every 200 rows)
// against a bare fetch loop of the same query through the client library, measured in the same
// run on the local server, in paired rounds (the order alternates). The bench's times are meant to
// be the server's, so the console's own work per row must stay small: the goal is the process's
// processor time in the loop within 1.10 times the raw loop's. Prints every round and
// min/median/max of the paired ratios (processor time, wall time, whole run).
// Usage: bench_sqlstats [rows] [rounds]   (defaults 1000000 and 5; ISC_USER / ISC_PASSWORD set)
#include "db/FbApi.h"
#include "db/Transaction.h"
#include "monitoring/SqlBench.h"
#include "monitoring/TabSQLStats.h"
#include "tests/support/TestSupport.h"
#include "widgets/AppShell.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <firebird/Interface.h>
#include <stdexcept>
#include <vector>

namespace {

const char* const kQuery = "select id, v from big";

class TBenchShell final : public TAppShell {
public:
    explicit TBenchShell(const QString& databaseName) {
        db::TGlobalFIB::Instance().setSettingsDirectory(dir.path());
        db::TGlobalFIB::Instance().setApplicationTitle(QStringLiteral("Ops7310"));
        testsupport::writeSettingsFile(dir.path(), databaseName);
        database.setBeforeConnect([this](db::TDatabase& d) {
            d.params() = {QStringLiteral("lc_ctype=ISO8859_1"), QStringLiteral("user_name=") + admin.userName,
                          QStringLiteral("password=") + admin.password};
            db::TGlobalFIB::Instance().LoadDatabaseSettings(d);
        });
    }
    db::TDatabase& IBDatabase() override { return database; }
    db::TTransaction& IBTransaction() override { return read; }
    db::TTransaction& IBTRWrite() override { return write; }
    const db::TAdminSettings& adminSettings() const override { return admin; }
    QString databaseNameShown() const override { return database.databaseName(); }
    TServerLocation& serverLocation() override { throw std::logic_error("not used by the bench"); }

    QTemporaryDir dir;
    db::TAdminSettings admin = testsupport::admin();
    db::TDatabase database;
    db::TTransaction read{&database, db::TTransaction::paramSet(true, true)};
    db::TTransaction write{&database, db::TTransaction::paramSet(false, true)};
};

struct TTimes {
    double fetchLoopMs = 0;    // rows after the first, to the end of the result
    double fetchLoopCpuMs = 0; // the same span in this process's processor time
    double wholeMs = 0;        // preparation, execution and the whole fetch
    qint64 rows = 0;
};

// Processor time of this process: on a shared machine the wall clock mostly measures the
// neighbours, while this shows what the console itself adds to every row.
double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void check(Firebird::CheckStatusWrapper& st, const char* what) {
    if (!(st.getState() & Firebird::IStatus::STATE_ERRORS))
        return;
    char buf[1024];
    db::fbapi::master()->getUtilInterface()->formatStatus(buf, sizeof buf, &st);
    throw std::runtime_error(std::string(what) + ": " + buf);
}

// The same query with the client library alone: same connection parameters, same transaction
// kind, rows fetched into one buffer and counted.
TTimes rawLoop(const QString& connectionString, const db::TAdminSettings& admin) {
    Firebird::IMaster* master = db::fbapi::master();
    Firebird::IStatus* status = master->getStatus();
    Firebird::CheckStatusWrapper st(status);
    Firebird::IProvider* prov = master->getDispatcher();
    const QByteArray dpb =
        db::buildDpb({QStringLiteral("lc_ctype=ISO8859_1"), QStringLiteral("user_name=") + admin.userName,
                      QStringLiteral("password=") + admin.password});
    const QByteArray tpb = db::buildTpb(db::TTransaction::paramSet(true, true));
    const QByteArray cs = connectionString.toUtf8();
    Firebird::IAttachment* att = prov->attachDatabase(
        &st, cs.constData(), unsigned(dpb.size()), reinterpret_cast<const unsigned char*>(dpb.constData()));
    check(st, "attach");
    Firebird::ITransaction* tr = att->startTransaction(
        &st, unsigned(tpb.size()), reinterpret_cast<const unsigned char*>(tpb.constData()));
    check(st, "start");

    TTimes t;
    QElapsedTimer whole;
    whole.start();
    Firebird::IStatement* stmt =
        att->prepare(&st, tr, 0, kQuery, 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    check(st, "prepare");
    Firebird::IMessageMetadata* meta = stmt->getOutputMetadata(&st);
    check(st, "metadata");
    std::vector<unsigned char> row(meta->getMessageLength(&st));
    Firebird::IResultSet* rs = stmt->openCursor(&st, tr, nullptr, nullptr, meta, 0);
    check(st, "open");
    int rc = rs->fetchNext(&st, row.data());
    check(st, "fetch");
    QElapsedTimer loop;
    loop.start();
    const double cpu0 = cpuMs();
    while (rc == Firebird::IStatus::RESULT_OK) {
        ++t.rows;
        rc = rs->fetchNext(&st, row.data());
        check(st, "fetch");
    }
    t.fetchLoopMs = double(loop.nsecsElapsed()) / 1e6;
    t.fetchLoopCpuMs = cpuMs() - cpu0;
    t.wholeMs = double(whole.nsecsElapsed()) / 1e6;

    rs->close(&st);
    stmt->free(&st);
    meta->release();
    tr->commit(&st);
    att->detach(&st);
    check(st, "end");
    prov->release();
    status->dispose();
    return t;
}

// One press of the tab's button; the fetch loop is timed between the report's plan line (right
// after the execution) and its rows line (after the last fetch), which the report's time covers.
TTimes benchLoop(TTabSQLStats& tab) {
    TTimes t;
    QElapsedTimer clock;
    qint64 execAt = -1, fetchedAt = -1;
    double execCpu = 0, fetchedCpu = 0;
    QObject::connect(tab.MemoSQLResults, &QPlainTextEdit::textChanged, &tab, [&] {
        const QString last = tab.MemoSQLResults->document()->lastBlock().text();
        // The plan line follows the execution at once; the rows line, the last fetch.
        if (last.startsWith(QLatin1String("Plan : ")) && execAt < 0) {
            execAt = clock.nsecsElapsed();
            execCpu = cpuMs();
        } else if (last.startsWith(QLatin1String("Lignes lues : ")) && fetchedAt < 0) {
            fetchedAt = clock.nsecsElapsed();
            fetchedCpu = cpuMs();
            t.rows = last.section(QLatin1Char(' '), 3, 3).toLongLong();
        }
    });
    clock.start();
    tab.bSQLExecute->click();
    (void)QTest::qWaitFor([&] { return !tab.running(); }, 600000);
    QObject::disconnect(tab.MemoSQLResults, &QPlainTextEdit::textChanged, &tab, nullptr);
    if (execAt < 0 || fetchedAt < 0)
        throw std::runtime_error("the run did not complete");
    t.fetchLoopMs = double(fetchedAt - execAt) / 1e6;
    t.fetchLoopCpuMs = fetchedCpu - execCpu;
    // The report's own figure for the whole run (from before preparation to the last fetch).
    const QStringList lines = tab.MemoSQLResults->toPlainText().split(QLatin1Char('\n'));
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        if (it->startsWith(QStringLiteral("Durée : "))) {
            t.wholeMs = it->section(QLatin1Char(' '), 2, 2).toDouble();
            break;
        }
    return t;
}

QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2)
                                       : QStringLiteral("?");
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    try {
        std::printf("filling a table of %d rows...\n", rows);
        std::fflush(stdout);
        testsupport::TScratchDb db(
            QStringLiteral("bench_sqlstats"),
            {QStringLiteral("create table big (id integer not null primary key, v varchar(20))"),
             QStringLiteral(
                 "execute block as declare i integer = 0; begin while (i < %1) do begin i = i + 1; "
                 "insert into big values (:i, 'ligne ' || :i); end end")
                 .arg(rows)});
        TBenchShell shell(db.connectionString());
        TTabSQLStats tab(shell);
        tab.resize(723, 480);
        tab.show();
        tab.MemoSQL->setPlainText(QString::fromLatin1(kQuery));

        rawLoop(db.connectionString(), shell.admin); // warm the server's cache
        benchLoop(tab);
        const QString loadBefore = loadAverage();
        std::vector<double> rawLoopMs, benchLoopMs, rawWholeMs, benchWholeMs, rawCpuMs, benchCpuMs;
        for (int r = 0; r < rounds; ++r) {
            // Alternate the order so that neither side always follows the other.
            TTimes a, b;
            if (r % 2 == 0) {
                a = rawLoop(db.connectionString(), shell.admin);
                b = benchLoop(tab);
            } else {
                b = benchLoop(tab);
                a = rawLoop(db.connectionString(), shell.admin);
            }
            if (a.rows != rows || b.rows != rows)
                throw std::runtime_error("row counts differ from the table's: " + std::to_string(a.rows) +
                                         " / " + std::to_string(b.rows));
            rawCpuMs.push_back(a.fetchLoopCpuMs);
            benchCpuMs.push_back(b.fetchLoopCpuMs);
            rawLoopMs.push_back(a.fetchLoopMs);
            benchLoopMs.push_back(b.fetchLoopMs);
            rawWholeMs.push_back(a.wholeMs);
            benchWholeMs.push_back(b.wholeMs);
            std::printf(
                "round %d: fetch loop raw %.1f ms (processor %.1f ms), bench %.1f ms (processor %.1f ms); "
                "whole raw %.1f ms, bench report %.0f ms\n",
                r + 1, a.fetchLoopMs, a.fetchLoopCpuMs, b.fetchLoopMs, b.fetchLoopCpuMs, a.wholeMs,
                b.wholeMs);
            std::fflush(stdout);
        }
        // The report's own lines of the last run: the rows read and the run's one elapsed time.
        {
            const QStringList lines = tab.MemoSQLResults->toPlainText().split(QLatin1Char('\n'));
            QString rowsLine, timeLine;
            for (const QString& l : lines) {
                if (l.startsWith(QLatin1String("Lignes lues : ")))
                    rowsLine = l;
                else if (l.startsWith(QStringLiteral("Durée : ")))
                    timeLine = l;
            }
            std::printf("last run's report: \"%s\" then \"%s\"\n", qPrintable(rowsLine),
                        qPrintable(timeLine));
        }
        const auto spreadOf = [](const std::vector<double>& num, const std::vector<double>& den) {
            std::vector<double> r;
            for (size_t i = 0; i < num.size(); ++i)
                r.push_back(num[i] / den[i]);
            std::sort(r.begin(), r.end());
            return std::array<double, 3>{r.front(), r[r.size() / 2], r.back()};
        };
        const auto wall = spreadOf(benchLoopMs, rawLoopMs), cpu = spreadOf(benchCpuMs, rawCpuMs),
                   whole = spreadOf(benchWholeMs, rawWholeMs);
        std::printf("fetch loop over %d rows, %d paired rounds (load average %s -> %s)\n", rows, rounds,
                    qPrintable(loadBefore), qPrintable(loadAverage()));
        std::printf("  medians: raw %.1f ms wall, %.1f ms processor; bench %.1f ms wall, %.1f ms processor\n",
                    median(rawLoopMs), median(rawCpuMs), median(benchLoopMs), median(benchCpuMs));
        std::printf(
            "  paired ratio bench / raw, processor time of the process: min %.3f, median %.3f, max %.3f "
            "(goal <= 1.10)\n",
            cpu[0], cpu[1], cpu[2]);
        std::printf("  paired ratio bench / raw, wall time: min %.3f, median %.3f, max %.3f\n", wall[0],
                    wall[1], wall[2]);
        std::printf("  paired ratio of the whole run (bench's elapsed time / raw prepare to last fetch): min "
                    "%.3f, median %.3f, max %.3f\n",
                    whole[0], whole[1], whole[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_sqlstats: %s\n", e.what());
        return 1;
    }
    return 0;
}
