#include "maintenance/TabDBRepair.h"

#include "maintenance/LogView.h"
#include "maintenance/ServerLocation.h"
#include "widgets/AppShell.h"
#include "widgets/Dialogs.h"

#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QVBoxLayout>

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
    MemoDBRepair->setObjectName(QStringLiteral("MemoDBRepair"));

    auto* steps = new QVBoxLayout;
    steps->addWidget(bCopie);
    steps->addWidget(label11);
    steps->addWidget(eCopieBD);
    for (QPushButton* b : {bCheck, bMend, bGbak, bRestore})
        steps->addWidget(b);
    steps->addSpacing(12);
    steps->addWidget(bSweep);
    steps->addStretch();
    auto* grid = new QGridLayout(this);
    grid->addLayout(steps, 0, 0);
    grid->addWidget(MemoDBRepair, 0, 1);
    grid->setColumnStretch(1, 1);

    connect(bCopie, &QPushButton::clicked, this, [this] { TDialogs::guarded(this, [&] { bCopieClick(); }); });
    const std::pair<QPushButton*, TRepairStep> tools[] = {{bCheck, TRepairStep::Check},
                                                          {bMend, TRepairStep::Mend},
                                                          {bGbak, TRepairStep::Backup},
                                                          {bRestore, TRepairStep::Restore},
                                                          {bSweep, TRepairStep::Sweep}};
    for (const auto& [button, step] : tools)
        connect(button, &QPushButton::clicked, this,
                [this, s = step] { TDialogs::guarded(this, [&] { runStep(s); }); });
}

void TTabDBRepair::LogRepairStep(const QString& text) {
    MemoDBRepair->addLine(repairLogLine(QDateTime::currentDateTime(), text));
    MemoDBRepair->flush();
}

void TTabDBRepair::bCopieClick() {
    if (!TDialogs::confirm(
            this, QStringLiteral("Avez-vous fermé le serveur Firebird (le temps de faire la copie) ?"))) {
        LogRepairStep(QStringLiteral("Copie annulée"));
        return;
    }
    LogRepairStep(QStringLiteral("Début de la copie"));
    const QString source = SplitDatabaseName(shell_.databaseNameShown()).path;
    if (eCopieBD->text().isEmpty())
        eCopieBD->setText(defaultCopyPath(source));
    LogRepairStep(copyDatabaseFile(source, eCopieBD->text()) ? QStringLiteral("Copie terminée")
                                                             : QStringLiteral("Erreur lors de la copie"));
}

void TTabDBRepair::runStep(TRepairStep step) {
    const TRepairPaths paths =
        repairPaths(eCopieBD->text(), programDir_.isEmpty() ? programDirectory() : programDir_);
    LogRepairStep(shownForm(step, paths));
    // gbak refuses a status file that exists, which would fail every backup after the first:
    // the previous log is kept one generation back instead.
    const QString statusFile = step == TRepairStep::Backup    ? paths.backupLog
                               : step == TRepairStep::Restore ? paths.restoreLog
                                                              : QString();
    if (!statusFile.isEmpty() && QFile::exists(statusFile)) {
        const QString old = statusFile + QStringLiteral(".old");
        QFile::remove(old);
        QFile::rename(statusFile, old);
    }
    const TCommandLine cmd =
        runForm(step, paths, shell_.adminSettings(), QProcessEnvironment::systemEnvironment().toStringList());
    RunCmdLine(cmd, shell_.serverLocation().toolDirectory(), MemoDBRepair, false);
}
