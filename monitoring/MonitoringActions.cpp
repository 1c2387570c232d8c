/*
 * Wires the Monitoring tab's grid menu, menu entries and buttons to the row actions. Opening the
 * context menu moves the current row to the row under the pointer, and enableForRow reads that
 * row's ids into target_ and enables the entries. Each action then takes that target once through
 * takeTarget. Cancelling a statement and cutting a connection are confirmed first, then run their
 * SQL on the shell's write transaction as a session job through the views, and end with a note
 * from refresh. The trace reads the server's file name as a job on the reader's resource. The CSV
 * export first fetches any missing rows, then copies the cells on the window's thread and writes
 * the file in a job.
 */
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
#include "widgets/NorvaleForm.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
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
    // The current row moves only while the set is active; enableForRow runs before the popup, so
    // the entries match the row that was clicked.
    connect(w_.grid, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The row under the pointer is the one acted on (the keyboard's menu key: the current one).
        const QModelIndex at = w_.grid->indexAt(pos);
        if (at.isValid() && w_.dataset->active())
            w_.dataset->setCurrentRow(at.row());
        enableForRow();
        w_.menu->popup(w_.grid->viewport()->mapToGlobal(pos));
    });
    // A menu closed without a choice leaves no target behind for a later action; the entry chosen
    // runs before this (the menu hides, then triggers).
    connect(w_.menu, &QMenu::aboutToHide, this, [this] {
        // The reset is queued to the next turn of the event loop, so an entry triggered after
        // aboutToHide has already taken target_ when it is cleared.
        QMetaObject::invokeMethod(
            this, [this] { target_ = TRowTarget(); }, Qt::QueuedConnection);
    });
}

void TRowActions::enableForRow() {
    const db::TDataset* ds = w_.dataset;
    // The target is empty when the set is closed or no row is current (currentRow below zero);
    // then every row entry is disabled.
    target_ = ds->active() && ds->currentRow() >= 0 ? rowTarget(ds->columns(), ds->row(ds->currentRow()))
                                                    : TRowTarget();
    // A recorded snapshot is read-only: nothing acts on the server from it.
    const bool recorded = views_.recorded();
    w_.cancelStatement->setEnabled(!recorded && target_.hasStatement());
    const bool attachment = !recorded && target_.hasAttachment();
    w_.cutConnection->setEnabled(attachment);
    w_.showStatements->setEnabled(attachment);
    w_.trace->setEnabled(attachment);
    w_.exportMenu->setEnabled(w_.dataset->active());
}

TRowTarget TRowActions::takeTarget() {
    // An invalid target means no menu set one, for example after the queued reset; the current row
    // is read now instead.
    if (!target_.valid)
        enableForRow();
    // The exchange leaves target_ empty, so one reading serves one action only.
    return std::exchange(target_, TRowTarget());
}

bool TRowActions::confirmAndDelete(const QString& question, const QString& sql, const QString& done) {
    // Declining the question (No is the default) returns false without starting anything;
    // otherwise the result is whatever sessionJob returns.
    if (!TDialogs::confirmDefaultNo(host_, question))
        return false;
    db::TTransaction* tr = &shell_.IBTRWrite();
    return views_.sessionJob(
        QStringLiteral("Exécution…"),
        [tr, sql] {
            // Start, execute and commit run inside the job body, off the window's thread; the note
            // is shown only from the end handler.
            tr->start();
            tr->executeImmediate(sql);
            tr->commit();
        },
        [this, done] { refresh_.showNote(done); });
}

void TRowActions::cancelStatement() {
    const TRowTarget t = takeTarget();
    TDialogs::guarded(host_, [&] {
        // The conversion runs inside guarded and before the question, so the user is never asked
        // about a row whose id cannot be converted.
        const qint64 id = requireWholeNumber(t.statement, QStringLiteral("L'identifiant de requête"));
        confirmAndDelete(cancelQuestion(t), cancelStatementSql(id),
                         QStringLiteral("Requête %1 (connexion %2) : annulation envoyée au serveur.")
                             .arg(id)
                             .arg(db::TDatasetModel::displayText(t.attachment)));
    });
}

void TRowActions::cutConnection() {
    const TRowTarget t = takeTarget();
    TDialogs::guarded(host_, [&] {
        const qint64 id = requireWholeNumber(t.attachment, QStringLiteral("L'identifiant de connexion"));
        confirmAndDelete(cutQuestion(t), disconnectSql(id),
                         QStringLiteral("Connexion %1 (%2) : coupure envoyée au serveur.")
                             .arg(id)
                             .arg(t.login.isEmpty() ? QStringLiteral("utilisateur inconnu") : t.login));
    });
}

void TRowActions::showStatements() {
    const TRowTarget t = takeTarget();
    const bool ok = TDialogs::guarded(host_, [&] {
        const qint64 id = requireWholeNumber(t.attachment, QStringLiteral("L'identifiant de connexion"));
        views_.chooseConnection(id, ViewAllStatements);
    });
    // ok is guarded's result, so the view is asked for only when choosing the connection went
    // through.
    if (ok)
        emit viewWanted();
}

void TRowActions::whoBlocks() {
    showQuiBloque(shell_, host_);
}

void TRowActions::trace() {
    const TRowTarget t = takeTarget();
    std::optional<qint64> id;
    TDialogs::guarded(
        host_, [&] { id = requireWholeNumber(t.attachment, QStringLiteral("L'identifiant de connexion")); });
    // id stays empty when guarded left the lambda before the assignment; then no job is started.
    if (!id)
        return;
    // The trace names the database by the file the server opened, not by the name connected to
    // (an alias, a host prefix): read it where the tab reads its monitoring tables.
    const TMonitoringRefresh::TReader reader = refresh_.reader();
    db::TDatabase* connection = reader.db;
    std::shared_ptr<db::TDatabase> keep = reader.keep;
    // The file name is written on the job's thread and read in the end handler, so it is shared;
    // keep holds the reader's connection alive while the job runs.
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
    // A null job means the reader's resource is already in use, so the user is told to try again.
    if (!job)
        TDialogs::message(
            host_, QStringLiteral("Une autre opération utilise la connexion : réessayez dans un instant."));
    else
        w_.busy->follow(job, false);
}

QString TRowActions::exportFolderKey() {
    return QStringLiteral("Ops7310/Moniteur/DossierExport");
}

QString TRowActions::exportFolder() {
    // The last folder written to while it is there, else the user's documents folder (made when
    // missing: a file dialog without it opens in the working directory).
    const QString last = TNorvaleForm::openStore()->value(exportFolderKey()).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // mkpath also returns true when the folder already exists, so an existing documents folder is
    // returned as it is.
    if (!documents.isEmpty() && QDir().mkpath(documents))
        return documents;
    return QDir::homePath();
}

void TRowActions::exportCsv() {
    // A session job may be reopening the grid's set on its thread: its cells are not read now.
    if (shell_.jobs().busy(QString::fromLatin1(db::TJobRunner::kSession))) {
        TDialogs::message(host_, QStringLiteral("Une autre opération utilise la connexion : réessayez "
                                                "dans un instant."));
        return;
    }
    // exportRows, not exportCsv, is what the fetch job calls back, so that call skips this busy
    // check; the job that fetched has already ended by then.
    exportRows();
}

void TRowActions::exportRows() {
    if (!w_.dataset->active()) {
        TDialogs::message(host_, QStringLiteral("Il n'y a rien à exporter : choisissez d'abord une vue."));
        return;
    }
    if (!w_.dataset->allFetched()) {
        // The rest of the rows first, read off the window's thread.
        db::TDataset* ds = w_.dataset;
        // After fetchAll, exportRows runs again from the end handler; allFetched then holds, and
        // it goes on to the file dialog.
        views_.sessionJob(
            QStringLiteral("Lecture des lignes restantes…"), [ds] { ds->fetchAll(); },
            [this] { exportRows(); }); // the job is over: its end handler reads the set

        return;
    }
    // The proposed name carries a yyyyMMdd-HHmmss stamp, so exports made in different seconds
    // propose different files.
    const QString proposed =
        QDir(exportFolder())
            .filePath(QStringLiteral("moniteur-%1.csv")
                          .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    const QString path = TDialogs::saveFile(host_, QStringLiteral("Exporter la grille en CSV"), proposed,
                                            QStringLiteral("Fichiers CSV (*.csv);;Tous les fichiers (*)"));
    if (path.isEmpty())
        return;
    // The folder is saved as soon as a path is chosen, before the write, so the next export
    // proposes it even if this write fails.
    TNorvaleForm::openStore()->setValue(exportFolderKey(), QFileInfo(path).absolutePath());
    const TCsvFormat format = csvFormatFor(QLocale());
    auto header = std::make_shared<QStringList>();
    auto rows = std::make_shared<QVector<QStringList>>();
    // The cells are copied on the window's thread, in the header's order, into shared lists; the
    // job thread then touches only these copies and never the model.
    gridCells(*w_.grid->horizontalHeader(), *w_.model, *header, *rows);
    const db::TJob job = shell_.jobs().start(
        host_, QStringLiteral("Export CSV…"), QString(),
        [path, header, rows, format](db::TJobContext&) { writeCsvFile(path, *header, *rows, format); },
        [this, path, n = rows->size(), format](std::exception_ptr error) {
            if (error)
                TDialogs::guarded(host_, [&] { std::rethrow_exception(error); });
            else
                refresh_.showNote(QStringLiteral("%1 ligne(s) exportée(s) dans %2 (séparateur « %3 »).")
                                      .arg(n)
                                      .arg(QDir::toNativeSeparators(path), QString(format.separator)));
        });
    if (job)
        w_.busy->follow(job, false);
}

} // namespace monitoring
