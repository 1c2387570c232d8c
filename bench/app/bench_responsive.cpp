// How long the window's thread goes without running a 10 ms timer while the console waits on
// the server, and how fast a cancel ends the wait, measured in one run:
//  (a) the SQL bench on a statement that runs for many seconds before its first row, then
//      "Annuler";
//  (b) the activation against a listener that accepts the connection and never answers;
//  (c) the first title click on a grid whose 100,000-row result set is not fully fetched;
//  (d) a 1 GB file copy, then "Annuler".
// Also the start-up: first painted frame of the console's window against a bare window holding
// the same eight tabs, as a ratio, and the jobs started before that first frame.
// Needs ISC_USER/ISC_PASSWORD and OPS_TEST_DATA_DIR like the tests.
#include "app/FormAppLogger.h"
#include "commands/TabEvents.h"
#include "db/DatasetModel.h"
#include "locking/TabAppLocker.h"
#include "logconfig/TabAppLogger.h"
#include "maintenance/RepairCommands.h"
#include "maintenance/ServerLocation.h"
#include "maintenance/TabDBRepair.h"
#include "maintenance/TabDBStats.h"
#include "maintenance/TabFBTrace.h"
#include "monitoring/TabMonitoring.h"
#include "monitoring/TabSQLStats.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TickWatch.h"
#include "widgets/NorvaleDBGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <type_traits>

namespace {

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

// Time from the start of the window's construction to its first paint, in ms.
template <class Make> double firstFrameMs(Make make, int* jobsBeforeFrame = nullptr) {
    QElapsedTimer clock;
    TFirstPaint watch;
    watch.clock = &clock;
    clock.start();
    auto w = make();
    if constexpr (std::is_same_v<decltype(w), std::unique_ptr<TFormAppLogger>>)
        QObject::connect(&w->jobs(), &db::TJobRunner::jobStarted, [&] {
            if (watch.at < 0 && jobsBeforeFrame)
                ++*jobsBeforeFrame;
        });
    w->installEventFilter(&watch);
    w->show();
    (void)QTest::qWaitFor([&] { return watch.at >= 0; }, 10000);
    w->removeEventFilter(&watch);
    if constexpr (std::is_same_v<decltype(w), std::unique_ptr<TFormAppLogger>>)
        (void)QTest::qWaitFor([&] { return !w->activationRunning(); }, 30000);
    return double(watch.at) / 1e6;
}

// The same eight tabs in a plain window with the same header, over database objects that are
// never connected: what the window costs without anything of its own start-up.
class TBareWindow : public QWidget, public TAppShell {
public:
    TBareWindow() : location_(admin_) {
        resize(723, 512);
        auto* lay = new QVBoxLayout(this);
        auto* header = new QHBoxLayout;
        header->addWidget(new QLabel(QStringLiteral("Fichier FDB :")));
        header->addWidget(new QLineEdit);
        header->addStretch();
        lay->addLayout(header);
        auto* tabs = new QTabWidget;
        tabs->addTab(new TTabAppLogger(*this), QStringLiteral("AppLogger"));
        tabs->addTab(new TTabAppLocker(*this), QStringLiteral("Lock"));
        tabs->addTab(new TTabEvents(*this), QStringLiteral("Events"));
        tabs->addTab(new TTabDBStats(*this), QStringLiteral("DBStats"));
        tabs->addTab(new TTabFBTrace(*this), QStringLiteral("FBTrace"));
        tabs->addTab(new TTabDBRepair(*this), QStringLiteral("DBRepair"));
        tabs->addTab(new TTabSQLStats(*this), QStringLiteral("SQL Stats"));
        auto* monitoring = new TTabMonitoring(*this);
        tabs->addTab(monitoring, QStringLiteral("Monitoring"));
        tabs->setCurrentWidget(monitoring);
        lay->addWidget(tabs, 1);
    }
    db::TDatabase& IBDatabase() override { return db_; }
    db::TTransaction& IBTransaction() override { return read_; }
    db::TTransaction& IBTRWrite() override { return write_; }
    const db::TAdminSettings& adminSettings() const override { return admin_; }
    QString databaseNameShown() const override { return {}; }
    TServerLocation& serverLocation() override { return location_; }

private:
    db::TAdminSettings admin_;
    TServerLocation location_;
    db::TDatabase db_;
    db::TTransaction read_{&db_, db::TTransaction::paramSet(true, true)};
    db::TTransaction write_{&db_, db::TTransaction::paramSet(false, true)};
};

std::unique_ptr<QWidget> bareWindow() {
    return std::make_unique<TBareWindow>();
}

void line(const char* what, double value, const char* unit, const char* goal) {
    std::printf("%-58s %10.1f %-3s (goal %s)\n", what, value, unit, goal);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    testsupport::TFakeDialogs dialogs; // a message box would stop the run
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
    std::vector<double> bare, console;
    int jobsBeforeFrame = 0;
    for (int round = 0; round < 7; ++round) {
        bare.push_back(firstFrameMs(bareWindow));
        console.push_back(firstFrameMs([] { return std::make_unique<TFormAppLogger>(testsupport::admin()); },
                                       &jobsBeforeFrame));
    }
    std::sort(bare.begin(), bare.end());
    std::sort(console.begin(), console.end());
    const double bareMs = bare[bare.size() / 2], consoleMs = console[console.size() / 2];
    std::printf("start-up: first frame, median of 7: console %.1f ms, bare window %.1f ms\n", consoleMs,
                bareMs);
    line("start-up: first frame, console / bare eight tabs (ratio)", consoleMs / bareMs, "x", "<= 1.3");
    line("start-up: jobs started before the first frame", jobsBeforeFrame, "", "0");

    TFormAppLogger form(testsupport::admin());
    form.show();
    (void)QTest::qWaitFor([&] { return !form.activationRunning(); }, 30000);

    // The floor: the same timer while nothing runs (a loaded machine shows its own pauses).
    {
        testsupport::TTickWatch ticks;
        QTest::qWait(3000);
        line("(0) nothing running, 3 s: longest timer gap (baseline)", double(ticks.longest), "ms", "-");
    }

    // (a) a long statement on the SQL bench, cancelled after three seconds.
    {
        TTabSQLStats* tab = form.TabSQLStats;
        tab->MemoSQL->setPlainText(QStringLiteral("select count(*) from rdb$fields a cross join rdb$fields b "
                                                  "cross join rdb$fields c cross join rdb$fields d"));
        testsupport::TTickWatch ticks;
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
        testsupport::TTickWatch ticks;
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

    // (d) a 1 GB copy of a file read from the cache, cancelled half way.
    {
        const QString source = dir.filePath(QStringLiteral("source.bin")),
                      target = dir.filePath(QStringLiteral("copie.bin"));
        {
            QFile f(source);
            f.open(QIODevice::WriteOnly);
            const QByteArray block(4 << 20, 'x');
            for (int i = 0; i < 256; ++i)
                f.write(block);
        }
        testsupport::TTickWatch ticks;
        const db::TJob job =
            form.jobs().start(&form, QStringLiteral("Copie…"), QString(),
                              [&](db::TJobContext& ctx) {
                                  copyDatabaseFile(source, target, [&ctx](qint64 done, qint64 total) {
                                      ctx.setProgress(done, total);
                                      return !ctx.cancelled();
                                  });
                              },
                              {});
        (void)QTest::qWaitFor([&] { return job->done() * 2 >= job->total() && job->total() > 0; }, 60000);
        QElapsedTimer cancel;
        cancel.start();
        job->cancel();
        (void)QTest::qWaitFor([&] { return form.jobs().runningCount() == 0; }, 60000);
        const double cancelMs = double(cancel.nsecsElapsed()) / 1e6;
        line("(d) 1 GB copy: longest timer gap", double(ticks.longest), "ms", "<= 50");
        line("(d) 1 GB copy: from \"Annuler\" to the end of the job", cancelMs, "ms", "<= 1000");
        std::printf("(d) partial copy left: %s\n", QFileInfo::exists(target) ? "yes" : "no");
        QFile::remove(source);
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
        testsupport::TTickWatch ticks;
        waiting.FormActivate();
        (void)QTest::qWaitFor([&] { return !waiting.activationRunning(); }, 30000);
        line("(b) activation against a silent server: longest timer gap", double(ticks.longest), "ms",
             "<= 50");
        testsupport::writeSettingsFile(dir.path(), s.connectionString());
    }
    for (const QString& m : dialogs.messages + dialogs.errors)
        std::printf("dialog: %s\n", qPrintable(m));
    return 0;
}
