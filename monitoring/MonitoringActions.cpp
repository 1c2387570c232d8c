#include "monitoring/MonitoringActions.h"

#include "db/DatasetModel.h"
#include "monitoring/CsvExport.h"
#include "monitoring/FormQuiBloque.h"
#include "monitoring/MonitoringRefresh.h"
#include "monitoring/MonitoringSql.h"
#include "monitoring/MonitoringViews.h"
#include "widgets/AppShell.h"
#include "widgets/BusyBar.h"
#include "widgets/Dialogs.h"
#include "widgets/NorvaleDBGrid.h"

#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>

namespace monitoring {

TRowActions::TRowActions(TAppShell& shell, QWidget* host, const TWidgets& w, TMonitoringViews& views,
                         TMonitoringRefresh& refresh)
    : QObject(host), shell_(shell), host_(host), w_(w), views_(views), refresh_(refresh) {
    connect(w_.exportButton, &QPushButton::clicked, this, [this] { exportCsv(); });
    connect(w_.whoBlocks, &QPushButton::clicked, this, [this] { whoBlocks(); });
    connect(w_.exportMenu, &QAction::triggered, this, [this] { exportCsv(); });
    connect(w_.cancelStatement, &QAction::triggered, this, [this] { cancelStatement(); });
    connect(w_.cutConnection, &QAction::triggered, this, [this] { cutConnection(); });
    connect(w_.showStatements, &QAction::triggered, this, [this] { showStatements(); });
    connect(w_.trace, &QAction::triggered, this, [this] { trace(); });
    connect(w_.grid, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        enableForRow();
        w_.menu->popup(w_.grid->viewport()->mapToGlobal(pos));
    });
}

void TRowActions::enableForRow() {
    // A recorded snapshot is read-only: nothing acts on the server from it.
    const bool recorded = views_.recorded();
    w_.cancelStatement->setEnabled(!recorded &&
                                   !views_.currentRowValue(QStringLiteral("MON$STATEMENT_ID")).isNull());
    const bool attachment =
        !recorded && !views_.currentRowValue(QStringLiteral("MON$ATTACHMENT_ID")).isNull();
    w_.cutConnection->setEnabled(attachment);
    w_.showStatements->setEnabled(attachment);
    w_.trace->setEnabled(attachment);
    w_.exportMenu->setEnabled(w_.dataset->active());
}

bool TRowActions::confirmAndDelete(const QString& question, const QString& sql) {
    if (!TDialogs::confirm(host_, question))
        return false;
    db::TTransaction* tr = &shell_.IBTRWrite();
    return views_.sessionJob(QStringLiteral("Exécution…"),
                             [tr, sql] {
                                 tr->start();
                                 tr->executeImmediate(sql);
                                 tr->commit();
                             },
                             {});
}

void TRowActions::cancelStatement() {
    TDialogs::guarded(host_, [&] {
        const qint64 id = requireWholeNumber(views_.currentRowValue(QStringLiteral("MON$STATEMENT_ID")),
                                             QStringLiteral("L'identifiant de requête"));
        confirmAndDelete(QStringLiteral("Voulez-vous vraiment ANNULER la requête SQL ?"),
                         cancelStatementSql(id));
    });
}

void TRowActions::cutConnection() {
    TDialogs::guarded(host_, [&] {
        const qint64 id = requireWholeNumber(views_.currentRowValue(QStringLiteral("MON$ATTACHMENT_ID")),
                                             QStringLiteral("L'identifiant de connexion"));
        confirmAndDelete(QStringLiteral("Voulez-vous vraiment DECONNECTER ce USER ?"), disconnectSql(id));
    });
}

void TRowActions::showStatements() {
    const bool ok = TDialogs::guarded(host_, [&] {
        const qint64 id = requireWholeNumber(views_.currentRowValue(QStringLiteral("MON$ATTACHMENT_ID")),
                                             QStringLiteral("L'identifiant de connexion"));
        views_.chooseConnection(id, ViewAllStatements);
    });
    if (ok)
        emit viewWanted();
}

void TRowActions::whoBlocks() {
    showQuiBloque(shell_, host_);
}

void TRowActions::trace() {
    std::optional<qint64> id;
    TDialogs::guarded(host_, [&] {
        id = requireWholeNumber(views_.currentRowValue(QStringLiteral("MON$ATTACHMENT_ID")),
                                QStringLiteral("L'identifiant de connexion"));
    });
    if (!id)
        return;
    // The trace names the database by the file the server opened, not by the name connected to
    // (an alias, a host prefix): read it where the tab reads its monitoring tables.
    const TMonitoringRefresh::TReader reader = refresh_.reader();
    db::TDatabase* connection = reader.db;
    std::shared_ptr<db::TDatabase> keep = reader.keep;
    auto file = std::make_shared<QString>();
    const db::TJob job = shell_.jobs().start(
        host_, QStringLiteral("Préparation de la trace…"), reader.resource,
        [connection, keep, file](db::TJobContext&) { *file = databaseFileName(*connection); },
        [this, id, file](std::exception_ptr error) {
            if (error) {
                TDialogs::guarded(host_, [&] { std::rethrow_exception(error); });
                return;
            }
            shell_.traceConnection(*id, *file);
        });
    if (!job)
        TDialogs::message(
            host_, QStringLiteral("Une autre opération utilise la connexion : réessayez dans un instant."));
    else
        w_.busy->follow(job, false);
}

void TRowActions::exportCsv() {
    if (!w_.dataset->active()) {
        TDialogs::message(host_, QStringLiteral("Il n'y a rien à exporter : choisissez d'abord une vue."));
        return;
    }
    if (!w_.dataset->allFetched()) {
        // The rest of the rows first, read off the window's thread.
        db::TDataset* ds = w_.dataset;
        views_.sessionJob(
            QStringLiteral("Lecture des lignes restantes…"), [ds] { ds->fetchAll(); },
            [this] { exportCsv(); });
        return;
    }
    const QString proposed =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            .filePath(QStringLiteral("moniteur-%1.csv")
                          .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    const QString path = TDialogs::saveFile(host_, QStringLiteral("Exporter la grille en CSV"), proposed,
                                            QStringLiteral("Fichiers CSV (*.csv);;Tous les fichiers (*)"));
    if (path.isEmpty())
        return;
    auto header = std::make_shared<QStringList>();
    auto rows = std::make_shared<QVector<QStringList>>();
    gridCells(*w_.grid->horizontalHeader(), *w_.model, *header, *rows);
    const db::TJob job = shell_.jobs().start(
        host_, QStringLiteral("Export CSV…"), QString(),
        [path, header, rows](db::TJobContext&) { writeCsvFile(path, *header, *rows); },
        [this, path](std::exception_ptr error) {
            if (error)
                TDialogs::guarded(host_, [&] { std::rethrow_exception(error); });
            else
                refresh_.showNote(QStringLiteral("Exporté dans ") + path);
        });
    if (job)
        w_.busy->follow(job, false);
}

} // namespace monitoring
