/*
 * Groups the statements of a parsed trace and turns them into table rows. aggregate puts each
 * statement in the group of its shape, or in a group keyed by its normalised text when its shape
 * is out of range. It computes total, extremes, average and 95th percentile per group, then orders
 * the groups by total duration. groupRows and statementRows lay groups and single executions out
 * as rows under French titles. traceConfigBiases reads a trace configuration for the settings that
 * leave executions or counters out of these figures.
 */
#include "maintenance/TraceAggregate.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace tracelog {

QString normaliseSql(QStringView s) {
    QByteArray out;
    normaliseSql(s.toUtf8(), &out);
    return QString::fromUtf8(out);
}

// values is taken by copy, so nth_element reorders only this copy. An empty list leaves every
// figure at 0.
TFigures figures(QVector<qint64> v) {
    TFigures f;
    if (v.isEmpty())
        return f;
    f.min = f.max = v.front();
    for (qint64 x : v) {
        f.total += x;
        f.min = std::min(f.min, x);
        f.max = std::max(f.max, x);
    }
    f.average = double(f.total) / double(v.size());
    // The nearest rank: no need to sort the rest.
    const qsizetype rank = qsizetype(std::ceil(0.95 * double(v.size())));
    // The clamp keeps the index within the list whatever the rounding gives.
    const auto at = v.begin() + std::clamp<qsizetype>(rank - 1, 0, v.size() - 1);
    std::nth_element(v.begin(), at, v.end());
    f.p95 = *at;
    return f;
}

// Groups 0 to shapes.size() − 1 match the shapes index for index, so a shape with no executions
// still gives a group with zero executions and its prepare count. Groups of statements without a
// valid shape come after them and keep shape −1.
QVector<TGroup> aggregate(const TLog& log) {
    // One group per shape the reader met; a statement made by hand (no shape) is folded here.
    QVector<TGroup> groups(log.shapes.size());
    QHash<QByteArray, int> extra;
    for (qsizetype g = 0; g < log.shapes.size(); ++g) {
        groups[g].shape = int(g);
        groups[g].prepares = log.shapes[g].prepares;
    }
    // One buffer reused for every folded text, so no allocation per statement.
    QByteArray folded;
    for (int i = 0; i < log.statements.size(); ++i) {
        const TStatement& st = log.statements[i];
        int g = st.shape;
        if (g < 0 || g >= groups.size()) {
            normaliseSql(log.text(st.sql), &folded);
            auto it = extra.constFind(folded);
            if (it == extra.constEnd()) {
                // The new group's index is the size before push_back, so later statements with the
                // same folded text join it.
                it = extra.insert(folded, int(groups.size()));
                groups.push_back({});
                groups.back().text = QString::fromUtf8(folded);
            }
            g = *it;
        }
        TGroup& gr = groups[g];
        ++gr.executions;
        gr.failures += st.failed ? 1 : 0;
        gr.restarts += st.restarts;
        gr.statements << i;
    }
    QVector<qint64> d, r, f, w;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        TGroup& gr = groups[g];
        // Only shape groups take their text here; the others already got their folded text when
        // they were created.
        if (gr.shape >= 0)
            gr.text = QString::fromUtf8(log.shapes[gr.shape].text);
        d.clear();
        r.clear();
        f.clear();
        w.clear();
        QSet<int> plans; // each text is kept once: equal plans have the same index
        for (int i : gr.statements) {
            const TStatement& st = log.statements[i];
            d << st.durationMs;
            r << st.reads;
            f << st.fetches;
            w << st.writes;
            plans.insert(st.plan);
        }
        gr.duration = figures(d);
        gr.reads = figures(r);
        gr.fetches = figures(f);
        gr.writes = figures(w);
        gr.plans = int(plans.size());
    }
    // stable_sort keeps shape order among equal totals, for example among groups that all took 0
    // ms.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const TGroup& a, const TGroup& b) { return a.duration.total > b.duration.total; });
    return groups;
}

// One row per group, in the order given. The 20 values follow the 20 titles one to one; "Accès"
// holds the fetches, and reads have no minimum column.
TRows groupRows(const QVector<TGroup>& groups) {
    TRows out;
    out.titles = QStringList{QStringLiteral("Instruction"),     QStringLiteral("Exécutions"),
                             QStringLiteral("Préparations"),    QStringLiteral("Échecs"),
                             QStringLiteral("Durée totale ms"), QStringLiteral("Durée moy. ms"),
                             QStringLiteral("Durée min ms"),    QStringLiteral("Durée max ms"),
                             QStringLiteral("Durée p95 ms"),    QStringLiteral("Lectures total"),
                             QStringLiteral("Lectures moy."),   QStringLiteral("Lectures max"),
                             QStringLiteral("Lectures p95"),    QStringLiteral("Accès total"),
                             QStringLiteral("Accès moy."),      QStringLiteral("Accès max"),
                             QStringLiteral("Accès p95"),       QStringLiteral("Écritures total"),
                             QStringLiteral("Plans distincts"), QStringLiteral("Redémarrages")};
    out.rows.reserve(groups.size());
    for (const TGroup& g : groups)
        out.rows.push_back({g.text,           g.executions,       g.prepares,        g.failures,
                            g.duration.total, g.duration.average, g.duration.min,    g.duration.max,
                            g.duration.p95,   g.reads.total,      g.reads.average,   g.reads.max,
                            g.reads.p95,      g.fetches.total,    g.fetches.average, g.fetches.max,
                            g.fetches.p95,    g.writes.total,     g.plans,           g.restarts});
    return out;
}

// 16 fixed columns, then one column per name in log.tableColumns, then the names of the tables.
TRows statementRows(const TLog& log, const QVector<int>& indexes) {
    TRows out;
    out.titles = QStringList{
        QStringLiteral("Heure"),       QStringLiteral("Attachement"), QStringLiteral("Utilisateur"),
        QStringLiteral("Poste"),       QStringLiteral("Processus"),   QStringLiteral("Transaction"),
        QStringLiteral("Instruction"), QStringLiteral("Plan"),        QStringLiteral("Durée ms"),
        QStringLiteral("Lectures"),    QStringLiteral("Écritures"),   QStringLiteral("Accès"),
        QStringLiteral("Marques"),     QStringLiteral("Lignes"),      QStringLiteral("Redémarrages"),
        QStringLiteral("Échec")};
    for (const QString& c : log.tableColumns)
        out.titles << c;
    out.titles << QStringLiteral("Tables");
    // Each text is decoded once, when first shown, and shared by the rows that show it.
    QVector<QString> decoded(log.texts.size());
    QVector<bool> done(log.texts.size(), false);
    const auto text = [&](int id) -> QString {
        // An id outside the texts, such as a missing user or plan, gives an empty cell.
        if (id < 0 || id >= decoded.size())
            return {};
        if (!done[id]) {
            decoded[id] = QString::fromUtf8(log.texts[id]);
            done[id] = true;
        }
        return decoded[id];
    };
    const auto one = [&](const TStatement& st) {
        QVector<QVariant> row{QString::fromLatin1(st.timeText()),
                              st.attachment,
                              text(st.user),
                              text(st.remote),
                              text(st.process),
                              st.transaction,
                              text(st.sql),
                              text(st.plan),
                              st.durationMs,
                              st.reads,
                              st.writes,
                              st.fetches,
                              st.marks,
                              st.rows < 0 ? QVariant() : QVariant(st.rows),
                              st.restarts,
                              st.failed ? QStringLiteral("échec") : QString()};
        // A counter is added only for the columns both the table row and the log have. A negative
        // count adds 0, so counts of 5 and −1 for two tables give 5.
        QVector<qint64> sums(log.tableColumns.size(), 0);
        QStringList names;
        for (qsizetype i = st.tablesFirst; i < st.tablesFirst + st.tablesCount; ++i) {
            const TTableRow& t = log.tables[i];
            names << text(t.table);
            for (int c = 0; c < t.columns && c < sums.size(); ++c)
                sums[c] += std::max<qint64>(0, t.count(log.tableCounts, c));
        }
        for (qint64 s : sums)
            row << s;
        row << names.join(QStringLiteral(", "));
        out.rows.push_back(std::move(row));
    };
    // Each index given must lie within log.statements; the rows follow the order of the indexes.
    if (indexes.isEmpty())
        for (const TStatement& st : log.statements)
            one(st);
    else
        for (int i : indexes)
            one(log.statements[i]);
    return out;
}

// Only lines of the form "name = value" with a single-word value are read; braces, section names
// and other lines are skipped. Names and values are compared in lower case.
QStringList traceConfigBiases(const QString& configText) {
    QStringList out;
    static const QRegularExpression setting(QStringLiteral("^\\s*(\\w+)\\s*=\\s*(\\S+)\\s*$"),
                                            QRegularExpression::MultilineOption);
    bool threshold = false, length = false, starts = false;
    auto it = setting.globalMatch(configText);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1).toLower(), value = m.captured(2).toLower();
        bool ok = false;
        const qint64 n = value.toLongLong(&ok);
        // Presence is recorded whatever the value, so "time_threshold = 0" yields neither the
        // threshold sentence nor the missing-setting sentence.
        threshold = threshold || name == QLatin1String("time_threshold");
        length = length || name == QLatin1String("max_sql_length");
        starts = starts || name == QLatin1String("log_statement_start");
        if (name == QLatin1String("time_threshold") && ok && n > 0)
            out << QStringLiteral(
                       "time_threshold = %1 : les instructions de moins de %1 ms ne sont pas tracées ; "
                       "comptes, totaux et moyennes ne portent que sur les plus lentes.")
                       .arg(n);
        else if (name == QLatin1String("max_sql_length") && ok && n > 0)
            out << QStringLiteral("max_sql_length = %1 : les textes plus longs sont coupés à %1 octets ; des "
                                  "instructions différentes au début identique peuvent être regroupées.")
                       .arg(n);
        else if (name == QLatin1String("log_statement_prepare") &&
                 (value == QLatin1String("false") || value == u'0'))
            out << QStringLiteral("log_statement_prepare désactivé : les préparations ne sont pas comptées.");
        else if (name == QLatin1String("print_perf") && (value == QLatin1String("false") || value == u'0'))
            out << QStringLiteral("print_perf désactivé : lectures, écritures, accès et compteurs par table "
                                  "manquent.");
        else if (name == QLatin1String("log_statement_start") &&
                 (value == QLatin1String("false") || value == u'0'))
            out << QStringLiteral(
                "log_statement_start désactivé : les redémarrages d'instructions (Firebird 4) "
                "ne sont pas tracés.");
        else if (name == QLatin1String("log_statement_finish") &&
                 (value == QLatin1String("false") || value == u'0'))
            out << QStringLiteral("log_statement_finish désactivé : aucune exécution n'est tracée.");
    }
    // The plugin's defaults apply to what the configuration leaves out.
    if (!configText.trimmed().isEmpty()) {
        // A blank text yields an empty list, with no default warnings.
        if (!threshold)
            out << QStringLiteral(
                "time_threshold absent : 100 ms par défaut, les instructions plus rapides ne "
                "sont pas tracées.");
        if (!length)
            out << QStringLiteral("max_sql_length absent : 300 octets par défaut, les textes plus longs sont "
                                  "coupés et peuvent être regroupés à tort.");
        // The plugin writes a restart only where it writes the starts.
        if (!starts)
            out << QStringLiteral(
                "log_statement_start absent : les redémarrages d'instructions (Firebird 4) ne "
                "sont pas tracés.");
    }
    // The same setting in several sections, such as time_threshold = 100 in two database sections,
    // gives its sentence only once.
    out.removeDuplicates();
    return out;
}

} // namespace tracelog
