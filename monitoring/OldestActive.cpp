/*
 * Finds who holds back the oldest active transaction and turns that answer into the French lines
 * of the "Qui bloque ?" window. findOldestActive reads the markers from MON$DATABASE, may replace
 * the oldest active by the holder of an older snapshot, then looks up that transaction's
 * connection and the connection's statements. All four queries share one transaction, so every
 * read sees the same monitoring snapshot. quiBloqueLines renders the filled TOldestActive, and
 * ageText, isolationText and statementStateText format single values against the server time
 * passed in.
 */
#include "monitoring/OldestActive.h"

#include "db/Global_FIB.h"
#include "monitoring/MonitoringSql.h"

#include <memory>

namespace monitoring {

QString oldestActiveDatabaseSql() {
    return QStringLiteral("select d.MON$OLDEST_ACTIVE, d.MON$NEXT_TRANSACTION, current_transaction, "
                          "current_connection, current_timestamp, d.MON$OLDEST_SNAPSHOT from mon$database d");
}

QString oldestActiveHolderSql() {
    return QStringLiteral(
        "select t.MON$ATTACHMENT_ID, t.MON$TIMESTAMP, t.MON$ISOLATION_MODE, t.MON$READ_ONLY, a.MON$USER, "
        "sec.nomcomplet, (select first 1 sta.nomstation from station sta where " OPS_STATION_MATCH "), "
        "a.MON$REMOTE_ADDRESS, a.MON$REMOTE_PROCESS, a.MON$REMOTE_PID, a.MON$TIMESTAMP "
        "from mon$transactions t left join mon$attachments a on a.mon$attachment_id=t.mon$attachment_id "
        "left join securite sec on 'USER_'||sec.id_securite=a.MON$USER "
        "where t.MON$TRANSACTION_ID=?");
}

QString oldestSnapshotHolderSql() {
    // The transaction whose snapshot reaches furthest back: it carries the marker itself, or it
    // started while the marker was the oldest active; the oldest of them holds it longest.
    return QStringLiteral("select first 1 t.MON$TRANSACTION_ID from mon$transactions t "
                          "where t.MON$TRANSACTION_ID=? or t.MON$OLDEST_ACTIVE<=? "
                          "order by t.MON$TRANSACTION_ID");
}

QString oldestActiveStatementsSql() {
    return QStringLiteral("select s.MON$STATEMENT_ID, s.MON$STATE, s.MON$TIMESTAMP, s.MON$TRANSACTION_ID, "
                          "s.MON$SQL_TEXT from mon$statements s where s.MON$ATTACHMENT_ID=? "
                          "order by s.MON$STATE desc, s.MON$STATEMENT_ID");
}

namespace {

// The number of an active transaction, asked of the client library (no statement needed).
std::optional<qint64> transactionNumber(const db::TTransaction& tr) {
    // An inactive transaction has no number to ask for, and the nullopt returned never compares
    // equal to a marker.
    if (!tr.active())
        return std::nullopt;
    const unsigned char items[] = {isc_info_tra_id, isc_info_end};
    unsigned char buf[32] = {};
    db::fbapi::Status st;
    // The reply is an item code byte, a two-byte little-endian length, then the value; 32 bytes
    // leave room for the at most 8-byte number accepted below.
    tr.handle()->getInfo(&st, sizeof items, items, sizeof buf, buf);
    st.check();
    if (buf[0] != isc_info_tra_id)
        return std::nullopt;
    const int len = buf[1] | (buf[2] << 8);
    // A length outside 1..8 cannot fit a qint64, so the number is treated as unknown rather than
    // misread.
    if (len < 1 || len > 8)
        return std::nullopt;
    qint64 n = 0; // little-endian, whatever the machine
    // Example: length bytes 2,0 and value bytes 0x34,0x12 give len 2; the loop starts from the
    // last byte, building 0x12 and then 0x1234, that is 4660.
    for (int i = len - 1; i >= 0; --i)
        n = (n << 8) | buf[3 + i];
    return n;
}

std::optional<qint64> optionalInt(const QVariant& v) {
    // Null monitoring columns stay unset instead of becoming 0.
    return v.isNull() ? std::nullopt : std::optional<qint64>(v.toLongLong());
}

QString trimmed(const QVariant& v) {
    // CHAR columns of the monitoring tables come padded.
    return v.toString().trimmed();
}

} // namespace

TOldestActive findOldestActive(db::TDatabase& connection, const db::TTransaction* consoleRead) {
    auto& fib = db::TGlobalFIB::Instance();
    // Asked before the read starts: a transaction of the console is not one this read can see
    // end in between, as the session is held by the caller.
    const std::optional<qint64> consoleReadNumber =
        consoleRead ? transactionNumber(*consoleRead) : std::nullopt;

    // The header query owns the transaction; the other three are built on it, so every read shares
    // one monitoring snapshot, which Firebird keeps fixed for the transaction's life.
    std::unique_ptr<db::TQuery> header(
        fib.CreateQueryWithTransaction(nullptr, connection, true, oldestActiveDatabaseSql(), true));
    db::TTransaction* tr = header->transaction();
    std::unique_ptr<db::TQuery> holder(fib.CreateQuery(nullptr, connection, tr, oldestActiveHolderSql()));
    std::unique_ptr<db::TQuery> statements(
        fib.CreateQuery(nullptr, connection, tr, oldestActiveStatementsSql()));
    std::unique_ptr<db::TQuery> snapshotHolder(
        fib.CreateQuery(nullptr, connection, tr, oldestSnapshotHolderSql()));

    // Started once, after all four queries are prepared and before the first execQuery.
    tr->start();
    TOldestActive r;
    header->execQuery();
    r.oldestActive = header->value(0).toLongLong();
    r.nextTransaction = header->value(1).toLongLong();
    // current_transaction and current_connection identify this read itself; they are used below to
    // tell whether the marker is this read or belongs to its connection.
    const qint64 thisTransaction = header->value(2).toLongLong();
    const qint64 thisConnection = header->value(3).toLongLong();
    r.readAt = header->value(4).toDateTime();
    const qint64 oldestSnapshot = header->value(5).toLongLong();
    header->close();

    // From Firebird 4 on, a read-only read-committed transaction holds back the oldest snapshot
    // without counting as active: when the snapshot marker is the older, its holder is the one
    // that keeps old record versions alive.
    qint64 marker = r.oldestActive;
    // Example on Firebird 4: oldest active 1500 and oldest snapshot 1200. The query, bound to 1200
    // twice, takes the lowest transaction that is 1200 or whose own oldest active is at most 1200.
    // With no such row, the marker stays 1500 and oldestSnapshot stays unset. A snapshot of 0 or
    // an older server skips this step.
    if (connection.serverVersion().major >= 4 && oldestSnapshot > 0 && oldestSnapshot < r.oldestActive) {
        snapshotHolder->setParam(0, oldestSnapshot);
        snapshotHolder->setParam(1, oldestSnapshot);
        snapshotHolder->execQuery();
        if (!snapshotHolder->eof()) {
            marker = snapshotHolder->value(0).toLongLong();
            r.oldestSnapshot = oldestSnapshot;
        }
        snapshotHolder->close();
    }
    r.holderTransaction = marker;

    // When the marker is this read's own transaction, nothing older is active, so the holder and
    // statement lookups are skipped (hasAttachment is false).
    r.thisRead = marker == thisTransaction;
    if (!r.thisRead) {
        holder->setParam(0, marker);
        holder->execQuery();
        // The transaction may be missing from the snapshot, or the left join may find no
        // attachment (a null id or attach time). Either case sets noAttachment, yet the
        // transaction's own columns are still copied when a row exists.
        r.noAttachment = holder->eof() || holder->value(0).isNull() || holder->value(10).isNull();
        if (!holder->eof()) {
            r.attachmentId = holder->value(0).toLongLong();
            r.transactionStart = holder->value(1).toDateTime();
            // A null mode becomes -1, which isolationText shows as unknown.
            r.isolation = holder->value(2).isNull() ? -1 : holder->value(2).toInt();
            r.readOnly = holder->value(3).toInt() != 0;
            r.user = trimmed(holder->value(4));
            r.fullName = trimmed(holder->value(5));
            r.station = trimmed(holder->value(6));
            r.remoteAddress = trimmed(holder->value(7));
            r.remoteProcess = trimmed(holder->value(8));
            r.remotePid = optionalInt(holder->value(9));
            r.attachedAt = holder->value(10).toDateTime();
        }
        holder->close();
    }
    if (r.hasAttachment()) {
        r.ownConnection = r.attachmentId == thisConnection;
        // A nullopt consoleReadNumber never equals marker, so this stays false when no console
        // read was given or it was inactive.
        r.consoleRead = r.ownConnection && consoleReadNumber == marker;
        statements->setParam(0, r.attachmentId);
        // The query sorts by state descending, so running and stalled statements come before idle
        // ones.
        for (statements->execQuery(); !statements->eof(); statements->next()) {
            TBlockingStatement s;
            s.id = statements->value(0).toLongLong();
            s.state = statements->value(1).toInt();
            s.started = statements->value(2).toDateTime();
            s.transactionId = optionalInt(statements->value(3));
            s.text = statements->value(4).toString();
            r.statements.push_back(std::move(s));
        }
        statements->close();
    }
    // Any exception thrown by a read leaves before this commit and reaches the caller.
    tr->commit();
    return r;
}

QString ageText(qint64 seconds) {
    if (seconds < 0)
        seconds = 0;
    // Example: 7513 s gives d 0, h 2, m 5, s 13, so "2 h 05 min 13 s". The largest non-zero unit
    // picks the form and only that unit goes unpadded, so 3600 gives "1 h 00 min 00 s".
    const qint64 d = seconds / 86400, h = seconds / 3600 % 24, m = seconds / 60 % 60, s = seconds % 60;
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    if (d > 0)
        return QStringLiteral("%1 j %2 h %3 min %4 s").arg(QString::number(d), two(h), two(m), two(s));
    if (h > 0)
        return QStringLiteral("%1 h %2 min %3 s").arg(QString::number(h), two(m), two(s));
    if (m > 0)
        return QStringLiteral("%1 min %2 s").arg(QString::number(m), two(s));
    return QStringLiteral("%1 s").arg(s);
}

// Codes 0 to 4 of MON$ISOLATION_MODE; -1 (null) and any other code fall to the default, which
// shows the number.
QString isolationText(int mode) {
    switch (mode) {
    case 0:
        return QStringLiteral("cohérence, tables verrouillées (consistency)");
    case 1:
        return QStringLiteral("instantané (concurrency, snapshot)");
    case 2:
        return QStringLiteral("lecture des validées, avec versions d'enregistrement (read committed, "
                              "record_version)");
    case 3:
        return QStringLiteral("lecture des validées, sans versions d'enregistrement (read committed, "
                              "no_record_version)");
    case 4:
        return QStringLiteral("lecture des validées, lecture cohérente (read committed, read_consistency)");
    default:
        return QStringLiteral("inconnue (%1)").arg(mode);
    }
}

// Any state outside 0..2 is shown by its number.
QString statementStateText(int state) {
    switch (state) {
    case 0:
        return QStringLiteral("inactive");
    case 1:
        return QStringLiteral("en cours");
    case 2:
        return QStringLiteral("suspendue (curseur ouvert)");
    default:
        return QStringLiteral("état %1").arg(state);
    }
}

namespace {
QString when(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}
QString orUnknown(const QString& s) {
    // Empty fields show as "(inconnu)" so each line keeps its shape.
    return s.isEmpty() ? QStringLiteral("(inconnu)") : s;
}
} // namespace

QStringList quiBloqueLines(const TOldestActive& a, const QDateTime& now) {
    QStringList l;
    // A holderTransaction of 0 falls back to the oldest active marker.
    const qint64 held = a.holderTransaction ? a.holderTransaction : a.oldestActive;
    l << QStringLiteral("Oldest active : %1    Next transaction : %2    Écart : %3 transactions")
             .arg(a.oldestActive)
             .arg(a.nextTransaction)
             .arg(a.gap());
    // When this read is the oldest, only the marker line and this sentence are returned.
    if (a.thisRead) {
        l << QStringLiteral("La plus ancienne transaction active est celle de cette lecture : aucune "
                            "transaction plus ancienne n'est active, personne ne bloque.");
        return l;
    }
    if (a.oldestSnapshot)
        l << QStringLiteral("Oldest snapshot : %1, plus ancien que l'Oldest active : une transaction en "
                            "lecture seule « read committed » le retient (Firebird 4 et suivants) sans "
                            "compter parmi les actives ; c'est elle qui garde les anciennes versions.")
                 .arg(*a.oldestSnapshot);
    // Without a connection there is nothing more to describe, so the lines stop here.
    if (a.noAttachment) {
        l << QStringLiteral("La transaction %1 n'appartient à aucune connexion : elle s'est terminée depuis "
                            "que le serveur a noté ce repère, ou elle est en limbo (validation en deux "
                            "phases inachevée).")
                 .arg(held);
        return l;
    }
    // consoleRead implies ownConnection, so it is tested first and the more specific sentence
    // wins.
    if (a.consoleRead)
        l << QStringLiteral("C'est la transaction de lecture de cette console elle-même : « Commit "
                            "(recréer tables Monitoring) » la termine.");
    else if (a.ownConnection)
        l << QStringLiteral("Elle appartient à la connexion de cette console elle-même.");
    l << QString();
    // Ages come from secsTo against now; a start later than now is clamped to 0 by ageText.
    l << QStringLiteral("Transaction %1, démarrée le %2, depuis %3")
             .arg(QString::number(held), when(a.transactionStart), ageText(a.transactionStart.secsTo(now)));
    l << QStringLiteral("Isolation : %1, %2")
             .arg(isolationText(a.isolation),
                  a.readOnly ? QStringLiteral("lecture seule") : QStringLiteral("lecture-écriture"));
    l << QStringLiteral("Connexion %1, ouverte le %2")
             .arg(QString::number(a.attachmentId), when(a.attachedAt));
    l << QStringLiteral("Utilisateur : %1 — %2").arg(orUnknown(a.user), orUnknown(a.fullName));
    l << QStringLiteral("Poste : %1 — adresse %2").arg(orUnknown(a.station), orUnknown(a.remoteAddress));
    l << QStringLiteral("Processus : %1").arg(orUnknown(a.remoteProcess)) +
             (a.remotePid ? QStringLiteral(" (pid %1)").arg(*a.remotePid) : QString());
    l << QString();
    if (a.statements.isEmpty()) {
        l << QStringLiteral("Aucune requête sur cette connexion.");
        return l;
    }
    l << QStringLiteral("Requêtes de cette connexion (%1) :").arg(a.statements.size());
    for (const TBlockingStatement& s : a.statements) {
        QString head =
            QStringLiteral("- Requête %1, %2").arg(QString::number(s.id), statementStateText(s.state));
        if (s.started.isValid())
            head +=
                QStringLiteral(", depuis le %1 (%2)").arg(when(s.started), ageText(s.started.secsTo(now)));
        // A statement running in the blocking transaction is flagged as such instead of being
        // numbered.
        if (s.transactionId)
            head += *s.transactionId == held
                        ? QStringLiteral(", dans la transaction qui bloque")
                        : QStringLiteral(", dans la transaction %1").arg(*s.transactionId);
        l << head + QStringLiteral(" :");
        // Each SQL line is indented four spaces, and carriage returns are removed so CRLF texts
        // leave no stray characters.
        for (const QString& line : s.text.split(QLatin1Char('\n')))
            l << QStringLiteral("    ") + QString(line).remove(QLatin1Char('\r'));
    }
    return l;
}

} // namespace monitoring
