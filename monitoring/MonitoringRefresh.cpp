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
QString monitorResource() {
    return QString::fromLatin1(TTabMonitoring::kMonitorResource);
}
} // namespace

bool TTabMonitoring::refreshing() const {
    return cbActualiser->isChecked();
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
