/*
 * Reads a trace file on a background job and shows its statements grouped by text, together with
 * their executions. analyse starts a job that parses the file, aggregates it and builds the rows
 * of both grids. Its completion callback then calls showResult, which keeps the log and the groups
 * and fills the grids. showGroup later builds the rows of one group's executions on a second job.
 * running_ is the single guard shared by both jobs: while either one runs, the other is refused.
 * showLog follows the same path at once for a log already read.
 */
#include "maintenance/FormTraceAnalyse.h"

#include "maintenance/RowsGrid.h"
#include "widgets/AppShell.h"
#include "widgets/BusyBar.h"
#include "widgets/Dialogs.h"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>
#include <memory>

TFormTraceAnalyse::TFormTraceAnalyse(TAppShell& shell, QWidget* parent)
    : QWidget(parent, Qt::Window), shell_(shell) {
    // The window deletes itself when it is closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Analyse de trace"));
    lblSource = new QLabel(this);
    lblSource->setWordWrap(true);
    lblBiais = new QLabel(this);
    lblBiais->setWordWrap(true);
    lblBiais->hide();
    BusyAnalyse = new TBusyBar(this);
    Pages = new QTabWidget(this);
    GridGroupes = new TRowsGrid(QStringLiteral("trace-instructions"), this);
    GridExecutions = new TRowsGrid(QStringLiteral("trace-executions"), this);
    GridGroupes->setJobRunner(&shell_.jobs());
    GridExecutions->setJobRunner(&shell_.jobs());
    Pages->addTab(GridGroupes, QStringLiteral("Instructions regroupées"));
    Pages->addTab(GridExecutions, QStringLiteral("Exécutions"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblSource);
    layout->addWidget(lblBiais);
    layout->addWidget(BusyAnalyse);
    layout->addWidget(Pages, 1);
    // The activated row of the group grid is passed to showGroup as an index into groups_.
    connect(GridGroupes, &TRowsGrid::rowActivated, this, [this](int row) { showGroup(row); });
    resize(1000, 600);
}

bool TFormTraceAnalyse::analyse(const QString& path, const QString& configText) {
    // A second analysis started while one is running is refused, not queued.
    if (running_)
        return false;
    lblSource->setText(QStringLiteral("Trace : ") + path);
    // Everything the grids show is made on the job: a large trace's rows take longer than a pause.
    auto result = std::make_shared<TResult>();
    auto cancelled = std::make_shared<bool>(false);
    const db::TJob job = shell_.jobs().start(
        this, QStringLiteral("Analyse de la trace…"), QString(),
        [path, result, cancelled](db::TJobContext& ctx) {
            result->log = tracelog::parseTraceFile(
                path, [&ctx] { return ctx.cancelled(); },
                [&ctx](qint64 d, qint64 t) { ctx.setProgress(d, t); });
            *cancelled = ctx.cancelled();
            result->groups = tracelog::aggregate(result->log);
            result->groupRows = tracelog::groupRows(result->groups);
            result->executionRows = tracelog::statementRows(result->log, {});
        },
        [this, result, cancelled, configText](std::exception_ptr error) {
            // running_ is cleared before the error check, so a new analysis is allowed even after
            // a failure.
            running_ = false;
            if (error) {
                TDialogs::guarded(this, [&] { std::rethrow_exception(error); });
                return;
            }
            // The biases come from configText on the completion side, after the job has finished.
            QStringList biases = tracelog::traceConfigBiases(configText);
            if (*cancelled)
                biases.prepend(QStringLiteral("Analyse annulée : seul le début de la trace est compté."));
            showResult(std::move(*result), biases);
        });
    // When the job is refused, running_ stays false and nothing is followed.
    if (!job)
        return false;
    running_ = true;
    BusyAnalyse->follow(job, true);
    return true;
}

void TFormTraceAnalyse::showLog(tracelog::TLog log, const QStringList& biases) {
    TResult r;
    r.log = std::move(log);
    r.groups = tracelog::aggregate(r.log);
    r.groupRows = tracelog::groupRows(r.groups);
    r.executionRows = tracelog::statementRows(r.log, {});
    showResult(std::move(r), biases);
}

void TFormTraceAnalyse::showResult(TResult r, const QStringList& biases) {
    // Replaces the previous log and groups and moves the rows into the grids without copying them.
    log_ = std::move(r.log);
    groups_ = std::move(r.groups);
    GridGroupes->setRows(std::move(r.groupRows));
    GridExecutions->setRows(std::move(r.executionRows));
    // This gives, for example, "1200 exécutions, 35 instructions distinctes, 50000 lignes lues."
    QString info = QStringLiteral("%1 exécutions, %2 instructions distinctes, %3 lignes lues.")
                       .arg(log_.statements.size())
                       .arg(groups_.size())
                       .arg(log_.lines);
    // Only the first unrecognised line is quoted; value(0) returns a default entry when the list
    // is empty.
    if (log_.unknownCount > 0)
        info += QStringLiteral(" %1 lignes non reconnues (la première, ligne %2 : « %3 »).")
                    .arg(log_.unknownCount)
                    .arg(log_.unknown.value(0).number)
                    .arg(log_.unknown.value(0).text.trimmed());
    GridGroupes->lblInfo->setText(info + QStringLiteral(" Double clic : les exécutions d'une instruction."));
    GridExecutions->lblInfo->setText(QStringLiteral("Toutes les exécutions."));
    lblBiais->setText(biases.join(u'\n'));
    lblBiais->setVisible(!biases.isEmpty());
}

bool TFormTraceAnalyse::showGroup(int group) {
    // Refuses while any job of the window runs, and refuses an index outside groups_.
    if (running_ || group < 0 || group >= groups_.size())
        return false;
    // The job reads its own share of the log (its lists are shared, not copied): a new analysis
    // or the window's end leaves it whole.
    auto rows = std::make_shared<TRows>();
    const db::TJob job = shell_.jobs().start(
        this, QStringLiteral("Exécutions de l'instruction…"), QString(),
        [log = log_, indexes = groups_[group].statements, rows](db::TJobContext&) {
            *rows = tracelog::statementRows(log, indexes);
        },
        [this, rows, text = groups_[group].text](std::exception_ptr error) {
            running_ = false;
            // The group list is enabled again on success and on error alike.
            GridGroupes->setEnabled(true);
            if (error) {
                TDialogs::guarded(this, [&] { std::rethrow_exception(error); });
                return;
            }
            GridExecutions->setRows(std::move(*rows));
            GridExecutions->lblInfo->setText(QStringLiteral("Exécutions de : ") + text.left(200));
            Pages->setCurrentWidget(GridExecutions);
        });
    if (!job)
        return false;
    running_ = true;
    // The group list stays disabled until the completion callback enables it again.
    GridGroupes->setEnabled(false);
    BusyAnalyse->follow(job, false);
    return true;
}
