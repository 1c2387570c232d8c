#include "monitoring/TabMonitoring.h"

#include "db/DatasetModel.h"
#include "monitoring/MonitoringSql.h"
#include "widgets/AppShell.h"
#include "widgets/BusyBar.h"
#include "widgets/Dialogs.h"
#include "widgets/NorvaleDBGrid.h"

#include <QApplication>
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
    BusyMonitoring = new TBusyBar(this);
    NorvaleDBGrid1->setJobRunner(&shell_.jobs(), QString::fromLatin1(db::TJobRunner::kSession));
    connect(NorvaleDBGrid1, &TNorvaleDBGrid::jobStarted, this,
            [this](const db::TJob& job) { BusyMonitoring->follow(job, true); });
    lay->addWidget(BusyMonitoring);
    lay->addWidget(NorvaleDBGrid1, 1);

    connect(&shell_.jobs(), &db::TJobRunner::resourceChanged, this, [this](const QString& r, bool busy) {
        if (r == QLatin1String(db::TJobRunner::kSession))
            sessionBusy(busy);
    });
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

bool TTabMonitoring::sessionJob(const QString& title, std::function<void()> work,
                                std::function<void()> then) {
    // The tab's own grid, then every grid of the window over the session's sets.
    dsMonitoring->lend(true);
    shell_.lendSessionGrids(true);
    const db::TJob job = shell_.jobs().start(
        this, title, QString::fromLatin1(db::TJobRunner::kSession),
        [work = std::move(work)](db::TJobContext&) { work(); },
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
    for (QWidget* w : std::initializer_list<QWidget*>{bCommit, NorvaleDBGrid1})
        w->setEnabled(!busy);
    if (busy)
        return;
    if (focusBeforeJob_ && isVisible())
        focusBeforeJob_->setFocus();
    focusBeforeJob_ = nullptr;
    if (viewPending_) {
        viewPending_ = false;
        cboCommandeMonitoringChange();
    }
}

void TTabMonitoring::cboCommandeMonitoringChange() {
    if (shell_.jobs().busy(QString::fromLatin1(db::TJobRunner::kSession))) {
        viewPending_ = true; // once the running job has ended
        return;
    }
    // The set is closed in every case, as before any view; a view runs only with valid input.
    const int view = cboCommandeMonitoring->currentIndex();
    QString sql, refusal;
    if (view >= 0 && view < kViewCount) {
        std::optional<qint64> attachmentId;
        if (view != ViewConnections && cbConnexions->currentIndex() > 0) {
            const QString name = entryName(cbConnexions->currentText());
            attachmentId = parseWholeNumber(name);
            if (!attachmentId)
                refusal = QStringLiteral(
                              "La connexion « %1 » n'a pas un identifiant entier : la vue n'est pas ouverte.")
                              .arg(name);
        }
        if (refusal.isEmpty()) {
            try {
                sql = monitoringStatement(view, attachmentId, seLongueurSQL->value());
            } catch (const db::TDbError& e) {
                refusal = e.message(); // a "Max SQL" the server would refuse
            }
        }
    }
    db::TDataset* ds = IBMonitoring;
    const bool connections = view == ViewConnections && !sql.isEmpty();
    sessionJob(
        QStringLiteral("Lecture du moniteur…"),
        [ds, sql, connections] {
            ds->close();
            if (sql.isEmpty())
                return;
            ds->setSelectSQL(sql);
            ds->open();
            if (connections)
                ds->fetchAll(); // the connection list is built from every row
        },
        [this, connections, shown = !sql.isEmpty()] {
            if (!shown)
                return;
            NorvaleDBGrid1->resizeColumnsToContents();
            for (int c = 0; c < dsMonitoring->columnCount(); ++c)
                if (NorvaleDBGrid1->columnWidth(c) > kMaxColumnWidth)
                    NorvaleDBGrid1->setColumnWidth(c, kMaxColumnWidth);
            if (connections)
                rebuildConnectionList();
        });
    if (!refusal.isEmpty())
        TDialogs::error(this, refusal);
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

void TTabMonitoring::bCommitClick() {
    db::TTransaction* tr = &shell_.IBTransaction();
    // Ending the read transaction closes every result set reading through it.
    sessionJob(QStringLiteral("Commit…"),
               [tr] {
                   tr->commit();
                   tr->start();
               },
               {});
}
