#include "maintenance/TraceAggregate.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace tracelog {

QString normaliseSql(QStringView s) {
    QString out;
    out.reserve(s.size());
    bool pendingBlank = false;
    const auto put = [&](QStringView piece) {
        if (pendingBlank && !out.isEmpty())
            out += u' ';
        pendingBlank = false;
        out += piece;
    };
    const auto nameChar = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; };
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            pendingBlank = true;
            ++i;
        } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            while (i < n && s[i] != u'\n')
                ++i;
            pendingBlank = true;
        } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            const qsizetype e = s.indexOf(QLatin1String("*/"), i + 2);
            i = e < 0 ? n : e + 2;
            pendingBlank = true;
        } else if (c == u'\'') {
            // A string literal; '' inside is a quote. A prefix (_UTF8, x) stays as it is.
            ++i;
            while (i < n) {
                if (s[i] == u'\'') {
                    if (i + 1 < n && s[i + 1] == u'\'') {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            put(u"?");
        } else if (c == u'"') {
            const qsizetype b = i++;
            while (i < n && !(s[i] == u'"' && !(i + 1 < n && s[i + 1] == u'"')))
                i += (s[i] == u'"') ? 2 : 1;
            i = std::min(n, i + 1);
            put(s.mid(b, i - b));
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && s[i + 1].isDigit())) {
            // A number, unless it is part of a name (T1, RDB$1).
            if (!out.isEmpty() && !pendingBlank && nameChar(out.back())) {
                qsizetype b = i;
                while (i < n && nameChar(s[i]))
                    ++i;
                put(s.mid(b, i - b));
                continue;
            }
            while (i < n && (s[i].isDigit() || s[i] == u'.' || s[i] == u'e' || s[i] == u'E'))
                ++i;
            put(u"?");
        } else if (nameChar(c)) {
            const qsizetype b = i;
            while (i < n && nameChar(s[i]))
                ++i;
            put(s.mid(b, i - b));
        } else {
            put(s.mid(i, 1));
            ++i;
        }
    }
    return out;
}

TFigures figures(QVector<qint64> v) {
    TFigures f;
    if (v.isEmpty())
        return f;
    std::sort(v.begin(), v.end());
    for (qint64 x : v)
        f.total += x;
    f.min = v.front();
    f.max = v.back();
    f.average = double(f.total) / double(v.size());
    const qsizetype rank = qsizetype(std::ceil(0.95 * double(v.size())));
    f.p95 = v[std::clamp<qsizetype>(rank - 1, 0, v.size() - 1)];
    return f;
}

QVector<TGroup> aggregate(const TLog& log) {
    QHash<QString, int> at;
    QVector<TGroup> groups;
    QVector<QSet<QString>> plans;
    // The same text is normalised once.
    QHash<QString, QString> normalised;
    const auto norm = [&](const QString& sql) {
        auto it = normalised.constFind(sql);
        if (it == normalised.constEnd())
            it = normalised.insert(sql, normaliseSql(sql));
        return *it;
    };
    for (int i = 0; i < log.statements.size(); ++i) {
        const TStatement& st = log.statements[i];
        const QString key = norm(st.sql);
        auto it = at.constFind(key);
        if (it == at.constEnd()) {
            it = at.insert(key, int(groups.size()));
            groups.push_back({});
            groups.back().text = key;
            plans.push_back({});
        }
        TGroup& g = groups[*it];
        ++g.executions;
        g.failures += st.failed ? 1 : 0;
        g.restarts += st.restarts;
        g.statements << i;
        plans[*it].insert(st.plan);
    }
    for (auto p = log.prepares.constBegin(); p != log.prepares.constEnd(); ++p) {
        const QString key = norm(p.key());
        auto it = at.constFind(key);
        if (it == at.constEnd()) { // prepared, never run
            it = at.insert(key, int(groups.size()));
            groups.push_back({});
            groups.back().text = key;
            plans.push_back({});
        }
        groups[*it].prepares += p.value();
    }
    for (qsizetype g = 0; g < groups.size(); ++g) {
        TGroup& gr = groups[g];
        QVector<qint64> d, r, f, w;
        for (int i : gr.statements) {
            const TStatement& st = log.statements[i];
            d << st.durationMs;
            r << st.reads;
            f << st.fetches;
            w << st.writes;
        }
        gr.duration = figures(d);
        gr.reads = figures(r);
        gr.fetches = figures(f);
        gr.writes = figures(w);
        gr.plans = int(plans[g].size());
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const TGroup& a, const TGroup& b) { return a.duration.total > b.duration.total; });
    return groups;
}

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
    const auto one = [&](const TStatement& st) {
        QVector<QVariant> row{st.time,       st.attachment,
                              st.user,       st.remote,
                              st.process,    st.transaction,
                              st.sql,        st.plan,
                              st.durationMs, st.reads,
                              st.writes,     st.fetches,
                              st.marks,      st.rows < 0 ? QVariant() : QVariant(st.rows),
                              st.restarts,   st.failed ? QStringLiteral("échec") : QString()};
        QVector<qint64> sums(log.tableColumns.size(), 0);
        QStringList names;
        for (const TTableCounts& t : st.tables) {
            names << t.table;
            for (qsizetype c = 0; c < t.counts.size() && c < sums.size(); ++c)
                sums[c] += std::max<qint64>(0, t.counts[c]);
        }
        for (qint64 s : sums)
            row << s;
        row << names.join(QStringLiteral(", "));
        out.rows.push_back(std::move(row));
    };
    if (indexes.isEmpty())
        for (const TStatement& st : log.statements)
            one(st);
    else
        for (int i : indexes)
            one(log.statements[i]);
    return out;
}

QStringList traceConfigBiases(const QString& configText) {
    QStringList out;
    static const QRegularExpression setting(QStringLiteral("^\\s*(\\w+)\\s*=\\s*(\\S+)\\s*$"),
                                            QRegularExpression::MultilineOption);
    bool threshold = false, length = false;
    auto it = setting.globalMatch(configText);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1).toLower(), value = m.captured(2).toLower();
        bool ok = false;
        const qint64 n = value.toLongLong(&ok);
        threshold = threshold || name == QLatin1String("time_threshold");
        length = length || name == QLatin1String("max_sql_length");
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
        else if (name == QLatin1String("log_statement_finish") &&
                 (value == QLatin1String("false") || value == u'0'))
            out << QStringLiteral("log_statement_finish désactivé : aucune exécution n'est tracée.");
    }
    // The plugin's defaults apply to what the configuration leaves out.
    if (!configText.trimmed().isEmpty()) {
        if (!threshold)
            out << QStringLiteral(
                "time_threshold absent : 100 ms par défaut, les instructions plus rapides ne "
                "sont pas tracées.");
        if (!length)
            out << QStringLiteral("max_sql_length absent : 300 octets par défaut, les textes plus longs sont "
                                  "coupés et peuvent être regroupés à tort.");
    }
    out.removeDuplicates();
    return out;
}

} // namespace tracelog
