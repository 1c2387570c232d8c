/*
 * Builds the statistics tab and runs its three reads as jobs on the shell's job runner. The header
 * statistics are streamed line by line into the report view. The table and index statistics are
 * either read from the server or parsed from a saved file, and are then shown in the stats panel.
 * While a read runs, running_ refuses any other, and setRunning disables the three read buttons.
 * Data filled on the job's thread is held in a shared_ptr captured by both the work and the end
 * lambdas, so it outlives the job and is read only in the end callback. After the header
 * statistics, the transaction gap is checked against the settings threshold to show or hide the
 * "Qui bloque ?" bar.
 */
#include "maintenance/TabDBStats.h"

#include "maintenance/HeaderStats.h"
#include "maintenance/LogView.h"
#include "maintenance/RowsGrid.h"
#include "maintenance/ServerLocation.h"
#include "maintenance/StatsPanel.h"
#include "maintenance/TableStats.h"
#include "monitoring/FormQuiBloque.h"
#include "widgets/AppShell.h"
#include "widgets/BusyBar.h"
#include "widgets/Dialogs.h"
#include "widgets/NorvaleForm.h"

#include <QPointer>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTabWidget>
#include <QVBoxLayout>
#include <memory>

// Each click handler is wrapped in TDialogs::guarded, so an exception raised by a handler goes
// through the dialogs layer and does not leave the slot.
TTabDBStats::TTabDBStats(TAppShell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {
    bGetStats = new QPushButton(QStringLiteral("Get Stats"), this);
    MemoStats = new TLogView(this);
    MemoStats->setObjectName(QStringLiteral("MemoStats"));
    auto* layout = new QVBoxLayout(this);
    BusyStats = new TBusyBar(this);
    bTableStats = new QPushButton(QStringLiteral("Statistiques des tables et index"), this);
    bOuvrirRapport = new QPushButton(QStringLiteral("Ouvrir un rapport…"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bGetStats);
    buttons->addWidget(bTableStats);
    buttons->addWidget(bOuvrirRapport);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addWidget(BusyStats);
    PanelEcart = new QWidget(this);
    PanelEcart->setObjectName(QStringLiteral("PanelEcart"));
    lblEcart = new QLabel(PanelEcart);
    bQuiBloque = new QPushButton(QStringLiteral("Qui bloque ?"), PanelEcart);
    auto* gapLayout = new QHBoxLayout(PanelEcart);
    gapLayout->setContentsMargins(0, 0, 0, 0);
    gapLayout->addWidget(lblEcart);
    gapLayout->addWidget(bQuiBloque);
    gapLayout->addStretch(1);
    // The gap bar starts hidden and only showGap makes it visible.
    PanelEcart->hide();
    layout->addWidget(PanelEcart);
    PanelStats = new TStatsPanel(this);
    PanelStats->setJobRunner(&shell_.jobs());
    // Inserting at index 0 puts the report ahead of the panel's own pages, and setCurrentIndex(0)
    // opens the tab on it.
    PanelStats->Pages->insertTab(0, MemoStats, QStringLiteral("Rapport"));
    PanelStats->Pages->setCurrentIndex(0);
    layout->addWidget(PanelStats, 1);
    connect(bTableStats, &QPushButton::clicked, this,
            [this] { TDialogs::guarded(this, [&] { bTableStatsClick(); }); });
    connect(bOuvrirRapport, &QPushButton::clicked, this,
            [this] { TDialogs::guarded(this, [&] { bOuvrirRapportClick(); }); });
    connect(PanelStats, &TStatsPanel::quiBloqueRequested, this,
            [this] { TDialogs::guarded(this, [&] { showQuiBloque(shell_, this); }); });
    connect(bGetStats, &QPushButton::clicked, this,
            [this] { TDialogs::guarded(this, [&] { bGetStatsClick(); }); });
    connect(bQuiBloque, &QPushButton::clicked, this,
            [this] { TDialogs::guarded(this, [&] { showQuiBloque(shell_, this); }); });
}

namespace {
// Default of the gap above which the tab offers "Qui bloque ?".
constexpr qint64 kDefaultGapThreshold = 1000;

// Hands the lines read on the job's thread to the log view, in order, and keeps them for the
// window's thread to read once the job has ended.
class TPostedLines final : public TLineList {
public:
    // kept_ is a reference, so the list it names must outlive this object; bGetStatsClick passes
    // the shared report for this reason.
    TPostedLines(db::TJobContext& ctx, QPointer<TLogView> view, QStringList& kept)
        : ctx_(ctx), view_(std::move(view)), kept_(kept) {}
    void addLine(const QString& line) override {
        // The kept copy is what showGap parses later; the view only displays. appendToLastLine
        // changes only the view, so kept_ holds each line as it was first added.
        kept_ << line;
        // Each post carries its own copy of the line, so the view receives the lines in the order
        // they were read.
        ctx_.post([v = view_, line] { v->addLine(line); });
    }
    void appendToLastLine(const QString& text) override {
        ctx_.post([v = view_, text] { v->appendToLastLine(text); });
    }

private:
    db::TJobContext& ctx_;
    QPointer<TLogView> view_;
    QStringList& kept_;
};
} // namespace

void TTabDBStats::bGetStatsClick() {
    // A click while any read is running does nothing.
    if (running_)
        return;
    const TDatabaseNameParts parts = SplitDatabaseName(shell_.databaseNameShown());
    // The session's own credentials, not the administrator's.
    const db::TDatabase& session = shell_.IBDatabase();
    const TStatsRequest request{parts.server, parts.path, session.paramValue(QStringLiteral("user_name")),
                                session.paramValue(QStringLiteral("password")),
                                session.paramValue(QStringLiteral("sql_role_name"))};
    QPointer<TLogView> view(MemoStats);
    // Filled on the job's thread, read on the window's once the job has ended.
    auto report = std::make_shared<QStringList>();
    // Hidden before the new read, so the gap of a previous report is not shown next to a new one.
    PanelEcart->hide();
    const db::TJob job = shell_.jobs().start(
        this, QStringLiteral("Lecture des statistiques…"), QString(),
        [request, view, report](db::TJobContext& ctx) {
            TPostedLines lines(ctx, view, *report);
            // The callback receives the marked lines, and each is posted to the top of the view;
            // this is why a successful end scrolls back to the top.
            readHeaderStats(request, lines, [&ctx, view](const QString& marked) {
                ctx.post([view, marked] { view->insertLineAtTop(marked); });
            });
        },
        [this, report](std::exception_ptr error) {
            // Cleared before any dialog, so the buttons come back even when the end shows an
            // error.
            setRunning(false);
            // Only a complete report is parsed for the gap; after a failure the bar stays hidden.
            if (!error)
                showGap(*report);
            MemoStats->flush(); // the lines received before a failure stay
            if (error)
                TDialogs::guarded(this, [&] { std::rethrow_exception(error); });
            else
                MemoStats->verticalScrollBar()->setValue(0); // the marked lines are what one looks for
        });
    // An empty job means nothing started, so the running state is left as it was.
    if (!job)
        return;
    setRunning(true);
    BusyStats->follow(job, false);
}

// Only the three read buttons follow the running state; "Qui bloque ?" stays usable during a read.
void TTabDBStats::setRunning(bool running) {
    running_ = running;
    for (QPushButton* b : {bGetStats, bTableStats, bOuvrirRapport})
        b->setEnabled(!running);
}

void TTabDBStats::bTableStatsClick() {
    if (running_)
        return;
    const TDatabaseNameParts parts = SplitDatabaseName(shell_.databaseNameShown());
    const db::TDatabase& session = shell_.IBDatabase();
    const TStatsRequest request{parts.server, parts.path, session.paramValue(QStringLiteral("user_name")),
                                session.paramValue(QStringLiteral("password")),
                                session.paramValue(QStringLiteral("sql_role_name"))};
    // Uses the same session credentials as the header read; the work fills the run that
    // startReport creates.
    startReport(QStringLiteral("Statistiques des tables et index…"),
                [request](db::TJobContext& ctx, TTableStatsRun& run) { run = readTableStats(request, ctx); });
}

void TTabDBStats::bOuvrirRapportClick() {
    if (running_)
        return;
    const QString path =
        TDialogs::handler().openFile(this, QStringLiteral("Ouvrir un rapport de statistiques"), QString(),
                                     QStringLiteral("Rapports (*.txt *.log);;Tous les fichiers (*)"));
    // An empty path means the dialog was cancelled, and nothing starts.
    if (path.isEmpty())
        return;
    // A saved report is shown, not kept: it may come from another site.
    startReport(QStringLiteral("Lecture du rapport…"), [path](db::TJobContext& ctx, TTableStatsRun& run) {
        // The parser polls the job for cancellation and reports its progress through the job
        // context.
        run.report = gstat::parseReportFile(
            path, [&ctx] { return ctx.cancelled(); }, [&ctx](qint64 d, qint64 t) { ctx.setProgress(d, t); });
    });
}

// Runs work on a job with a fresh shared run, and shows the result in the panel only on success.
void TTabDBStats::startReport(const QString& title,
                              std::function<void(db::TJobContext&, TTableStatsRun&)> work) {
    // Filled on the job's thread, read on the window's once the job has ended.
    auto run = std::make_shared<TTableStatsRun>();
    const db::TJob job = shell_.jobs().start(
        this, title, QString(), [work = std::move(work), run](db::TJobContext& ctx) { work(ctx, *run); },
        [this, run](std::exception_ptr error) {
            setRunning(false);
            // On error the exception is shown and the panel keeps its previous report.
            if (error) {
                TDialogs::guarded(this, [&] { std::rethrow_exception(error); });
                return;
            }
            // A cancelled run ends silently and leaves the panel unchanged.
            if (run->cancelled)
                return;
            // Showing is guarded too, so a failure while filling the panel is reported rather than
            // thrown from the end callback; on success the tables grid is brought forward.
            TDialogs::guarded(this, [&] {
                PanelStats->showReport(std::move(run->report), run->text, gapThreshold());
                PanelStats->Pages->setCurrentWidget(PanelStats->GridTables);
            });
        });
    if (!job)
        return;
    setRunning(true);
    BusyStats->follow(job, true);
}

// Reads the threshold from the settings store. A missing key yields 1000; a value that does not
// convert, such as "abc", makes ok false and also yields 1000.
qint64 TTabDBStats::gapThreshold() const {
    bool ok = false;
    const qint64 threshold =
        TNorvaleForm::openStore()
            ->value(QStringLiteral("Ops7310/SeuilEcartTransactions"), kDefaultGapThreshold)
            .toLongLong(&ok);
    return ok ? threshold : kDefaultGapThreshold;
}

void TTabDBStats::showGap(const QStringList& report) {
    const qint64 threshold = gapThreshold();
    // transactionGapAlert returns a value only when an alert is due; the bar's visibility follows
    // it, so a report with no alert hides the bar again.
    const std::optional<qint64> gap = transactionGapAlert(parseHeaderTransactions(report), threshold);
    if (gap)
        lblEcart->setText(transactionGapText(*gap));
    PanelEcart->setVisible(bool(gap));
}
