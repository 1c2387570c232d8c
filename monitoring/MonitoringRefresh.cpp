/*
 * Runs the tab's timed reads on an attachment of its own, made like the window's at the first read
 * and held under the resource "moniteur". Timer ticks and turning refresh on emit snapshotDue();
 * the owner then calls read(), whose completion hands the rows to its callback only while refresh
 * is still on. When the resource's jobs end, monitorFree() closes the attachment if refresh went
 * off meanwhile, runs a deferred snapshot and emits freed(). The snapshot line is rebuilt by
 * setSnapshotTime() from shared state: time, cost, refresh error, history error and filter note. A
 * note from showNote() holds the line for five seconds.
 */
#include "monitoring/MonitoringRefresh.h"

#include "db/Database.h"
#include "monitoring/MonitoringSql.h"
#include "widgets/AppShell.h"
#include "widgets/BusyBar.h"
#include "widgets/Dialogs.h"
#include "widgets/NorvaleForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QScopeGuard>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>

namespace monitoring {

namespace {
// The window's session resource, used by reader() when the tab has no attachment of its own.
QString sessionResource() {
    return QString::fromLatin1(db::TJobRunner::kSession);
}
} // namespace

QString TMonitoringRefresh::resource() {
    return QString::fromLatin1(kResource);
}
QString TMonitoringRefresh::refreshKey() {
    return QStringLiteral("Ops7310/Moniteur/Actualiser");
}
QString TMonitoringRefresh::intervalKey() {
    return QStringLiteral("Ops7310/Moniteur/Intervalle");
}

TMonitoringRefresh::TMonitoringRefresh(TAppShell& shell, QWidget* host, const TWidgets& w)
    : QObject(host), shell_(shell), host_(host), w_(w) {
    {
        auto store = TNorvaleForm::openStore();
        // The defaults are 10 seconds with refresh off.
        w_.interval->setValue(store->value(intervalKey(), 10).toInt());
        w_.refresh->setChecked(store->value(refreshKey(), false).toBool());
    }
    // The spin box is in seconds: 10 gives a 10,000 ms timer.
    w_.timer->setInterval(w_.interval->value() * 1000);
    w_.interval->setToolTip(intervalHelpText(-1, 0));

    // Both the reads and the closing job hold this resource, so its release after either lands in
    // monitorFree().
    connect(&shell_.jobs(), &db::TJobRunner::resourceChanged, this, [this](const QString& r, bool busy) {
        if (r == resource() && !busy)
            monitorFree();
    });
    connect(w_.refresh, &QCheckBox::clicked, this, [this] { toggled(); });
    connect(w_.interval, &QSpinBox::valueChanged, this, [this] { intervalChanged(); });
    connect(w_.timer, &QTimer::timeout, this, [this] { emit snapshotDue(false); });
    // Starting here gives no immediate snapshot; only toggled() emits snapshotDue(true).
    if (w_.refresh->isChecked())
        w_.timer->start();
}

TMonitoringRefresh::~TMonitoringRefresh() = default;

bool TMonitoringRefresh::on() const {
    return w_.refresh->isChecked();
}

bool TMonitoringRefresh::busy() const {
    return shell_.jobs().busy(resource());
}

TMonitoringRefresh::TReader TMonitoringRefresh::reader() const {
    // With refresh off, or before the first read, the reader is the window's session and keep is
    // null. Otherwise keep holds the attachment so a job outlives closeConnection() moving it out.
    const bool own = on() && monitorDb_;
    TReader r;
    r.db = own ? monitorDb_.get() : &shell_.IBDatabase();
    r.keep = own ? monitorDb_ : nullptr;
    r.resource = own ? resource() : sessionResource();
    return r;
}

// If refresh went off during the read, the deferred snapshot is dropped and the attachment closed,
// now that no job holds it. freed() is emitted on every release.
void TMonitoringRefresh::monitorFree() {
    if (!on()) {
        snapshotPending_ = false;
        closeConnection();
    }
    if (snapshotPending_) {
        snapshotPending_ = false;
        emit snapshotDue(false);
    }
    emit freed();
}

void TMonitoringRefresh::setSnapshotTime(const QDateTime& at) {
    snapshotAt_ = at;
    QString text = QStringLiteral("Instantané : ") +
                   (at.isValid() ? at.toString(QStringLiteral("HH:mm:ss")) : QStringLiteral("-"));
    // The cost is shown only beside the time of the read it was measured on, never beside older
    // rows.
    if (at.isValid() && at == costAt_ && !cost_.isEmpty())
        text += QStringLiteral(" (") + cost_ + QLatin1Char(')');
    if (!refreshError_.isEmpty())
        text += QStringLiteral(" — actualisation impossible : ") + refreshError_;
    if (!historyError_.isEmpty())
        text += QStringLiteral(" — historique non enregistré : ") + historyError_;
    if (!filterNote_.isEmpty())
        text += QStringLiteral(" — ") + filterNote_;
    if (noteShown_ && at.isValid() && at < noteAt_)
        return; // rows read before the note (held during its job) leave it its time
    w_.snapshotLine->setText(text);
    w_.snapshotLine->setToolTip(text);
}

// An empty message removes the history part from the line.
void TMonitoringRefresh::setHistoryError(const QString& message) {
    historyError_ = message;
    setSnapshotTime(snapshotAt_);
}

void TMonitoringRefresh::setFilterNote(const QString& note) {
    if (note == filterNote_)
        return;
    filterNote_ = note;
    setSnapshotTime(snapshotAt_);
}

void TMonitoringRefresh::showNote(const QString& note) {
    // Said where the eye is, for a few seconds, then the snapshot time again.
    w_.snapshotLine->setText(note);
    w_.snapshotLine->setToolTip(note);
    noteShown_ = true;
    noteAt_ = QDateTime::currentDateTime();
    // Each note bumps the counter, so only the latest note's timer restores the snapshot line.
    const int mine = ++notes_;
    QTimer::singleShot(5000, this, [this, mine] {
        if (mine != notes_)
            return; // a later note has its own time
        noteShown_ = false;
        setSnapshotTime(snapshotAt_);
    });
}

void TMonitoringRefresh::toggled() {
    TNorvaleForm::openStore()->setValue(refreshKey(), w_.refresh->isChecked());
    // Turning refresh on asks for a snapshot at once as the user's choice. Turning it off stops
    // the timer and closes the attachment, or defers the close if a read is running.
    if (w_.refresh->isChecked()) {
        w_.timer->start();
        emit snapshotDue(true);
        return;
    }
    w_.timer->stop();
    closeConnection();
}

void TMonitoringRefresh::intervalChanged() {
    TNorvaleForm::openStore()->setValue(intervalKey(), w_.interval->value());
    w_.timer->setInterval(w_.interval->value() * 1000);
}

// While a job holds the attachment, the read is cancelled and the close waits for monitorFree(),
// which sees refresh off. The fetch baseline is reset because the counter belongs to the
// attachment being closed.
void TMonitoringRefresh::closeConnection() {
    if (!monitorDb_)
        return;
    if (busy()) {
        if (refreshJob_)
            refreshJob_->cancel();
        return; // closed by monitorFree() once the running read has ended
    }
    std::shared_ptr<db::TDatabase> db = std::move(monitorDb_);
    lastOwnFetches_ = -1;
    shell_.jobs().start(host_, QStringLiteral("Fermeture de la connexion du moniteur…"), resource(),
                        [db](db::TJobContext&) { db->close(); }, {});
}

// Repeated calls during one read collapse into a single later snapshot.
void TMonitoringRefresh::defer() {
    snapshotPending_ = true;
}

void TMonitoringRefresh::refused(const QString& why) {
    refreshError_ = why;
    setSnapshotTime(snapshotAt_);
}

void TMonitoringRefresh::noteCost(const TViewRows& rows, const QDateTime& at) {
    // The fetch counter is read in the read's own snapshot, made as its statement starts: the
    // difference from the last read's is what that read and its counter query fetched, a close
    // estimate of what each read costs. Unknown after a new attachment.
    const qint64 fetches =
        lastOwnFetches_ >= 0 && rows.ownFetches >= lastOwnFetches_ ? rows.ownFetches - lastOwnFetches_ : -1;
    // With 1200 fetches at the last read and 1500 now, the cost is 300. A first read, or a counter
    // lower than before (a new attachment), gives -1. The current value becomes the new base
    // either way.
    lastOwnFetches_ = rows.ownFetches;
    costAt_ = at;
    cost_ = refreshCostText(rows.statementMs, fetches);
    // The interval's tooltip is rebuilt from this read's statement time and row count.
    w_.interval->setToolTip(intervalHelpText(rows.statementMs, int(rows.rows.size())));
}

bool TMonitoringRefresh::read(const QString& sql, int view, RowsRead rowsRead) {
    // The attachment is made once and kept across reads until closeConnection() moves it out.
    if (!monitorDb_) {
        // Made exactly like the window's connection, with the same login hook.
        const db::TDatabase& window = shell_.IBDatabase();
        monitorDb_ = std::make_shared<db::TDatabase>();
        monitorDb_->setDatabaseName(window.databaseName());
        monitorDb_->params() = window.params();
        monitorDb_->setBeforeConnect(window.beforeConnect());
        monitorDb_->setConnectTimeout(window.effectiveConnectTimeout());
    }
    // The job captures its own reference, so the attachment lives until the read ends even if
    // closeConnection() drops monitorDb_.
    std::shared_ptr<db::TDatabase> db = monitorDb_;
    const qint64 windowAttachment = shell_.IBDatabase().attachmentId();
    // The connection list follows the views: read in the same snapshot.
    const QString connectionsSql = view != ViewConnections ? connectionListStatement() : QString();
    // The result and its time are shared by the job's work and its completion.
    auto out = std::make_shared<TViewRows>();
    auto at = std::make_shared<QDateTime>();
    refreshJob_ = shell_.jobs().start(
        host_, QStringLiteral("Actualisation du moniteur…"), resource(),
        [db, sql, windowAttachment, connectionsSql, out, at](db::TJobContext& ctx) {
            ctx.setCancelHook([db] { db->cancelOperation(); });
            // The guard clears the cancel hook whether the read returns or throws, so a later
            // cancel never reaches a finished read.
            const auto unhook = qScopeGuard([&] { ctx.clearCancelHook(); });
            if (db->connected() && !db->ping())
                db->close(); // the server was restarted: attach again
            db->open();
            *at = QDateTime::currentDateTime();
            *out = readView(*db, sql, windowAttachment, connectionsSql);
        },
        [this, db, out, at, view, rowsRead = std::move(rowsRead)](std::exception_ptr error) {
            // Cleared first, so closeConnection() no longer tries to cancel a job that has ended.
            refreshJob_.reset();
            if (error) {
                refreshError_ = TDialogs::describeException(error);
                lastOwnFetches_ = -1;
                // A lost connection is closed on a job of the same resource, so the next read
                // attaches again.
                if (TAppShell::isConnectionLost(error))
                    shell_.jobs().start(host_, QString(), resource(), [db](db::TJobContext&) { db->close(); },
                                        {});
                setSnapshotTime(snapshotAt_);
                return;
            }
            refreshError_.clear();
            noteCost(*out, *at);
            // The cost is still noted, but the rows are not delivered once refresh is off.
            if (!on())
                return; // refresh was turned off meanwhile
            rowsRead(*out, *at, view);
        });
    // False when the job runner did not start the job.
    if (!refreshJob_)
        return false;
    // The busy bar follows only the read made before any snapshot is shown.
    if (snapshotAt_.isNull())
        w_.busy->follow(refreshJob_, true);
    return true;
}

} // namespace monitoring
