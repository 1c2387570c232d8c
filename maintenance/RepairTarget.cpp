/*
 * Turns the repair tab's working copy and failed tools into French text for the user.
 * repairTargetRefusal checks the copy's name before a step runs. proposedCopyPath and
 * restoreFinalPath derive file names. toolFailureText builds the message shown after gbak or gfix
 * ends with an error, using anonymous helpers that map a step to its tool and French name and
 * match the tool's English output against known phrases. No function runs a tool or writes a file;
 * each returns text built from its arguments and, for local paths, from what the file system shows
 * now.
 */
#include "maintenance/RepairTarget.h"

#include "maintenance/ServerLocation.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString toolOf(TRepairStep step) {
    // Backup and Restore run gbak; every other step is reported as gfix.
    return step == TRepairStep::Backup || step == TRepairStep::Restore ? QStringLiteral("gbak")
                                                                       : QStringLiteral("gfix");
}

QString stepName(TRepairStep step) {
    switch (step) {
    case TRepairStep::Check:
        return QStringLiteral("La vérification de la copie");
    case TRepairStep::Mend:
        return QStringLiteral("La réparation de la copie");
    case TRepairStep::Backup:
        return QStringLiteral("La sauvegarde de la copie");
    case TRepairStep::Restore:
        return QStringLiteral("La restauration");
    case TRepairStep::Sweep:
        return QStringLiteral("Le nettoyage (sweep) de la copie");
    }
    // Reached only for a value outside the listed enumerators; the failure line then starts with
    // an empty name.
    return {};
}

// The usual causes, recognised in the tools' own (English) messages.
QString likelyCause(const QString& output) {
    // Matching works on the lowered text, and the first pair in table order that appears wins. An
    // output holding both "no permission" and "i/o error" is explained as a permission problem.
    const QString o = output.toLower();
    const std::pair<const char*, const char*> causes[] = {
        {"user name and password are not defined", "le serveur a refusé l'utilisateur ou le mot de passe"},
        {"no permission", "le serveur n'a pas le droit d'ouvrir ou d'écrire ce fichier"},
        {"permission denied", "le serveur n'a pas le droit d'ouvrir ou d'écrire ce fichier"},
        {"already exists", "le fichier à écrire existe déjà"},
        {"no such file or directory", "le fichier ou son dossier n'existe pas, vu du serveur"},
        {"i/o error", "le serveur ne peut pas lire ou écrire le fichier"},
        {"unavailable database", "le serveur n'a pas pu ouvrir la base"},
        {"not a valid database", "le fichier n'est pas une base Firebird"},
        {"object in use", "la base est utilisée par une autre connexion"},
        {"shutdown", "la base est arrêtée (shutdown)"},
        {"connection refused", "le serveur ne répond pas"},
        {"no space left", "le disque est plein"},
    };
    for (const auto& [needle, cause] : causes)
        if (o.contains(QLatin1String(needle)))
            return QString::fromUtf8(cause);
    return {};
}

} // namespace

// The step is not read, so every step gets the same checks in the same order.
QString repairTargetRefusal(TRepairStep, const QString& copyField) {
    const QString text = copyField.trimmed();
    if (text.isEmpty())
        return QStringLiteral("Aucune copie n'est indiquée dans « Copie du FDB corrompu » : faites d'abord "
                              "l'étape 1, ou indiquez le fichier de la copie. Rien n'a été lancé.");
    // Comparing with the trimmed text catches blanks at either end. The line-break tests catch a
    // break inside the name, which trimming leaves in place.
    if (text != copyField || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        return QStringLiteral(
            "Le nom de la copie commence ou finit par un blanc, ou tient sur plusieurs lignes : "
            "corrigez-le. Rien n'a été lancé.");
    // A server part means the path lives on another machine, so the local file checks below would
    // test the wrong file system.
    if (!SplitDatabaseName(text).server.isEmpty())
        return {}; // a file of another computer: its server says whether it is there
    const QFileInfo f(text);
    if (f.isRelative())
        return QStringLiteral(
                   "« %1 » n'est pas un chemin complet (il doit commencer par /). Rien n'a été lancé.")
            .arg(text);
    // Only the parent directory must exist here; a missing file passes, so the tool itself creates
    // it or reports it.
    if (!f.absoluteDir().exists())
        return QStringLiteral("Le dossier « %1 » n'existe pas. Rien n'a été lancé.").arg(f.absolutePath());
    if (f.isDir())
        return QStringLiteral("« %1 » est un dossier, pas un fichier de base. Rien n'a été lancé.").arg(text);
    return {};
}

QString proposedCopyPath(const QString& dataDirectory) {
    // The file name is fixed, so one data directory always gets the same proposal: "/home/u/data"
    // gives "/home/u/data/BDCorrompue.fdb".
    return QDir(dataDirectory).filePath(QStringLiteral("BDCorrompue.fdb"));
}

QString toolFailureText(TRepairStep step, int exitStatus, const QString& toolOutput) {
    QString first =
        QStringLiteral("%1 a échoué (%2, code %3)").arg(stepName(step), toolOf(step)).arg(exitStatus);
    // The cause is appended only when likelyCause recognised a phrase; otherwise the line ends at
    // the exit code.
    if (const QString cause = likelyCause(toolOutput); !cause.isEmpty())
        first += QStringLiteral(" : ") + cause;
    first += QLatin1Char('.');
    QStringList lines = toolOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& l : lines)
        l = l.trimmed();
    // Lines that were only blanks become empty after trimming and are dropped here, so they do not
    // count toward the twelve kept.
    lines.removeAll(QString());
    if (lines.size() > 12)
        lines = lines.mid(lines.size() - 12);
    if (lines.isEmpty())
        return first;
    return first + QStringLiteral("\n\nMessage de %1 :\n").arg(toolOf(step)) + lines.join(QLatin1Char('\n'));
}

QString restoreFinalPath(const TRepairPaths& paths) {
    // Beside the copy, a name of its own: the damaged copy keeps its name.
    const QFileInfo copy(paths.copy);
    // The new name is built from the copy's file name with its extension passed through
    // replaceExtension, then the suffix is added in the copy's own directory.
    const QString base = replaceExtension(copy.fileName(), QString());
    return QDir(copy.path()).filePath(base + QStringLiteral("-restauree.fdb"));
}
