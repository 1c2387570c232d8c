/*
 * Lists each target in a confirmation and, on acceptance, starts a job on the session resource
 * that resolves the stations and posts the reload command for every target. When the job ends, it
 * reports the number posted and any station names not found, or passes the error to the error box.
 * If the job runner does not start the job, the user is told that nothing was posted and that the
 * Events tab can post the command.
 */
#include "commands/ReloadOffer.h"

#include "widgets/AppShell.h"
#include "widgets/Dialogs.h"

#include <QStringList>
#include <QWidget>
#include <memory>

namespace commands {

namespace {

// "POSTE / Application", or the station alone for all its applications.
QString TargetText(const TCommandTarget& t) {
    if (t.application.isEmpty())
        return t.stationName + QStringLiteral(" (toutes les applications)");
    return t.stationName + QStringLiteral(" / ") + t.application;
}

} // namespace

void offerReload(QWidget* parent, TAppShell& shell, const QList<TCommandTarget>& targets) {
    if (targets.isEmpty())
        return;
    // Index 0 is the reload entry: the text shown here and commandCode(0) posted below name the
    // same item.
    const QString command = eventItemTexts().value(0);
    QStringList lines;
    for (const TCommandTarget& t : targets)
        lines << QStringLiteral("  ") + TargetText(t);
    if (!TDialogs::confirmDefaultNo(
            parent, QStringLiteral("Le fichier est enregistré.\n\nPoster la commande « %1 » pour "
                                   "ce qui a changé ?\n\n%2")
                        .arg(command, lines.join(QLatin1Char('\n')))))
        return;
    TDialogs::guarded(parent, [&] {
        // On a job of its own, like every wait on the server; it holds the session's objects.
        db::TDatabase* database = &shell.IBDatabase();
        db::TTransaction* write = &shell.IBTRWrite();
        // Shared so that the job fills the result and the completion handler reads that same
        // object, whatever copies of the two lambdas are made.
        auto posted = std::make_shared<TPostedCommands>();
        const db::TJob job = shell.jobs().start(
            parent, QStringLiteral("Envoi des commandes…"), QLatin1String(db::TJobRunner::kSession),
            [database, write, targets, posted](db::TJobContext&) {
                *posted = postCommandForTargets(*database, *write, commandCode(0), targets);
            },
            [parent, posted, command](std::exception_ptr error) {
                if (error) {
                    // Rethrown inside guarded so a failure of the job reaches the same error box
                    // as any other failure.
                    TDialogs::guarded(parent, [&] { std::rethrow_exception(error); });
                    return;
                }
                QString text =
                    posted->posted == 1
                        ? QStringLiteral("1 commande « %1 » postée.").arg(command)
                        : QStringLiteral("%1 commandes « %2 » postées.").arg(posted->posted).arg(command);
                if (!posted->unknownStations.isEmpty())
                    text +=
                        QStringLiteral("\nAucune station de ce nom dans la base, rien n'est posté pour : %1.")
                            .arg(posted->unknownStations.join(QStringLiteral(", ")));
                TDialogs::message(parent, text);
            });
        // An empty job handle means nothing was started, and so nothing was posted.
        if (!job)
            TDialogs::message(parent,
                              QStringLiteral("La connexion à la base est occupée : aucune commande n'est "
                                             "postée. Le fichier est enregistré ; la commande « %1 » peut "
                                             "être postée depuis l'onglet Events.")
                                  .arg(command));
    });
}

} // namespace commands
