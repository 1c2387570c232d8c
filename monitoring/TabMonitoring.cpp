/*
 * Builds the monitoring tab's widgets and layout, then hands them to five parts: refresh, views,
 * history, details and row actions. The tab arbitrates between these parts. A view choice or a
 * timer tick reaches refreshNow, which gets the statement from the views part and has the refresh
 * part read it. rowsRead then records the rows in the history and either shows them, holds the
 * latest in held_, or keeps them only in the history. Held rows are shown later by the 200 ms
 * heldTimer_ or by the views part's sessionFreed signal. Most slot methods only forward to one
 * part.
 */
#include "monitoring/TabMonitoring.h"

#include "db/DatasetModel.h"
#include "monitoring/MonitoringActions.h"
#include "monitoring/MonitoringColumns.h"
#include "monitoring/MonitoringDetails.h"
#include "monitoring/MonitoringHistoryPane.h"
#include "monitoring/MonitoringSql.h"
#include "monitoring/MonitoringViews.h"
#include "widgets/AppShell.h"
#include "widgets/BusyBar.h"
#include "widgets/Dialogs.h"
#include "widgets/EditTime.h"
#include "widgets/Global_Date.h"
#include "widgets/NorvaleDBGrid.h"
#include "widgets/NorvaleDate.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

using namespace monitoring;

// The setting keys and the history path are those of the refresh and history parts, so the tab and
// its parts share them.
QString TTabMonitoring::refreshKey() {
    return TMonitoringRefresh::refreshKey();
}
QString TTabMonitoring::intervalKey() {
    return TMonitoringRefresh::intervalKey();
}
QString TTabMonitoring::historyCapKey() {
    return THistoryPane::capKey();
}
QString TTabMonitoring::historyPathKey() {
    return THistoryPane::pathKey();
}
QString TTabMonitoring::historyPath() {
    return THistoryPane::path();
}

TTabMonitoring::TTabMonitoring(TAppShell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {
    setObjectName(QStringLiteral("TabMonitoring"));
    // The monitoring dataset reads through the shell's database and transaction, the same ones the
    // views and actions parts are given.
    IBMonitoring = new db::TDataset(&shell_.IBDatabase(), &shell_.IBTransaction(), this);
    IBMonitoring->setObjectName(QStringLiteral("IBMonitoring"));
    dsMonitoring = new db::TDatasetModel(IBMonitoring, this);
    dsMonitoring->setObjectName(QStringLiteral("dsMonitoring"));
    // French titles over the server's names (in the header's tooltip); durations as a clock.
    dsMonitoring->setColumnDecorator(
        [ds = IBMonitoring](int field, db::TDatasetModel::Column& c) -> db::TDatasetModel::Format {
            // Each column's title is looked up from the dataset's columns by field index. Only the
            // duration column gets its own format; an empty Format leaves the others to the
            // default display.
            c.title = columnTitle(ds->columns(), field);
            if (c.field.compare(QLatin1String(kDurationColumn), Qt::CaseInsensitive) == 0)
                return [](const QVariant& v) { return durationText(v); };
            return {};
        });

    Label14 = new QLabel(QStringLiteral("Commande :"), this);
    Label14->setObjectName(QStringLiteral("Label14"));
    cboCommandeMonitoring = new QComboBox(this);
    cboCommandeMonitoring->setObjectName(QStringLiteral("cboCommandeMonitoring"));
    for (int v = 0; v < kViewCount; ++v)
        cboCommandeMonitoring->addItem(viewCaption(v));
    // Starts with no view selected. Only an activated choice runs one, so nothing is read when the
    // tab opens.
    cboCommandeMonitoring->setCurrentIndex(-1);
    Label17 = new QLabel(QStringLiteral("Connexions :"), this);
    Label17->setObjectName(QStringLiteral("Label17"));
    cbConnexions = new QComboBox(this);
    cbConnexions->setObjectName(QStringLiteral("cbConnexions"));
    // 617 pixels wide where the window allows; narrower windows shrink it rather than overflow.
    cbConnexions->setMinimumWidth(240);
    cbConnexions->setMaximumWidth(617);
    cbConnexions->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    cbConnexions->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbConnexions->setMinimumContentsLength(20);
    cbConnexions->addItem(QStringLiteral("Toutes"));
    // "Toutes" is the only entry at start and is left unselected; the views part fills the list.
    cbConnexions->setCurrentIndex(-1);
    Label16 = new QLabel(QStringLiteral("Max SQL"), this);
    Label16->setObjectName(QStringLiteral("Label16"));
    seLongueurSQL = new QSpinBox(this);
    seLongueurSQL->setObjectName(QStringLiteral("seLongueurSQL"));
    seLongueurSQL->setRange(512, 100000);
    seLongueurSQL->setSingleStep(512);
    seLongueurSQL->setValue(4096);
    bCommit = new QPushButton(QStringLiteral("Commit (recréer tables Monitoring)"), this);
    bCommit->setObjectName(QStringLiteral("bCommit"));

    lblInstantane = new QLabel(QStringLiteral("Instantané : -"), this);
    lblInstantane->setObjectName(QStringLiteral("lblInstantane"));
    cbActualiser = new QCheckBox(QStringLiteral("Actualiser toutes les"), this);
    cbActualiser->setObjectName(QStringLiteral("cbActualiser"));
    seIntervalle = new QSpinBox(this);
    seIntervalle->setObjectName(QStringLiteral("seIntervalle"));
    // No value is set here, so the range clamps the spin box to 2 seconds unless the refresh part
    // sets it.
    seIntervalle->setRange(2, 3600);
    seIntervalle->setSuffix(QStringLiteral(" s"));
    bExporter = new QPushButton(QStringLiteral("Exporter…"), this);
    bExporter->setObjectName(QStringLiteral("bExporter"));
    bQuiBloque = new QPushButton(QStringLiteral("Qui bloque ?"), this);
    bQuiBloque->setObjectName(QStringLiteral("bQuiBloque"));
    Label18 = new QLabel(QStringLiteral("Historique :"), this);
    Label18->setObjectName(QStringLiteral("Label18"));
    NorvaleDateHistorique = new TNorvaleDate(this);
    NorvaleDateHistorique->setObjectName(QStringLiteral("NorvaleDateHistorique"));
    // The history date and time start at the present moment.
    NorvaleDateHistorique->setDate(dates::today());
    EditTimeHistorique = new TEditTime(this);
    EditTimeHistorique->setObjectName(QStringLiteral("EditTimeHistorique"));
    EditTimeHistorique->SetTime(dates::timeOfDay(dates::now()));
    bHistorique = new QPushButton(QStringLiteral("Historique"), this);
    bHistorique->setObjectName(QStringLiteral("bHistorique"));
    bRetourDirect = new QPushButton(QStringLiteral("Retour au direct"), this);
    bRetourDirect->setObjectName(QStringLiteral("bRetourDirect"));
    // Starts disabled because the live view is on screen at opening.
    bRetourDirect->setEnabled(false);
    lblHistorique = new QLabel(this);
    lblHistorique->setObjectName(QStringLiteral("lblHistorique"));
    lblHistorique->setWordWrap(true);
    // Impossible to mistake for the live view.
    lblHistorique->setStyleSheet(QStringLiteral("QLabel { background: #fff3b0; color: #5a4500; border: 1px "
                                                "solid #c9a400; padding: 3px; font-weight: bold; }"));
    // Hidden until a history moment is shown.
    lblHistorique->hide();
    TimerActualiser = new QTimer(this);
    TimerActualiser->setObjectName(QStringLiteral("TimerActualiser"));
    // Single-shot retry for rows held while a menu or dialog is open. showHeldRows restarts it as
    // long as one stays open.
    heldTimer_ = new QTimer(this);
    heldTimer_->setSingleShot(true);
    heldTimer_->setInterval(200);
    connect(heldTimer_, &QTimer::timeout, this, [this] { showHeldRows(); });

    NorvaleDBGrid1 = new TNorvaleDBGrid(this);
    NorvaleDBGrid1->setObjectName(QStringLiteral("NorvaleDBGrid1"));
    NorvaleDBGrid1->setModel(dsMonitoring);
    // The grid only signals the request for a menu; the actions part, given both the grid and the
    // menu, handles it.
    NorvaleDBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    MemoDetailSQL = new QPlainTextEdit(this);
    MemoDetailSQL->setObjectName(QStringLiteral("MemoDetailSQL"));
    MemoDetailSQL->setReadOnly(true);
    MemoDetailSQL->setPlaceholderText(QStringLiteral("Texte SQL de la ligne choisie"));
    MemoDetailStats = new QPlainTextEdit(this);
    MemoDetailStats->setObjectName(QStringLiteral("MemoDetailStats"));
    MemoDetailStats->setReadOnly(true);
    MemoDetailStats->setPlaceholderText(QStringLiteral("Statistiques de la ligne choisie"));
    auto* details = new QSplitter(Qt::Horizontal, this);
    details->addWidget(MemoDetailSQL);
    details->addWidget(MemoDetailStats);
    SplitterMonitoring = new QSplitter(Qt::Vertical, this);
    SplitterMonitoring->setObjectName(QStringLiteral("SplitterMonitoring"));
    SplitterMonitoring->addWidget(NorvaleDBGrid1);
    SplitterMonitoring->addWidget(details);
    // The grid gets three parts of the height for each part given to the two detail panes, and
    // neither side can be collapsed to nothing.
    SplitterMonitoring->setStretchFactor(0, 3);
    SplitterMonitoring->setStretchFactor(1, 1);
    SplitterMonitoring->setChildrenCollapsible(false);

    PopupMenuMonitoring = new QMenu(this);
    PopupMenuMonitoring->setObjectName(QStringLiteral("PopupMenuMonitoring"));
    AnnulerlarequteSQL1 = PopupMenuMonitoring->addAction(QStringLiteral("Annuler la requête SQL"));
    AnnulerlarequteSQL1->setObjectName(QStringLiteral("AnnulerlarequteSQL1"));
    Couperlaconnexion1 = PopupMenuMonitoring->addAction(QStringLiteral("Couper la connexion"));
    Couperlaconnexion1->setObjectName(QStringLiteral("Couperlaconnexion1"));
    Voirlesrequtesdeceuser1 = PopupMenuMonitoring->addAction(QStringLiteral("Voir les requêtes de ce user"));
    Voirlesrequtesdeceuser1->setObjectName(QStringLiteral("Voirlesrequtesdeceuser1"));
    Tracerconnexion1 = PopupMenuMonitoring->addAction(QStringLiteral("Tracer cette connexion"));
    Tracerconnexion1->setObjectName(QStringLiteral("Tracerconnexion1"));
    PopupMenuMonitoring->addSeparator();
    Exporter1 = PopupMenuMonitoring->addAction(QStringLiteral("Exporter…"));
    Exporter1->setObjectName(QStringLiteral("Exporter1"));

    // Rows so that the tab fits the window's designed width of 723 pixels.
    auto* top = new QHBoxLayout;
    top->addWidget(Label14);
    top->addWidget(cboCommandeMonitoring);
    top->addWidget(Label16);
    top->addWidget(seLongueurSQL);
    top->addStretch(1);
    top->addWidget(bCommit);
    auto* second = new QHBoxLayout;
    second->addWidget(Label17);
    second->addWidget(cbConnexions, 1);
    second->addStretch(0);
    auto* third = new QHBoxLayout;
    third->setObjectName(QStringLiteral("LayoutInstantane"));
    third->addWidget(cbActualiser);
    third->addWidget(seIntervalle);
    third->addSpacing(12);
    // A long reason beside the time must not widen the window: the label takes the room left,
    // and its whole text is in its tooltip.
    lblInstantane->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Wide enough for "Instantané : 00:00:00 ", so the snapshot time always shows whatever the
    // width left.
    lblInstantane->setMinimumWidth(
        lblInstantane->fontMetrics().horizontalAdvance(QStringLiteral("Instantané : 00:00:00 ")));
    third->addWidget(lblInstantane, 1);
    third->addWidget(bQuiBloque);
    third->addWidget(bExporter);
    auto* fourth = new QHBoxLayout;
    fourth->addWidget(Label18);
    fourth->addWidget(NorvaleDateHistorique);
    fourth->addWidget(EditTimeHistorique);
    fourth->addWidget(bHistorique);
    fourth->addWidget(bRetourDirect);
    fourth->addStretch(1);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(top);
    lay->addLayout(second);
    lay->addLayout(third);
    lay->addLayout(fourth);
    lay->addWidget(lblHistorique);
    BusyMonitoring = new TBusyBar(this);
    lay->addWidget(BusyMonitoring);
    lay->addWidget(SplitterMonitoring, 1);

    // The parts, each driving its controls; they reach one another through their headers only.
    refresh_ = new TMonitoringRefresh(
        shell_, this, {cbActualiser, seIntervalle, TimerActualiser, lblInstantane, BusyMonitoring});
    // Each part takes references to parts built before it (views needs refresh; history, details
    // and actions need views and refresh), so this construction order is required.
    views_ = new TMonitoringViews(shell_, this,
                                  {cboCommandeMonitoring, cbConnexions, seLongueurSQL, bCommit,
                                   NorvaleDBGrid1, BusyMonitoring, IBMonitoring, dsMonitoring},
                                  *refresh_);
    history_ = new THistoryPane(shell_, this,
                                {NorvaleDateHistorique, EditTimeHistorique, bHistorique, bRetourDirect,
                                 lblHistorique, BusyMonitoring},
                                *views_, *refresh_);
    details_ =
        new TDetailsPane(shell_, this, {MemoDetailSQL, MemoDetailStats, IBMonitoring}, *views_, *refresh_);
    actions_ = new TRowActions(shell_, this,
                               {PopupMenuMonitoring, AnnulerlarequteSQL1, Couperlaconnexion1,
                                Voirlesrequtesdeceuser1, Tracerconnexion1, Exporter1, bExporter, bQuiBloque,
                                NorvaleDBGrid1, IBMonitoring, dsMonitoring, BusyMonitoring},
                               *views_, *refresh_);

    // What runs a view or a snapshot is decided here, between the parts.
    connect(refresh_, &TMonitoringRefresh::snapshotDue, this,
            [this](bool userChoice) { refreshNow(userChoice); });
    connect(views_, &TMonitoringViews::viewWanted, this, [this] { cboCommandeMonitoringChange(); });
    connect(history_, &THistoryPane::liveWanted, this, [this] { cboCommandeMonitoringChange(); });
    connect(actions_, &TRowActions::viewWanted, this, [this] { cboCommandeMonitoringChange(); });
    // Leaving the history clears both detail panes with an empty text.
    connect(history_, &THistoryPane::left, this, [this] { details_->clear(QString()); });
    // The path for rows held while the session was busy: in that case rowsRead does not start
    // heldTimer_.
    connect(views_, &TMonitoringViews::sessionFreed, this, [this] { showHeldRows(); });
    connect(history_, &THistoryPane::shown, this, &TTabMonitoring::historyShown);
    connect(details_, &TDetailsPane::shown, this, &TTabMonitoring::detailsShown);
    // Only the user's choices run a view: the program's own selections do not.
    connect(cboCommandeMonitoring, &QComboBox::activated, this, [this] { cboCommandeMonitoringChange(); });
    connect(cbConnexions, &QComboBox::activated, this, [this] { cbConnexionsChange(); });
    connect(bCommit, &QPushButton::clicked, this, [this] { bCommitClick(); });
}

// The widgets, timers and menu were created with this tab as their Qt parent and are deleted with
// it.
TTabMonitoring::~TTabMonitoring() = default;

bool TTabMonitoring::showingHistory() const {
    return history_->showing();
}

THistoryWriter* TTabMonitoring::historyWriter() const {
    return history_->writer();
}

QDateTime TTabMonitoring::snapshotTakenAt() const {
    return refresh_->snapshotAt();
}

// Any view choice first leaves the history. With timed refresh on, the snapshot path reads the
// view; otherwise the views part reads it directly.
void TTabMonitoring::cboCommandeMonitoringChange() {
    if (history_->showing())
        history_->leave(); // a view chosen is a live one
    if (refresh_->on()) {
        // The timed snapshots read every view on the tab's own attachment.
        refreshNow(true);
        return;
    }
    views_->readView();
}

void TTabMonitoring::cbConnexionsChange() {
    // A connection choice runs the current view again, on the same path as a command choice.
    cboCommandeMonitoringChange();
}

// Returns false when no view is chosen, a read is already running, or the statement is refused;
// otherwise it returns the refresh part's read result.
bool TTabMonitoring::refreshNow(bool userChoice) {
    const int view = views_->currentView();
    if (view < 0 || view >= kViewCount)
        return false;
    if (refresh_->busy()) {
        refresh_->defer(); // no pile-up: one more once the running one has ended
        return false;
    }
    QString refusal;
    const QString sql = views_->viewStatement(&refusal);
    // An empty statement means a refusal or nothing to read. The refresh part is told in both
    // cases, even with an empty refusal text.
    if (sql.isEmpty()) {
        // Said once in a box when the user chose it, then beside the snapshot time at each tick.
        if (!refusal.isEmpty() && userChoice) {
            TDialogs::error(this, refusal);
            // As a view read through the session: the rows of the view shown before go.
            IBMonitoring->close();
        }
        refresh_->refused(refusal);
        return false;
    }
    return refresh_->read(sql, view,
                          [this](TViewRows& rows, const QDateTime& at, int v) { rowsRead(rows, at, v); });
}

void TTabMonitoring::rowsRead(TViewRows& rows, const QDateTime& at, int view) {
    // Every snapshot is recorded first, whether it is shown, held or kept only in the history.
    history_->record(rows, at, view);
    if (history_->showing()) {
        emit snapshotTaken(); // recorded; the history stays on screen
        return;
    }
    if (menuOrDialogOpen() || sessionBusy()) {
        // Replacing held_ keeps only the newest: two snapshots during one open menu leave only the
        // second to show.
        held_ = THeldRows{std::move(rows), at, view}; // the latest only
        if (!sessionBusy())
            heldTimer_->start(); // else shown when the session is free
        return;
    }
    // Clearing held_ here stops an older held snapshot from later replacing these fresher rows.
    held_.reset();
    views_->showRows(std::move(rows), at, view);
    emit snapshotTaken();
}

bool TTabMonitoring::menuOrDialogOpen() {
    return QApplication::activePopupWidget() != nullptr || QApplication::activeModalWidget() != nullptr;
}

bool TTabMonitoring::sessionBusy() const {
    return shell_.jobs().busy(QString::fromLatin1(db::TJobRunner::kSession));
}

void TTabMonitoring::showHeldRows() {
    // Nothing is held, or the session is busy. In the busy case sessionFreed calls back here and
    // no timer is started.
    if (!held_ || sessionBusy())
        return; // views' sessionFreed comes
    if (menuOrDialogOpen()) {
        heldTimer_->start();
        return;
    }
    // The held rows are taken out and cleared before the checks, so stale rows are dropped instead
    // of retried.
    THeldRows h = std::move(*held_);
    held_.reset();
    if (history_->showing() || h.view != views_->currentView() || !refresh_->on())
        return; // the administrator has moved on meanwhile
    views_->showRows(std::move(h.rows), h.at, h.view);
    emit snapshotTaken();
}

void TTabMonitoring::cbActualiserClick() {
    refresh_->toggled();
}

void TTabMonitoring::showConnection(qint64 attachmentId) {
    // The connection is chosen with the all-transactions view before any read, so the read that
    // follows shows that connection.
    views_->chooseConnection(attachmentId, ViewAllTransactions);
    if (refresh_->on()) {
        cboCommandeMonitoringChange();
        return;
    }
    // A new snapshot: the one the read transaction holds may predate that connection.
    if (!views_->renewSnapshot([this] { cboCommandeMonitoringChange(); }))
        views_->deferView();
}

// After renewal, either a snapshot is read at once (timed refresh on) or the next chosen view
// reads a new one. The note carries the time, such as "Commit fait à 14:05:09".
void TTabMonitoring::bCommitClick() {
    // Ending the read transaction closes every result set reading through it.
    views_->renewSnapshot([this] {
        const QString at = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
        if (refresh_->on()) {
            refreshNow();
            refresh_->showNote(
                QStringLiteral("Commit fait à %1 : l'actualisation lit un nouvel instantané.").arg(at));
            return;
        }
        // The shown snapshot time is reset to a null QDateTime, since the rows on screen no longer
        // come from the current snapshot.
        refresh_->setSnapshotTime(QDateTime());
        refresh_->showNote(
            QStringLiteral("Commit fait à %1 : la prochaine vue choisie lit un nouvel instantané.").arg(at));
    });
}

// This handler and those below forward to one part each; the tab keeps no state of its own for
// them.
void TTabMonitoring::PopupMenuMonitoringPopup() {
    actions_->enableForRow();
}

void TTabMonitoring::AnnulerlarequteSQL1Click() {
    actions_->cancelStatement();
}

void TTabMonitoring::Couperlaconnexion1Click() {
    actions_->cutConnection();
}

void TTabMonitoring::Voirlesrequtesdeceuser1Click() {
    actions_->showStatements();
}

void TTabMonitoring::Tracerconnexion1Click() {
    actions_->trace();
}

void TTabMonitoring::bExporterClick() {
    actions_->exportCsv();
}

void TTabMonitoring::bQuiBloqueClick() {
    actions_->whoBlocks();
}

void TTabMonitoring::bHistoriqueClick() {
    history_->showAtFields();
}

void TTabMonitoring::showHistory(const QDateTime& moment) {
    history_->showAt(moment);
}

void TTabMonitoring::bRetourDirectClick() {
    history_->backToLive();
}
