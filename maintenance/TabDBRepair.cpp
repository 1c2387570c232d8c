/*
 * Drives the repair of a corrupt database as numbered steps, each with a button and an outcome
 * label: copy the live file, check, mend, backup, restore, plus a separate sweep. Every step
 * except the copy goes through runStep. runStep checks the copy's name, builds the paths, asks
 * stepAllowed (server probes, then local checks), and runs the tool synchronously with its output
 * going to MemoDBRepair. The copy instead runs as a background job from shell_.jobs(). beginRun
 * and endRun bracket every run, sharing busy_, running_ and the per-step rows_, while tick_
 * refreshes the elapsed time each second. Only one step can run at a time.
 */
#include "maintenance/TabDBRepair.h"

#include "db/Global_FIB.h"
#include "maintenance/LogView.h"
#include "maintenance/RepairGuards.h"
#include "maintenance/RepairTarget.h"
#include "maintenance/ServerLocation.h"
#include "widgets/AppShell.h"
#include "widgets/BusyBar.h"
#include "widgets/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStringDecoder>

namespace {

QString timeOf(const QDateTime& t) {
    return t.toString(QStringLiteral("HH:mm:ss"));
}

// Adds the French plural "s" only above one, so 0 gives "0 erreur" and 2 gives "2 erreurs".
QString plural(int n, const char* word) {
    return QString::number(n) + u' ' + QString::fromUtf8(word) + (n > 1 ? QStringLiteral("s") : QString());
}

// The repair log's last line of a tool step.
QString stepEndLine(int exitStatus) {
    // The one-word end line for the log, whereas outcomeText builds the label next to the button
    // and adds the time.
    return exitStatus == 0 ? QStringLiteral("terminé") : QStringLiteral("échec (code %1)").arg(exitStatus);
}

QString outcomeText(int exitStatus, const QDateTime& ended) {
    return (exitStatus == 0 ? QStringLiteral("réussi") : QStringLiteral("échec (code %1)").arg(exitStatus)) +
           QStringLiteral(" à ") + timeOf(ended);
}

const QString kNotRun = QStringLiteral("non lancé");

} // namespace

TTabDBRepair::TTabDBRepair(TAppShell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {
    bCopie = new QPushButton(QStringLiteral("1 - Copie de la BD corrompue"), this);
    auto* label11 = new QLabel(QStringLiteral("Copie du FDB corrompu :"), this);
    eCopieBD = new QLineEdit(this);
    bCheck = new QPushButton(QStringLiteral("2 - Check database"), this);
    bMend = new QPushButton(QStringLiteral("3 - Mend database (retire records corrompus)"), this);
    bGbak = new QPushButton(QStringLiteral("4 - Backup (gbak)"), this);
    bRestore = new QPushButton(QStringLiteral("5 - Restore (gbak)"), this);
    bSweep = new QPushButton(QStringLiteral("Sweep"), this);
    MemoDBRepair = new TLogView(this);
    eCopieBD->setObjectName(QStringLiteral("eCopieBD"));
    const std::pair<QPushButton*, const char*> named[] = {{bCopie, "bCopie"},     {bCheck, "bCheck"},
                                                          {bMend, "bMend"},       {bGbak, "bGbak"},
                                                          {bRestore, "bRestore"}, {bSweep, "bSweep"}};
    for (const auto& [b, name] : named)
        b->setObjectName(QString::fromLatin1(name));
    MemoDBRepair->setObjectName(QStringLiteral("MemoDBRepair"));
    for (QLabel** l : {&lblCopie, &lblCheck, &lblMend, &lblGbak, &lblRestore, &lblSweep}) {
        *l = new QLabel(kNotRun, this);
        (*l)->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("échec (code 127) à 00:00:00")));
        (*l)->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    // The original caption is kept so that beginRun can append "en cours" and endRun can restore
    // it exactly.
    rows_[RowCopie] = {bCopie, lblCopie, bCopie->text()};
    rows_[RowCheck] = {bCheck, lblCheck, bCheck->text()};
    rows_[RowMend] = {bMend, lblMend, bMend->text()};
    rows_[RowGbak] = {bGbak, lblGbak, bGbak->text()};
    rows_[RowRestore] = {bRestore, lblRestore, bRestore->text()};
    rows_[RowSweep] = {bSweep, lblSweep, bSweep->text()};

    auto* steps = new QGridLayout;
    int r = 0;
    steps->addWidget(bCopie, r, 0);
    steps->addWidget(lblCopie, r++, 1);
    steps->addWidget(label11, r++, 0, 1, 2);
    steps->addWidget(eCopieBD, r++, 0, 1, 2);
    // Only the four tool steps share this loop, because the copy row is followed by its label and
    // edit field spanning both columns.
    for (TRow row : {RowCheck, RowMend, RowGbak, RowRestore}) {
        steps->addWidget(rows_[row].button, r, 0);
        steps->addWidget(rows_[row].outcome, r++, 1);
    }
    // An empty row of fixed height sets the sweep apart from the numbered sequence.
    steps->setRowMinimumHeight(r++, 12);
    steps->addWidget(bSweep, r, 0);
    steps->addWidget(lblSweep, r++, 1);
    steps->setRowStretch(r, 1);
    auto* grid = new QGridLayout(this);
    BusyCopie = new TBusyBar(this);
    grid->addLayout(steps, 0, 0);
    grid->addWidget(MemoDBRepair, 0, 1);
    grid->addWidget(BusyCopie, 1, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    auto guard = [this](void (TTabDBRepair::*handler)()) {
        // Wraps a member handler so every button click runs inside TDialogs::guarded, so an
        // exception from a step is not thrown into the event loop.
        return [this, handler] { TDialogs::guarded(this, [&] { (this->*handler)(); }); };
    };
    connect(bCopie, &QPushButton::clicked, this, guard(&TTabDBRepair::bCopieClick));
    connect(bCheck, &QPushButton::clicked, this, guard(&TTabDBRepair::bCheckClick));
    connect(bMend, &QPushButton::clicked, this, guard(&TTabDBRepair::bMendClick));
    connect(bGbak, &QPushButton::clicked, this, guard(&TTabDBRepair::bGbakClick));
    connect(bRestore, &QPushButton::clicked, this, guard(&TTabDBRepair::bRestoreClick));
    connect(bSweep, &QPushButton::clicked, this, guard(&TTabDBRepair::bSweepClick));

    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, &TTabDBRepair::showElapsed);
}

void TTabDBRepair::LogRepairStep(const QString& text) {
    MemoDBRepair->addLine(repairLogLine(QDateTime::currentDateTime(), text));
    // Flushed after each line so a step's progress shows while it runs.
    MemoDBRepair->flush();
}

void TTabDBRepair::bCheckClick() {
    runStep(TRepairStep::Check);
}
void TTabDBRepair::bMendClick() {
    runStep(TRepairStep::Mend);
}
void TTabDBRepair::bGbakClick() {
    runStep(TRepairStep::Backup);
}
void TTabDBRepair::bRestoreClick() {
    runStep(TRepairStep::Restore);
}
void TTabDBRepair::bSweepClick() {
    runStep(TRepairStep::Sweep);
}

QStringList TTabDBRepair::liveNames() const {
    QStringList names;
    // Skips blank and duplicate names. The list is what copyRefusal, stepAllowed and finishRestore
    // treat as the live database.
    auto add = [&](const QString& n) {
        if (!n.trimmed().isEmpty() && !names.contains(n))
            names << n;
    };
    add(shell_.databaseNameShown());
    // The settings file names the database also before the first activation has shown it.
    try {
        // Throws db::TDbError when the settings cannot be loaded, which the catch below turns into
        // a list holding only the shown name.
        db::TDatabase settings;
        db::TGlobalFIB::Instance().LoadDatabaseSettings(settings);
        add(settings.databaseName());
    } catch (const db::TDbError&) {
        // No settings file here: the name shown is all there is.
    }
    return names;
}

void TTabDBRepair::refuse(const QString& text) {
    LogRepairStep(text);
    TDialogs::message(this, text);
}

void TTabDBRepair::bCopieClick() {
    // Ignores the click while any step or copy is running.
    if (busy_)
        return;
    const QString live = shell_.databaseNameShown();
    const QString source = SplitDatabaseName(live).path;
    QString target = eCopieBD->text();
    if (target.isEmpty()) {
        // Where the copy goes is asked: by default in the user's data directory, never beside the
        // live database where it could be taken for it.
        const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        QDir().mkpath(dataDir);
        target =
            TDialogs::saveFile(this, QStringLiteral("Copie de la base corrompue"), proposedCopyPath(dataDir),
                               QStringLiteral("Bases Firebird (*.fdb);;Tous les fichiers (*)"));
        if (target.isEmpty()) {
            LogRepairStep(QStringLiteral("Copie annulée"));
            return;
        }
    }
    // The copy's name is checked with the rules for the check step, since that step is the first
    // to use it.
    if (const QString r = repairTargetRefusal(TRepairStep::Check, target); !r.isEmpty()) {
        refuse(r);
        return;
    }

    if (const QString r = copyRefusal(source, target, liveNames()); !r.isEmpty()) {
        refuse(r);
        return;
    }

    // What the administrator should know before saying yes: sizes, and whether the database is
    // still in use (where the server still answers).
    QStringList facts;
    const std::optional<qint64> size = localFileSize(source);
    const std::optional<qint64> free = freeSpaceFor(target);
    if (size)
        facts << QStringLiteral("Taille de la base : ") + sizeText(*size);
    if (free)
        facts << QStringLiteral("Espace libre à la destination : ") + sizeText(*free);
    if (!live.isEmpty()) {
        const TAttachmentProbe probe = probeAttachments(live, shell_.adminSettings(), true);
        if (probe.attached) {
            facts << QStringLiteral("Connexions ouvertes sur la base : %1").arg(probe.others.size());
            if (!probe.others.isEmpty())
                facts << QStringLiteral("Attention : la base est en cours d'utilisation, la copie risque "
                                        "d'être incohérente. Arrêtez d'abord ces connexions.");
        }
    }
    facts << QString()
          << QStringLiteral("Avez-vous fermé le serveur Firebird (le temps de faire la copie) ?");
    if (!TDialogs::confirm(this, facts.join(u'\n'))) {
        LogRepairStep(QStringLiteral("Copie annulée"));
        return;
    }
    LogRepairStep(QStringLiteral("Début de la copie"));
    // The confirmed target becomes the copy name used by every later step.
    eCopieBD->setText(target);
    // A new copy makes the outcomes of steps on the previous copy meaningless, so every label
    // returns to "non lancé".
    resetOutcomes();
    beginRun(RowCopie);
    // A copy of a large database takes minutes: a job, with its progress and "Annuler".
    auto ok = std::make_shared<bool>(false);
    copyJob_ = shell_.jobs().start(
        this, QStringLiteral("Copie…"), QString(),
        [source, target, ok](db::TJobContext& ctx) {
            *ok = copyDatabaseFile(source, target, [&ctx](qint64 done, qint64 total) {
                ctx.setProgress(done, total);
                ctx.setStatus(QStringLiteral("Copie : ") + TBusyBar::sizeText(done) +
                              QStringLiteral(" sur ") + TBusyBar::sizeText(total));
                // Reports cancellation back to copyDatabaseFile at each progress update.
                return !ctx.cancelled();
            });
        },
        [this, ok](std::exception_ptr error) {
            // Whether the job was cancelled is read before copyJob_ is reset.
            const bool cancelled = copyJob_ && copyJob_->cancelled();
            copyJob_.reset();
            // The copy counts as done only if copyDatabaseFile reported success and nothing was
            // thrown.
            const bool done = *ok && !error;
            endRun(RowCopie, (done ? QStringLiteral("réussi") : QStringLiteral("échec")) +
                                 QStringLiteral(" à ") + timeOf(QDateTime::currentDateTime()));
            LogRepairStep(done        ? QStringLiteral("Copie terminée")
                          : cancelled ? QStringLiteral("Copie annulée, copie partielle supprimée")
                                      : QStringLiteral("Erreur lors de la copie"));
            if (error)
                TDialogs::guarded(this, [&] { std::rethrow_exception(error); });
        });
    // When no job could be started, the run begun above is ended at once so the buttons come back.
    if (!copyJob_) {
        endRun(RowCopie, QStringLiteral("échec"));
        return;
    }
    BusyCopie->follow(copyJob_, true);
}

QString TTabDBRepair::serverPart() const {
    return SplitDatabaseName(shell_.databaseNameShown()).server;
}

bool TTabDBRepair::stepAllowed(TRepairStep step, const TRepairPaths& paths) {
    // The order matters. The server's view of the target is checked first, so the same file
    // reached under another name is still caught. Then come the local name and file checks, then
    // the choice for a target that cannot be opened, and last the refusal when others are
    // attached.
    const QStringList live = liveNames();
    // First what the server says the target is, under whatever name it was reached.
    const QString target = attachmentProbeTarget(step, paths);
    TAttachmentProbe probe;
    if (!target.isEmpty()) {
        probe = probeAttachments(databaseArgument(target, serverPart()), shell_.adminSettings());
        if (probe.attached)
            for (const QString& name : live) {
                // Runs only when the target could be opened. Each live name is probed, so the
                // identity the server gives for the target can be compared with the live
                // database's.
                const TAttachmentProbe own =
                    probeAttachments(databaseArgument(name, serverPart()), shell_.adminSettings());
                if (const QString r = liveIdentityRefusal(target, probe.identity, own.identity, name);
                    !r.isEmpty()) {
                    refuse(r);
                    return false;
                }
            }
    }
    // Then the names and files as this computer sees them (links, other spellings).
    if (const QString r = stepRefusal(step, paths, live); !r.isEmpty()) {
        refuse(r);
        return false;
    }
    // A step with no probe target has passed every refusal that applies to it.
    if (target.isEmpty())
        return true;
    if (!probe.attached) {
        // The question defaults to no, so pressing Enter does not run a step on a database that
        // could not be checked.
        if (TDialogs::confirmDefaultNo(this, unattachableQuestion(target, probe))) {
            LogRepairStep(QStringLiteral("Étape lancée sans vérification sur %1").arg(target));
            return true;
        }
        LogRepairStep(QStringLiteral("Étape annulée : %1 ne peut pas être ouvert").arg(target));
        return false;
    }
    if (const QString r = attachmentsRefusal(target, probe.others); !r.isEmpty()) {
        refuse(r);
        return false;
    }
    return true;
}

void TTabDBRepair::keepOldStatusFile(const QString& statusFile) {
    // gbak refuses a status file that exists, which would fail every backup after the first.
    if (!QFile::exists(statusFile))
        return;
    const QString old = statusFile + QStringLiteral(".old");
    // Any earlier .old is removed first so the rename can take its name. Only the latest previous
    // status file is kept.
    QFile::remove(old);
    if (QFile::rename(statusFile, old))
        LogRepairStep(QStringLiteral("Ancien fichier de suivi conservé sous ") + old);
    else
        LogRepairStep(QStringLiteral("Impossible de mettre de côté l'ancien fichier de suivi ") + statusFile);
}

void TTabDBRepair::showStatusFile(const QString& statusFile) {
    QFile f(statusFile);
    if (!f.open(QIODevice::ReadOnly)) {
        LogRepairStep(QStringLiteral("Fichier de suivi absent : ") + statusFile);
        return;
    }
    LogRepairStep(QStringLiteral("Fichier de suivi ") + statusFile + QStringLiteral(" :"));
    // The decoder keeps its state between chunks, so a multibyte character split across a 64 KiB
    // boundary is still decoded whole.
    QStringDecoder decoder(QStringDecoder::System);
    TLineSplitter lines(MemoDBRepair);
    while (!f.atEnd())
        lines.feed(QString(decoder.decode(f.read(64 * 1024))));
    MemoDBRepair->flush();
}

void TTabDBRepair::runStep(TRepairStep step) {
    if (busy_)
        return;
    // An empty or unusable copy name is refused before anything runs, with the reason.
    if (const QString r = repairTargetRefusal(step, eCopieBD->text()); !r.isEmpty()) {
        refuse(r);
        return;
    }
    const TRepairPaths paths =
        repairPaths(eCopieBD->text(), programDir_.isEmpty() ? programDirectory() : programDir_);
    if (!stepAllowed(step, paths))
        return;

    const TRow row = rowOf(step);
    // Stays kNotStarted unless RunCmdLine sets it.
    int status = kNotStarted;
    beginRun(row);
    // An error (the runner's read error, a backup that cannot be moved aside) still ends the run.
    auto end =
        qScopeGuard([&] { endRun(row, QStringLiteral("échec à ") + timeOf(QDateTime::currentDateTime())); });

    // Any existing backup file is moved aside under a new name before gbak writes its own.
    if (step == TRepairStep::Backup)
        if (const QString kept =
                keepExistingFile(localFileArgument(paths.backup), QDateTime::currentDateTime());
            !kept.isEmpty())
            LogRepairStep(QStringLiteral("Sauvegarde existante conservée sous ") + kept);
    const QString statusFile = step == TRepairStep::Backup    ? paths.backupLog
                               : step == TRepairStep::Restore ? paths.restoreLog
                                                              : QString();
    if (!statusFile.isEmpty())
        keepOldStatusFile(statusFile);

    const QString finalPath = restoreFinalPath(paths);
    if (step == TRepairStep::Restore)
        LogRepairStep(QStringLiteral("La restauration écrit sous un nom provisoire, ") + paths.restore +
                      QStringLiteral(" ; réussie, elle prend le nom ") + finalPath);
    LogRepairStep(shownForm(step, paths));
    const TCommandLine cmd = runForm(step, paths, shell_.adminSettings(),
                                     QProcessEnvironment::systemEnvironment().toStringList(), serverPart());
    const QString output =
        RunCmdLine(cmd, shell_.serverLocation().toolDirectory(), MemoDBRepair, true, &status);
    if (!statusFile.isEmpty())
        showStatusFile(statusFile);
    QString failure;
    if (status != 0) {
        // The tool's text is English and raw: what failed is said first, in French.
        QString said = output;
        if (!statusFile.isEmpty()) {
            QFile f(statusFile);
            if (f.open(QIODevice::ReadOnly))
                said += QLatin1Char('\n') + QString::fromLocal8Bit(f.readAll().right(4096));
        }
        failure = toolFailureText(step, status, said);
        // Only the first line of the failure text goes to the log. The whole text is shown in a
        // dialog after endRun, once the buttons are usable again.
        LogRepairStep(failure.section(QLatin1Char('\n'), 0, 0));
    }
    LogRepairStep(stepEndLine(status));
    end.dismiss();
    QString outcome = outcomeText(status, QDateTime::currentDateTime());
    if (step == TRepairStep::Check && status == 0) {
        // After a successful check the label also gets the counts found in the output, for example
        // "réussi à 14:02:10 : 2 erreurs, 1 avertissement".
        const TValidationCounts c = parseValidationSummary(output);
        outcome += QStringLiteral(" : ") + plural(c.errors, "erreur") + QStringLiteral(", ") +
                   plural(c.warnings, "avertissement");
    }
    if (step == TRepairStep::Restore && status == 0)
        finishRestore(paths.restore, finalPath);
    endRun(row, outcome);
    if (!failure.isEmpty())
        TDialogs::message(this, failure);
}

QString TTabDBRepair::finishRestore(const QString& restoring, const QString& finalPath) {
    // Only a file of this computer is renamed here; another server's is left as the tool wrote it.
    if (!SplitDatabaseName(restoring).server.isEmpty() || !QFileInfo::exists(restoring)) {
        LogRepairStep(QStringLiteral("Base restaurée sous le nom provisoire ") + restoring);
        return restoring;
    }
    for (const QString& live : liveNames())
        if (!liveDatabaseRefusal(finalPath, live).isEmpty()) {
            LogRepairStep(QStringLiteral("Base restaurée laissée sous le nom provisoire ") + restoring +
                          QStringLiteral(" : ") + finalPath + QStringLiteral(" est la base en service"));
            return restoring;
        }
    try {
        // keepExistingFile may throw. In that case the earlier file stays, and the restore keeps
        // its provisional name rather than replacing it.
        if (const QString kept = keepExistingFile(finalPath, QDateTime::currentDateTime()); !kept.isEmpty())
            LogRepairStep(QStringLiteral("Restauration précédente conservée sous ") + kept);
    } catch (const std::exception&) {
        LogRepairStep(QStringLiteral("Base restaurée laissée sous le nom provisoire ") + restoring +
                      QStringLiteral(" : ") + finalPath +
                      QStringLiteral(" existe et ne peut pas être mis de côté"));
        return restoring;
    }
    if (!QFile::rename(restoring, finalPath)) {
        LogRepairStep(QStringLiteral("Base restaurée laissée sous le nom provisoire ") + restoring +
                      QStringLiteral(" : impossible de la renommer ") + finalPath);
        return restoring;
    }
    LogRepairStep(QStringLiteral("Base restaurée renommée ") + finalPath);
    // Returns the path where the restored database now is: finalPath here, or the provisional name
    // on every earlier return.
    return finalPath;
}

TTabDBRepair::TRow TTabDBRepair::rowOf(TRepairStep step) {
    switch (step) {
    case TRepairStep::Check:
        return RowCheck;
    case TRepairStep::Mend:
        return RowMend;
    case TRepairStep::Backup:
        return RowGbak;
    case TRepairStep::Restore:
        return RowRestore;
    case TRepairStep::Sweep:
        return RowSweep;
    }
    // Reached only by a value outside the enum's cases, which then falls back to the check row.
    return RowCheck;
}

void TTabDBRepair::beginRun(TRow row) {
    busy_ = true;
    // running_ tells showElapsed which label to update.
    running_ = row;
    // One step at a time: a click during a run (the window processes its events between the
    // tool's outputs) finds every step button disabled.
    for (TStepRow& r : rows_)
        r.button->setEnabled(false);
    eCopieBD->setReadOnly(true);
    rows_[row].button->setText(rows_[row].caption + QStringLiteral(" – en cours…"));
    elapsed_.start();
    // Called once at once so the label shows "en cours (0 s)" before the first tick one second
    // later.
    showElapsed();
    tick_.start();
}

void TTabDBRepair::endRun(TRow row, const QString& outcome) {
    tick_.stop();
    rows_[row].button->setText(rows_[row].caption);
    rows_[row].outcome->setText(outcome);
    // Every step button is re-enabled, including those that were not running.
    for (TStepRow& r : rows_)
        r.button->setEnabled(true);
    eCopieBD->setReadOnly(false);
    busy_ = false;
}

void TTabDBRepair::showElapsed() {
    // Whole seconds, rounded down: 2500 ms shows as "en cours (2 s)".
    rows_[running_].outcome->setText(QStringLiteral("en cours (%1 s)").arg(elapsed_.elapsed() / 1000));
}

void TTabDBRepair::resetOutcomes() {
    for (TStepRow& r : rows_)
        r.outcome->setText(kNotRun);
}
