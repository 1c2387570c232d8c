#pragma once
// What a row action acts on, read from the row the administrator chose when the menu opened, so
// that a refresh meanwhile (rows reloaded, resorted, gone) cannot move the action to another
// connection; and the confirmation texts that name it. Plain functions: no window.
#include "db/Dataset.h"

#include <QString>
#include <QVariant>

namespace monitoring {

struct TRowTarget {
    bool valid = false;  // read from a row (false: no result or no row)
    QVariant attachment; // MON$ATTACHMENT_ID as read (null when the view has none)
    QVariant statement;  // MON$STATEMENT_ID as read
    QString login;       // MON$USER
    QString userName;    // the site's user name (securite.utilisateur)
    QString fullName;    // securite.nomcomplet
    QString station;     // station.nomstation
    QString address;     // MON$REMOTE_ADDRESS
    QString process;     // MON$REMOTE_PROCESS
    bool hasAttachment() const { return !attachment.isNull() && attachment.isValid(); }
    bool hasStatement() const { return !statement.isNull() && statement.isValid(); }
};

// The target of one row of a monitoring view, its columns looked up by name (the station is the
// column after the full name: the views give it no name of its own).
TRowTarget rowTarget(const QVector<db::TColumn>& columns, const db::TDataset::Row& row);

// "connexion 101 : USER_7 (Camille Testeur), poste ACCUEIL, adresse 10.0.0.11/50412, programme
// /usr/bin/isql": what is known of the connection, missing parts left out.
QString connectionText(const TRowTarget& t);
// The confirmations of cutting the connection and cancelling the statement: the question, then
// what it acts on and what it does.
QString cutQuestion(const TRowTarget& t);
QString cancelQuestion(const TRowTarget& t);

} // namespace monitoring
