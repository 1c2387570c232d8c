#include "monitoring/TabMonitoring.h"

#include "app/AppShell.h"
#include "db/DatasetModel.h"
#include "monitoring/MonitoringSql.h"
#include "widgets/Dialogs.h"
#include "widgets/NorvaleDBGrid.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace monitoring;

namespace {
// Widest a column gets from its content, so that a long statement text does not push the
// other columns out of sight.
constexpr int kMaxColumnWidth = 320;

int findEntry(const QComboBox* cb, const QString& name) {
    for (int i = 0; i < cb->count(); ++i)
        if (entryName(cb->itemText(i)) == name)
            return i;
    return -1;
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

    NorvaleDBGrid1 = new TNorvaleDBGrid(this);
    NorvaleDBGrid1->setObjectName(QStringLiteral("NorvaleDBGrid1"));
    NorvaleDBGrid1->setModel(dsMonitoring);
    NorvaleDBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);

    PopupMenuMonitoring = new QMenu(this);
    PopupMenuMonitoring->setObjectName(QStringLiteral("PopupMenuMonitoring"));
    AnnulerlarequteSQL1 = PopupMenuMonitoring->addAction(QStringLiteral("Annuler la requête SQL"));
    AnnulerlarequteSQL1->setObjectName(QStringLiteral("AnnulerlarequteSQL1"));
    Couperlaconnexion1 = PopupMenuMonitoring->addAction(QStringLiteral("Couper la connexion"));
    Couperlaconnexion1->setObjectName(QStringLiteral("Couperlaconnexion1"));
    Voirlesrequtesdeceuser1 = PopupMenuMonitoring->addAction(QStringLiteral("Voir les requêtes de ce user"));
    Voirlesrequtesdeceuser1->setObjectName(QStringLiteral("Voirlesrequtesdeceuser1"));

    // Two rows so that the tab fits the window's designed width of 723 pixels.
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
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(top);
    lay->addLayout(second);
    lay->addWidget(NorvaleDBGrid1, 1);

    // Only the user's choices run a view: the program's own selections do not.
    connect(cboCommandeMonitoring, &QComboBox::activated, this, [this] { cboCommandeMonitoringChange(); });
    connect(cbConnexions, &QComboBox::activated, this, [this] { cbConnexionsChange(); });
    connect(bCommit, &QPushButton::clicked, this, [this] { bCommitClick(); });
    connect(AnnulerlarequteSQL1, &QAction::triggered, this, [this] { AnnulerlarequteSQL1Click(); });
    connect(Couperlaconnexion1, &QAction::triggered, this, [this] { Couperlaconnexion1Click(); });
    connect(Voirlesrequtesdeceuser1, &QAction::triggered, this, [this] { Voirlesrequtesdeceuser1Click(); });
    connect(NorvaleDBGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenuMonitoringPopup();
        PopupMenuMonitoring->popup(NorvaleDBGrid1->viewport()->mapToGlobal(pos));
    });
}

void TTabMonitoring::cboCommandeMonitoringChange() {
    TDialogs::guarded(this, [&] {
        IBMonitoring->close();
        const int view = cboCommandeMonitoring->currentIndex();
        if (view < 0 || view >= kViewCount)
            return; // no view chosen yet: nothing to show
        std::optional<qint64> attachmentId;
        if (view != ViewConnections && cbConnexions->currentIndex() > 0) {
            const QString name = entryName(cbConnexions->currentText());
            attachmentId = parseWholeNumber(name);
            if (!attachmentId)
                throw db::TDbError(
                    QStringLiteral(
                        "La connexion « %1 » n'a pas un identifiant entier : la vue n'est pas ouverte.")
                        .arg(name));
        }
        IBMonitoring->setSelectSQL(monitoringStatement(view, attachmentId, seLongueurSQL->value()));
        IBMonitoring->open();
        NorvaleDBGrid1->resizeColumnsToContents();
        for (int c = 0; c < dsMonitoring->columnCount(); ++c)
            if (NorvaleDBGrid1->columnWidth(c) > kMaxColumnWidth)
                NorvaleDBGrid1->setColumnWidth(c, kMaxColumnWidth);
        if (view == ViewConnections)
            rebuildConnectionList();
    });
}

void TTabMonitoring::rebuildConnectionList() {
    IBMonitoring->fetchAll();
    cbConnexions->clear();
    cbConnexions->addItem(QStringLiteral("Toutes"));
    for (int r = 0; r < IBMonitoring->rowCount(); ++r) {
        const db::TDataset::Row& row = IBMonitoring->row(r);
        if (findEntry(cbConnexions, db::TDatasetModel::displayText(row.value(0))) < 0)
            cbConnexions->addItem(connectionEntry(row.mid(0, 5)));
    }
    IBMonitoring->setCurrentRow(IBMonitoring->rowCount() - 1);
    cbConnexions->setCurrentIndex(-1);
}

void TTabMonitoring::cbConnexionsChange() {
    cboCommandeMonitoringChange();
}

QVariant TTabMonitoring::currentRowValue(const QString& column) const {
    if (!IBMonitoring->active() || IBMonitoring->currentRow() < 0)
        return {};
    const int col = IBMonitoring->fieldIndex(column);
    return col < 0 ? QVariant() : IBMonitoring->currentValue(col);
}

void TTabMonitoring::PopupMenuMonitoringPopup() {
    AnnulerlarequteSQL1->setEnabled(!currentRowValue(QStringLiteral("MON$STATEMENT_ID")).isNull());
    const bool attachment = !currentRowValue(QStringLiteral("MON$ATTACHMENT_ID")).isNull();
    Couperlaconnexion1->setEnabled(attachment);
    Voirlesrequtesdeceuser1->setEnabled(attachment);
}

bool TTabMonitoring::confirmAndDelete(const QString& question, const QString& sql) {
    if (!TDialogs::confirm(this, question))
        return false;
    db::TTransaction& tr = shell_.IBTRWrite();
    tr.start();
    tr.executeImmediate(sql);
    tr.commit();
    return true;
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

void TTabMonitoring::bCommitClick() {
    TDialogs::guarded(this, [&] {
        shell_.IBTransaction().commit();
        shell_.IBTransaction().start();
    });
}
