/*
 * Builds the SQL Stats tab and runs the typed statement as a job started through the application
 * shell. bSQLExecuteClick copies the window connection's settings and starts a job. The job's
 * worker makes its own TDatabase from those settings and hands it to sqlbench::run with a sink of
 * callbacks. runEnded puts the buttons back when the job ends. The sink's callbacks never touch a
 * widget directly: each update is posted through ctx.post. running_ and job_ are set together once
 * a job has started and cleared together in runEnded, and a cancel goes through job_ to the
 * worker's cancel hook and progress checks.
 */
#include "monitoring/TabSQLStats.h"

#include "monitoring/SqlBench.h"
#include "widgets/AppShell.h"
#include "widgets/BusyBar.h"
#include "widgets/Dialogs.h"

#include "db/FbError.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace {
// The object name lets the label be found by name, like every other control of the tab.
QLabel* makeLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}
} // namespace

TTabSQLStats::TTabSQLStats(TAppShell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {
    MemoSQL = new QPlainTextEdit(QStringLiteral("--Inscrire le SQL à tester ici..."), this);
    MemoSQL->setObjectName(QStringLiteral("MemoSQL"));
    MemoSQL->setFixedHeight(129);
    bSQLExecute = new QPushButton(QStringLiteral("Exécuter SQL"), this);
    bSQLExecute->setObjectName(QStringLiteral("bSQLExecute"));
    bAnnulerSQL = new QPushButton(QStringLiteral("Annuler"), this);
    bAnnulerSQL->setObjectName(QStringLiteral("bAnnulerSQL"));
    bAnnulerSQL->setEnabled(false);
    BusySQL = new TBusyBar(this);
    BusySQL->bAnnuler->hide(); // the tab's own "Annuler" sits next to "Exécuter SQL"
    // Each figure says what it counts: the run's one elapsed time, the bench connection's own
    // pages, and beside them the whole database's over the same period (every connection's).
    Label13 = makeLabel(QStringLiteral("Label13"), QStringLiteral("Durée :"), this);
    LabelCallTime = makeLabel(QStringLiteral("LabelCallTime"), QStringLiteral("-"), this);
    Label12 = makeLabel(QStringLiteral("Label12"), QStringLiteral("Pages lues (connexion) :"), this);
    LabelReads = makeLabel(QStringLiteral("LabelReads"), QStringLiteral("-"), this);
    Label15 = makeLabel(QStringLiteral("Label15"), QStringLiteral("Pages parcourues (connexion) :"), this);
    labelFetches = makeLabel(QStringLiteral("labelFetches"), QStringLiteral("-"), this);
    // Empty until a run reports the whole database's counts; the tooltip set below says what they
    // cover.
    LabelReadsConnexion = makeLabel(QStringLiteral("LabelReadsConnexion"), QString(), this);
    labelFetchesConnexion = makeLabel(QStringLiteral("labelFetchesConnexion"), QString(), this);
    for (QLabel* l : {LabelReadsConnexion, labelFetchesConnexion})
        l->setToolTip(QStringLiteral("Toute la base, toutes connexions confondues, sur la même période"));
    MemoSQLResults = new QPlainTextEdit(this);
    MemoSQLResults->setObjectName(QStringLiteral("MemoSQLResults"));
    MemoSQLResults->setReadOnly(true);

    auto* bar = new QHBoxLayout;
    bar->addWidget(bSQLExecute);
    bar->addWidget(bAnnulerSQL);
    bar->addSpacing(16);
    // Spacing after the duration and after the reads pair splits the bar into three groups:
    // duration, reads (connection then database), fetches (connection then database).
    for (QLabel* l : {Label13, LabelCallTime, Label12, LabelReads, LabelReadsConnexion, Label15, labelFetches,
                      labelFetchesConnexion}) {
        bar->addWidget(l);
        if (l == LabelCallTime || l == LabelReadsConnexion)
            bar->addSpacing(16);
    }
    bar->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MemoSQL);
    layout->addLayout(bar);
    layout->addWidget(BusySQL);
    layout->addWidget(MemoSQLResults, 1);

    connect(bSQLExecute, &QPushButton::clicked, this,
            [this] { TDialogs::guarded(this, [&] { bSQLExecuteClick(); }); });
    connect(bAnnulerSQL, &QPushButton::clicked, this, [this] { bAnnulerSQLClick(); });
}

void TTabSQLStats::bSQLExecuteClick() {
    // One run at a time: running_ stays true from the job's start until runEnded.
    if (running_)
        return;
    // Values in: the statement, and how the window's connection attaches.
    const QString sql = MemoSQL->toPlainText();
    // Only copies of the window connection's settings go into the job, so the worker never uses
    // the window's own TDatabase.
    const db::TDatabase& window = shell_.IBDatabase();
    const QString name = window.databaseName();
    const QStringList params = window.params();
    const auto beforeConnect = window.beforeConnect();
    // A QPointer becomes null if the tab is destroyed while the job is still running.
    QPointer<TTabSQLStats> self(this);

    const int connectTimeout = window.connectTimeout();

    // Captured by value, because the job outlives this call: it builds a connection like the
    // window's, ties cancellation to it and runs the benchmark with a sink that feeds the tab.
    auto work = [=](db::TJobContext& ctx) {
        // Shared: an attach "Annuler" left behind keeps it until the attach returns.
        const auto ownPtr = std::make_shared<db::TDatabase>();
        db::TDatabase& own = *ownPtr;
        own.setDatabaseName(name);
        own.params() = params;
        own.setZonesAsText(true); // the result line shows a time zone value with its zone
        own.setBeforeConnect(beforeConnect);
        // As the window's: a server that accepts and never answers fails the attach.
        own.setConnectTimeout(connectTimeout);
        // Cleared before the attachment goes away: a late cancel must not reach a freed one.
        ctx.setCancelHook([&own] { own.cancelOperation(); });
        // Declared after ownPtr, so it is destroyed first: the hook is cleared on every exit,
        // throws included, before the connection can be released.
        const auto unhook = qScopeGuard([&] { ctx.clearCancelHook(); });
        // A cancel that came before the hook was set would otherwise be missed, since nothing is
        // running yet for cancelOperation to stop.
        if (ctx.cancelled())
            throw db::TDbError(QStringLiteral("annulé"));

        sqlbench::TSink sink;
        // Lines reach the report in the order the benchmark produces them.
        sink.addLine = [&ctx, self](const QString& line) {
            ctx.post([self, line] { self->MemoSQLResults->appendPlainText(line); });
        };
        sink.elapsed = [&ctx, self](qint64 ms) {
            // For example, an elapsed time of 1234 shows as "1234 ms".
            ctx.post([self, ms] { self->LabelCallTime->setText(QStringLiteral("%1 ms").arg(ms)); });
        };
        sink.ownPageCounts = [&ctx, self](qint64 reads, qint64 fetches) {
            ctx.post([self, reads, fetches] {
                self->LabelReads->setText(QString::number(reads));
                self->labelFetches->setText(QString::number(fetches));
            });
        };
        sink.databasePageCounts = [&ctx, self](qint64 reads, qint64 fetches) {
            ctx.post([self, reads, fetches] {
                // For example, 5000 database reads show as "(toute la base : 5000)" beside the
                // connection's own count.
                self->LabelReadsConnexion->setText(QStringLiteral("(toute la base : %1)").arg(reads));
                self->labelFetchesConnexion->setText(QStringLiteral("(toute la base : %1)").arg(fetches));
            });
        };
        sink.stage = [&ctx](const QString& text) { ctx.setStatus(text); };
        sink.progress = [&ctx](qint64 rows) {
            // Between two fetches no call is in progress for the server's cancel to stop.
            if (ctx.cancelled())
                throw db::TDbError(QStringLiteral("annulé"));
            // For example, 12345 rows show as "Lecture : 12 345 lignes…" with French digit
            // grouping.
            ctx.setStatus(
                QStringLiteral("Lecture : %1 lignes…").arg(QLocale(QLocale::French).toString(rows)));
        };
        // The attach cannot be interrupted: "Annuler" leaves it to end alone.
        sink.connect = [&ctx, ownPtr](db::TDatabase&) {
            // The callback ignores its argument and attaches ownPtr, the same object as own; the
            // inner lambda holds its own copy of the shared pointer.
            db::runAbandonable(ctx, [ownPtr] { db::TGlobalFIB::Instance().Connect(*ownPtr); });
        };
        sqlbench::run(own, sql, sink);
    };
    // The arguments are read before runEnded resets job_, so the cancelled flag and elapsed time
    // come from the job that just ended; an empty job_ gives false and 0.
    auto done = [this](std::exception_ptr error) {
        runEnded(error, job_ && job_->cancelled(), job_ ? job_->elapsedMs() : 0);
    };
    // A null job means none started: the tab is left unchanged, with no header written and
    // running_ still false.
    job_ = shell_.jobs().start(this, QStringLiteral("Exécution…"), QString(), work, done);
    if (!job_)
        return;
    // One run's report at a time, headed by when it ran.
    MemoSQLResults->clear();
    MemoSQLResults->appendPlainText(
        QStringLiteral("Exécution du ") +
        QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy à HH:mm:ss")));
    // Set only once the job exists, so a failed start leaves "Exécuter SQL" usable.
    running_ = true;
    bSQLExecute->setEnabled(false);
    bAnnulerSQL->setEnabled(true);
    BusySQL->follow(job_, false);
}

void TTabSQLStats::bAnnulerSQLClick() {
    // Nothing to cancel once the run has ended.
    if (!job_)
        return;
    // Disabled at once so that a second press sends no second cancel; runEnded leaves it disabled.
    bAnnulerSQL->setEnabled(false);
    job_->cancel();
}

void TTabSQLStats::runEnded(const std::exception_ptr& error, bool cancelled, qint64 elapsedMs) {
    // The state is reset whatever the outcome, so the tab is ready for another run before any
    // error is shown.
    running_ = false;
    job_.reset();
    bSQLExecute->setEnabled(true);
    bAnnulerSQL->setEnabled(false);
    BusySQL->follow({});
    if (!error)
        return;
    // A cancelled run is reported as a line, not an error box; for example, 2340 ms gives
    // "Exécution annulée après 2,3 s" (French decimal comma, one digit).
    if (cancelled) {
        MemoSQLResults->appendPlainText(
            QStringLiteral("Exécution annulée après %1 s")
                .arg(QLocale(QLocale::French).toString(double(elapsedMs) / 1000.0, 'f', 1)));
        return;
    }
    // Any other failure is rethrown inside TDialogs::guarded, as the "Exécuter SQL" handler's
    // exceptions are.
    TDialogs::guarded(this, [&] { std::rethrow_exception(error); });
}
