#include "db/DatasetSort.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <array>
#include <cstring>
#include <variant>

namespace db {

namespace {

// ---- The collation's weights ---------------------------------------------------------------------

// Weights of the first 0x250 characters (Latin-1 and the Latin extensions, what the site's names
// and texts use); every weight there is below 0x250, and any other character weighs its folded
// code, so the two ranges never mix.
constexpr char16_t kLetterBase = 0x180;

char16_t foldLetter(char16_t c) {
    switch (c) {
    case u'ß':
        return u's';
    case u'æ':
    case u'Æ':
        return u'a';
    case u'œ':
    case u'Œ':
        return u'o';
    case u'ø':
    case u'Ø':
        return u'o';
    case u'ð':
    case u'Ð':
    case u'đ':
    case u'Đ':
        return u'd';
    case u'þ':
    case u'Þ':
        return u't';
    case u'ł':
    case u'Ł':
        return u'l';
    case u'ı':
        return u'i';
    default:
        break;
    }
    QChar q(c);
    const QString d = q.decomposition();
    if (!d.isEmpty() && q.decompositionTag() == QChar::Canonical)
        q = d.at(0);
    return q.toLower().unicode();
}

const std::array<char16_t, 0x250>& latinWeights() {
    static const std::array<char16_t, 0x250> table = [] {
        std::array<char16_t, 0x250> t{};
        char16_t next = 1; // blanks, punctuation and symbols, in code order
        for (char16_t c = 0; c < 0x250; ++c) {
            const QChar q(c);
            if (q.isLetter())
                continue;
            if (q.isDigit() && c < 0x80)
                t[c] = char16_t(0x100 + (c - u'0'));
            else
                t[c] = next++;
        }
        for (char16_t c = 0; c < 0x250; ++c) {
            if (!QChar(c).isLetter())
                continue;
            const char16_t f = foldLetter(c);
            t[c] = f >= u'a' && f <= u'z' ? char16_t(kLetterBase + (f - u'a')) : char16_t(kLetterBase + 26);
        }
        return t;
    }();
    return table;
}

inline char16_t weightOf(char16_t c, const std::array<char16_t, 0x250>& latin) {
    if (c < 0x250)
        return latin[c];
    if (c >= 0xD800 && c < 0xE000)
        return c; // halves of a pair: their code
    const QChar q(c);
    if (q.decompositionTag() == QChar::Canonical) {
        const char16_t base = q.decomposition().at(0).unicode();
        if (base < 0x250)
            return latin[base];
    }
    const char16_t lower = q.toLower().unicode();
    return lower < 0x250 ? latin[lower] : lower;
}

void appendWeights(QStringView s, std::vector<char16_t>& out) {
    const auto& latin = latinWeights();
    for (const QChar c : s)
        out.push_back(weightOf(c.unicode(), latin));
}

// ---- Prepared keys ---------------------------------------------------------------------------------

// A typed key per row for columns of mixed kinds: numbers compare as numbers, texts by the
// collation.
using Key = std::variant<std::monostate, qint64, double, QString>;

Key keyOf(const QVariant& v) {
    if (v.isNull() || !v.isValid())
        return std::monostate{};
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::Bool:
        return qint64(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    case QMetaType::QDateTime:
        return qint64(v.toDateTime().toMSecsSinceEpoch());
    case QMetaType::QDate:
        return qint64(v.toDate().toJulianDay());
    case QMetaType::QTime:
        return qint64(v.toTime().msecsSinceStartOfDay());
    default:
        if (isScaled(v))
            return v.value<TScaledNumber>().toDouble();
        return v.toString();
    }
}

int compareKeys(const Key& a, const Key& b) {
    if (a.index() == 0 || b.index() == 0)
        return int(a.index() != 0) - int(b.index() != 0); // nulls first
    if (a.index() == 1 && b.index() == 1)
        return std::get<1>(a) < std::get<1>(b) ? -1 : std::get<1>(a) > std::get<1>(b);
    if (a.index() != 3 && b.index() != 3) {
        const double x = a.index() == 1 ? double(std::get<1>(a)) : std::get<2>(a);
        const double y = b.index() == 1 ? double(std::get<1>(b)) : std::get<2>(b);
        return x < y ? -1 : x > y;
    }
    if (a.index() == 3 && b.index() == 3)
        return compareCollated(std::get<3>(a), std::get<3>(b));
    return a.index() < b.index() ? -1 : 1; // numbers before texts
}

// Numbers as unsigned integers whose order is the numbers' order.
inline quint64 orderedBits(qint64 v) {
    return quint64(v) ^ (quint64(1) << 63);
}
inline quint64 orderedBits(double d) {
    if (d == 0)
        d = 0; // -0 and +0 alike
    quint64 u;
    std::memcpy(&u, &d, sizeof u);
    return (u & (quint64(1) << 63)) ? ~u : u | (quint64(1) << 63);
}

} // namespace

// One record per row: `a` holds the key as an unsigned integer whose order is the column's order
// (numbers' ordered bits, or a text's rank among the column's distinct texts).
struct TKeyRec {
    quint64 a = 0;
    int index = 0;
    bool null = true;
};

struct TColumnKeys {
    enum class Kind { Ordered, Mixed } kind = Kind::Ordered;
    std::vector<TKeyRec> recs; // by row index
    std::vector<Key> mixed;
};

size_t sortKeyRows(const TColumnKeys& keys) {
    return keys.kind == TColumnKeys::Kind::Mixed ? keys.mixed.size() : keys.recs.size();
}

namespace {

// One distinct text of a column, its weights in the arena, eight of them packed from the column's
// common start on so that most comparisons stop there.
struct TDistinct {
    quint64 a = 0, b = 0;
    quint32 off = 0, len = 0;
    QStringView text;
};

quint64 packWeights(const char16_t* w, quint32 len, quint32 from) {
    quint64 p = 0;
    for (quint32 i = from; i < from + 4; ++i)
        p = (p << 16) | (i < len ? w[i] : 0u);
    return p;
}

// A text column's key is the rank of the row's text among the column's distinct texts in the
// collation's order: the distinct texts (often far fewer than the rows) are folded and sorted once,
// and every later sort of the column compares integers.
void prepareText(TColumnKeys& k, const std::vector<TDataset::Row>& rows, int col) {
    // Gathering the distinct texts pays when they repeat; a column of names all different (the
    // first rows tell) skips it and equal texts get equal ranks after the sort instead.
    QSet<QStringView> sample;
    int sampled = 0;
    for (size_t i = 0; i < rows.size() && sampled < 1024; ++i) {
        const QVariant& v = rows[i].at(col);
        if (v.isNull())
            continue;
        sample.insert(QStringView(*static_cast<const QString*>(v.constData())));
        ++sampled;
    }
    const bool gather = sample.size() * 2 < sampled;
    QHash<QStringView, quint32> ids;
    if (gather)
        ids.reserve(qsizetype(rows.size()));
    std::vector<TDistinct> distinct;
    std::vector<char16_t> arena;
    arena.reserve(gather ? 0 : rows.size() * 16);
    std::vector<quint32> idOfRow(rows.size(), 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        const QVariant& v = rows[i].at(col);
        k.recs[i].index = int(i);
        if (v.isNull())
            continue;
        // The texts stay in their rows while the keys are made: views, no copies.
        const QString& t = *static_cast<const QString*>(v.constData());
        quint32 id = quint32(distinct.size());
        bool added = true;
        if (gather) {
            auto it = ids.find(QStringView(t));
            if (it == ids.end())
                ids.insert(QStringView(t), id);
            else {
                id = it.value();
                added = false;
            }
        }
        if (added) {
            TDistinct d;
            d.off = quint32(arena.size());
            d.len = quint32(t.size());
            d.text = QStringView(t);
            appendWeights(t, arena);
            distinct.push_back(d);
        }
        idOfRow[i] = id;
        k.recs[i].null = false;
    }
    // The common start: in a column such as "libellé 12", comparing it again and again would be
    // most of the work.
    quint32 common = distinct.empty() ? 0 : distinct.front().len;
    for (size_t i = 1; i < distinct.size() && common > 0; ++i) {
        const TDistinct& r = distinct[i];
        quint32 n = 0;
        const quint32 m = std::min(common, r.len);
        while (n < m && arena[distinct.front().off + n] == arena[r.off + n])
            ++n;
        common = n;
    }
    for (TDistinct& d : distinct) {
        d.a = packWeights(arena.data() + d.off, d.len, common);
        d.b = packWeights(arena.data() + d.off, d.len, common + 4);
    }
    std::vector<quint32> order(distinct.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = quint32(i);
    // Negative, zero or positive; zero only for the same text.
    const auto compare = [&](quint32 i, quint32 j) {
        const TDistinct& x = distinct[i];
        const TDistinct& y = distinct[j];
        if (x.a != y.a)
            return x.a < y.a ? -1 : 1;
        if (x.b != y.b)
            return x.b < y.b ? -1 : 1;
        const quint32 m = std::min(x.len, y.len);
        for (quint32 n = common + 8; n < m; ++n)
            if (arena[x.off + n] != arena[y.off + n])
                return arena[x.off + n] < arena[y.off + n] ? -1 : 1;
        if (x.len != y.len)
            return x.len < y.len ? -1 : 1;
        return x.text.compare(y.text);
    };
    std::sort(order.begin(), order.end(), [&](quint32 i, quint32 j) { return compare(i, j) < 0; });
    // Equal texts (when they were not gathered) share one rank, so that a sort keeps their order.
    std::vector<quint32> rank(distinct.size());
    quint32 r = 0;
    for (size_t n = 0; n < order.size(); ++n) {
        if (n > 0 && compare(order[n - 1], order[n]) != 0)
            ++r;
        rank[order[n]] = r;
    }
    for (size_t i = 0; i < rows.size(); ++i)
        if (!k.recs[i].null)
            k.recs[i].a = rank[idOfRow[i]];
}

} // namespace

int compareCollated(QStringView a, QStringView b) {
    const auto& latin = latinWeights();
    const qsizetype m = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < m; ++i) {
        const char16_t x = weightOf(a[i].unicode(), latin), y = weightOf(b[i].unicode(), latin);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

std::shared_ptr<const TColumnKeys> prepareSortKeys(const std::vector<TDataset::Row>& rows, int col) {
    auto k = std::make_shared<TColumnKeys>();
    k->recs.resize(rows.size());
    // The column's kind: texts, integers of one kind (plain, or scaled with one scale), moments,
    // other numbers, or a mix.
    bool allText = true, allInt = true, allNumber = true, allMoment = true;
    int scale = 0;
    bool scaleSeen = false, plainSeen = false;
    for (const TDataset::Row& r : rows) {
        const QVariant& v = r.at(col);
        if (v.isNull())
            continue;
        const int t = v.typeId();
        allText &= t == QMetaType::QString;
        allMoment &= t == QMetaType::QDateTime || t == QMetaType::QDate || t == QMetaType::QTime;
        if (isScaled(v)) {
            const int s = v.value<TScaledNumber>().scale;
            allInt &= !plainSeen && (!scaleSeen || s == scale);
            scale = s;
            scaleSeen = true;
        } else {
            const bool integer = t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::Short ||
                                 t == QMetaType::UInt || t == QMetaType::Bool;
            allInt &= !scaleSeen && integer;
            allNumber &= integer || t == QMetaType::Double || t == QMetaType::Float;
            plainSeen = true;
        }
    }
    if (allText) {
        prepareText(*k, rows, col);
        return k;
    }
    const bool sameMoment = [&] {
        int kind = -1;
        for (const TDataset::Row& r : rows) {
            const QVariant& v = r.at(col);
            if (v.isNull())
                continue;
            if (kind >= 0 && v.typeId() != kind)
                return false;
            kind = v.typeId();
        }
        return true;
    }();
    if (allInt || (allMoment && sameMoment) || allNumber) {
        for (size_t i = 0; i < rows.size(); ++i) {
            const QVariant& v = rows[i].at(col);
            TKeyRec& r = k->recs[i];
            r.index = int(i);
            if (v.isNull())
                continue;
            r.null = false;
            if (allInt)
                r.a = orderedBits(isScaled(v) ? v.value<TScaledNumber>().value : v.toLongLong());
            else if (allMoment)
                r.a = orderedBits(std::get<qint64>(keyOf(v)));
            else
                r.a = orderedBits(isScaled(v) ? v.value<TScaledNumber>().toDouble() : v.toDouble());
        }
        return k;
    }
    k->kind = TColumnKeys::Kind::Mixed;
    k->mixed.resize(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        k->mixed[i] = keyOf(rows[i].at(col));
        k->recs[i].index = int(i);
    }
    return k;
}

void sortOrder(std::vector<int>& order, const std::vector<TDataset::Row>&, const TColumnKeys& k,
               bool ascending) {
    if (k.kind == TColumnKeys::Kind::Mixed) {
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const int c = compareKeys(k.mixed[size_t(a)], k.mixed[size_t(b)]);
            return ascending ? c < 0 : c > 0;
        });
        return;
    }
    // The records in the current order, so that equal keys keep it.
    std::vector<TKeyRec> work;
    work.reserve(order.size());
    for (int idx : order)
        work.push_back(k.recs[size_t(idx)]);
    const auto compare = [](const TKeyRec& x, const TKeyRec& y) {
        if (x.null || y.null)
            return int(!x.null) - int(!y.null);
        return x.a < y.a ? -1 : x.a > y.a ? 1 : 0;
    };
    if (ascending)
        std::stable_sort(work.begin(), work.end(),
                         [&](const TKeyRec& x, const TKeyRec& y) { return compare(x, y) < 0; });
    else
        std::stable_sort(work.begin(), work.end(),
                         [&](const TKeyRec& x, const TKeyRec& y) { return compare(x, y) > 0; });
    for (size_t i = 0; i < work.size(); ++i)
        order[i] = work[i].index;
}

} // namespace db
