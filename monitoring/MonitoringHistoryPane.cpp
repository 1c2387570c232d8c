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
QString sessionResource() {
    return QString::fromLatin1(db::TJobRunner::kSession);
}

qint64 historyCapBytes() {
    bool ok = false;
    const qint64 mb = TNorvaleForm::openStore()->value(TTabMonitoring::historyCapKey()).toLongLong(&ok);
    return ok && mb > 0 ? mb * 1024 * 1024 : kDefaultHistoryCapBytes;
}

QString historyResource() {
    return QStringLiteral("historique");
}
} // namespace

QString TTabMonitoring::historyPath() {
    const QString set = TNorvaleForm::openStore()->value(historyPathKey()).toString();
    return set.isEmpty() ? defaultHistoryPath() : set;
}

void TTabMonitoring::record(const TViewRows& rows, const QDateTime& at, int view) {
    if (!historyWriter_) {
        historyWriter_ = std::make_unique<THistoryWriter>(historyPath(), historyCapBytes());
        connect(historyWriter_.get(), &THistoryWriter::failed, this,
                [this](const QString& message) { historyFailed(message); });
    }
    TSnapshot snap;
    snap.takenAt = at;
    snap.view = view;
    if (view != ViewConnections && cbConnexions->currentIndex() > 0)
        snap.connectionEntry = cbConnexions->currentText();
    for (const db::TColumn& c : rows.columns)
        snap.columns << c.name;
    snap.rows.reserve(qsizetype(rows.rows.size()));
    for (const db::TDataset::Row& r : rows.rows)
        snap.rows << r; // shared, not copied
    historyWriter_->append(std::move(snap));
}

void TTabMonitoring::historyFailed(const QString& message) {
    historyError_ = message;
    setSnapshotTime(snapshotAt_);
}

void TTabMonitoring::bHistoriqueClick() {
    const dates::TDateTime day = dates::wholeDay(NorvaleDateHistorique->Date());
    const dates::TDateTime time = EditTimeHistorique->GetTime();
    // The whole minute typed: a snapshot taken during it counts.
    showHistory(dates::toDateTime(day + time).addSecs(59).addMSecs(999));
}

void TTabMonitoring::showHistory(const QDateTime& moment) {
    struct TFound {
        std::optional<TSnapshot> snapshot;
        std::optional<std::pair<QDateTime, QDateTime>> range;
    };
    auto out = std::make_shared<TFound>();
    const QString path = historyPath();
    const qint64 cap = historyCapBytes();
    const db::TJob job = shell_.jobs().start(
        this, QStringLiteral("Lecture de l'historique…"), historyResource(),
        [out, path, cap, moment](db::TJobContext&) {
            THistoryStore store(path, cap);
            store.open();
            out->snapshot = store.atOrBefore(moment);
            if (!out->snapshot)
                out->range = store.range();
        },
        [this, out, moment](std::exception_ptr error) {
            if (error) {
                TDialogs::error(this, TDialogs::describeException(error));
                emit historyShown();
                return;
            }
            if (!out->snapshot) {
                const QString when = moment.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
                TDialogs::message(
                    this,
                    out->range
                        ? QStringLiteral("Aucun instantané n'est enregistré au %1 ou avant : "
                                         "l'historique commence le %2.")
                              .arg(when, out->range->first.toString(QStringLiteral("dd/MM/yyyy à HH:mm:ss")))
                        : QStringLiteral("L'historique est vide : les instantanés sont enregistrés "
                                         "pendant l'actualisation automatique."));
                emit historyShown();
                return;
            }
            const TSnapshot& snap = *out->snapshot;
            QVector<db::TColumn> columns;
            for (const QString& c : snap.columns) {
                db::TColumn col;
                col.name = c;
                columns << col;
            }
            std::vector<db::TDataset::Row> rows(snap.rows.begin(), snap.rows.end());
            setHistoryMode(true);
            IBMonitoring->load(std::move(columns), std::move(rows));
            NorvaleDBGrid1->setSortIndex(-1);
            sizeColumns();
            shownView_ = -1; // the next live view sizes its columns again
            if (snap.view >= 0 && snap.view < kViewCount)
                cboCommandeMonitoring->setCurrentIndex(snap.view);
            QString text = QStringLiteral("HISTORIQUE (lecture seule) — instantané du %1 — « %2 »")
                               .arg(snap.takenAt.toString(QStringLiteral("dd/MM/yyyy à HH:mm:ss")),
                                    viewCaption(snap.view));
            if (!snap.connectionEntry.isEmpty())
                text += QStringLiteral(" — connexion ") + snap.connectionEntry;
            lblHistorique->setText(text);
            emit historyShown();
        });
    if (job)
        BusyMonitoring->follow(job, false);
}

void TTabMonitoring::setHistoryMode(bool on) {
    history_ = on;
    lblHistorique->setVisible(on);
    bRetourDirect->setEnabled(on);
    bCommit->setEnabled(!on && !shell_.jobs().busy(sessionResource()));
    // The grid itself says it is not live.
    NorvaleDBGrid1->setStyleSheet(on ? QStringLiteral("QTableView { background: #fffbe6; }") : QString());
    if (!on) {
        lblHistorique->clear();
        IBMonitoring->close();
        clearDetails(QString());
    }
}

void TTabMonitoring::bRetourDirectClick() {
    if (!history_)
        return;
    setHistoryMode(false);
    if (cboCommandeMonitoring->currentIndex() >= 0)
        cboCommandeMonitoringChange();
}
