/*
 * Takes from one grid row the connection and statement it names, finding the columns by name, and
 * words the French confirmations for cutting that connection or cancelling that statement.
 * rowTarget fills a TRowTarget, and connectionText builds the description that cutQuestion and
 * cancelQuestion both embed.
 */
#include "monitoring/RowTarget.h"

#include "db/DatasetModel.h"

#include <QStringList>

namespace monitoring {

namespace {
// The match ignores case and takes the first hit; -1 makes textAt and valueAt give empty text or a
// null value, so a view lacking a column still yields a target.
int columnIndex(const QVector<db::TColumn>& columns, const QString& name) {
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString textAt(const db::TDataset::Row& row, int c) {
    return c >= 0 && c < row.size() ? db::TDatasetModel::displayText(row.at(c)).trimmed() : QString();
}

QVariant valueAt(const db::TDataset::Row& row, int c) {
    return c >= 0 && c < row.size() ? row.at(c) : QVariant();
}
} // namespace

TRowTarget rowTarget(const QVector<db::TColumn>& columns, const db::TDataset::Row& row) {
    TRowTarget t;
    // valid is set even when none of the columns is found.
    t.valid = true;
    const auto at = [&](const char* name) { return columnIndex(columns, QLatin1String(name)); };
    t.attachment = valueAt(row, at("MON$ATTACHMENT_ID"));
    t.statement = valueAt(row, at("MON$STATEMENT_ID"));
    t.login = textAt(row, at("MON$USER"));
    t.userName = textAt(row, at("UTILISATEUR"));
    const int fullName = at("NOMCOMPLET");
    t.fullName = textAt(row, fullName);
    // The station is read by position, from the column right after NOMCOMPLET; without NOMCOMPLET
    // it stays empty.
    if (fullName >= 0)
        t.station = textAt(row, fullName + 1);
    t.address = textAt(row, at("MON$REMOTE_ADDRESS"));
    t.process = textAt(row, at("MON$REMOTE_PROCESS"));
    return t;
}

// Example: empty login, full name "A", station "P1", attachment 12 give "connexion 12 :
// utilisateur inconnu (A), poste P1".
QString connectionText(const TRowTarget& t) {
    QString who = t.login.isEmpty() ? QStringLiteral("utilisateur inconnu") : t.login;
    QStringList names;
    if (!t.fullName.isEmpty())
        names << t.fullName;
    if (!t.userName.isEmpty())
        names << t.userName;
    if (!names.isEmpty())
        who += QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QLatin1Char(')');
    QStringList parts{who};
    if (!t.station.isEmpty())
        parts << QStringLiteral("poste ") + t.station;
    if (!t.address.isEmpty())
        parts << QStringLiteral("adresse ") + t.address;
    if (!t.process.isEmpty())
        parts << QStringLiteral("programme ") + t.process;
    return QStringLiteral("connexion %1 : ").arg(db::TDatasetModel::displayText(t.attachment)) +
           parts.join(QStringLiteral(", "));
}

QString cutQuestion(const TRowTarget& t) {
    return QStringLiteral("Voulez-vous vraiment DECONNECTER ce USER ?\n\nCouper la ") + connectionText(t) +
           QStringLiteral(".\n\nSes transactions en cours sont annulées (ce qu'elles ont écrit est perdu) "
                          "et son programme perd la connexion à la base.");
}

QString cancelQuestion(const TRowTarget& t) {
    return QStringLiteral("Voulez-vous vraiment ANNULER la requête SQL ?\n\nAnnuler la requête %1 de la ")
               .arg(db::TDatasetModel::displayText(t.statement)) +
           connectionText(t) +
           QStringLiteral(".\n\nLa requête s'arrête en erreur dans le programme qui l'exécute ; "
                          "la connexion reste ouverte.");
}

} // namespace monitoring
