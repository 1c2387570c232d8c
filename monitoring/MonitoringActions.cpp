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

QString monitorResource() {
    return QString::fromLatin1(TTabMonitoring::kMonitorResource);
}

QString sessionResource() {
    return QString::fromLatin1(db::TJobRunner::kSession);
}
} // namespace

void TTabMonitoring::PopupMenuMonitoringPopup() {
    // A recorded snapshot is read-only: nothing acts on the server from it.
    AnnulerlarequteSQL1->setEnabled(!history_ &&
                                    !currentRowValue(QStringLiteral("MON$STATEMENT_ID")).isNull());
    const bool attachment = !history_ && !currentRowValue(QStringLiteral("MON$ATTACHMENT_ID")).isNull();
    Couperlaconnexion1->setEnabled(attachment);
    Voirlesrequtesdeceuser1->setEnabled(attachment);
    Tracerconnexion1->setEnabled(attachment);
    Exporter1->setEnabled(IBMonitoring->active());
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

void TTabMonitoring::bQuiBloqueClick() {
    showQuiBloque(shell_, this);
}

void TTabMonitoring::Tracerconnexion1Click() {
    std::optional<qint64> id;
    TDialogs::guarded(this, [&] {
        id = requireWholeNumber(currentRowValue(QStringLiteral("MON$ATTACHMENT_ID")),
                                QStringLiteral("L'identifiant de connexion"));
    });
    if (!id)
        return;
    // The trace names the database by the file the server opened, not by the name connected to
    // (an alias, a host prefix): read it where the tab reads its monitoring tables.
    const bool own = refreshing() && monitorDb_;
    db::TDatabase* connection = own ? monitorDb_.get() : &shell_.IBDatabase();
    std::shared_ptr<db::TDatabase> keep = own ? monitorDb_ : nullptr;
    auto file = std::make_shared<QString>();
    const db::TJob job = shell_.jobs().start(
        this, QStringLiteral("Préparation de la trace…"), own ? monitorResource() : sessionResource(),
        [connection, keep, file](db::TJobContext&) { *file = databaseFileName(*connection); },
        [this, id, file](std::exception_ptr error) {
            if (error) {
                TDialogs::guarded(this, [&] { std::rethrow_exception(error); });
                return;
            }
            shell_.traceConnection(*id, *file);
        });
    if (!job)
        TDialogs::message(
            this, QStringLiteral("Une autre opération utilise la connexion : réessayez dans un instant."));
    else
        BusyMonitoring->follow(job, false);
}

void TTabMonitoring::bExporterClick() {
    if (!IBMonitoring->active()) {
        TDialogs::message(this, QStringLiteral("Il n'y a rien à exporter : choisissez d'abord une vue."));
        return;
    }
    if (!IBMonitoring->allFetched()) {
        // The rest of the rows first, read off the window's thread.
        db::TDataset* ds = IBMonitoring;
        sessionJob(
            QStringLiteral("Lecture des lignes restantes…"), [ds] { ds->fetchAll(); },
            [this] { bExporterClick(); });
        return;
    }
    const QString proposed =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            .filePath(QStringLiteral("moniteur-%1.csv")
                          .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    const QString path = TDialogs::saveFile(this, QStringLiteral("Exporter la grille en CSV"), proposed,
                                            QStringLiteral("Fichiers CSV (*.csv);;Tous les fichiers (*)"));
    if (path.isEmpty())
        return;
    auto header = std::make_shared<QStringList>();
    auto rows = std::make_shared<QVector<QStringList>>();
    gridCells(*NorvaleDBGrid1->horizontalHeader(), *dsMonitoring, *header, *rows);
    const db::TJob job = shell_.jobs().start(
        this, QStringLiteral("Export CSV…"), QString(),
        [path, header, rows](db::TJobContext&) { writeCsvFile(path, *header, *rows); },
        [this, path](std::exception_ptr error) {
            if (error)
                TDialogs::guarded(this, [&] { std::rethrow_exception(error); });
            else
                showNote(QStringLiteral("Exporté dans ") + path);
        });
    if (job)
        BusyMonitoring->follow(job, false);
}
