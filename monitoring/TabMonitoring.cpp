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
// A row change is answered once the keyboard rests: arrowing through the grid reads nothing.
constexpr int kDetailsDelayMs = 250;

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
