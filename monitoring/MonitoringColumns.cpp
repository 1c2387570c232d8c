/*
 * Gives the monitoring result sets their French column titles and a computed duration column.
 * Column names are matched without regard to case. columnTitle applies two rules that depend on
 * the surrounding columns before it looks in a fixed table. addDurationColumn inserts the duration
 * right after the column holding the start time, one value in each row, and durationText formats
 * those seconds for display.
 */
#include "monitoring/MonitoringColumns.h"

#include <QHash>

namespace monitoring {

namespace {
// Returns the first match, or -1 when the name is absent.
int columnIndex(const QVector<db::TColumn>& columns, const char* name) {
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The keys are upper case because columnTitle upper-cases the name before the lookup.
const QHash<QString, QString>& titles() {
    static const QHash<QString, QString> t{
        {QStringLiteral("UTILISATEUR"), QStringLiteral("Utilisateur")},
        {QStringLiteral("NOMCOMPLET"), QStringLiteral("Nom complet")},
        {QStringLiteral("MON$TRANSACTION_ID"), QStringLiteral("N° transaction")},
        {QStringLiteral("DHTRANSACTION"), QStringLiteral("Début de la transaction")},
        {QStringLiteral("MON$REMOTE_PROCESS"), QStringLiteral("Programme")},
        {QStringLiteral("MON$TOP_TRANSACTION"), QStringLiteral("Transaction haute (top)")},
        {QStringLiteral("MON$OLDEST_TRANSACTION"), QStringLiteral("Plus ancienne intéressante (OIT)")},
        {QStringLiteral("TR_STAT"), QStringLiteral("N° statistiques")},
        {QStringLiteral("MON$STAT_ID"), QStringLiteral("N° statistiques")},
        {QStringLiteral("MON$USER"), QStringLiteral("Compte serveur")},
        {QStringLiteral("MON$REMOTE_ADDRESS"), QStringLiteral("Adresse")},
        {QStringLiteral("DHATTACHEMENT"), QStringLiteral("Début de la connexion")},
        {QStringLiteral("MON$ATTACHMENT_ID"), QStringLiteral("N° connexion")},
        {QStringLiteral("TEXTESQL"), QStringLiteral("Texte SQL")},
        {QStringLiteral("MON$STATEMENT_ID"), QStringLiteral("N° requête")},
        {QString::fromLatin1(kDurationColumn), QStringLiteral("Durée")},
    };
    return t;
}
} // namespace

QString columnTitle(const QVector<db::TColumn>& columns, int index) {
    if (index < 0 || index >= columns.size())
        return {};
    const QString name = columns[index].name.toUpper();
    // A column that directly follows NOMCOMPLET is titled "Poste", unless that column is
    // MON$REMOTE_PROCESS.
    if (index > 0 && columns[index - 1].name.compare(QLatin1String("NOMCOMPLET"), Qt::CaseInsensitive) == 0 &&
        name != QLatin1String("MON$REMOTE_PROCESS"))
        return QStringLiteral("Poste");
    // MON$TIMESTAMP is a statement's start when the set has MON$STATEMENT_ID, and a connection's
    // start otherwise.
    if (name == QLatin1String("MON$TIMESTAMP"))
        return columnIndex(columns, "MON$STATEMENT_ID") >= 0 ? QStringLiteral("Début de la requête")
                                                             : QStringLiteral("Début de la connexion");
    // A name missing from the table keeps its own spelling as the title.
    return titles().value(name, columns[index].name);
}

QString durationText(const QVariant& seconds) {
    if (seconds.isNull() || !seconds.isValid())
        return {};
    const qint64 s = seconds.toLongLong();
    // For example, 90061 gives days 1, h 25 % 24 = 1, m 1 and sec 1, shown as "1 j 01:01:01"; 3661
    // gives "1:01:01", with the hour unpadded because days is 0.
    const qint64 days = s / 86400, h = s / 3600 % 24, m = s / 60 % 60, sec = s % 60;
    const QString clock =
        QStringLiteral("%1:%2:%3")
            .arg(days > 0 ? QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0')) : QString::number(h))
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(sec, 2, 10, QLatin1Char('0'));
    return days > 0 ? QStringLiteral("%1 j ").arg(days) + clock : clock;
}

void addDurationColumn(QVector<db::TColumn>& columns, std::vector<db::TDataset::Row>& rows,
                       const QDateTime& now) {
    // The column is never added twice, and it is not added without a valid now.
    if (columnIndex(columns, kDurationColumn) >= 0 || !now.isValid())
        return;
    int start = columnIndex(columns, "DHTRANSACTION");
    // MON$TIMESTAMP counts as the start only in statement sets; without DHTRANSACTION or a
    // statement id, no column is added.
    if (start < 0 && columnIndex(columns, "MON$STATEMENT_ID") >= 0)
        start = columnIndex(columns, "MON$TIMESTAMP");
    if (start < 0)
        return;
    db::TColumn c;
    c.name = c.field = QString::fromLatin1(kDurationColumn);
    c.type = 580; // SQL_INT64
    columns.insert(start + 1, c);
    for (db::TDataset::Row& r : rows) {
        QVariant d;
        if (start < r.size() && !r.at(start).isNull()) {
            const QDateTime from = r.at(start).toDateTime();
            if (from.isValid())
                d = qint64(std::max<qint64>(0, from.secsTo(now)));
        }
        r.insert(start + 1, d);
    }
}

} // namespace monitoring
