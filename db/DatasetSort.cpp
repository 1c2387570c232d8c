#include "db/DatasetSort.h"

#include <QDateTime>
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

// One record per row. Numbers: `a` holds the ordered bits. Texts: `a` and `b` hold eight weights
// packed from the column's common prefix on, so that most comparisons stop there; the other
// weights sit in the arena.
struct TKeyRec {
    quint64 a = 0, b = 0;
    quint32 off = 0, len = 0;
    int index = 0;
    bool null = true;
};

struct TColumnKeys {
    enum class Kind { Number, Text, Mixed } kind = Kind::Number;
    int col = 0;
    std::vector<TKeyRec> recs; // by row index
    std::vector<char16_t> arena;
    quint32 common = 0; // weights every text shares at its start
    std::vector<Key> mixed;
};

size_t sortKeyRows(const TColumnKeys& keys) {
    return keys.recs.size();
}

namespace {

quint64 packWeights(const char16_t* w, quint32 len, quint32 from) {
    quint64 p = 0;
    for (quint32 i = from; i < from + 4; ++i)
        p = (p << 16) | (i < len ? w[i] : 0u);
    return p;
}

void prepareText(TColumnKeys& k, const std::vector<TDataset::Row>& rows) {
    k.arena.reserve(rows.size() * 16);
    for (size_t i = 0; i < rows.size(); ++i) {
        const QVariant& v = rows[i].at(k.col);
        TKeyRec& r = k.recs[i];
        r.index = int(i);
        if (v.isNull())
            continue;
        const QString& t = *static_cast<const QString*>(v.constData());
        r.null = false;
        r.off = quint32(k.arena.size());
        r.len = quint32(t.size());
        appendWeights(t, k.arena);
    }
    // The common start: in a column such as "libellé 12", comparing it again and again would be
    // most of the work.
    const TKeyRec* first = nullptr;
    quint32 common = 0;
    for (const TKeyRec& r : k.recs) {
        if (r.null)
            continue;
        if (!first) {
            first = &r;
            common = r.len;
            continue;
        }
        quint32 n = 0;
        const quint32 m = std::min(common, r.len);
        while (n < m && k.arena[first->off + n] == k.arena[r.off + n])
            ++n;
        common = n;
        if (common == 0)
            break;
    }
    k.common = common;
    for (TKeyRec& r : k.recs) {
        if (r.null)
            continue;
        r.a = packWeights(k.arena.data() + r.off, r.len, common);
        r.b = packWeights(k.arena.data() + r.off, r.len, common + 4);
    }
}

// Beyond the packed weights: the rest of the weights, then the exact characters.
int compareTextTail(const TColumnKeys& k, const std::vector<TDataset::Row>& rows, const TKeyRec& x,
                    const TKeyRec& y) {
    const quint32 from = k.common + 8;
    const char16_t* wx = k.arena.data() + x.off;
    const char16_t* wy = k.arena.data() + y.off;
    const quint32 m = std::min(x.len, y.len);
    for (quint32 i = from; i < m; ++i)
        if (wx[i] != wy[i])
            return wx[i] < wy[i] ? -1 : 1;
    if (x.len != y.len)
        return x.len < y.len ? -1 : 1;
    const QString& tx = *static_cast<const QString*>(rows[size_t(x.index)].at(k.col).constData());
    const QString& ty = *static_cast<const QString*>(rows[size_t(y.index)].at(k.col).constData());
    return QStringView(tx).compare(QStringView(ty));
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
    k->col = col;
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
        k->kind = TColumnKeys::Kind::Text;
        prepareText(*k, rows);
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
        k->kind = TColumnKeys::Kind::Number;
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

void sortOrder(std::vector<int>& order, const std::vector<TDataset::Row>& rows, const TColumnKeys& k,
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
    const bool text = k.kind == TColumnKeys::Kind::Text;
    const auto compare = [&](const TKeyRec& x, const TKeyRec& y) {
        if (x.null || y.null)
            return int(!x.null) - int(!y.null);
        if (x.a != y.a)
            return x.a < y.a ? -1 : 1;
        if (!text)
            return 0;
        if (x.b != y.b)
            return x.b < y.b ? -1 : 1;
        return compareTextTail(k, rows, x, y);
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
