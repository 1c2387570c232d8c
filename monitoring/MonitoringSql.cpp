/*
 * Builds the statement texts of the monitoring views and actions and the text entries of the
 * connection list, and checks values before they go into a text. monitoringStatement assembles a
 * view from fixed lines plus, at most, one number and one length. parseWholeNumber, wholeNumberOf
 * and requireWholeNumber decide which values count as whole numbers. entryName, connectionEntry
 * and unknownConnectionEntry share the "id=description" form, so an entry's name is its attachment
 * id.
 */
#include "monitoring/MonitoringSql.h"

#include "db/DatasetModel.h"
#include "db/FbError.h"

#include <QStringList>

namespace monitoring {

// Captions by view index; an index outside the enum gives an empty text.
QString viewCaption(int view) {
    switch (view) {
    case ViewWriteTransactions:
        return QStringLiteral("Transactions actives (write)");
    case ViewAllTransactions:
        return QStringLiteral("Transactions (toutes)");
    case ViewRunningStatements:
        return QStringLiteral("SQL en cours");
    case ViewAllStatements:
        return QStringLiteral("SQL (tous)");
    case ViewConnections:
        return QStringLiteral("Connexions");
    default:
        return {};
    }
}

// Each QStringList item becomes one line of the statement. The connection filter is its own line
// starting with "and", so it extends the where clause of the transaction and statement views.
QString monitoringStatement(int view, std::optional<qint64> attachmentId, int maxSqlLength) {
    QStringList l;
    switch (view) {
    case ViewWriteTransactions:
    case ViewAllTransactions:
        // The security table is left-joined and the station comes from a subquery, so an
        // attachment with no matching user or station still appears with nulls; "first 1" keeps
        // one station when several match.
        l << QStringLiteral(
                 "select sec.utilisateur,sec.nomcomplet,(select first 1 sta.nomstation from station sta "
                 "where " OPS_STATION_MATCH "), t.MON$TRANSACTION_ID,")
          << QStringLiteral(
                 " t.MON$TIMESTAMP DHTransaction, a.MON$REMOTE_PROCESS, t.MON$TOP_TRANSACTION, "
                 "t.MON$OLDEST_TRANSACTION, t.MON$STAT_ID TR_Stat,  a.MON$USER, a.MON$REMOTE_ADDRESS, "
                 "a.MON$TIMESTAMP DHAttachement, a.MON$ATTACHMENT_ID")
          << QStringLiteral(" from mon$transactions t left join mon$attachments a on "
                            "a.mon$attachment_id=t.mon$attachment_id left join securite sec on "
                            "'USER_'||sec.id_securite=a.MON$USER")
          << QStringLiteral(" where ") +
                 (view == ViewWriteTransactions ? QStringLiteral("t.mon$read_only=0 and ") : QString()) +
                 QStringLiteral("t.mon$transaction_id <> current_transaction");
        // Only a qint64 formatted by QString::number is spliced, so the filter text holds nothing
        // but a number.
        if (attachmentId)
            l << QStringLiteral("and t.MON$ATTACHMENT_ID=") + QString::number(*attachmentId);
        break;
    case ViewRunningStatements:
    case ViewAllStatements:
        // Checked before any text is built, so an over-long cast never reaches the server.
        if (maxSqlLength > kMaxSqlTextLength)
            throw db::TDbError(QStringLiteral("La valeur « Max SQL » %1 dépasse ce que le serveur accepte : "
                                              "la plus grande valeur acceptée est %2.")
                                   .arg(maxSqlLength)
                                   .arg(kMaxSqlTextLength));
        // The cast length is maxSqlLength, at most kMaxSqlTextLength after the check above.
        l << QStringLiteral("SELECT a.MON$ATTACHMENT_ID, sec.utilisateur,sec.nomcomplet,(select first 1 "
                            "sta.nomstation from station sta where " OPS_STATION_MATCH "),")
          << QStringLiteral(" A.MON$USER, A.MON$REMOTE_ADDRESS, cast(STMT.MON$SQL_TEXT as varchar(") +
                 QString::number(maxSqlLength) +
                 QStringLiteral(")) TexteSQL, STMT.MON$TIMESTAMP, STMT.MON$STATEMENT_ID")
          << QStringLiteral(" FROM MON$STATEMENTS STMT JOIN MON$ATTACHMENTS A ON A.MON$ATTACHMENT_ID = "
                            "STMT.MON$ATTACHMENT_ID")
          << QStringLiteral(" left join securite sec on 'USER_'||sec.id_securite=a.MON$USER WHERE ") +
                 (view == ViewRunningStatements ? QStringLiteral("STMT.MON$STATE = 1 AND ") : QString()) +
                 QStringLiteral("STMT.MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
        if (attachmentId)
            l << QStringLiteral("and STMT.MON$ATTACHMENT_ID=") + QString::number(*attachmentId);
        break;
    // Ignores attachmentId and lists only attachments whose MON$STATE is 1, other than the reading
    // one.
    case ViewConnections:
        l << QStringLiteral("SELECT A.MON$ATTACHMENT_ID,sec.nomcomplet,(select first 1 sta.nomstation from "
                            "station sta where " OPS_STATION_MATCH "),")
          << QStringLiteral(" A.MON$REMOTE_PROCESS, A.MON$REMOTE_ADDRESS, A.MON$USER, A.MON$TIMESTAMP, "
                            "A.MON$STAT_ID")
          << QStringLiteral(" FROM MON$ATTACHMENTS A left join securite sec on "
                            "('USER_'||sec.id_securite)=A.mon$user")
          << QStringLiteral(" WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$STATE = 1");
        break;
    default:
        return {};
    }
    return l.join(QLatin1Char('\n'));
}

// Digits only, so signs, blanks and empty text are refused. The 19-character cap fits the longest
// qint64, and toLongLong still refuses a 19-digit value above its maximum, e.g.
// "9999999999999999999".
std::optional<qint64> parseWholeNumber(const QString& text) {
    if (text.isEmpty() || text.size() > 19)
        return std::nullopt;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<qint64> wholeNumberOf(const QVariant& v) {
    // Null or invalid variants give nullopt.
    if (v.isNull() || !v.isValid())
        return std::nullopt;
    switch (v.typeId()) {
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::LongLong: {
        const qint64 n = v.toLongLong();
        // Negative integers are refused, matching parseWholeNumber, which accepts no sign.
        return n >= 0 ? std::optional<qint64>(n) : std::nullopt;
    }
    case QMetaType::QString:
        return parseWholeNumber(v.toString());
    // Other types, doubles among them, are refused even when their value is integral.
    default:
        return std::nullopt;
    }
}

qint64 requireWholeNumber(const QVariant& v, const QString& what) {
    if (const auto n = wholeNumberOf(v))
        return *n;
    // The message quotes the refused value as text.
    throw db::TDbError(
        QStringLiteral("%1 « %2 » n'est pas un nombre entier : la commande n'est pas exécutée.")
            .arg(what, v.toString()));
}

QString entryName(const QString& entry) {
    const qsizetype eq = entry.indexOf(QLatin1Char('='));
    // Example: "12=name station" gives "12".
    return eq < 0 ? entry : entry.left(eq);
}

// A missing or null column gives an empty text, so the parts keep their places: {12, name, null,
// process, address} gives "12=name  process address", where two blanks mark the empty station.
QString connectionEntry(const QVector<QVariant>& cols) {
    QStringList texts;
    for (int i = 1; i < 5; ++i)
        texts << (i < cols.size() ? db::TDatasetModel::displayText(cols[i]) : QString());
    const QString id = cols.isEmpty() ? QString() : db::TDatasetModel::displayText(cols[0]);
    return id + QLatin1Char('=') + texts.join(QLatin1Char(' '));
}

// Its name, before "=?", is the id, so a lookup by entryName still finds it.
QString unknownConnectionEntry(qint64 attachmentId) {
    return QString::number(attachmentId) + QStringLiteral("=?");
}

// Same first five columns as the connections view but without the MON$STATE condition, so idle
// attachments are listed too.
QString connectionListStatement() {
    return QStringLiteral(
        "SELECT A.MON$ATTACHMENT_ID,sec.nomcomplet,(select first 1 sta.nomstation from "
        "station sta where " OPS_STATION_MATCH "),\n"
        " A.MON$REMOTE_PROCESS, A.MON$REMOTE_ADDRESS\n"
        " FROM MON$ATTACHMENTS A left join securite sec on ('USER_'||sec.id_securite)=A.mon$user\n"
        " WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
}

// Deleting a MON$STATEMENTS row asks the server to cancel that statement; only a formatted number
// is spliced in.
QString cancelStatementSql(qint64 statementId) {
    return QStringLiteral("delete from mon$statements s where s.MON$STATEMENT_ID=") +
           QString::number(statementId);
}

// Deleting a MON$ATTACHMENTS row asks the server to end that connection.
QString disconnectSql(qint64 attachmentId) {
    return QStringLiteral("delete from mon$attachments a where a.MON$ATTACHMENT_ID=") +
           QString::number(attachmentId);
}

} // namespace monitoring
