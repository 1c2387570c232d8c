#pragma once
// The command table OPS7310 and the answer table OPS7310RESULTAT as the Events tab uses them:
// the command codes, the statements of the two lists, and the values of a new command row.
// Nothing here needs a window, so tests call it directly.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace db {
class TDatabase;
class TTransaction;
} // namespace db

namespace commands {

// Longest text the APPLICATION column takes.
constexpr int kApplicationLength = 50;

// Item texts of cbEvents, in index order.
QStringList eventItemTexts();
// Command code written to COMMANDE for a cbEvents index; empty when no known item is selected.
QString commandCode(int index);

// ID_STATION for the station entry shown ("name=id"): null for "Toutes" and for no selection.
// The id is taken after the last "=": the id never holds one, a station name may.
// Throws db::TDbError when the entry carries no integer id.
QVariant stationIdFor(const QString& shownEntry);
// APPLICATION as typed, cut to its first 50 characters; null when empty.
QVariant applicationValue(const QString& text);

// Values of a new command row (the key and the creation time come from the database).
struct TNewCommand {
    QString todo;
    QString commande;
    QVariant idStation;
    QVariant application;
};
TNewCommand newCommand(const QString& code, const QString& shownStation, const QString& applicationText);

// Statements of the command list; the row is named by the key value it had when read.
QString commandSelectSQL();
// RETURNING reads the key and creation time the database assigned, so that the new row can be
// changed, deleted and answered from the grid without reading the list again.
QString commandInsertSQL();
QString commandUpdateSQL();
QString commandDeleteSQL();
QString commandRefreshSQL();
// The answers of one command; its parameter takes the command's ID_OPS7310.
QString resultSelectSQL();
QString resultParamName();

// The beginning of an answer text as its grid cell shows it: at most maxChars characters, line
// breaks and tabs shown as blanks, "…" when the text goes on.
QString resultPreview(const QString& text, int maxChars);

// What the database gave a command row it inserted.
struct TPostedRow {
    QVariant id;       // ID_OPS7310
    QVariant creation; // CREATIONDH
};
// The one way both tabs post commands: inserts the rows in write (started when needed) and
// commits them together retaining the transaction's context, so that the applications see them
// at once. written, when given, learns each row's key and time after its insert and before the
// commit: a failed commit leaves the rows written in the transaction, and whoever shows them must
// not offer to write them again.
void postCommand(db::TDatabase& database, db::TTransaction& write, const QList<TNewCommand>& rows,
                 const std::function<void(qsizetype row, const TPostedRow& posted)>& written = {});

// A station by its name in the table station, and an application name (empty: every application).
struct TCommandTarget {
    QString stationName;
    QString application;
};
struct TPostedCommands {
    int posted = 0;
    QStringList unknownStations; // names with no row in the table station: nothing posted for them
};
// Posts one command per target and per station row of that name, with the row values of the
// Events tab's "Ajouter Commande", and commits them together.
TPostedCommands postCommandForTargets(db::TDatabase& database, db::TTransaction& write, const QString& code,
                                      const QList<TCommandTarget>& targets);

} // namespace commands
