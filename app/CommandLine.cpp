/*
 * Scans the arguments left to right and stops at the first one that decides the outcome: --help or
 * --version prints and exits with 0, and an unknown dash option exits with 2 and a message on
 * standard error. Words without a dash and Qt's own options are skipped, so the outcome keeps run
 * true and Qt reads them later. helpText only fills the usage text with the program name and the
 * settings file path.
 */
#include "app/CommandLine.h"

namespace {

// Qt's own options (QGuiApplication, QApplication, the xcb platform): those followed by a value
// and those that stand alone. Qt accepts them with one or two dashes.
const QStringList kQtOptionsWithValue{QStringLiteral("platform"),
                                      QStringLiteral("platformpluginpath"),
                                      QStringLiteral("platformtheme"),
                                      QStringLiteral("plugin"),
                                      QStringLiteral("qwindowgeometry"),
                                      QStringLiteral("qwindowtitle"),
                                      QStringLiteral("qwindowicon"),
                                      QStringLiteral("style"),
                                      QStringLiteral("stylesheet"),
                                      QStringLiteral("session"),
                                      QStringLiteral("display"),
                                      QStringLiteral("geometry"),
                                      QStringLiteral("name"),
                                      QStringLiteral("title"),
                                      QStringLiteral("visual")};
// Flags take no value; written with '=value' they count as unknown.
const QStringList kQtFlags{QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"),
                           QStringLiteral("dograb"), QStringLiteral("sync")};

QString helpText(const QString& program, const QString& settingsFile) {
    return QStringLiteral("Utilisation : %1 [options] [NEPASUTILISERPREFIXTS_]\n"
                          "Configuration des logiciels : console de maintenance des applications qui "
                          "partagent une base Firebird.\n"
                          "\n"
                          "Options :\n"
                          "  -h, --help               affiche cette aide et quitte\n"
                          "  --version                affiche la version et quitte\n"
                          "  NEPASUTILISERPREFIXTS_   dans une session à distance, le nom du poste est "
                          "celui de l'ordinateur, sans « TS_ »\n"
                          "  Les options de Qt (-platform, -display, -style, ...) sont acceptées.\n"
                          "\n"
                          "Variables d'environnement :\n"
                          "  ISC_USER       utilisateur administrateur de Firebird (SYSDBA par défaut)\n"
                          "  ISC_PASSWORD   son mot de passe ; sans elle, la console le demande au "
                          "démarrage\n"
                          "                 (ou le lit dans le trousseau du bureau s'il y a été "
                          "mémorisé)\n"
                          "\n"
                          "Fichier de connexion :\n"
                          "  %2\n"
                          "  (à défaut, Database.ini dans le même répertoire)\n")
        .arg(program, settingsFile);
}

} // namespace

TCommandLineOutcome parseCommandLine(const QStringList& arguments, const QString& version,
                                     const QString& settingsFile) {
    const QString program = QStringLiteral("Ops7310");
    TCommandLineOutcome out;
    // Starts at 1 because index 0 is the program's name. An unknown option before --help ends the
    // scan first, so "-x --help" gives the error, not the help.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            return {false, 0, helpText(program, settingsFile), {}};
        }
        if (arg == QLatin1String("--version")) {
            return {false, 0, program + QLatin1Char(' ') + version + QLatin1Char('\n'), {}};
        }
        if (!arg.startsWith(QLatin1Char('-')))
            continue; // parameters such as NEPASUTILISERPREFIXTS_
        // One or two leading dashes are dropped, so "-style" and "--style" both give "style";
        // "-version" gives "version", which no list holds, and is refused.
        QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
        const bool hasInlineValue = name.contains(QLatin1Char('='));
        // Only the part before the first '=' is compared: "--style=fusion" gives "style" with an
        // inline value.
        name = name.section(QLatin1Char('='), 0, 0);
        if (kQtOptionsWithValue.contains(name)) {
            if (!hasInlineValue)
                ++i; // its value
            continue;
        }
        if (kQtFlags.contains(name) && !hasInlineValue)
            continue;
        // Exit code 2 for an unknown option; the message names it as typed and points to --help.
        return {
            false,
            2,
            {},
            QStringLiteral("%1 : option inconnue « %2 »\nEssayez « %1 --help » pour la liste des options.\n")
                .arg(program, arg)};
    }
    // Nothing decided: the defaults say run, with empty output.
    return out;
}
