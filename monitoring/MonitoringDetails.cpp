/*
 * Fills the details pane for the grid's current row. Each row change restarts a single-shot timer,
 * and when it fires, request either shows what a recorded snapshot holds or starts a background
 * job on the refresh reader's connection, whose completion fills or clears the pane. If the
 * reader's resource is busy, or the job does not start, pending_ is set. The freed signal that
 * matches the refresh state then retries the read once.
 */
#include "monitoring/MonitoringDetails.h"

#include "db/Database.h"
#include "monitoring/MonitoringRefresh.h"
#include "monitoring/MonitoringSql.h"
#include "monitoring/MonitoringViews.h"
#include "widgets/AppShell.h"
#include "widgets/Dialogs.h"

#include <QPlainTextEdit>
#include <QTimer>

namespace monitoring {

namespace {
// A row change is answered once the keyboard rests: arrowing through the grid reads nothing.
constexpr int kDetailsDelayMs = 250;
} // namespace

TDetailsPane::TDetailsPane(TAppShell& shell, QWidget* host, const TWidgets& w, TMonitoringViews& views,
                           TMonitoringRefresh& refresh)
    : QObject(host), shell_(shell), host_(host), w_(w), views_(views), refresh_(refresh) {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setInterval(kDetailsDelayMs);
    // Restarting on every change means only the row the keyboard rests on for 250 ms is read.
    connect(w_.dataset, &db::TDataset::currentChanged, this, [this] { timer_->start(); });
    connect(timer_, &QTimer::timeout, this, [this] { request(); });
    // A row asked while its attachment was held is read once that is free.
    connect(&views_, &TMonitoringViews::sessionFreed, this, [this] {
        // With refresh off the reader is the window's session, so only that session's release
        // matters here; the freed handler below covers the tab's own attachment.
        if (pending_ && !refresh_.on()) {
            pending_ = false;
            request();
        }
    });
    connect(&refresh_, &TMonitoringRefresh::freed, this, [this] {
        if (pending_ && refresh_.on()) {
            pending_ = false;
            request();
        }
    });
}

void TDetailsPane::request() {
    if (views_.recorded()) {
        // What the record holds: the statement text as the grid had it, no statistics.
        w_.sql->setPlainText(views_.currentRowValue(QStringLiteral("TEXTESQL")).toString());
        w_.stats->setPlainText(
            QStringLiteral("Instantané enregistré : les statistiques ne sont lues que sur le direct."));
        emit shown();
        return;
    }
    const QVariant att = views_.currentRowValue(QStringLiteral("MON$ATTACHMENT_ID"));
    const std::optional<qint64> attachmentId = wholeNumberOf(att);
    // A row without a whole attachment id, such as an empty grid, clears both texts and gives no
    // reason.
    if (!attachmentId) {
        clear(QString());
        return;
    }
    const std::optional<qint64> statementId =
        wholeNumberOf(views_.currentRowValue(QStringLiteral("MON$STATEMENT_ID")));
    const TMonitoringRefresh::TReader reader = refresh_.reader();
    if (shell_.jobs().busy(reader.resource)) {
        pending_ = true;
        return;
    }
    db::TDatabase* connection = reader.db;
    // keep holds the reader's connection alive until the job ends, even if the reader is replaced
    // meanwhile.
    std::shared_ptr<db::TDatabase> keep = reader.keep;
    const int maxSql = views_.maxSqlLength();
    // The worker writes this shared result and the completion reads it, after the job ends.
    auto out = std::make_shared<TRowDetails>();
    const db::TJob job = shell_.jobs().start(
        host_, QStringLiteral("Lecture des détails…"), reader.resource,
        [connection, keep, id = *attachmentId, statementId, maxSql, out](db::TJobContext&) {
            if (!connection->connected())
                throw db::TDbError(QStringLiteral("Pas de connexion au serveur."));
            *out = readDetails(*connection, id, statementId, maxSql);
        },
        [this, out](std::exception_ptr error) {
            if (error) {
                clear(TDialogs::describeException(error));
                return;
            }
            show(*out);
        });
    // A job that could not start is retried on the next freed signal, like a busy resource.
    if (!job)
        pending_ = true;
}

void TDetailsPane::show(const TRowDetails& d) {
    if (d.statementId == 0)
        w_.sql->setPlainText(QString());
    else if (!d.statementFound)
        w_.sql->setPlainText(QString());
    else
        w_.sql->setPlainText(d.sqlText);
    QStringList lines = detailLines(d);
    if (d.sqlTextCut)
        lines << QStringLiteral("Texte SQL coupé à %1 caractères (Max SQL).").arg(views_.maxSqlLength());
    w_.stats->setPlainText(lines.join(QLatin1Char('\n')));
    emit shown();
}

void TDetailsPane::clear(const QString& why) {
    // Unlike show, clearing never emits shown.
    w_.sql->setPlainText(QString());
    w_.stats->setPlainText(why);
}

} // namespace monitoring
