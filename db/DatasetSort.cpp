#include "db/DatasetSort.h"

#include <QDateTime>
#include <algorithm>
#include <variant>

namespace db {

namespace {
// A typed key per row so that the sort compares numbers as numbers and avoids QVariant
// comparisons in the inner loop.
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
        return std::get<3>(a).compare(std::get<3>(b));
    return a.index() < b.index() ? -1 : 1; // numbers before texts
}

// The usual case, a column of one kind, sorts compact records instead of dispatching on the key's
// kind at every comparison. A text record carries its first eight characters packed in two integers,
// so that most comparisons never touch the strings themselves.
struct TTextRec {
    quint64 prefix, prefix2;
    const QChar* data;
    qsizetype size;
    int index;
    bool null;
};

quint64 packPrefix(const QString& s, int from) {
    quint64 p = 0;
    for (int i = from; i < from + 4; ++i)
        p = (p << 16) | (i < s.size() ? s[i].unicode() : 0u);
    return p;
}

int compareText(const TTextRec& a, const TTextRec& b) {
    if (a.null || b.null)
        return int(!a.null) - int(!b.null);
    if (a.prefix != b.prefix)
        return a.prefix < b.prefix ? -1 : 1;
    if (a.prefix2 != b.prefix2)
        return a.prefix2 < b.prefix2 ? -1 : 1;
    return QStringView(a.data, a.size).compare(QStringView(b.data, b.size));
}

void sortTextColumn(std::vector<int>& order_, const std::vector<QVector<QVariant>>& rows, int col,
                    bool ascending) {
    std::vector<TTextRec> recs;
    recs.reserve(order_.size());
    for (int idx : order_) {
        const QVariant& v = rows[size_t(idx)].at(col);
        if (v.isNull()) {
            recs.push_back({0, 0, nullptr, 0, idx, true});
        } else {
            // The text stays in its row while the sort runs: no copy is made.
            const QString& t = *static_cast<const QString*>(v.constData());
            recs.push_back({packPrefix(t, 0), packPrefix(t, 4), t.constData(), t.size(), idx, false});
        }
    }
    std::stable_sort(recs.begin(), recs.end(), [ascending](const TTextRec& a, const TTextRec& b) {
        const int c = compareText(a, b);
        return ascending ? c < 0 : c > 0;
    });
    for (size_t i = 0; i < recs.size(); ++i)
        order_[i] = recs[i].index;
}

void sortIntColumn(std::vector<int>& order_, const std::vector<QVector<QVariant>>& rows, int col,
                   bool ascending) {
    struct TIntRec {
        qint64 key;
        int index;
        bool null;
    };
    std::vector<TIntRec> recs;
    recs.reserve(order_.size());
    for (int idx : order_) {
        const QVariant& v = rows[size_t(idx)].at(col);
        // A scaled column has one scale: its integers compare as the numbers do, exactly.
        const qint64 key = v.isNull() ? 0 : isScaled(v) ? v.value<TScaledNumber>().value : v.toLongLong();
        recs.push_back({key, idx, v.isNull()});
    }
    std::stable_sort(recs.begin(), recs.end(), [ascending](const TIntRec& a, const TIntRec& b) {
        const int c = (a.null || b.null) ? int(!a.null) - int(!b.null) : (a.key < b.key ? -1 : a.key > b.key);
        return ascending ? c < 0 : c > 0;
    });
    for (size_t i = 0; i < recs.size(); ++i)
        order_[i] = recs[i].index;
}
} // namespace

void sortOrder(std::vector<int>& order_, const std::vector<TDataset::Row>& rows_, int col, bool ascending) {
    bool allText = true, allInt = true;
    int scale = 0;
    bool scaleSeen = false, plainSeen = false; // integers of one kind only: plain, or one scale
    for (const TDataset::Row& r : rows_) {
        const QVariant& v = r.at(col);
        if (v.isNull())
            continue;
        const int t = v.typeId();
        allText &= t == QMetaType::QString;
        if (isScaled(v)) {
            const int s = v.value<TScaledNumber>().scale;
            allInt &= !plainSeen && (!scaleSeen || s == scale);
            scale = s;
            scaleSeen = true;
        } else {
            allInt &=
                !scaleSeen && (t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::Short);
            plainSeen = true;
        }
    }
    if (allText) {
        sortTextColumn(order_, rows_, col, ascending);
    } else if (allInt) {
        sortIntColumn(order_, rows_, col, ascending);
    } else {
        std::vector<Key> keys(rows_.size());
        for (size_t i = 0; i < rows_.size(); ++i)
            keys[i] = keyOf(rows_[i].at(col));
        std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
            const int c = compareKeys(keys[size_t(a)], keys[size_t(b)]);
            return ascending ? c < 0 : c > 0;
        });
    }
}

} // namespace db
