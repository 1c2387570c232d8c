// How long the window's thread goes without running a 10 ms timer while the console waits on
// the server, and how fast a cancel ends the wait, measured in one run:
//  (a) the SQL bench on a statement that runs for many seconds before its first row, then
//      "Annuler";
//  (b) the activation against a listener that accepts the connection and never answers;
//  (c) the first title click on a grid whose 100,000-row result set is not fully fetched.
// Also the start-up: first painted frame of the console's window against a bare window with
// eight tabs built the same way, as a ratio, and the jobs started before that first frame.
// Needs ISC_USER/ISC_PASSWORD and OPS_TEST_DATA_DIR like the tests.
#include "app/FormAppLogger.h"
#include "db/DatasetModel.h"
#include "monitoring/TabSQLStats.h"
#include "tests/support/TestSupport.h"
#include "widgets/NorvaleDBGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

namespace {

// The longest pause between two ticks of a 10 ms timer on the window's thread.
struct TTicks {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    TTicks() {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        timer.start();
    }
};

class TFirstPaint : public QObject {
public:
    qint64 at = -1;
    QElapsedTimer* clock = nullptr;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && at < 0)
            at = clock->nsecsElapsed();
        return QObject::eventFilter(o, e);
    }
};

// Time from show() to the first paint of a window, in ms.
template <class W> double firstFrameMs(W& w) {
    QElapsedTimer clock;
    TFirstPaint watch;
    watch.clock = &clock;
    w.installEventFilter(&watch);
    clock.start();
    w.show();
    (void)QTest::qWaitFor([&] { return watch.at >= 0; }, 10000);
    w.removeEventFilter(&watch);
    return double(watch.at) / 1e6;
}

void line(const char* what, double value, const char* unit, const char* goal) {
    std::printf("%-58s %10.1f %-3s (goal %s)\n", what, value, unit, goal);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    db::TGlobalFIB::Instance().setSettingsDirectory(dir.path());
    db::TGlobalFIB::Instance().setApplicationTitle(QStringLiteral("Ops7310"));
    testsupport::TScratchDb s(
        QStringLiteral("responsive"),
        {QStringLiteral("create table big (id integer not null, nom varchar(30))"),
         QStringLiteral("execute block as declare i integer = 0; begin while (i < %1) do begin "
                        "insert into big values (:i, 'ligne ' || mod(:i * 7919, 100003)); i = i + 1; end end")
             .arg(rows)});
    testsupport::writeSettingsFile(dir.path(), s.connectionString());

    // Start-up: the console's window against a bare window of eight tabs.
    double bare = 0, console = 0;
    int jobsBeforeFrame = 0;
    for (int round = 0; round < 5; ++round) {
        QWidget plain;
        plain.resize(723, 512);
        auto* tabs = new QTabWidget(&plain);
        for (int i = 0; i < 8; ++i)
            tabs->addTab(new QLabel(QStringLiteral("onglet %1").arg(i)), QStringLiteral("Onglet %1").arg(i));
        auto* lay = new QVBoxLayout(&plain);
        lay->addWidget(tabs);
        bare += firstFrameMs(plain);

        TFormAppLogger form(testsupport::admin());
        TFirstPaint watch;
        QElapsedTimer c;
        c.start();
        watch.clock = &c;
        QObject::connect(&form.jobs(), &db::TJobRunner::jobStarted, [&] {
            if (watch.at < 0)
                ++jobsBeforeFrame;
        });
        form.installEventFilter(&watch);
        console += firstFrameMs(form);
        (void)QTest::qWaitFor([&] { return !form.activationRunning(); }, 30000);
    }
    line("start-up: first frame, console / bare eight tabs (ratio)", console / bare, "x", "<= 1.3");
    line("start-up: jobs started before the first frame", jobsBeforeFrame, "", "0");

    TFormAppLogger form(testsupport::admin());
    form.show();
    (void)QTest::qWaitFor([&] { return !form.activationRunning(); }, 30000);

    // (a) a long statement on the SQL bench, cancelled after three seconds.
    {
        TTabSQLStats* tab = form.TabSQLStats;
        tab->MemoSQL->setPlainText(QStringLiteral("select count(*) from rdb$fields a cross join rdb$fields b "
                                                  "cross join rdb$fields c cross join rdb$fields d"));
        TTicks ticks;
        tab->bSQLExecute->click();
        QTest::qWait(3000);
        QElapsedTimer cancel;
        cancel.start();
        tab->bAnnulerSQL->click();
        (void)QTest::qWaitFor([&] { return !tab->running(); }, 30000);
        const double cancelMs = double(cancel.nsecsElapsed()) / 1e6;
        line("(a) SQL bench, long statement: longest timer gap", double(ticks.longest), "ms", "<= 50");
        line("(a) SQL bench: from \"Annuler\" to the end of the run", cancelMs, "ms", "<= 1000");
    }

    // (c) the first title click on a grid whose set is not fully fetched.
    {
        db::TDataset ds(&form.IBDatabase(), &form.IBTransaction());
        ds.setSelectSQL(QStringLiteral("select id, nom from big"));
        db::TDatasetModel model(&ds);
        TNorvaleDBGrid grid;
        grid.setModel(&model);
        grid.setJobRunner(&form.jobs(), QString::fromLatin1(db::TJobRunner::kSession));
        grid.resize(600, 400);
        grid.show();
        ds.open();
        TTicks ticks;
        QElapsedTimer t;
        t.start();
        grid.TitleClick(1);
        (void)QTest::qWaitFor([&] { return !grid.fetchingRest(); }, 60000);
        QTest::qWait(20);
        line("(c) first sort of an unfetched 100,000-row grid: longest gap", double(ticks.longest), "ms",
             "<= 50");
        line("(c) first sort: fetch, sort and repaint", double(t.nsecsElapsed()) / 1e6, "ms", "-");
        ds.close();
    }

    // (b) the activation against a server that never answers.
    {
        QTcpServer silent;
        std::vector<QTcpSocket*> held;
        silent.listen(QHostAddress::LocalHost);
        QObject::connect(&silent, &QTcpServer::newConnection, [&] {
            while (QTcpSocket* c = silent.nextPendingConnection())
                held.push_back(c);
        });
        testsupport::writeSettingsFile(dir.path(),
                                       QStringLiteral("127.0.0.1/%1:/x.fdb").arg(silent.serverPort()),
                                       {QStringLiteral("connect_timeout=3")});
        TFormAppLogger waiting(testsupport::admin());
        TTicks ticks;
        waiting.FormActivate();
        (void)QTest::qWaitFor([&] { return !waiting.activationRunning(); }, 30000);
        line("(b) activation against a silent server: longest timer gap", double(ticks.longest), "ms",
             "<= 50");
        testsupport::writeSettingsFile(dir.path(), s.connectionString());
    }
    return 0;
}
