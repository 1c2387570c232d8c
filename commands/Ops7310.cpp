/*
 * Holds the Events tab's command list, maps a combo index to its command code, and turns the shown
 * station and application entries into row values; the SQL builders serve the dataset and the
 * posting. postCommand inserts each row in one write transaction, reports each returned key and
 * time through the callback, then commits retaining. postCommandForTargets first resolves station
 * names to ids, then hands every row to postCommand at once.
 */
#include "commands/Ops7310.h"

#include "db/FbError.h"
#include "db/Query.h"
#include "db/Transaction.h"

#include <array>

namespace commands {

namespace {
struct TEventItem {
    const char* text; // UTF-8
    const char* code;
};
// Entry order is the combo's index order: commandCode(0) names the reload entry that ReloadOffer
// posts.
constexpr std::array<TEventItem, 4> kEvents{{
    {"Recharger paramètres du AppLogger", "ReloadLogger"},
    {"Liste des transactions actives", "TRActives"},
    {"Liste des forms", "ListeForms"},
    {"Fermeture de l'application", "Close"},
}};
} // namespace

QStringList eventItemTexts() {
    QStringList out;
    for (const TEventItem& e : kEvents)
        out << QString::fromUtf8(e.text);
    return out;
}

QString commandCode(int index) {
    if (index < 0 || index >= int(kEvents.size()))
        return {};
    return QString::fromLatin1(kEvents[size_t(index)].code);
}

QVariant stationIdFor(const QString& shownEntry) {
    if (shownEntry == QLatin1String("Toutes"))
        return {};
    // Example: "POSTE=A=12" is split at the last '=' and gives "12"; an entry without '=' gives an
    // empty id and so null.
    const qsizetype eq = shownEntry.lastIndexOf(QLatin1Char('='));
    const QString idText = eq < 0 ? QString() : shownEntry.mid(eq + 1);
    if (idText.isEmpty())
        return {};
    bool ok = false;
    const int id = idText.toInt(&ok);
    // Text after '=' that is not an integer, such as "POSTE=abc", throws instead of writing null,
    // so an add fails before any row is created.
    if (!ok)
        throw db::TDbError(QStringLiteral("Station invalide : \"%1\"").arg(shownEntry));
    return id;
}

QVariant applicationValue(const QString& text) {
    if (text.isEmpty())
        return {};
    return text.left(kApplicationLength);
}

TNewCommand newCommand(const QString& code, const QString& shownStation, const QString& applicationText) {
    return TNewCommand{QStringLiteral("O"), code, stationIdFor(shownStation),
                       applicationValue(applicationText)};
}

QString commandSelectSQL() {
    return QStringLiteral("select * from Ops7310 where Todo='O'");
}

QString commandInsertSQL() {
    return QStringLiteral("insert into Ops7310 (TODO, ID_STATION, COMMANDE, APPLICATION) "
                          "values (:TODO, :ID_STATION, :COMMANDE, :APPLICATION) "
                          "returning ID_OPS7310, CREATIONDH");
}

QString commandUpdateSQL() {
    return QStringLiteral("update Ops7310 set TODO = :TODO, ID_STATION = :ID_STATION, COMMANDE = :COMMANDE, "
                          "APPLICATION = :APPLICATION where ID_OPS7310 = :OLD_ID_OPS7310");
}

QString commandDeleteSQL() {
    return QStringLiteral("delete from Ops7310 where ID_OPS7310 = :OLD_ID_OPS7310");
}

QString commandRefreshSQL() {
    return QStringLiteral("select * from Ops7310 where ID_OPS7310 = :OLD_ID_OPS7310");
}

QString resultSelectSQL() {
    return QStringLiteral("select * from ops7310Resultat where id_ops7310=:id_ops7310");
}

QString resultParamName() {
    return QStringLiteral("id_ops7310");
}

QString resultPreview(const QString& text, int maxChars) {
    // Only the shown part is looked at: answers can be long.
    QString out = text.left(maxChars);
    // CRLF is replaced first as a whole, so a Windows line break becomes one blank instead of two.
    out.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar& c : out)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    // Compared with the whole text: 150 characters with maxChars 100 give 100 characters plus the
    // ellipsis; exactly 100 give none.
    if (text.size() > maxChars)
        out += QChar(0x2026);
    return out;
}

void postCommand(db::TDatabase& database, db::TTransaction& write, const QList<TNewCommand>& rows,
                 const std::function<void(qsizetype row, const TPostedRow& posted)>& written) {
    write.start();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const TNewCommand& command = rows[i];
        // A fresh query per row, closed once RETURNING is read; if it returns no row, id and
        // creation stay null.
        db::TQuery insert(&database, &write, commandInsertSQL());
        insert.setParam(QStringLiteral("TODO"), command.todo);
        insert.setParam(QStringLiteral("ID_STATION"), command.idStation);
        insert.setParam(QStringLiteral("COMMANDE"), command.commande);
        insert.setParam(QStringLiteral("APPLICATION"), command.application);
        insert.execQuery();
        TPostedRow posted;
        if (!insert.eof()) {
            posted.id = insert.value(0);
            posted.creation = insert.value(1);
        }
        insert.close();
        if (written)
            written(i, posted);
    }
    // Reached only after every insert and callback returned; if one throws, the commit is skipped
    // and the earlier rows stay uncommitted in write.
    write.commitRetaining();
}

TPostedCommands postCommandForTargets(db::TDatabase& database, db::TTransaction& write, const QString& code,
                                      const QList<TCommandTarget>& targets) {
    TPostedCommands result;
    write.start();
    db::TQuery stations(&database, &write,
                        QStringLiteral("select id_station from station where nomstation = :nomstation"));
    QList<TNewCommand> rows;
    for (const TCommandTarget& target : targets) {
        stations.setParam(QStringLiteral("nomstation"), target.stationName);
        stations.execQuery();
        bool found = false;
        for (; !stations.eof(); stations.next()) {
            found = true;
            // The entry as the Events tab's station list shows it, so the row values are the same.
            rows.append(newCommand(code, target.stationName + QLatin1Char('=') + stations.value(0).toString(),
                                   target.application));
        }
        stations.close();
        if (!found)
            result.unknownStations.append(target.stationName);
    }
    // All targets' rows go in a single call, so they are committed together; an empty list still
    // starts and commits write.
    postCommand(database, write, rows);
    result.posted = int(rows.size());
    return result;
}

} // namespace commands
