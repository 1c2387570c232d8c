/*
 * Turns a parsed gstat report into plain TRows, a title list plus rows of QVariant, for the
 * statistics grids. In each builder the values are pushed in exactly the order of the titles, so
 * adding a column means changing both lists together. compareReports merges two runs into
 * TStatsDiff entries keyed by kind and object name, and diffRows flattens each entry into before,
 * after and gap columns for the comparison grid.
 */
#include "maintenance/StatsRows.h"

#include <QHash>

namespace {
const QStringList kFillTitles{QStringLiteral("Rempl. 0-19 %"), QStringLiteral("Rempl. 20-39 %"),
                              QStringLiteral("Rempl. 40-59 %"), QStringLiteral("Rempl. 60-79 %"),
                              QStringLiteral("Rempl. 80-99 %")};

// Appends one column per fill bucket. The cells line up with kFillTitles only while the fill has
// as many entries as kFillTitles has titles.
void addFill(QVector<QVariant>& row, const gstat::TFill& fill) {
    for (qint64 n : fill)
        row << n;
}
} // namespace

TRows tableRows(const gstat::TReport& r) {
    TRows out;
    out.titles = QStringList{QStringLiteral("Table"),
                             QStringLiteral("Enregistrements"),
                             QStringLiteral("Long. moy. enreg."),
                             QStringLiteral("Versions"),
                             QStringLiteral("Versions max"),
                             QStringLiteral("Long. moy. version"),
                             QStringLiteral("Fragments"),
                             QStringLiteral("Pages de données"),
                             QStringLiteral("Emplacements de pages"),
                             QStringLiteral("Remplissage moyen %")} +
                 kFillTitles +
                 QStringList{QStringLiteral("Pages vides"), QStringLiteral("Pages pleines"),
                             QStringLiteral("Blobs"), QStringLiteral("Alertes")};
    out.rows.reserve(r.tables.size());
    for (const gstat::TTable& t : r.tables) {
        QVector<QVariant> row;
        row.reserve(out.titles.size());
        row << t.name << t.records << t.avgRecordLength << t.versions << t.maxVersions << t.avgVersionLength
            << t.fragments << t.dataPages << t.dataPageSlots << t.averageFill;
        addFill(row, t.fill);
        // The last column holds the reasons from tableFlags for this table alone, separate from
        // the report-wide flags in the alerts tab.
        row << t.emptyPages << t.fullPages << t.blobs << statflags::reasonsOf(statflags::tableFlags(t));
        out.rows.push_back(std::move(row));
    }
    return out;
}

TRows indexRows(const gstat::TReport& r) {
    TRows out;
    out.titles = QStringList{QStringLiteral("Table"),
                             QStringLiteral("Index"),
                             QStringLiteral("Profondeur"),
                             QStringLiteral("Pages feuilles"),
                             QStringLiteral("Clés"),
                             QStringLiteral("Valeurs distinctes"),
                             QStringLiteral("Doublons"),
                             QStringLiteral("Doublons max"),
                             QStringLiteral("Long. moy. clé"),
                             QStringLiteral("Long. moy. nœud"),
                             QStringLiteral("Facteur de regroupement"),
                             QStringLiteral("Ratio de regroupement")} +
                 kFillTitles + QStringList{QStringLiteral("Alertes")};
    out.rows.reserve(r.indexes.size());
    for (const gstat::TIndex& x : r.indexes) {
        QVector<QVariant> row;
        row.reserve(out.titles.size());
        // uniqueValues() is computed by TIndex, not read from the report.
        row << x.table << x.name << x.depth << x.leafBuckets << x.nodes << x.uniqueValues() << x.totalDup
            << x.maxDup << x.avgKeyLength << x.avgNodeLength
            << (x.hasClustering ? QVariant(x.clusteringFactor) : QVariant())
            << (x.hasClustering ? QVariant(x.clusteringRatio) : QVariant());
        addFill(row, x.fill);
        row << statflags::reasonsOf(statflags::indexFlags(x));
        out.rows.push_back(std::move(row));
    }
    return out;
}

TRows flagRows(const QVector<statflags::TFlag>& flags) {
    TRows out;
    out.titles = QStringList{QStringLiteral("Objet"), QStringLiteral("Alerte"), QStringLiteral("Raison"),
                             QStringLiteral("Que faire")};
    for (const statflags::TFlag& f : flags)
        out.rows.push_back({f.object, f.rule, f.reason, f.action});
    return out;
}

QVector<TStatsDiff> compareReports(const gstat::TReport& before, const gstat::TReport& after) {
    QVector<TStatsDiff> out;
    // Keyed by name, in the order of the later run, then what only the earlier one had.
    QHash<QString, qsizetype> at;
    // `at` maps each key to its index in `out`. The first pass that meets a key appends the entry,
    // and both passes write their values into the same entry. The newline sits between kind and
    // object, so a table and an index cannot share a key even if their object texts match. If one
    // run lists the same name twice, the later listing overwrites that side.
    const auto put = [&](const QString& kind, const QString& object, bool later, const qint64(&v)[4]) {
        const QString key = kind + QLatin1Char('\n') + object;
        auto it = at.find(key);
        if (it == at.end()) {
            it = at.insert(key, out.size());
            out.push_back({kind, object, {}, {}});
        }
        TStatsDiff& d = out[*it];
        for (int i = 0; i < 4; ++i)
            (later ? d.after : d.before)[i] = v[i];
    };
    const auto addAll = [&](const gstat::TReport& r, bool later) {
        for (const gstat::TTable& t : r.tables) {
            // The four slots are records, versions, pages and depth. A table has no depth, so slot
            // 3 is set to 0 rather than left empty, and likewise slot 1 (versions) for an index.
            // These cells therefore show 0 with a gap of 0, not blanks.
            const qint64 v[4] = {t.records, t.versions, t.dataPages, 0};
            put(QStringLiteral("Table"), t.name, later, v);
        }
        for (const gstat::TIndex& x : r.indexes) {
            const qint64 v[4] = {x.nodes, 0, x.leafBuckets, x.depth};
            put(QStringLiteral("Index"), x.table + QStringLiteral(" / ") + x.name, later, v);
        }
    };
    // The later run goes first so the result follows its order. An object only in the earlier run
    // is appended at the end with every `after` slot empty. Example: T is in both runs and D only
    // in the earlier one, giving T then D.
    addAll(after, true);
    addAll(before, false);
    return out;
}

TRows diffRows(const QVector<TStatsDiff>& diffs) {
    TRows out;
    const QStringList names{QStringLiteral("Enregistrements"), QStringLiteral("Versions"),
                            QStringLiteral("Pages"), QStringLiteral("Profondeur")};
    out.titles = QStringList{QStringLiteral("Genre"), QStringLiteral("Objet"), QStringLiteral("État")};
    for (const QString& n : names)
        out.titles << n + QStringLiteral(" avant") << n + QStringLiteral(" après")
                   << n + QStringLiteral(" écart");
    for (const TStatsDiff& d : diffs) {
        QVector<QVariant> row{d.kind, d.object};
        // put always writes all four slots of a side, so slot 0 being present stands for the
        // object being in that run. An object missing from the earlier run is marked "nouveau",
        // and one missing from the later run "disparu".
        const bool added = !d.before[0], dropped = !d.after[0];
        row << (added ? QStringLiteral("nouveau") : dropped ? QStringLiteral("disparu") : QString());
        for (int i = 0; i < 4; ++i) {
            const QVariant b = d.before[i] ? QVariant(*d.before[i]) : QVariant();
            const QVariant a = d.after[i] ? QVariant(*d.after[i]) : QVariant();
            // A missing side counts as 0 in the gap. Records going from 100 to 150 give a gap of
            // 50, and a dropped table with 100 records gives -100.
            row << b << a << QVariant(d.after[i].value_or(0) - d.before[i].value_or(0));
        }
        out.rows.push_back(std::move(row));
    }
    return out;
}
