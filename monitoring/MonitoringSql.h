#pragma once
// Statement texts of the monitoring views and actions, and the connection entries of the
// connection list. Plain functions: no window, no connection.
// Only whole numbers are ever spliced into these texts; anything else is refused here.
#include <QString>
#include <QVariant>
#include <QVector>
#include <optional>

// The server reports a TCP client's address with its port ("10.0.0.12/50412"): a station matches
// its address alone or followed by "/" and the port. A condition on the aliases sta (station)
// and a (MON$ATTACHMENTS), spliced into fixed statement texts.
#define OPS_STATION_MATCH                                                                                    \
    "(sta.adresseip=a.MON$REMOTE_ADDRESS or a.MON$REMOTE_ADDRESS starting with sta.adresseip||'/')"

namespace monitoring {

// Index of a view in the view list.
enum TMonitoringView : int {
    ViewWriteTransactions = 0,
    ViewAllTransactions = 1,
    ViewRunningStatements = 2,
    ViewAllStatements = 3,
    ViewConnections = 4,
};
constexpr int kViewCount = 5;

// Item texts of the view list, by index.
QString viewCaption(int view);

// The longest varchar the server takes in the statement views' cast (one byte a character in
// the connection's ISO8859_1); above it the server answers in English only.
constexpr int kMaxSqlTextLength = 32765;

// The statement of a view: its lines joined by "\n". attachmentId restricts views 0 to 3 to
// one connection (view 4 ignores it); maxSqlLength is the varchar length of the statement
// texts of views 2 and 3, refused with a French TDbError above kMaxSqlTextLength.
// An unknown view gives an empty text.
QString monitoringStatement(int view, std::optional<qint64> attachmentId, int maxSqlLength);

// A whole number in decimal digits only (no sign, blank or other character) that fits in
// 64 bits; nullopt otherwise.
std::optional<qint64> parseWholeNumber(const QString& text);
// A value read from a row: an integer type, or a text that parseWholeNumber accepts.
std::optional<qint64> wholeNumberOf(const QVariant& v);
// Same, but throws TDbError with a French message naming what was refused.
qint64 requireWholeNumber(const QVariant& v, const QString& what);

// Name of a connection entry: the text before its first "=" (the whole text without one).
QString entryName(const QString& entry);
// The connection entry of a row: id, "=", then full name, station, process and address
// joined by single blanks (a null value gives an empty text).
QString connectionEntry(const QVector<QVariant>& firstFiveColumns);
// The entry added for a connection that the list does not hold.
QString unknownConnectionEntry(qint64 attachmentId);

// The connection list read with views 0 to 3: the columns of view 4 for every connection but the
// reading one, idle ones too (a filter on an idle connection is not one on a connection gone).
QString connectionListStatement();

QString cancelStatementSql(qint64 statementId);
QString disconnectSql(qint64 attachmentId);

} // namespace monitoring
