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

QString sessionResource() {
    return QString::fromLatin1(db::TJobRunner::kSession);
}
} // namespace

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
