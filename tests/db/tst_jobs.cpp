// The worker seam itself: a job's resource is held until its end handler has run, the window's
// end waits for jobs within a bound, posts arrive in order (or nowhere once the runner is gone),
// an uninterruptible call can be left behind, and a cancel
// racing the worker's close of the attachment it interrupts.
#include "db/Global_FIB.h"
#include "db/Jobs.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <vector>

using namespace db;

class TstJobs : public QObject {
    Q_OBJECT
private slots:
    // What the end handler takes back is still the job's: the resource is free only after it,
    // so a request made meanwhile (a view chosen, an activation asked) starts after it.
    void resourceHeldUntilTheEndHandlerRan() {
        TJobRunner runner;
        QStringList order;
        connect(&runner, &TJobRunner::resourceChanged, this,
                [&](const QString& r, bool busy) { order << r + (busy ? "+" : "-"); });
        bool busyInHandler = false;
        bool refusedInHandler = false;
        QVERIFY(runner.start(
            &runner, QStringLiteral("a"), QStringLiteral("r"), [](TJobContext&) {},
            [&](std::exception_ptr) {
                order << QStringLiteral("done");
                busyInHandler = runner.busy(QStringLiteral("r"));
                refusedInHandler =
                    !runner.start(&runner, QStringLiteral("b"), QStringLiteral("r"), [](TJobContext&) {}, {});
            }));
        QTRY_VERIFY(runner.runningCount() == 0);
        QCOMPARE(order, (QStringList{"r+", "done", "r-"}));
        QVERIFY(busyInHandler);
        QVERIFY(refusedInHandler);
    }

    void cancelAndWaitIsBounded_data() {
        QTest::addColumn<bool>("honoursCancel");
        QTest::addColumn<bool>("ended");
        QTest::newRow("honours its cancel") << true << true;
        QTest::newRow("ignores its cancel") << false << false;
    }
    void cancelAndWaitIsBounded() {
        QFETCH(bool, honoursCancel);
        QFETCH(bool, ended);
        std::atomic<bool> release{false};
        {
            TJobRunner runner;
            runner.start(&runner, QStringLiteral("j"), {},
                         [&](TJobContext& ctx) {
                             while (!release.load() && !(honoursCancel && ctx.cancelled()))
                                 QThread::msleep(2);
                         },
                         {});
            QElapsedTimer t;
            t.start();
            QCOMPARE(runner.cancelAndWait(300), ended);
            QVERIFY(t.elapsed() < 2000);
            release = true;
            QVERIFY(runner.cancelAndWait(5000));
        }
        // Refused once ending.
        TJobRunner runner;
        runner.refuseNew();
        QVERIFY(!runner.start(&runner, QStringLiteral("j"), {}, [](TJobContext&) {}, {}));
    }

    // What a job posts reaches the window in order and before its end; a job outliving its
    // runner (the window gone under it) posts and ends into nothing. Under the thread sanitizer
    // the payloads, written on the worker and read on the window's thread, check that the
    // hand-over is ordered.
    void postsInOrderAndDroppedWithTheRunner() {
        QStringList seen;
        {
            TJobRunner runner;
            runner.start(
                &runner, QStringLiteral("p"), {},
                [&seen](TJobContext& ctx) {
                    for (int i = 0; i < 50; ++i) {
                        std::vector<int> payload(64, i);
                        ctx.post([&seen, payload = std::move(payload)] {
                            seen << QString::number(payload.back());
                        });
                    }
                },
                [&](std::exception_ptr) { seen << QStringLiteral("end"); });
            QTRY_COMPARE(runner.runningCount(), 0);
        }
        QCOMPARE(seen.size(), 51);
        for (int i = 0; i < 50; ++i)
            QCOMPARE(seen.at(i), QString::number(i));
        QCOMPARE(seen.last(), QStringLiteral("end"));

        std::atomic<bool> release{false};
        std::atomic<bool> posted{false};
        bool reached = false;
        {
            TJobRunner runner;
            runner.start(
                &runner, QStringLiteral("orphelin"), {},
                [&](TJobContext& ctx) {
                    while (!release.load())
                        QThread::msleep(2);
                    ctx.post([&reached] { reached = true; });
                    posted = true;
                },
                [&reached](std::exception_ptr) { reached = true; });
        }
        release = true;
        QTRY_VERIFY(posted.load());
        QTest::qWait(50);
        QVERIFY(!reached);
    }

    // A call nothing interrupts: the job leaves it at its cancel; what the call owns is freed
    // on its own thread once it returns.
    void abandonableCallLeftAtCancel() {
        TJobRunner runner;
        std::atomic<bool> release{false};
        auto owned = std::make_shared<int>(7);
        std::weak_ptr<int> watch = owned;
        std::exception_ptr error;
        const TJob job = runner.start(
            &runner, QStringLiteral("attache"), {},
            [&release, owned = std::move(owned)](TJobContext& ctx) mutable {
                runAbandonable(ctx, [&release, owned = std::move(owned)] {
                    while (!release.load())
                        QThread::msleep(2);
                });
            },
            [&](std::exception_ptr e) { error = e; });
        QTest::qWait(50);
        QElapsedTimer t;
        t.start();
        job->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(runner.runningCount() == 0, 1000);
        QVERIFY(t.elapsed() < 1000);
        QVERIFY_THROWS_EXCEPTION(TDbError, std::rethrow_exception(error));
        QVERIFY(!watch.expired()); // still held by the call left behind
        release = true;
        QTRY_VERIFY(watch.expired());
    }

    // The refresh's pattern: the cancel hook interrupts the attachment while the worker closes
    // it. Under the address sanitizer a cancel reaching a freed attachment is reported.
    void cancelRacingTheWorkersClose() {
        testsupport::TScratchDb base(QStringLiteral("jobsrace"));
        QTemporaryDir dir;
        TGlobalFIB::Instance().setSettingsDirectory(dir.path());
        testsupport::writeSettingsFile(dir.path(), base.connectionString());
        const TAdminSettings admin = testsupport::admin();
        TJobRunner runner;
        for (int i = 0; i < 20; ++i) {
            auto conn = std::make_shared<TDatabase>();
            conn->setBeforeConnect([admin](TDatabase& d) {
                d.params() = {QStringLiteral("user_name=") + admin.userName,
                              QStringLiteral("password=") + admin.password};
                TGlobalFIB::Instance().LoadDatabaseSettings(d);
            });
            const TJob job = runner.start(&runner, QStringLiteral("lecture"), {},
                                          [conn](TJobContext& ctx) {
                                              ctx.setCancelHook([conn] { conn->cancelOperation(); });
                                              conn->open();
                                              conn->close();
                                          },
                                          {});
            while (runner.runningCount() > 0) {
                job->cancel();
                QCoreApplication::processEvents();
            }
            QVERIFY(!conn->connected());
        }
        TGlobalFIB::Instance().setSettingsDirectory({});
    }
};

QTEST_GUILESS_MAIN(TstJobs)
#include "tst_jobs.moc"
