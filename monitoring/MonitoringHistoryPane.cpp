/*
 * Records each timed snapshot through a writer made at the first one, and shows a recorded
 * snapshot chosen by its moment. showAt() looks the history up on a job thread with a store of its
 * own, opened for that one lookup. Back on the window's side it either says nothing was found or
 * parks the snapshot in pending_. showPending() puts the parked snapshot into the views once no
 * session job holds the grid, writes the banner and emits shown(). setMode() switches the banner,
 * the back button and the views between recorded and live; leave() and backToLive() both drop a
 * parked snapshot first.
 */
#include "monitoring/MonitoringHistoryPane.h"

#include "monitoring/MonitoringHistory.h"
#include "monitoring/MonitoringRefresh.h"
#include "monitoring/MonitoringSql.h"
#include "monitoring/MonitoringViews.h"
#include "widgets/AppShell.h"
#include "widgets/BusyBar.h"
#include "widgets/Dialogs.h"
#include "widgets/EditTime.h"
#include "widgets/Global_Date.h"
#include "widgets/NorvaleDate.h"
#include "widgets/NorvaleForm.h"

#include <QLabel>
#include <QPushButton>
#include <QSettings>

namespace monitoring {

namespace {
// The setting is in megabytes: 50 gives 52,428,800 bytes, while a missing, non-numeric, zero or
// negative value gives kDefaultHistoryCapBytes.
qint64 historyCapBytes() {
    bool ok = false;
    const qint64 mb = TNorvaleForm::openStore()->value(THistoryPane::capKey()).toLongLong(&ok);
    return ok && mb > 0 ? mb * 1024 * 1024 : kDefaultHistoryCapBytes;
}
QString historyResource() {
    return QStringLiteral("historique");
}
} // namespace

QString THistoryPane::capKey() {
    return QStringLiteral("Ops7310/Moniteur/TailleHistoriqueMo");
}
QString THistoryPane::pathKey() {
    return QStringLiteral("Ops7310/Moniteur/FichierHistorique");
}
// A missing or empty setting falls back to the user's data directory.
QString THistoryPane::path() {
    const QString set = TNorvaleForm::openStore()->value(pathKey()).toString();
    return set.isEmpty() ? defaultHistoryPath() : set;
}

THistoryPane::THistoryPane(TAppShell& shell, QWidget* host, const TWidgets& w, TMonitoringViews& views,
                           TMonitoringRefresh& refresh)
    : QObject(host), shell_(shell), host_(host), w_(w), views_(views), refresh_(refresh) {
    connect(w_.show, &QPushButton::clicked, this, [this] { showAtFields(); });
    connect(w_.backToLive, &QPushButton::clicked, this, [this] { backToLive(); });
    // showPending() returns early while a session job runs, so the parked snapshot is tried again
    // each time the views say the session is free.
    connect(&views_, &TMonitoringViews::sessionFreed, this, [this] { showPending(); });
}

THistoryPane::~THistoryPane() = default;

void THistoryPane::record(const TViewRows& rows, const QDateTime& at, int view) {
    // The writer takes the path and cap read at this first record; a setting changed later does
    // not reach it. Its failures are shown on the refresh's snapshot line.
    if (!writer_) {
        writer_ = std::make_unique<THistoryWriter>(path(), historyCapBytes());
        connect(writer_.get(), &THistoryWriter::failed, this,
                [this](const QString& message) { refresh_.setHistoryError(message); });
    }
    TSnapshot snap;
    snap.takenAt = at;
    snap.view = view;
    // The connections view records no filter entry; other views record the one chosen.
    if (view != ViewConnections)
        snap.connectionEntry = views_.chosenConnection();
    for (const db::TColumn& c : rows.columns)
        snap.columns << c.name;
    snap.rows.reserve(qsizetype(rows.rows.size()));
    for (const db::TDataset::Row& r : rows.rows)
        snap.rows << r; // shared, not copied
    writer_->append(std::move(snap));
}

void THistoryPane::showAtFields() {
    const dates::TDateTime day = dates::wholeDay(w_.date->Date());
    // A time of 14:05 becomes 14:05:59.999, so a snapshot taken at 14:05:42 is still at or before
    // it.
    const dates::TDateTime time = w_.time->GetTime();
    // The whole minute typed: a snapshot taken during it counts.
    showAt(dates::toDateTime(day + time).addSecs(59).addMSecs(999));
}

void THistoryPane::showAt(const QDateTime& moment) {
    struct TFound {
        std::optional<TSnapshot> snapshot;
        std::optional<std::pair<QDateTime, QDateTime>> range;
    };
    // out is shared by the job's work and its completion; the file and cap are copied in so the
    // work never touches this object.
    auto out = std::make_shared<TFound>();
    const QString file = path();
    const qint64 cap = historyCapBytes();
    const db::TJob job = shell_.jobs().start(
        host_, QStringLiteral("Lecture de l'historique…"), historyResource(),
        [out, file, cap, moment](db::TJobContext&) {
            // The store is opened on the job's own thread, because its SQL connection belongs to
            // the thread that made it. Open and read failures reach the completion as error.
            THistoryStore store(file, cap);
            store.open();
            out->snapshot = store.atOrBefore(moment);
            // The range is read only when nothing was found, to say where the history starts.
            if (!out->snapshot)
                out->range = store.range();
        },
        [this, out, moment](std::exception_ptr error) {
            // Every outcome ends in shown(), an error or an empty lookup included.
            if (error) {
                TDialogs::error(host_, TDialogs::describeException(error));
                emit shown();
                return;
            }
            if (!out->snapshot) {
                const QString when = moment.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
                TDialogs::message(
                    host_,
                    out->range
                        ? QStringLiteral("Aucun instantané n'est enregistré au %1 ou avant : "
                                         "l'historique commence le %2.")
                              .arg(when, out->range->first.toString(QStringLiteral("dd/MM/yyyy à HH:mm:ss")))
                        : QStringLiteral("L'historique est vide : les instantanés sont enregistrés "
                                         "pendant l'actualisation automatique."));
                emit shown();
                return;
            }
            // The snapshot is parked rather than shown here, since a session job may still hold
            // the grid.
            pending_ = std::make_unique<TSnapshot>(std::move(*out->snapshot));
            showPending();
        });
    if (job)
        w_.busy->follow(job, false);
}

void THistoryPane::showPending() {
    // A session job may be reopening the grid's set on its thread: the snapshot waits for it
    // (views' sessionFreed), so that its end never puts live rows under the banner either.
    if (!pending_ || shell_.jobs().busy(QString::fromLatin1(db::TJobRunner::kSession)))
        return;
    // Taken out of pending_ first, so a later sessionFreed cannot show it a second time.
    const std::unique_ptr<TSnapshot> found = std::move(pending_);
    const TSnapshot& snap = *found;
    QVector<db::TColumn> columns;
    for (const QString& c : snap.columns) {
        db::TColumn col;
        col.name = c;
        columns << col;
    }
    std::vector<db::TDataset::Row> rows(snap.rows.begin(), snap.rows.end());
    setMode(true);
    views_.showRecorded(std::move(columns), std::move(rows), snap.view);
    QString text =
        QStringLiteral("HISTORIQUE (lecture seule) — instantané du %1 — « %2 »")
            .arg(snap.takenAt.toString(QStringLiteral("dd/MM/yyyy à HH:mm:ss")), viewCaption(snap.view));
    if (!snap.connectionEntry.isEmpty())
        text += QStringLiteral(" — connexion ") + snap.connectionEntry;
    w_.banner->setText(text);
    emit shown();
}

bool THistoryPane::showing() const {
    return views_.recorded();
}

// Leaving the recorded mode also clears the banner and emits left().
void THistoryPane::setMode(bool on) {
    w_.banner->setVisible(on);
    w_.backToLive->setEnabled(on);
    views_.setRecorded(on);
    if (!on) {
        w_.banner->clear();
        emit left();
    }
}

void THistoryPane::leave() {
    pending_.reset(); // a view chosen after "Historique" wins
    setMode(false);
}

// When no recorded snapshot is shown, only the parked one is dropped and no signal is sent.
// liveWanted() is sent only when a view is chosen.
void THistoryPane::backToLive() {
    pending_.reset();
    if (!showing())
        return;
    setMode(false);
    if (views_.currentView() >= 0)
        emit liveWanted();
}

} // namespace monitoring
