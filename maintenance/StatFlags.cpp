/*
 * Turns a parsed statistics report into French warnings, each a TFlag naming the object, the rule,
 * the figures that triggered it and the advice. Tables, indexes and the header each have their own
 * rules, driven by the named thresholds in the header. headerFlags alone compares with an earlier
 * run of the same database when one is given. reportFlags concatenates the three kinds in a fixed
 * order, and reasonsOf condenses flags into one grid cell.
 */
#include "maintenance/StatFlags.h"

namespace statflags {

namespace {
QString percent(double share) {
    // A share of 0.853 gives "85,3 %", one decimal with a French comma.
    return QString::number(share * 100, 'f', 1).replace(u'.', u',') + QStringLiteral(" %");
}
} // namespace

QVector<TFlag> tableFlags(const gstat::TTable& t) {
    QVector<TFlag> out;
    // Flags when versions reach 100 and at least a fifth of the records, or when one record has 5
    // versions or more. 150 versions for 600 records: 150 ≥ 120, so flagged.
    if ((t.versions >= kMinVersionsJudged && double(t.versions) >= kVersionsShare * double(t.records)) ||
        t.maxVersions >= kHighMaxVersions) {
        out.push_back(
            {TKind::Table, t.name, QStringLiteral("Versions d'enregistrements"),
             QStringLiteral("%1 versions pour %2 enregistrements, jusqu'à %3 versions d'un même "
                            "enregistrement : une transaction retient des versions périmées.")
                 .arg(t.versions)
                 .arg(t.records)
                 .arg(t.maxVersions),
             QStringLiteral("Chercher la transaction qui bloque (« Qui bloque ? ») et la terminer ; "
                            "le nettoyage se fera ensuite."),
             true});
    }
    // Any difference between page slots and data pages is flagged, with no tolerance.
    if (t.dataPageSlots != t.dataPages) {
        out.push_back({TKind::Table, t.name, QStringLiteral("Emplacements de pages"),
                       QStringLiteral("%1 emplacements de pages de données pour %2 pages de données : des "
                                      "pages libérées n'ont pas encore été nettoyées.")
                           .arg(t.dataPageSlots)
                           .arg(t.dataPages),
                       QStringLiteral("Lancer un balayage (sweep) quand la base est peu utilisée."), false});
    }
    return out;
}

QVector<TFlag> indexFlags(const gstat::TIndex& x) {
    QVector<TFlag> out;
    const QString object = x.table + QStringLiteral(" / ") + x.name;
    // Depth 3 or more is flagged.
    if (x.depth >= kDeepIndexDepth) {
        out.push_back({TKind::Index, object, QStringLiteral("Index profond"),
                       QStringLiteral("Profondeur %1 : chaque recherche lit %1 pages d'index.").arg(x.depth),
                       QStringLiteral("Augmenter la taille de page de la base (sauvegarde puis restauration "
                                      "avec une taille de page plus grande)."),
                       false});
    }
    // Indexes under 1000 nodes skip both the selectivity and the fill rules.
    if (x.nodes >= kMinNodesJudged) {
        const qint64 unique = x.uniqueValues();
        // With 5000 nodes and 40 distinct values, 40 < 50, so selectivity is low.
        const bool fewUnique = double(unique) < kFewUniqueShare * double(x.nodes);
        // The second case needs duplicates on at least half the nodes, with one value holding at
        // least 80 % of those duplicates.
        const bool oneValue = double(x.totalDup) >= kDupOfNodesShare * double(x.nodes) &&
                              double(x.maxDup) >= kMaxDupShare * double(x.totalDup);
        if (fewUnique || oneValue) {
            out.push_back({TKind::Index, object, QStringLiteral("Sélectivité faible"),
                           QStringLiteral("%1 valeurs distinctes pour %2 clés, la plus répétée %3 fois : "
                                          "l'index trie peu et alourdit les mises à jour.")
                               .arg(unique)
                               .arg(x.nodes)
                               .arg(x.maxDup),
                           QStringLiteral("Supprimer l'index ou le rendre composé avec une colonne plus "
                                          "sélective (par exemple la clé primaire)."),
                           false});
        }
        qint64 pages = 0, low = 0;
        for (size_t i = 0; i < x.fill.size(); ++i) {
            pages += x.fill[i];
            // Each fill bucket spans 20 %, so (i+1)*20 ≤ 60 counts buckets 0 to 2, the pages under
            // 60 % full. Buckets {10,10,10,30,40} give 30 low of 100 pages, not more than half, so
            // no flag.
            if (int(i + 1) * 20 <= kLowFillPercent)
                low += x.fill[i];
        }
        if (pages > 0 && double(low) > kLowFillShare * double(pages)) {
            out.push_back({TKind::Index, object, QStringLiteral("Pages d'index peu remplies"),
                           QStringLiteral("%1 pages sur %2 sont remplies à moins de %3 %.")
                               .arg(low)
                               .arg(pages)
                               .arg(kLowFillPercent),
                           QStringLiteral("Reconstruire l'index (ALTER INDEX … INACTIVE puis ACTIVE) "
                                          "quand la base est peu utilisée."),
                           false});
        }
    }
    return out;
}

QVector<TFlag> headerFlags(const gstat::THeader& h, const gstat::THeader* previous, qint64 gapThreshold) {
    QVector<TFlag> out;
    const QString object = QStringLiteral("En-tête");
    // Each header value is optional. An interval of 0 or less is not judged, which also keeps
    // percent() from dividing by zero.
    if (h.sweepInterval && *h.sweepInterval > 0 && h.oldestSnapshot && h.oldestTransaction) {
        const qint64 gap = *h.oldestSnapshot - *h.oldestTransaction;
        // Interval 20000 and gap 17000: 17000 ≥ 16000, reported as "85,0 %".
        if (double(gap) >= kSweepNearShare * double(*h.sweepInterval)) {
            out.push_back({TKind::Header, object, QStringLiteral("Balayage proche"),
                           QStringLiteral("Oldest snapshot − Oldest transaction = %1, %2 de l'intervalle de "
                                          "balayage (%3) : un balayage automatique va partir.")
                               .arg(gap)
                               .arg(percent(double(gap) / double(*h.sweepInterval)))
                               .arg(*h.sweepInterval),
                           QStringLiteral("Lancer le balayage soi-même à une heure creuse, ou chercher la "
                                          "transaction restée ouverte ou annulée."),
                           false});
        }
    }
    // Needs a previous run with both values present; without it the growth rule is silent.
    if (previous && h.nextTransaction && h.oldestActive && previous->nextTransaction &&
        previous->oldestActive) {
        const qint64 now = *h.nextTransaction - *h.oldestActive;
        const qint64 before = *previous->nextTransaction - *previous->oldestActive;
        // The gap must both have grown since the previous run and exceed gapThreshold.
        if (now > before && now > gapThreshold) {
            out.push_back({TKind::Header, object, QStringLiteral("Écart qui grandit"),
                           QStringLiteral("Next transaction − Oldest active est passé de %1 à %2 : la plus "
                                          "ancienne transaction active n'avance pas.")
                               .arg(before)
                               .arg(now),
                           QStringLiteral("Chercher la transaction qui bloque (« Qui bloque ? »)."), true});
        }
    }
    return out;
}

QVector<TFlag> reportFlags(const gstat::TReport& r, const gstat::THeader* previous, qint64 gapThreshold) {
    QVector<TFlag> out = headerFlags(r.header, previous, gapThreshold);
    for (const gstat::TTable& t : r.tables)
        out += tableFlags(t);
    for (const gstat::TIndex& x : r.indexes)
        out += indexFlags(x);
    return out;
}

QString reasonsOf(const QVector<TFlag>& flags) {
    QStringList parts;
    for (const TFlag& f : flags)
        parts << f.rule;
    return parts.join(QStringLiteral(" ; "));
}

} // namespace statflags
