#include "monitoring/MonitoringViews.h"

#include "db/DatasetModel.h"
#include "db/Query.h"
#include "monitoring/MonitoringColumns.h"
#include "monitoring/MonitoringRefresh.h"
#include "monitoring/MonitoringSql.h"
#include "widgets/AppShell.h"
#include "widgets/BusyBar.h"
#include "widgets/Dialogs.h"
#include "widgets/NorvaleDBGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

namespace monitoring {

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

TMonitoringViews::TMonitoringViews(TAppShell& shell, QWidget* host, const TWidgets& w,
                                   TMonitoringRefresh& refresh)
    : QObject(host), shell_(shell), host_(host), w_(w), refresh_(refresh) {
    w_.grid->setJobRunner(&shell_.jobs(), sessionResource());
    connect(w_.grid, &TNorvaleDBGrid::jobStarted, this,
            [this](const db::TJob& job) { w_.busy->follow(job, true); });
    connect(&shell_.jobs(), &db::TJobRunner::resourceChanged, this, [this](const QString& r, bool busy) {
        if (r == sessionResource())
            sessionBusy(busy);
    });
    // The read transaction's snapshot ends with it: the next view reads a new one.
    connect(
        &shell_.IBTransaction(), &db::TTransaction::ending, this, [this] { sessionSnapshotEnded_ = true; },
        Qt::DirectConnection);
}

bool TMonitoringViews::sessionJob(const QString& title, std::function<void()> work,
                                  std::function<void()> then) {
    // The tab's own grid, then every grid of the window over the session's sets.
    w_.model->lend(true);
    shell_.lendSessionGrids(true);
    const db::TJob job = shell_.jobs().start(
        host_, title, sessionResource(), [work = std::move(work)](db::TJobContext&) { work(); },
        [this, then = std::move(then)](std::exception_ptr error) {
            shell_.lendSessionGrids(false);
            w_.model->lend(false);
            if (error)
                TDialogs::guarded(host_, [&] { std::rethrow_exception(error); });
            if (TAppShell::isConnectionLost(error))
                shell_.sessionLost();
            else if (then)
                TDialogs::guarded(host_, [&] { then(); });
        });
    if (!job) {
        shell_.lendSessionGrids(false);
        w_.model->lend(false);
        return false;
    }
    w_.busy->follow(job, false);
    return true;
}

bool TMonitoringViews::renewSnapshot(std::function<void()> then) {
    db::TTransaction* tr = &shell_.IBTransaction();
    db::TDataset* ds = w_.dataset;
    return sessionJob(
        QStringLiteral("Commit…"),
        [tr, ds] {
            ds->close(); // rows kept in memory too: they belong to the snapshot that ends
            tr->commit();
            tr->start();
        },
        std::move(then));
}

void TMonitoringViews::sessionBusy(bool busy) {
    // The grid (its context menu) and the commit reach the session's objects: not while a job
    // holds them. The view selectors stay usable, so that the keyboard focus never jumps to the
    // next field; a view chosen meanwhile runs when the session is free.
    QWidget* focused = QApplication::focusWidget();
    if (busy && (focused == w_.grid || focused == w_.commit))
        focusBeforeJob_ = focused;
    w_.grid->setEnabled(!busy);
    w_.commit->setEnabled(!busy && !recorded_);
    if (busy)
        return;
    if (focusBeforeJob_ && host_->isVisible())
        focusBeforeJob_->setFocus();
    focusBeforeJob_ = nullptr;
    if (std::exchange(closeWhenFree_, false) && !recorded_)
        w_.dataset->close();
    if (viewPending_) {
        viewPending_ = false;
        emit viewWanted();
    }
    emit sessionFreed();
}

int TMonitoringViews::currentView() const {
    return w_.views->currentIndex();
}

int TMonitoringViews::maxSqlLength() const {
    return w_.maxSql->value();
}

QString TMonitoringViews::chosenConnection() const {
    return w_.connections->currentIndex() > 0 ? w_.connections->currentText() : QString();
}

QString TMonitoringViews::viewStatement(QString* refusal) const {
    const int view = w_.views->currentIndex();
    if (view < 0 || view >= kViewCount)
        return {};
    std::optional<qint64> attachmentId;
    if (view != ViewConnections && w_.connections->currentIndex() > 0) {
        const QString name = entryName(w_.connections->currentText());
        attachmentId = parseWholeNumber(name);
        if (!attachmentId) {
            *refusal = QStringLiteral(
                           "La connexion « %1 » n'a pas un identifiant entier : la vue n'est pas ouverte.")
                           .arg(name);
            return {};
        }
    }
    try {
        return monitoringStatement(view, attachmentId, w_.maxSql->value());
    } catch (const db::TDbError& e) {
        *refusal = e.message(); // a "Max SQL" the server would refuse
        return {};
    }
}

void TMonitoringViews::deferView() {
    viewPending_ = true;
}

void TMonitoringViews::readView() {
    if (shell_.jobs().busy(sessionResource())) {
        viewPending_ = true; // once the running job has ended
        return;
    }
    // The set is closed in every case, as before any view; a view runs only with valid input.
    const int view = w_.views->currentIndex();
    QString refusal;
    const QString sql = viewStatement(&refusal);
    db::TDataset* ds = w_.dataset;
    const bool connections = view == ViewConnections && !sql.isEmpty();
    // The monitoring tables are read as of the read transaction's first look at them: a new
    // snapshot's moment is taken on both clocks, the server's for the durations.
    const bool fresh = sessionSnapshotEnded_ || !sessionSnapshotAt_.isValid();
    struct TRead {
        QDateTime at, serverAt;
        std::vector<db::TDataset::Row> connections;
    };
    auto read = std::make_shared<TRead>();
    read->serverAt = sessionServerAt_;
    const QString connectionsSql = connections || sql.isEmpty() ? QString() : connectionListStatement();
    sessionJob(
        QStringLiteral("Lecture du moniteur…"),
        [ds, sql, connections, connectionsSql, fresh, read] {
            ds->close();
            if (sql.isEmpty())
                return;
            read->at = QDateTime::currentDateTime();
            ds->setSelectSQL(sql);
            ds->open();
            if (connections) {
                ds->fetchAll(); // the connection list is built from every row
                ds->prepareSortKeys();
                return;
            }
            // Same transaction, same snapshot: the server's clock, the connection list.
            if (fresh) {
                db::TQuery now(ds->database(), ds->transaction(),
                               QStringLiteral("select current_timestamp from rdb$database"));
                now.execQuery();
                read->serverAt = now.value(0).toDateTime();
            }
            db::TQuery list(ds->database(), ds->transaction(), connectionsSql);
            for (list.execQuery(); !list.eof(); list.next())
                read->connections.push_back(list.currentRow());
            // The duration column is the views' rows and one more.
            ds->fetchAll();
            QVector<db::TColumn> columns = ds->columns();
            std::vector<db::TDataset::Row> rows;
            rows.reserve(size_t(ds->rowCount()));
            for (int r = 0; r < ds->rowCount(); ++r)
                rows.push_back(ds->row(r));
            addDurationColumn(columns, rows, read->serverAt);
            ds->load(std::move(columns), std::move(rows));
            // Here rather than at a title's first click (folding a text column is what costs).
            ds->prepareSortKeys();
        },
        [this, view, shown = !sql.isEmpty(), connections, read] {
            if (!shown)
                return;
            if (sessionSnapshotEnded_.exchange(false) || !sessionSnapshotAt_.isValid()) {
                sessionSnapshotAt_ = read->at;
                sessionServerAt_ = read->serverAt;
            }
            refresh_.setSnapshotTime(sessionSnapshotAt_);
            afterViewShown(view);
            if (!connections)
                updateConnectionList(read->connections);
        });
    if (!refusal.isEmpty())
        TDialogs::error(host_, refusal);
}

void TMonitoringViews::afterViewShown(int view) {
    if (view != shownView_)
        sizeColumns();
    shownView_ = view;
    if (view == ViewConnections)
        rebuildConnectionList();
}

void TMonitoringViews::sizeColumns() {
    w_.grid->resizeColumnsToContents();
    for (int c = 0; c < w_.model->columnCount(); ++c)
        if (w_.grid->columnWidth(c) > kMaxColumnWidth)
            w_.grid->setColumnWidth(c, kMaxColumnWidth);
}

void TMonitoringViews::rebuildConnectionList() {
    db::TDataset* ds = w_.dataset;
    QComboBox* cb = w_.connections;
    ds->fetchAll();
    // A timed snapshot keeps the chosen connection when it is still there.
    const QString chosen = cb->currentIndex() > 0 ? entryName(cb->currentText()) : QString();
    const bool keep = refresh_.on() && !chosen.isEmpty();
    refresh_.setFilterNote(QString());
    cb->clear();
    cb->addItem(QStringLiteral("Toutes"));
    for (int r = 0; r < ds->rowCount(); ++r) {
        const db::TDataset::Row& row = ds->row(r);
        if (findEntry(cb, db::TDatasetModel::displayText(row.value(0))) < 0)
            cb->addItem(connectionEntry(row.mid(0, 5)));
    }
    if (keep) {
        cb->setCurrentIndex(findEntry(cb, chosen));
        return;
    }
    ds->setCurrentRow(ds->rowCount() - 1);
    cb->setCurrentIndex(-1);
}

void TMonitoringViews::updateConnectionList(const std::vector<db::TDataset::Row>& connections) {
    QComboBox* cb = w_.connections;
    const int chosenIndex = cb->currentIndex();
    const QString chosen = chosenIndex > 0 ? entryName(cb->currentText()) : QString();
    QStringList entries{QStringLiteral("Toutes")};
    QStringList names{QString()};
    for (const db::TDataset::Row& row : connections) {
        const QString name = row.isEmpty() ? QString() : db::TDatasetModel::displayText(row.at(0));
        if (!names.contains(name)) {
            names << name;
            entries << connectionEntry(row.mid(0, 5));
        }
    }
    QString note;
    int select = chosenIndex <= 0 ? chosenIndex : int(names.indexOf(chosen));
    if (chosenIndex > 0 && select < 0) {
        // Kept chosen, so that the empty grid is not taken for a connection that does nothing.
        entries << chosen + QStringLiteral("=? (partie)");
        select = int(entries.size()) - 1;
        note = QStringLiteral("la connexion %1 n'est plus ouverte : la vue filtrée sur elle est vide "
                              "(choisissez « Toutes » ou une autre connexion)")
                   .arg(chosen);
    }
    refresh_.setFilterNote(note);
    QStringList now;
    for (int i = 0; i < cb->count(); ++i)
        now << cb->itemText(i);
    if (now == entries && cb->currentIndex() == select)
        return; // nothing changed: an open list stays as it is
    const QSignalBlocker quiet(cb);
    cb->clear();
    cb->addItems(entries);
    cb->setCurrentIndex(select);
}

void TMonitoringViews::showRows(TViewRows rows, const QDateTime& at, int view) {
    db::TDataset* ds = w_.dataset;
    // What the user had: sort, current row.
    const QVector<QVariant> key = ds->active() && ds->currentRow() >= 0
                                      ? rowKey(ds->columns(), ds->row(ds->currentRow()))
                                      : QVector<QVariant>();
    const int sortColumn = w_.grid->SortIndex();
    const bool sameView = view == shownView_;
    addDurationColumn(rows.columns, rows.rows, rows.serverNow.isValid() ? rows.serverNow : at);
    ds->load(std::move(rows.columns), std::move(rows.rows));
    if (sameView && sortColumn >= 0 && sortColumn < ds->fieldCount())
        ds->sortLocal(w_.model->fieldOf(sortColumn), w_.grid->SortAscending());
    else
        w_.grid->setSortIndex(-1);
    refresh_.setSnapshotTime(at);
    afterViewShown(view);
    if (rows.connectionsRead)
        updateConnectionList(rows.connections);
    const int row = findRowByKey(*ds, key);
    if (row >= 0) {
        ds->setCurrentRow(row);
        w_.grid->selectRow(row); // the reload cleared the highlight: it goes back on that row
    }
}

void TMonitoringViews::showRecorded(QVector<db::TColumn> columns, std::vector<db::TDataset::Row> rows,
                                    int view) {
    w_.dataset->load(std::move(columns), std::move(rows));
    w_.grid->setSortIndex(-1);
    sizeColumns();
    shownView_ = -1; // the next live view sizes its columns again
    if (view >= 0 && view < kViewCount)
        w_.views->setCurrentIndex(view);
}

void TMonitoringViews::setRecorded(bool on) {
    recorded_ = on;
    w_.commit->setEnabled(!on && !shell_.jobs().busy(sessionResource()));
    // The grid itself says it is not live.
    w_.grid->setStyleSheet(on ? QStringLiteral("QTableView { background: #fffbe6; }") : QString());
    // A session job may be reopening the set on its thread: the recorded rows go once it is free.
    if (!on && shell_.jobs().busy(sessionResource()))
        closeWhenFree_ = true;
    else if (!on)
        w_.dataset->close();
}

QVariant TMonitoringViews::currentRowValue(const QString& column) const {
    const db::TDataset* ds = w_.dataset;
    if (!ds->active() || ds->currentRow() < 0)
        return {};
    const int col = ds->fieldIndex(column);
    return col < 0 ? QVariant() : ds->currentValue(col);
}

void TMonitoringViews::chooseConnection(qint64 attachmentId, int view) {
    int idx = findEntry(w_.connections, QString::number(attachmentId));
    if (idx < 0) {
        w_.connections->addItem(unknownConnectionEntry(attachmentId));
        idx = w_.connections->count() - 1;
    }
    w_.connections->setCurrentIndex(idx);
    w_.views->setCurrentIndex(view);
}

} // namespace monitoring
