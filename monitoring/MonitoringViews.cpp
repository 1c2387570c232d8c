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
int findEntry(const QComboBox* cb, const QString& name) {
    for (int i = 0; i < cb->count(); ++i)
        if (entryName(cb->itemText(i)) == name)
            return i;
    return -1;
}

QString sessionResource() {
    return QString::fromLatin1(db::TJobRunner::kSession);
}

// Widest a column gets from its content, so that a long statement text does not push the
// other columns out of sight.
constexpr int kMaxColumnWidth = 320;
} // namespace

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

QVariant TTabMonitoring::currentRowValue(const QString& column) const {
    if (!IBMonitoring->active() || IBMonitoring->currentRow() < 0)
        return {};
    const int col = IBMonitoring->fieldIndex(column);
    return col < 0 ? QVariant() : IBMonitoring->currentValue(col);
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
