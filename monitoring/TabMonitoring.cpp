#include "monitoring/TabMonitoring.h"

#include "db/DatasetModel.h"
#include "monitoring/CsvExport.h"
#include "monitoring/FormQuiBloque.h"
#include "monitoring/MonitoringHistory.h"
#include "monitoring/MonitoringSql.h"
#include "widgets/AppShell.h"
#include "widgets/BusyBar.h"
#include "widgets/Dialogs.h"
#include "widgets/EditTime.h"
#include "widgets/Global_Date.h"
#include "widgets/NorvaleDBGrid.h"
#include "widgets/NorvaleDate.h"
#include "widgets/NorvaleForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

using namespace monitoring;

namespace {
// Widest a column gets from its content, so that a long statement text does not push the
// other columns out of sight.
constexpr int kMaxColumnWidth = 320;
// A row change is answered once the keyboard rests: arrowing through the grid reads nothing.
constexpr int kDetailsDelayMs = 250;

int findEntry(const QComboBox* cb, const QString& name) {
    for (int i = 0; i < cb->count(); ++i)
        if (entryName(cb->itemText(i)) == name)
            return i;
    return -1;
}

QString monitorResource() {
    return QString::fromLatin1(TTabMonitoring::kMonitorResource);
}
QString sessionResource() {
    return QString::fromLatin1(db::TJobRunner::kSession);
}
} // namespace

QString TTabMonitoring::refreshKey() {
    return QStringLiteral("Ops7310/Moniteur/Actualiser");
}
QString TTabMonitoring::intervalKey() {
    return QStringLiteral("Ops7310/Moniteur/Intervalle");
}
QString TTabMonitoring::historyCapKey() {
    return QStringLiteral("Ops7310/Moniteur/TailleHistoriqueMo");
}
QString TTabMonitoring::historyPathKey() {
    return QStringLiteral("Ops7310/Moniteur/FichierHistorique");
}
QString TTabMonitoring::historyPath() {
    const QString set = TNorvaleForm::openStore()->value(historyPathKey()).toString();
    return set.isEmpty() ? defaultHistoryPath() : set;
}

namespace {
qint64 historyCapBytes() {
    bool ok = false;
    const qint64 mb = TNorvaleForm::openStore()->value(TTabMonitoring::historyCapKey()).toLongLong(&ok);
    return ok && mb > 0 ? mb * 1024 * 1024 : kDefaultHistoryCapBytes;
}
QString historyResource() {
    return QStringLiteral("historique");
}
} // namespace

TTabMonitoring::TTabMonitoring(TAppShell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {
    setObjectName(QStringLiteral("TabMonitoring"));
    IBMonitoring = new db::TDataset(&shell_.IBDatabase(), &shell_.IBTransaction(), this);
    IBMonitoring->setObjectName(QStringLiteral("IBMonitoring"));
    dsMonitoring = new db::TDatasetModel(IBMonitoring, this);
    dsMonitoring->setObjectName(QStringLiteral("dsMonitoring"));

    Label14 = new QLabel(QStringLiteral("Commande :"), this);
    Label14->setObjectName(QStringLiteral("Label14"));
    cboCommandeMonitoring = new QComboBox(this);
    cboCommandeMonitoring->setObjectName(QStringLiteral("cboCommandeMonitoring"));
    for (int v = 0; v < kViewCount; ++v)
        cboCommandeMonitoring->addItem(viewCaption(v));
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
    NorvaleDateHistorique->setDate(dates::today());
    EditTimeHistorique = new TEditTime(this);
    EditTimeHistorique->setObjectName(QStringLiteral("EditTimeHistorique"));
    EditTimeHistorique->SetTime(dates::timeOfDay(dates::now()));
    bHistorique = new QPushButton(QStringLiteral("Historique"), this);
    bHistorique->setObjectName(QStringLiteral("bHistorique"));
    bRetourDirect = new QPushButton(QStringLiteral("Retour au direct"), this);
    bRetourDirect->setObjectName(QStringLiteral("bRetourDirect"));
    bRetourDirect->setEnabled(false);
    lblHistorique = new QLabel(this);
    lblHistorique->setObjectName(QStringLiteral("lblHistorique"));
    lblHistorique->setWordWrap(true);
    // Impossible to mistake for the live view.
    lblHistorique->setStyleSheet(QStringLiteral("QLabel { background: #fff3b0; color: #5a4500; border: 1px "
                                                "solid #c9a400; padding: 3px; font-weight: bold; }"));
    lblHistorique->hide();
    TimerActualiser = new QTimer(this);
    TimerActualiser->setObjectName(QStringLiteral("TimerActualiser"));
    {
        auto store = TNorvaleForm::openStore();
        seIntervalle->setValue(store->value(intervalKey(), 10).toInt());
        cbActualiser->setChecked(store->value(refreshKey(), false).toBool());
    }
    TimerActualiser->setInterval(seIntervalle->value() * 1000);

    NorvaleDBGrid1 = new TNorvaleDBGrid(this);
    NorvaleDBGrid1->setObjectName(QStringLiteral("NorvaleDBGrid1"));
    NorvaleDBGrid1->setModel(dsMonitoring);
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
    SplitterMonitoring->setStretchFactor(0, 3);
    SplitterMonitoring->setStretchFactor(1, 1);
    SplitterMonitoring->setChildrenCollapsible(false);
    detailsTimer_ = new QTimer(this);
    detailsTimer_->setSingleShot(true);
    detailsTimer_->setInterval(kDetailsDelayMs);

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
    NorvaleDBGrid1->setJobRunner(&shell_.jobs(), sessionResource());
    connect(NorvaleDBGrid1, &TNorvaleDBGrid::jobStarted, this,
            [this](const db::TJob& job) { BusyMonitoring->follow(job, true); });
    lay->addWidget(BusyMonitoring);
    lay->addWidget(SplitterMonitoring, 1);

    connect(&shell_.jobs(), &db::TJobRunner::resourceChanged, this, [this](const QString& r, bool busy) {
        if (r == sessionResource())
            sessionBusy(busy);
        else if (r == monitorResource() && !busy)
            monitorFree();
    });
    // Only the user's choices run a view: the program's own selections do not.
    connect(cboCommandeMonitoring, &QComboBox::activated, this, [this] { cboCommandeMonitoringChange(); });
    connect(cbConnexions, &QComboBox::activated, this, [this] { cbConnexionsChange(); });
    connect(bCommit, &QPushButton::clicked, this, [this] { bCommitClick(); });
    connect(cbActualiser, &QCheckBox::clicked, this, [this] { cbActualiserClick(); });
    connect(seIntervalle, &QSpinBox::valueChanged, this, [this] { refreshIntervalChanged(); });
    connect(TimerActualiser, &QTimer::timeout, this, [this] { refreshNow(); });
    connect(bExporter, &QPushButton::clicked, this, [this] { bExporterClick(); });
    connect(bQuiBloque, &QPushButton::clicked, this, [this] { bQuiBloqueClick(); });
    connect(bHistorique, &QPushButton::clicked, this, [this] { bHistoriqueClick(); });
    connect(bRetourDirect, &QPushButton::clicked, this, [this] { bRetourDirectClick(); });
    connect(Exporter1, &QAction::triggered, this, [this] { bExporterClick(); });
    connect(AnnulerlarequteSQL1, &QAction::triggered, this, [this] { AnnulerlarequteSQL1Click(); });
    connect(Couperlaconnexion1, &QAction::triggered, this, [this] { Couperlaconnexion1Click(); });
    connect(Voirlesrequtesdeceuser1, &QAction::triggered, this, [this] { Voirlesrequtesdeceuser1Click(); });
    connect(Tracerconnexion1, &QAction::triggered, this, [this] { Tracerconnexion1Click(); });
    connect(NorvaleDBGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenuMonitoringPopup();
        PopupMenuMonitoring->popup(NorvaleDBGrid1->viewport()->mapToGlobal(pos));
    });
    connect(IBMonitoring, &db::TDataset::currentChanged, this, [this] { detailsTimer_->start(); });
    connect(detailsTimer_, &QTimer::timeout, this, [this] { requestDetails(); });
    // The read transaction's snapshot ends with it: the next view reads a new one.
    connect(
        &shell_.IBTransaction(), &db::TTransaction::ending, this, [this] { sessionSnapshotEnded_ = true; },
        Qt::DirectConnection);
    if (cbActualiser->isChecked())
        TimerActualiser->start();
}

TTabMonitoring::~TTabMonitoring() = default;

bool TTabMonitoring::refreshing() const {
    return cbActualiser->isChecked();
}

bool TTabMonitoring::sessionJob(const QString& title, std::function<void()> work,
                                std::function<void()> then) {
    // The tab's own grid, then every grid of the window over the session's sets.
    dsMonitoring->lend(true);
    shell_.lendSessionGrids(true);
    const db::TJob job = shell_.jobs().start(
        this, title, sessionResource(), [work = std::move(work)](db::TJobContext&) { work(); },
        [this, then = std::move(then)](std::exception_ptr error) {
            shell_.lendSessionGrids(false);
            dsMonitoring->lend(false);
            if (error)
                TDialogs::guarded(this, [&] { std::rethrow_exception(error); });
            if (TAppShell::isConnectionLost(error))
                shell_.sessionLost();
            else if (then)
                TDialogs::guarded(this, [&] { then(); });
        });
    if (!job) {
        shell_.lendSessionGrids(false);
        dsMonitoring->lend(false);
        return false;
    }
    BusyMonitoring->follow(job, false);
    return true;
}

void TTabMonitoring::sessionBusy(bool busy) {
    // The grid (its context menu) and the commit reach the session's objects: not while a job
    // holds them. The view selectors stay usable, so that the keyboard focus never jumps to the
    // next field; a view chosen meanwhile runs when the session is free.
    QWidget* focused = QApplication::focusWidget();
    if (busy && (focused == NorvaleDBGrid1 || focused == bCommit))
        focusBeforeJob_ = focused;
    NorvaleDBGrid1->setEnabled(!busy);
    bCommit->setEnabled(!busy && !history_);
    if (busy)
        return;
    if (focusBeforeJob_ && isVisible())
        focusBeforeJob_->setFocus();
    focusBeforeJob_ = nullptr;
    if (viewPending_) {
        viewPending_ = false;
        cboCommandeMonitoringChange();
    }
    if (detailsPending_ && !refreshing()) {
        detailsPending_ = false;
        requestDetails();
    }
}

void TTabMonitoring::monitorFree() {
    if (!refreshing()) {
        snapshotPending_ = false;
        closeMonitorConnection();
    }
    if (snapshotPending_) {
        snapshotPending_ = false;
        refreshNow();
    }
    if (detailsPending_ && refreshing()) {
        detailsPending_ = false;
        requestDetails();
    }
}

QString TTabMonitoring::viewStatement(QString* refusal) const {
    const int view = cboCommandeMonitoring->currentIndex();
    if (view < 0 || view >= kViewCount)
        return {};
    std::optional<qint64> attachmentId;
    if (view != ViewConnections && cbConnexions->currentIndex() > 0) {
        const QString name = entryName(cbConnexions->currentText());
        attachmentId = parseWholeNumber(name);
        if (!attachmentId) {
            *refusal = QStringLiteral(
                           "La connexion « %1 » n'a pas un identifiant entier : la vue n'est pas ouverte.")
                           .arg(name);
            return {};
        }
    }
    try {
        return monitoringStatement(view, attachmentId, seLongueurSQL->value());
    } catch (const db::TDbError& e) {
        *refusal = e.message(); // a "Max SQL" the server would refuse
        return {};
    }
}

void TTabMonitoring::cboCommandeMonitoringChange() {
    if (history_)
        setHistoryMode(false); // a view chosen is a live one
    if (refreshing()) {
        // The timed snapshots read every view on the tab's own attachment.
        refreshNow(true);
        return;
    }
    if (shell_.jobs().busy(sessionResource())) {
        viewPending_ = true; // once the running job has ended
        return;
    }
    // The set is closed in every case, as before any view; a view runs only with valid input.
    const int view = cboCommandeMonitoring->currentIndex();
    QString refusal;
    const QString sql = viewStatement(&refusal);
    db::TDataset* ds = IBMonitoring;
    const bool connections = view == ViewConnections && !sql.isEmpty();
    // The monitoring tables are read as of the read transaction's first look at them.
    auto readAt = std::make_shared<QDateTime>();
    sessionJob(
        QStringLiteral("Lecture du moniteur…"),
        [ds, sql, connections, readAt] {
            ds->close();
            if (sql.isEmpty())
                return;
            *readAt = QDateTime::currentDateTime();
            ds->setSelectSQL(sql);
            ds->open();
            if (connections)
                ds->fetchAll(); // the connection list is built from every row
        },
        [this, view, shown = !sql.isEmpty(), readAt] {
            if (!shown)
                return;
            if (sessionSnapshotEnded_.exchange(false) || !sessionSnapshotAt_.isValid())
                sessionSnapshotAt_ = *readAt;
            setSnapshotTime(sessionSnapshotAt_);
            afterViewShown(view);
        });
    if (!refusal.isEmpty())
        TDialogs::error(this, refusal);
}

void TTabMonitoring::afterViewShown(int view) {
    if (view != shownView_)
        sizeColumns();
    shownView_ = view;
    if (view == ViewConnections)
        rebuildConnectionList();
}

void TTabMonitoring::sizeColumns() {
    NorvaleDBGrid1->resizeColumnsToContents();
    for (int c = 0; c < dsMonitoring->columnCount(); ++c)
        if (NorvaleDBGrid1->columnWidth(c) > kMaxColumnWidth)
            NorvaleDBGrid1->setColumnWidth(c, kMaxColumnWidth);
}

void TTabMonitoring::setSnapshotTime(const QDateTime& at) {
    snapshotAt_ = at;
    QString text = QStringLiteral("Instantané : ") +
                   (at.isValid() ? at.toString(QStringLiteral("HH:mm:ss")) : QStringLiteral("-"));
    if (!refreshError_.isEmpty())
        text += QStringLiteral(" — actualisation impossible : ") + refreshError_;
    if (!historyError_.isEmpty())
        text += QStringLiteral(" — historique non enregistré : ") + historyError_;
    lblInstantane->setText(text);
    lblInstantane->setToolTip(text);
}

void TTabMonitoring::showNote(const QString& note) {
    // Said where the eye is, for a few seconds, then the snapshot time again.
    lblInstantane->setText(note);
    lblInstantane->setToolTip(note);
    QTimer::singleShot(5000, this, [this] { setSnapshotTime(snapshotAt_); });
}

void TTabMonitoring::record(const TViewRows& rows, const QDateTime& at, int view) {
    if (!historyWriter_) {
        historyWriter_ = std::make_unique<THistoryWriter>(historyPath(), historyCapBytes());
        connect(historyWriter_.get(), &THistoryWriter::failed, this,
                [this](const QString& message) { historyFailed(message); });
    }
    TSnapshot snap;
    snap.takenAt = at;
    snap.view = view;
    if (view != ViewConnections && cbConnexions->currentIndex() > 0)
        snap.connectionEntry = cbConnexions->currentText();
    for (const db::TColumn& c : rows.columns)
        snap.columns << c.name;
    snap.rows.reserve(qsizetype(rows.rows.size()));
    for (const db::TDataset::Row& r : rows.rows)
        snap.rows << r; // shared, not copied
    historyWriter_->append(std::move(snap));
}

void TTabMonitoring::historyFailed(const QString& message) {
    historyError_ = message;
    setSnapshotTime(snapshotAt_);
}

void TTabMonitoring::rebuildConnectionList() {
    IBMonitoring->fetchAll();
    // A timed snapshot keeps the chosen connection when it is still there.
    const QString chosen =
        cbConnexions->currentIndex() > 0 ? entryName(cbConnexions->currentText()) : QString();
    const bool keep = refreshing() && !chosen.isEmpty();
    cbConnexions->clear();
    cbConnexions->addItem(QStringLiteral("Toutes"));
    for (int r = 0; r < IBMonitoring->rowCount(); ++r) {
        const db::TDataset::Row& row = IBMonitoring->row(r);
        if (findEntry(cbConnexions, db::TDatasetModel::displayText(row.value(0))) < 0)
            cbConnexions->addItem(connectionEntry(row.mid(0, 5)));
    }
    if (keep) {
        cbConnexions->setCurrentIndex(findEntry(cbConnexions, chosen));
        return;
    }
    IBMonitoring->setCurrentRow(IBMonitoring->rowCount() - 1);
    cbConnexions->setCurrentIndex(-1);
}

void TTabMonitoring::cbConnexionsChange() {
    cboCommandeMonitoringChange();
}

void TTabMonitoring::cbActualiserClick() {
    TNorvaleForm::openStore()->setValue(refreshKey(), cbActualiser->isChecked());
    if (cbActualiser->isChecked()) {
        TimerActualiser->start();
        refreshNow(true);
        return;
    }
    TimerActualiser->stop();
    closeMonitorConnection();
}

void TTabMonitoring::refreshIntervalChanged() {
    TNorvaleForm::openStore()->setValue(intervalKey(), seIntervalle->value());
    TimerActualiser->setInterval(seIntervalle->value() * 1000);
}

void TTabMonitoring::closeMonitorConnection() {
    if (!monitorDb_)
        return;
    if (shell_.jobs().busy(monitorResource())) {
        if (refreshJob_)
            refreshJob_->cancel();
        return; // closed by monitorFree() once the running read has ended
    }
    std::shared_ptr<db::TDatabase> db = std::move(monitorDb_);
    shell_.jobs().start(this, QStringLiteral("Fermeture de la connexion du moniteur…"), monitorResource(),
                        [db](db::TJobContext&) { db->close(); }, {});
}

bool TTabMonitoring::refreshNow(bool userChoice) {
    const int view = cboCommandeMonitoring->currentIndex();
    if (view < 0 || view >= kViewCount)
        return false;
    if (shell_.jobs().busy(monitorResource())) {
        snapshotPending_ = true; // no pile-up: one more once the running one has ended
        return false;
    }
    QString refusal;
    const QString sql = viewStatement(&refusal);
    if (sql.isEmpty()) {
        // Said once in a box when the user chose it, then beside the snapshot time at each tick.
        if (!refusal.isEmpty() && userChoice) {
            TDialogs::error(this, refusal);
            // As a view read through the session: the rows of the view shown before go.
            IBMonitoring->close();
        }
        refreshError_ = refusal;
        setSnapshotTime(snapshotAt_);
        return false;
    }
    if (!monitorDb_) {
        // Made exactly like the window's connection, with the same login hook.
        const db::TDatabase& window = shell_.IBDatabase();
        monitorDb_ = std::make_shared<db::TDatabase>();
        monitorDb_->setDatabaseName(window.databaseName());
        monitorDb_->params() = window.params();
        monitorDb_->setBeforeConnect(window.beforeConnect());
        monitorDb_->setConnectTimeout(window.effectiveConnectTimeout());
    }
    std::shared_ptr<db::TDatabase> db = monitorDb_;
    const qint64 windowAttachment = shell_.IBDatabase().attachmentId();
    auto out = std::make_shared<TViewRows>();
    auto at = std::make_shared<QDateTime>();
    refreshJob_ = shell_.jobs().start(
        this, QStringLiteral("Actualisation du moniteur…"), monitorResource(),
        [db, sql, windowAttachment, out, at](db::TJobContext& ctx) {
            ctx.setCancelHook([db] { db->cancelOperation(); });
            const auto unhook = qScopeGuard([&] { ctx.clearCancelHook(); });
            if (db->connected() && !db->ping())
                db->close(); // the server was restarted: attach again
            db->open();
            *at = QDateTime::currentDateTime();
            *out = readView(*db, sql, windowAttachment);
        },
        [this, db, out, at, view](std::exception_ptr error) {
            refreshJob_.reset();
            if (error) {
                refreshError_ = TDialogs::describeException(error);
                if (TAppShell::isConnectionLost(error))
                    shell_.jobs().start(this, QString(), monitorResource(),
                                        [db](db::TJobContext&) { db->close(); }, {});
                setSnapshotTime(snapshotAt_);
                return;
            }
            refreshError_.clear();
            if (!refreshing())
                return; // refresh was turned off meanwhile
            record(*out, *at, view);
            if (history_) {
                emit snapshotTaken(); // recorded; the history stays on screen
                return;
            }
            showRows(std::move(*out), *at, view);
        });
    if (!refreshJob_)
        return false;
    if (snapshotAt_.isNull())
        BusyMonitoring->follow(refreshJob_, true);
    return true;
}

void TTabMonitoring::showRows(TViewRows rows, const QDateTime& at, int view) {
    // What the user had: sort, current row.
    const QVector<QVariant> key =
        IBMonitoring->active() && IBMonitoring->currentRow() >= 0
            ? rowKey(IBMonitoring->columns(), IBMonitoring->row(IBMonitoring->currentRow()))
            : QVector<QVariant>();
    const int sortColumn = NorvaleDBGrid1->SortIndex();
    const bool sameView = view == shownView_;
    IBMonitoring->load(std::move(rows.columns), std::move(rows.rows));
    if (sameView && sortColumn >= 0 && sortColumn < IBMonitoring->fieldCount())
        IBMonitoring->sortLocal(dsMonitoring->fieldOf(sortColumn), NorvaleDBGrid1->SortAscending());
    else
        NorvaleDBGrid1->setSortIndex(-1);
    setSnapshotTime(at);
    afterViewShown(view);
    const int row = findRowByKey(*IBMonitoring, key);
    if (row >= 0)
        IBMonitoring->setCurrentRow(row);
    emit snapshotTaken();
}

void TTabMonitoring::requestDetails() {
    if (history_) {
        // What the record holds: the statement text as the grid had it, no statistics.
        MemoDetailSQL->setPlainText(currentRowValue(QStringLiteral("TEXTESQL")).toString());
        MemoDetailStats->setPlainText(
            QStringLiteral("Instantané enregistré : les statistiques ne sont lues que sur le direct."));
        emit detailsShown();
        return;
    }
    const QVariant att = currentRowValue(QStringLiteral("MON$ATTACHMENT_ID"));
    const std::optional<qint64> attachmentId = wholeNumberOf(att);
    if (!attachmentId) {
        clearDetails(QString());
        return;
    }
    const std::optional<qint64> statementId =
        wholeNumberOf(currentRowValue(QStringLiteral("MON$STATEMENT_ID")));
    const bool own = refreshing() && monitorDb_;
    const QString resource = own ? monitorResource() : sessionResource();
    if (shell_.jobs().busy(resource)) {
        detailsPending_ = true;
        return;
    }
    db::TDatabase* connection = own ? monitorDb_.get() : &shell_.IBDatabase();
    std::shared_ptr<db::TDatabase> keep = own ? monitorDb_ : nullptr;
    const int maxSql = seLongueurSQL->value();
    auto out = std::make_shared<TRowDetails>();
    const db::TJob job = shell_.jobs().start(
        this, QStringLiteral("Lecture des détails…"), resource,
        [connection, keep, id = *attachmentId, statementId, maxSql, out](db::TJobContext&) {
            if (!connection->connected())
                throw db::TDbError(QStringLiteral("Pas de connexion au serveur."));
            *out = readDetails(*connection, id, statementId, maxSql);
        },
        [this, out](std::exception_ptr error) {
            if (error) {
                clearDetails(TDialogs::describeException(error));
                return;
            }
            showDetails(*out);
        });
    if (!job)
        detailsPending_ = true;
}

void TTabMonitoring::showDetails(const TRowDetails& d) {
    if (d.statementId == 0)
        MemoDetailSQL->setPlainText(QString());
    else if (!d.statementFound)
        MemoDetailSQL->setPlainText(QString());
    else
        MemoDetailSQL->setPlainText(d.sqlText);
    QStringList lines = detailLines(d);
    if (d.sqlTextCut)
        lines << QStringLiteral("Texte SQL coupé à %1 caractères (Max SQL).").arg(seLongueurSQL->value());
    MemoDetailStats->setPlainText(lines.join(QLatin1Char('\n')));
    emit detailsShown();
}

void TTabMonitoring::clearDetails(const QString& why) {
    MemoDetailSQL->setPlainText(QString());
    MemoDetailStats->setPlainText(why);
}

QVariant TTabMonitoring::currentRowValue(const QString& column) const {
    if (!IBMonitoring->active() || IBMonitoring->currentRow() < 0)
        return {};
    const int col = IBMonitoring->fieldIndex(column);
    return col < 0 ? QVariant() : IBMonitoring->currentValue(col);
}

void TTabMonitoring::PopupMenuMonitoringPopup() {
    // A recorded snapshot is read-only: nothing acts on the server from it.
    AnnulerlarequteSQL1->setEnabled(!history_ &&
                                    !currentRowValue(QStringLiteral("MON$STATEMENT_ID")).isNull());
    const bool attachment = !history_ && !currentRowValue(QStringLiteral("MON$ATTACHMENT_ID")).isNull();
    Couperlaconnexion1->setEnabled(attachment);
    Voirlesrequtesdeceuser1->setEnabled(attachment);
    Tracerconnexion1->setEnabled(attachment);
    Exporter1->setEnabled(IBMonitoring->active());
}

bool TTabMonitoring::confirmAndDelete(const QString& question, const QString& sql) {
    if (!TDialogs::confirm(this, question))
        return false;
    db::TTransaction* tr = &shell_.IBTRWrite();
    return sessionJob(QStringLiteral("Exécution…"),
                      [tr, sql] {
                          tr->start();
                          tr->executeImmediate(sql);
                          tr->commit();
                      },
                      {});
}

void TTabMonitoring::AnnulerlarequteSQL1Click() {
    TDialogs::guarded(this, [&] {
        const qint64 id = requireWholeNumber(currentRowValue(QStringLiteral("MON$STATEMENT_ID")),
                                             QStringLiteral("L'identifiant de requête"));
        confirmAndDelete(QStringLiteral("Voulez-vous vraiment ANNULER la requête SQL ?"),
                         cancelStatementSql(id));
    });
}

void TTabMonitoring::Couperlaconnexion1Click() {
    TDialogs::guarded(this, [&] {
        const qint64 id = requireWholeNumber(currentRowValue(QStringLiteral("MON$ATTACHMENT_ID")),
                                             QStringLiteral("L'identifiant de connexion"));
        confirmAndDelete(QStringLiteral("Voulez-vous vraiment DECONNECTER ce USER ?"), disconnectSql(id));
    });
}

void TTabMonitoring::Voirlesrequtesdeceuser1Click() {
    const bool ok = TDialogs::guarded(this, [&] {
        const qint64 id = requireWholeNumber(currentRowValue(QStringLiteral("MON$ATTACHMENT_ID")),
                                             QStringLiteral("L'identifiant de connexion"));
        int idx = findEntry(cbConnexions, QString::number(id));
        if (idx < 0) {
            cbConnexions->addItem(unknownConnectionEntry(id));
            idx = cbConnexions->count() - 1;
        }
        cbConnexions->setCurrentIndex(idx);
        cboCommandeMonitoring->setCurrentIndex(ViewAllStatements);
    });
    if (ok)
        cboCommandeMonitoringChange();
}

void TTabMonitoring::showConnection(qint64 attachmentId) {
    int idx = findEntry(cbConnexions, QString::number(attachmentId));
    if (idx < 0) {
        cbConnexions->addItem(unknownConnectionEntry(attachmentId));
        idx = cbConnexions->count() - 1;
    }
    cbConnexions->setCurrentIndex(idx);
    cboCommandeMonitoring->setCurrentIndex(ViewAllTransactions);
    if (refreshing()) {
        cboCommandeMonitoringChange();
        return;
    }
    // A new snapshot: the one the read transaction holds may predate that connection.
    db::TTransaction* tr = &shell_.IBTransaction();
    if (!sessionJob(
            QStringLiteral("Commit…"),
            [tr] {
                tr->commit();
                tr->start();
            },
            [this] { cboCommandeMonitoringChange(); }))
        viewPending_ = true;
}

void TTabMonitoring::bQuiBloqueClick() {
    showQuiBloque(shell_, this);
}

void TTabMonitoring::bHistoriqueClick() {
    const dates::TDateTime day = dates::wholeDay(NorvaleDateHistorique->Date());
    const dates::TDateTime time = EditTimeHistorique->GetTime();
    // The whole minute typed: a snapshot taken during it counts.
    showHistory(dates::toDateTime(day + time).addSecs(59).addMSecs(999));
}

void TTabMonitoring::showHistory(const QDateTime& moment) {
    struct TFound {
        std::optional<TSnapshot> snapshot;
        std::optional<std::pair<QDateTime, QDateTime>> range;
    };
    auto out = std::make_shared<TFound>();
    const QString path = historyPath();
    const qint64 cap = historyCapBytes();
    const db::TJob job = shell_.jobs().start(
        this, QStringLiteral("Lecture de l'historique…"), historyResource(),
        [out, path, cap, moment](db::TJobContext&) {
            THistoryStore store(path, cap);
            store.open();
            out->snapshot = store.atOrBefore(moment);
            if (!out->snapshot)
                out->range = store.range();
        },
        [this, out, moment](std::exception_ptr error) {
            if (error) {
                TDialogs::error(this, TDialogs::describeException(error));
                emit historyShown();
                return;
            }
            if (!out->snapshot) {
                const QString when = moment.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
                TDialogs::message(
                    this,
                    out->range
                        ? QStringLiteral("Aucun instantané n'est enregistré au %1 ou avant : "
                                         "l'historique commence le %2.")
                              .arg(when, out->range->first.toString(QStringLiteral("dd/MM/yyyy à HH:mm:ss")))
                        : QStringLiteral("L'historique est vide : les instantanés sont enregistrés "
                                         "pendant l'actualisation automatique."));
                emit historyShown();
                return;
            }
            const TSnapshot& snap = *out->snapshot;
            QVector<db::TColumn> columns;
            for (const QString& c : snap.columns) {
                db::TColumn col;
                col.name = c;
                columns << col;
            }
            std::vector<db::TDataset::Row> rows(snap.rows.begin(), snap.rows.end());
            setHistoryMode(true);
            IBMonitoring->load(std::move(columns), std::move(rows));
            NorvaleDBGrid1->setSortIndex(-1);
            sizeColumns();
            shownView_ = -1; // the next live view sizes its columns again
            if (snap.view >= 0 && snap.view < kViewCount)
                cboCommandeMonitoring->setCurrentIndex(snap.view);
            QString text = QStringLiteral("HISTORIQUE (lecture seule) — instantané du %1 — « %2 »")
                               .arg(snap.takenAt.toString(QStringLiteral("dd/MM/yyyy à HH:mm:ss")),
                                    viewCaption(snap.view));
            if (!snap.connectionEntry.isEmpty())
                text += QStringLiteral(" — connexion ") + snap.connectionEntry;
            lblHistorique->setText(text);
            emit historyShown();
        });
    if (job)
        BusyMonitoring->follow(job, false);
}

void TTabMonitoring::setHistoryMode(bool on) {
    history_ = on;
    lblHistorique->setVisible(on);
    bRetourDirect->setEnabled(on);
    bCommit->setEnabled(!on && !shell_.jobs().busy(sessionResource()));
    // The grid itself says it is not live.
    NorvaleDBGrid1->setStyleSheet(on ? QStringLiteral("QTableView { background: #fffbe6; }") : QString());
    if (!on) {
        lblHistorique->clear();
        IBMonitoring->close();
        clearDetails(QString());
    }
}

void TTabMonitoring::bRetourDirectClick() {
    if (!history_)
        return;
    setHistoryMode(false);
    if (cboCommandeMonitoring->currentIndex() >= 0)
        cboCommandeMonitoringChange();
}

void TTabMonitoring::Tracerconnexion1Click() {
    std::optional<qint64> id;
    TDialogs::guarded(this, [&] {
        id = requireWholeNumber(currentRowValue(QStringLiteral("MON$ATTACHMENT_ID")),
                                QStringLiteral("L'identifiant de connexion"));
    });
    if (!id)
        return;
    // The trace names the database by the file the server opened, not by the name connected to
    // (an alias, a host prefix): read it where the tab reads its monitoring tables.
    const bool own = refreshing() && monitorDb_;
    db::TDatabase* connection = own ? monitorDb_.get() : &shell_.IBDatabase();
    std::shared_ptr<db::TDatabase> keep = own ? monitorDb_ : nullptr;
    auto file = std::make_shared<QString>();
    const db::TJob job = shell_.jobs().start(
        this, QStringLiteral("Préparation de la trace…"), own ? monitorResource() : sessionResource(),
        [connection, keep, file](db::TJobContext&) { *file = databaseFileName(*connection); },
        [this, id, file](std::exception_ptr error) {
            if (error) {
                TDialogs::guarded(this, [&] { std::rethrow_exception(error); });
                return;
            }
            shell_.traceConnection(*id, *file);
        });
    if (!job)
        TDialogs::message(
            this, QStringLiteral("Une autre opération utilise la connexion : réessayez dans un instant."));
    else
        BusyMonitoring->follow(job, false);
}

void TTabMonitoring::bCommitClick() {
    db::TTransaction* tr = &shell_.IBTransaction();
    // Ending the read transaction closes every result set reading through it.
    sessionJob(
        QStringLiteral("Commit…"),
        [tr] {
            tr->commit();
            tr->start();
        },
        [this] {
            if (refreshing())
                refreshNow();
        });
}

void TTabMonitoring::bExporterClick() {
    if (!IBMonitoring->active()) {
        TDialogs::message(this, QStringLiteral("Il n'y a rien à exporter : choisissez d'abord une vue."));
        return;
    }
    if (!IBMonitoring->allFetched()) {
        // The rest of the rows first, read off the window's thread.
        db::TDataset* ds = IBMonitoring;
        sessionJob(
            QStringLiteral("Lecture des lignes restantes…"), [ds] { ds->fetchAll(); },
            [this] { bExporterClick(); });
        return;
    }
    const QString proposed =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            .filePath(QStringLiteral("moniteur-%1.csv")
                          .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    const QString path = TDialogs::saveFile(this, QStringLiteral("Exporter la grille en CSV"), proposed,
                                            QStringLiteral("Fichiers CSV (*.csv);;Tous les fichiers (*)"));
    if (path.isEmpty())
        return;
    auto header = std::make_shared<QStringList>();
    auto rows = std::make_shared<QVector<QStringList>>();
    gridCells(*NorvaleDBGrid1->horizontalHeader(), *dsMonitoring, *header, *rows);
    const db::TJob job = shell_.jobs().start(
        this, QStringLiteral("Export CSV…"), QString(),
        [path, header, rows](db::TJobContext&) { writeCsvFile(path, *header, *rows); },
        [this, path](std::exception_ptr error) {
            if (error)
                TDialogs::guarded(this, [&] { std::rethrow_exception(error); });
            else
                showNote(QStringLiteral("Exporté dans ") + path);
        });
    if (job)
        BusyMonitoring->follow(job, false);
}
