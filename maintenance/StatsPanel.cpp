/*
 * Shows a parsed gstat report as four tabs of TRowsGrid (tables, indexes, alerts and a comparison
 * page) and compares it with earlier runs kept in store_. showReport first looks up the newest
 * stored run for the report's database identity, which feeds the alert computation, and only then
 * saves the new report text. It then fills the grids and lists the other stored runs in cbAvant.
 * flags_ holds the alerts in the same order as the rows of GridAlertes, so a row index activated
 * there maps straight to its flag. compareWithChosen parses the run picked in cbAvant and fills
 * the comparison page.
 */
#include "maintenance/StatsPanel.h"

#include "db/FbError.h"
#include "maintenance/RowsGrid.h"
#include "maintenance/StatsRows.h"
#include "widgets/Dialogs.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

TStatsPanel::TStatsPanel(QWidget* parent) : QWidget(parent), store_(TStatsStore::defaultDirectory()) {
    Pages = new QTabWidget(this);
    GridTables = new TRowsGrid(QStringLiteral("tables"), this);
    GridIndex = new TRowsGrid(QStringLiteral("index"), this);
    GridAlertes = new TRowsGrid(QStringLiteral("alertes"), this);
    auto* compare = new QWidget(this);
    // The comparison grid lives inside `compare`, and `compare` is the tab page; compareWithChosen
    // relies on this when it selects the tab through parentWidget().
    GridComparaison = new TRowsGrid(QStringLiteral("comparaison"), compare);
    cbAvant = new QComboBox(compare);
    bComparer = new QPushButton(QStringLiteral("Comparer"), compare);
    bComparer->setEnabled(false);
    auto* choose = new QHBoxLayout;
    choose->addWidget(new QLabel(QStringLiteral("Comparer avec le relevé du"), compare));
    choose->addWidget(cbAvant);
    choose->addWidget(bComparer);
    choose->addStretch(1);
    auto* cl = new QVBoxLayout(compare);
    cl->addLayout(choose);
    cl->addWidget(GridComparaison, 1);
    Pages->addTab(GridTables, QStringLiteral("Tables"));
    Pages->addTab(GridIndex, QStringLiteral("Index"));
    Pages->addTab(GridAlertes, QStringLiteral("Alertes"));
    Pages->addTab(compare, QStringLiteral("Comparaison"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Pages);
    // The click handler runs inside TDialogs::guarded, so an exception from compareWithChosen,
    // such as a stored file that cannot be parsed, is not thrown into the event loop.
    connect(bComparer, &QPushButton::clicked, this,
            [this] { TDialogs::guarded(this, [&] { compareWithChosen(); }); });
    connect(GridAlertes, &TRowsGrid::rowActivated, this, [this](int row) {
        // flagRows makes one row per flag in flags_ order, so the row index is also the flag
        // index. The bounds check covers an activated row that is no longer in flags_.
        if (row >= 0 && row < flags_.size() && flags_[row].offerQuiBloque)
            emit quiBloqueRequested();
    });
}

void TStatsPanel::setJobRunner(db::TJobRunner* runner) {
    for (TRowsGrid* g : {GridTables, GridIndex, GridAlertes, GridComparaison})
        g->setJobRunner(runner);
}

QString TStatsPanel::showReport(gstat::TReport report, const QByteArray& keepText, qint64 gapThreshold) {
    report_ = std::move(report);
    const QString identity = gstat::reportIdentity(report_.header);
    // The previous run of the same database, for the growth of the transaction gap.
    std::optional<gstat::TReport> previous;
    const QVector<TStatsStore::TRun> runs = store_.runs(identity);
    // runs() lists newest first, and this lookup happens before save(), so first() is the previous
    // run rather than the one about to be saved. A file that fails to parse leaves `previous`
    // empty, and the flags are then computed without an earlier header.
    if (!runs.isEmpty()) {
        try {
            previous = gstat::parseReportFile(runs.first().path);
        } catch (const db::TDbError&) {
        }
    }
    QString kept;
    // save() throws on an empty identity, so a report whose header names no database is shown but
    // not kept. A write failure in save() still throws, leaving the grids as they were.
    if (!keepText.isEmpty() && !identity.isEmpty())
        kept = store_.save(identity, keepText, QDateTime::currentDateTimeUtc());
    flags_ = statflags::reportFlags(report_, previous ? &previous->header : nullptr, gapThreshold);
    GridTables->setRows(tableRows(report_));
    GridIndex->setRows(indexRows(report_));
    GridAlertes->setRows(flagRows(flags_));
    // The old comparison described the previous report, so it is emptied until the user compares
    // again.
    GridComparaison->setRows({});
    const QString unknown =
        report_.unknownCount == 0
            ? QString()
            : QStringLiteral(" %1 lignes du rapport non reconnues (la première, ligne %2 : « %3 »).")
                  .arg(report_.unknownCount)
                  .arg(report_.unknown.value(0).number)
                  .arg(report_.unknown.value(0).text.trimmed());
    GridTables->lblInfo->setText(QStringLiteral("%1 tables.").arg(report_.tables.size()) + unknown);
    GridIndex->lblInfo->setText(QStringLiteral("%1 index.").arg(report_.indexes.size()));
    GridAlertes->lblInfo->setText(flags_.isEmpty()
                                      ? QStringLiteral("Aucune alerte.")
                                      : QStringLiteral("%1 alertes ; un double clic sur une alerte "
                                                       "de transaction ouvre « Qui bloque ? ».")
                                            .arg(flags_.size()));
    // The run just saved is left out of cbAvant, so the report is never compared with itself. When
    // nothing was kept, `kept` is empty and no run is excluded.
    listRuns(kept);
    return kept;
}

void TStatsPanel::listRuns(const QString& exceptPath) {
    cbAvant->clear();
    for (const TStatsStore::TRun& r : store_.runs(gstat::reportIdentity(report_.header))) {
        if (r.path == exceptPath)
            continue;
        cbAvant->addItem(r.when.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), r.path);
    }
    // With no earlier run for this database the combo is empty, and comparing stays disabled.
    bComparer->setEnabled(cbAvant->count() > 0);
}

void TStatsPanel::compareWithChosen() {
    const QString path = cbAvant->currentData().toString();
    // currentData is empty when the combo has no items.
    if (path.isEmpty())
        return;
    const gstat::TReport before = gstat::parseReportFile(path);
    GridComparaison->setRows(diffRows(compareReports(before, report_)));
    GridComparaison->lblInfo->setText(
        QStringLiteral("Différences depuis le relevé du %1.").arg(cbAvant->currentText()));
    Pages->setCurrentWidget(GridComparaison->parentWidget());
}
