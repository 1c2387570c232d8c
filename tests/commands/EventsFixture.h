#pragma once
// What the Events tab tests share: the command queue's tables as the demonstration schema
// declares them, a shell over a real connection to a scratch database, and reading rows
// back through another attachment.
#include "tests/support/TestShells.h"
#include "widgets/AppShell.h"

#include <QComboBox>
#include <stdexcept>

namespace eventstest {

inline QStringList schema() {
    return {
        QStringLiteral(
            "create table station (id_station integer not null primary key, nomstation varchar(30), "
            "adresseip varchar(50))"),
        QStringLiteral(
            "create table ops7310 (id_ops7310 integer not null primary key, todo char(1), "
            "commande varchar(50), application varchar(50), id_station integer, creationdh timestamp)"),
        QStringLiteral(
            "create table ops7310resultat (id_ops7310resultat integer not null primary key, "
            "id_ops7310 integer, id_station integer, application varchar(50), coderesultat integer, "
            "texteresultat blob sub_type text, creationdh timestamp)"),
        QStringLiteral("create generator gen_ops7310"),
        QStringLiteral("create generator gen_ops7310resultat"),
        QStringLiteral("create trigger ops7310_bi for ops7310 active before insert as begin "
                       "if (new.id_ops7310 is null) then new.id_ops7310 = gen_id(gen_ops7310, 1); "
                       "if (new.creationdh is null) then new.creationdh = current_timestamp; end"),
        QStringLiteral("create trigger ops7310resultat_bi for ops7310resultat active before insert as begin "
                       "if (new.id_ops7310resultat is null) then new.id_ops7310resultat = "
                       "gen_id(gen_ops7310resultat, 1); "
                       "if (new.creationdh is null) then new.creationdh = current_timestamp; end"),
    };
}

// The window's database objects over a real connection.
class TShell : public testsupport::TDbShell {
public:
    explicit TShell(const testsupport::TScratchDb& s) : TDbShell(s.connectionString()) {}
};

// Rows of a select, read through a fresh attachment (sees only committed work).
inline QList<QVector<QVariant>> committedRows(const testsupport::TScratchDb& s, const QString& sql) {
    const db::TAdminSettings a = testsupport::admin();
    db::TDatabase d;
    d.setDatabaseName(s.connectionString());
    d.params() = testsupport::presetLines(a);
    d.open();
    db::TTransaction t(&d, db::TTransaction::paramSet(true, true));
    t.start();
    QList<QVector<QVariant>> rows;
    {
        db::TQuery q(&d, &t, sql);
        q.execQuery();
        while (!q.eof()) {
            rows << q.currentRow();
            q.next();
        }
    }
    t.commit();
    d.close();
    return rows;
}

// The station list as the main window's activation leaves it: "Toutes", the entries, no selection.
inline void fillStations(QComboBox* cb, const QStringList& entries) {
    cb->clear();
    cb->addItem(QStringLiteral("Toutes"));
    cb->addItems(entries);
    cb->setCurrentIndex(-1);
}

} // namespace eventstest
