/*
 * Turns the text of a database statistics report, line by line, into a TReport: header items, one
 * TTable per table and one TIndex per index, each with its counters and fill bands. TParser tracks
 * which section it is in (top, header, table or index) and whether a fill distribution is open.
 * Unindented lines switch that section or start a table, and indented lines are read according to
 * it. Values are parsed straight from the bytes; only names and header texts become QString. A
 * report can be parsed in two parts by two parsers, the second starting at a line opensTable
 * accepts, and the parts are joined with append.
 */
#include "maintenance/GstatReport.h"

#include "db/FbError.h"
#include "maintenance/BigBlocks.h"
#include "maintenance/TextLines.h"

#include <QFile>
#include <charconv>
#include <cstring>

namespace gstat {

namespace {

// The fields a key can fill. Ignored marks keys that are recognised, so their line counts as read,
// but whose value is dropped.
enum class F {
    Ignored, // known, not kept
    Records,
    AvgRecordLength,
    Versions,
    MaxVersions,
    AvgVersionLength,
    Fragments,
    MaxFragments,
    PointerPages,
    DataPageSlots,
    DataPages,
    AverageFill,
    PrimaryPages,
    SecondaryPages,
    SweptPages,
    EmptyPages,
    FullPages,
    Blobs,
    BlobLength,
    BlobPages,
    TableSize,
    Depth,
    LeafBuckets,
    Nodes,
    TotalDup,
    MaxDup,
    AvgNodeLength,
    AvgKeyLength,
    ClusteringFactor,
    ClusteringRatio,
};

// The keys of a table's and an index's lines, lowered. A few dozen: searched by their length
// first, which few share, rather than hashed.
struct TKey {
    // size leaves out the literal's terminating zero, so "depth" gives 5.
    template <size_t N> constexpr TKey(const char (&t)[N], F f) : text(t), size(N - 1), field(f) {}
    const char* text;
    qsizetype size;
    F field;
};
// Looked up only while a table is being read. "total length" is the blobs' total length; keys for
// blob levels are not listed here but matched by prefix in readPairs.
constexpr TKey kTableKeys[] = {
    {"primary pointer page", F::Ignored},
    {"index root page", F::Ignored},
    {"total formats", F::Ignored},
    {"used formats", F::Ignored},
    {"average record length", F::AvgRecordLength},
    {"total records", F::Records},
    {"average version length", F::AvgVersionLength},
    {"total versions", F::Versions},
    {"max versions", F::MaxVersions},
    {"average fragment length", F::Ignored},
    {"total fragments", F::Fragments},
    {"max fragments", F::MaxFragments},
    {"average unpacked length", F::Ignored},
    {"compression ratio", F::Ignored},
    {"pointer pages", F::PointerPages},
    {"data page slots", F::DataPageSlots},
    {"data pages", F::DataPages},
    {"average fill", F::AverageFill},
    {"primary pages", F::PrimaryPages},
    {"secondary pages", F::SecondaryPages},
    {"swept pages", F::SweptPages},
    {"empty pages", F::EmptyPages},
    {"full pages", F::FullPages},
    {"blobs", F::Blobs},
    {"total length", F::BlobLength},
    {"blob pages", F::BlobPages},
    {"table size", F::TableSize},
};

// Looked up only after an index line. findKey requires equal lengths, so "ratio" matches only the
// bare key and "compression ratio" stays Ignored.
constexpr TKey kIndexKeys[] = {
    {"root page", F::Ignored},
    {"depth", F::Depth},
    {"leaf buckets", F::LeafBuckets},
    {"nodes", F::Nodes},
    {"average node length", F::AvgNodeLength},
    {"total dup", F::TotalDup},
    {"max dup", F::MaxDup},
    {"average key length", F::AvgKeyLength},
    {"compression ratio", F::Ignored},
    {"average prefix length", F::Ignored},
    {"average data length", F::Ignored},
    {"clustering factor", F::ClusteringFactor},
    {"ratio", F::ClusteringRatio},
};

// A linear scan in which the length, then the first and last bytes, reject most keys before
// memcmp. No key has length zero, so an empty key never matches and lowered[0] is read only when
// the sizes agree.
template <size_t N> const TKey* findKey(const TKey (&keys)[N], QByteArrayView lowered) {
    for (const TKey& k : keys)
        if (k.size == lowered.size() && k.text[0] == lowered[0] && k.text[k.size - 1] == lowered.back() &&
            std::memcmp(k.text, lowered.data(), size_t(k.size)) == 0)
            return &k;
    return nullptr;
}

// Every control byte and the space count as blank, so tabs and stray CRs are trimmed alike.
bool blank(char c) {
    return uchar(c) <= 0x20;
}
bool digit(char c) {
    return c >= '0' && c <= '9';
}

QByteArrayView trimmed(QByteArrayView s) {
    qsizetype b = 0, e = s.size();
    while (b < e && blank(s[b]))
        ++b;
    while (e > b && blank(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

// All of v an integer (a sign allowed); nullopt otherwise or beyond 64 bits.
std::optional<qint64> integer(QByteArrayView v) {
    qint64 n = 0;
    // from_chars reads base 10 and must consume the whole view, so "12%" or "12 " gives nullopt;
    // an empty view is refused after the call.
    const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (error != std::errc() || end != v.data() + v.size() || v.isEmpty())
        return std::nullopt;
    return n;
}

// The leading number of a value ("45%", "24576 bytes", "15.86"); nullopt when there is none.
std::optional<double> leadingNumber(QByteArrayView v) {
    qsizetype e = 0;
    // Digits and dots bound the number, with a minus allowed only first: "15.86 bytes" gives
    // 15.86, and "%5" gives nothing.
    while (e < v.size() && (digit(v[e]) || v[e] == '.' || (e == 0 && v[e] == '-')))
        ++e;
    if (e == 0)
        return std::nullopt;
    double d = 0;
    // The span must be consumed whole, so a second dot, as in "1.2.3", makes the value fail.
    const auto [end, error] = std::from_chars(v.data(), v.data() + e, d);
    if (error != std::errc() || end != v.data() + e)
        return std::nullopt;
    return d;
}

// Unsigned digits only: "24576 bytes" gives 24576, while "-3" and "abc" give nullopt through
// integer's empty check.
std::optional<qint64> leadingInteger(QByteArrayView v) {
    qsizetype e = 0;
    while (e < v.size() && digit(v[e]))
        ++e;
    return integer(v.first(e));
}

// "NAME (128)": the name and the number in the last parentheses.
bool splitNamed(QByteArrayView s, QString* name, qint64* id) {
    if (!s.endsWith(')'))
        return false;
    // For "EMPLOYEE (128)", open is 8 and the number is the 3 bytes from 10. open must be past 0
    // so the name is not empty, and a negative or non-numeric number rejects the line.
    const qsizetype open = s.lastIndexOf(" (");
    if (open <= 0)
        return false;
    const std::optional<qint64> n = integer(s.sliced(open + 2, s.size() - open - 3));
    if (!n || *n < 0)
        return false;
    *name = QString::fromUtf8(s.first(open));
    *id = *n;
    return true;
}

// A field's value: its leading integer, and the whole leading number for the fields that keep
// decimals. Most values are plain integers: read without the decimal parser.
struct TValue {
    qint64 i = 0;
    double d = 0;
};
// Only these fields keep their fraction; every other field may take fieldValue's fast path.
bool decimalField(F f) {
    switch (f) {
    case F::AvgRecordLength:
    case F::AvgVersionLength:
    case F::AvgNodeLength:
    case F::AvgKeyLength:
    case F::ClusteringRatio:
        return true;
    default:
        return false;
    }
}
std::optional<TValue> fieldValue(F f, QByteArrayView v) {
    // The fast path accumulates up to 18 digits by hand, which cannot overflow a qint64. "45%"
    // stops at '%', is plain and gives 45. "15.86" stops at the dot and falls through to
    // leadingNumber, giving d 15.86 and i 15.
    qsizetype e = 0;
    qint64 n = 0;
    while (e < v.size() && e < 18 && digit(v[e]))
        n = n * 10 + (v[e++] - '0');
    // A value with more than 18 digits, a dot right after the digits or a leading minus is not
    // plain and goes through the decimal parser.
    const bool plain = e > 0 && (e == v.size() || (!digit(v[e]) && v[e] != '.'));
    if (plain && !decimalField(f))
        return TValue{n, double(n)};
    const std::optional<double> d = leadingNumber(v);
    if (!d)
        return std::nullopt;
    // i takes the leading digits exactly. Only when there are none, as for "-5", is it the number
    // truncated.
    return TValue{leadingInteger(v).value_or(qint64(*d)), *d};
}

// A value with no leading number leaves the field as it was. Decimal fields take d and the others
// take i; AverageFill keeps only the integer percentage.
void setField(TTable& t, F f, QByteArrayView v) {
    if (f == F::Ignored)
        return;
    const std::optional<TValue> value = fieldValue(f, v);
    if (!value)
        return;
    const qint64 i = value->i;
    const std::optional<double> d = value->d;
    switch (f) {
    case F::Records:
        t.records = i;
        break;
    case F::AvgRecordLength:
        t.avgRecordLength = *d;
        break;
    case F::Versions:
        t.versions = i;
        break;
    case F::MaxVersions:
        t.maxVersions = i;
        break;
    case F::AvgVersionLength:
        t.avgVersionLength = *d;
        break;
    case F::Fragments:
        t.fragments = i;
        break;
    case F::MaxFragments:
        t.maxFragments = i;
        break;
    case F::PointerPages:
        t.pointerPages = i;
        break;
    case F::DataPageSlots:
        t.dataPageSlots = i;
        break;
    case F::DataPages:
        t.dataPages = i;
        break;
    case F::AverageFill:
        t.averageFill = int(i);
        break;
    case F::PrimaryPages:
        t.primaryPages = i;
        break;
    case F::SecondaryPages:
        t.secondaryPages = i;
        break;
    case F::SweptPages:
        t.sweptPages = i;
        break;
    case F::EmptyPages:
        t.emptyPages = i;
        break;
    case F::FullPages:
        t.fullPages = i;
        break;
    case F::Blobs:
        t.blobs = i;
        break;
    case F::BlobLength:
        t.blobLength = i;
        break;
    case F::BlobPages:
        t.blobPages = i;
        break;
    case F::TableSize:
        t.tableSize = i;
        break;
    default:
        break;
    }
}

// Same rule for an index. A clustering factor also sets hasClustering, so a report without one can
// be told apart from a factor of 0.
void setField(TIndex& x, F f, QByteArrayView v) {
    if (f == F::Ignored)
        return;
    const std::optional<TValue> value = fieldValue(f, v);
    if (!value)
        return;
    const qint64 i = value->i;
    const std::optional<double> d = value->d;
    switch (f) {
    case F::Depth:
        x.depth = i;
        break;
    case F::LeafBuckets:
        x.leafBuckets = i;
        break;
    case F::Nodes:
        x.nodes = i;
        break;
    case F::TotalDup:
        x.totalDup = i;
        break;
    case F::MaxDup:
        x.maxDup = i;
        break;
    case F::AvgNodeLength:
        x.avgNodeLength = *d;
        break;
    case F::AvgKeyLength:
        x.avgKeyLength = *d;
        break;
    case F::ClusteringFactor:
        x.clusteringFactor = i;
        x.hasClustering = true;
        break;
    case F::ClusteringRatio:
        x.clusteringRatio = *d;
        break;
    default:
        break;
    }
}

} // namespace

// Every unrecognised line is counted, but only the first TReport::kMaxKeptUnknown are kept. Each
// is kept with its 1-based number, since addLine has already counted it.
void TParser::unknown(QByteArrayView line) {
    ++r_.unknownCount;
    if (r_.unknown.size() < TReport::kMaxKeptUnknown)
        r_.unknown.push_back({r_.lines, QString::fromUtf8(line)});
}

// "Key: value, key: value"; true when at least one key was known.
bool TParser::readPairs(QByteArrayView line) {
    const bool index = where_ == Where::Index;
    bool known = false;
    // A key longer than 64 bytes can be no known key, so it is skipped rather than lowered.
    char lower[64];
    while (!line.isEmpty()) {
        // Pairs are split on a comma followed by a space, so a value such as "1,234" stays whole.
        qsizetype comma = textlines::find(line, ", ");
        const QByteArrayView pair = comma < 0 ? line : line.first(comma);
        line = comma < 0 ? QByteArrayView() : line.sliced(comma + 2);
        const qsizetype colon = pair.indexOf(':');
        // A pair with no colon, or with one at its start, is skipped. line has already been
        // advanced, so the loop moves on.
        if (colon <= 0)
            continue;
        const QByteArrayView key = trimmed(pair.first(colon));
        if (key.size() > qsizetype(sizeof lower))
            continue;
        // Only ASCII capitals are lowered; the listed keys are all ASCII.
        for (qsizetype i = 0; i < key.size(); ++i)
            lower[i] = (key[i] >= 'A' && key[i] <= 'Z') ? char(key[i] + ('a' - 'A')) : key[i];
        const QByteArrayView lowered(lower, key.size());
        const QByteArrayView value = trimmed(pair.sliced(colon + 1));
        const TKey* const it = index ? findKey(kIndexKeys, lowered) : findKey(kTableKeys, lowered);
        if (!it) {
            // In a table, an unlisted key starting with "level " still makes the line count as
            // read, though its value is not kept.
            if (!index && lowered.startsWith("level ")) // blob levels
                known = true;
            continue;
        }
        known = true;
        // back() is the entry that the last table or index line created.
        if (index)
            setField(r_.indexes.back(), it->field, value);
        else
            setField(r_.tables.back(), it->field, value);
    }
    return known;
}

// "20 - 39% = 3": the band is found by its lower bound, so a missing band shifts nothing.
bool TParser::readFill(QByteArrayView line) {
    // For "20 - 39% = 3", dash is 3 and eq is 9, and low 20 puts 3 in band 1. A bound from 0 to 99
    // selects band low / 20, that is 0 to 4; a line whose '=' comes before its dash is not a band.
    const qsizetype dash = line.indexOf('-');
    const qsizetype eq = line.indexOf('=');
    if (dash <= 0 || eq <= dash)
        return false;
    const std::optional<qint64> low = integer(trimmed(line.first(dash)));
    const std::optional<qint64> count = integer(trimmed(line.sliced(eq + 1)));
    if (!low || !count || *low < 0 || *low > 99)
        return false;
    TFill& fill = where_ == Where::Index ? r_.indexes.back().fill : r_.tables.back().fill;
    fill[size_t(*low / 20)] = *count;
    return true;
}

void TParser::addLine(QStringView line) {
    // Text lines are re-encoded as UTF-8, so both overloads parse the same bytes.
    addLine(QByteArrayView(line.toUtf8()));
}

void TParser::addLine(QByteArrayView raw) {
    // Counted before anything else, blank lines included, so the numbers kept for unknown lines
    // are the report's own line numbers.
    ++r_.lines;
    if (raw.endsWith('\r'))
        raw.chop(1);
    const QByteArrayView line = trimmed(raw);
    // A blank line closes a fill distribution but leaves the current section open.
    if (line.isEmpty()) {
        inFill_ = false;
        return;
    }
    // Indentation is judged on the untrimmed line: unindented lines open sections or tables, and
    // indented ones belong to the current section.
    const bool indented = blank(raw[0]);
    if (!indented) {
        QString name;
        qint64 id = -1;
        if (line.startsWith("Database header page information")) {
            where_ = Where::Header;
            return;
        }
        if (line.startsWith("Database \"") && line.endsWith('"')) {
            // Keeps the text between the quotes: the 10 bytes of 'Database "' come off the front
            // and the closing quote off the end.
            r_.header.database = QString::fromUtf8(line.sliced(10, line.size() - 11));
            return;
        }
        if (line.startsWith("Gstat ") || line.startsWith("Database file sequence") ||
            line.startsWith("Analyzing database pages") ||
            (line.startsWith("File ") && line.contains(" is the "))) {
            // These lines reset the section to Top, so indented lines after them are counted as
            // unknown.
            where_ = Where::Top;
            return;
        }
        // Any other unindented "NAME (id)" line starts a table, which also leaves an index
        // section.
        if (splitNamed(line, &name, &id)) {
            TTable t;
            t.name = std::move(name);
            t.relationId = id;
            r_.tables.push_back(std::move(t));
            where_ = Where::Table;
            inFill_ = false;
            return;
        }
        unknown(raw);
        return;
    }
    switch (where_) {
    case Where::Top:
        unknown(raw);
        return;
    case Where::Header: {
        if (line.startsWith("Variable header data") || line == "*END*")
            return;
        // "\tOldest active\t\t12": a name, tabs, a value.
        const qsizetype tab = line.indexOf('\t');
        QByteArrayView key = tab < 0 ? line : line.first(tab);
        // Once the line is trimmed, "Oldest active\t\t12" splits at its first tab into the key
        // "Oldest active" and the value "12"; a trailing colon on the key is dropped.
        const QByteArrayView value = tab < 0 ? QByteArrayView() : trimmed(line.sliced(tab));
        if (key.endsWith(':'))
            key.chop(1);
        // Any line without a tab other than "Sweep interval:" is passed over without being counted
        // as unknown.
        if (tab < 0) {
            // "Sweep interval: 20000" in the variable data of older servers.
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.first(colon) == "Sweep interval")
                r_.header.sweepInterval = leadingInteger(trimmed(line.sliced(colon + 1)));
            return; // a header item with an empty value ("Replay logging file")
        }
        // Numbers take the value's leading digits, so a unit after them is ignored; text items are
        // kept whole.
        if (key == "Page size")
            r_.header.pageSize = leadingInteger(value);
        else if (key == "Oldest transaction")
            r_.header.oldestTransaction = leadingInteger(value);
        else if (key == "Oldest active")
            r_.header.oldestActive = leadingInteger(value);
        else if (key == "Oldest snapshot")
            r_.header.oldestSnapshot = leadingInteger(value);
        else if (key == "Next transaction")
            r_.header.nextTransaction = leadingInteger(value);
        else if (key == "Sweep interval")
            r_.header.sweepInterval = leadingInteger(value);
        else if (key == "ODS version")
            r_.header.odsVersion = QString::fromUtf8(value);
        else if (key == "Creation date")
            r_.header.creationDate = QString::fromUtf8(value);
        else if (key == "Database GUID")
            r_.header.guid = QString::fromUtf8(value);
        else if (key == "Attributes")
            r_.header.attributes = QString::fromUtf8(value);
        return; // the header's other lines are read as such, and not kept
    }
    case Where::Table:
    case Where::Index: {
        // An index belongs to the last table. An "Index " line that is not "NAME (id)" falls
        // through and is read as pairs.
        if (line.startsWith("Index ")) {
            QString name;
            qint64 id = -1;
            if (splitNamed(line.sliced(6), &name, &id)) {
                TIndex x;
                x.table = r_.tables.back().name;
                x.name = std::move(name);
                x.indexId = id;
                r_.indexes.push_back(std::move(x));
                where_ = Where::Index;
                inFill_ = false;
                return;
            }
        }
        if (line.startsWith("Fill distribution")) {
            inFill_ = true;
            return;
        }
        // Inside a fill distribution a band is tried first; a line that is not a band is still
        // read as pairs.
        if (inFill_ && readFill(line))
            return;
        // A line with no known key counts as unknown, even when it holds a colon.
        if (!readPairs(line))
            unknown(raw);
        return;
    }
    }
}

// Chooses where a second parser may start: true only for an unindented "NAME (id)" line that is
// none of the report's top lines, so a part split there begins with a table.
bool TParser::opensTable(QByteArrayView raw) {
    if (raw.isEmpty() || blank(raw[0]))
        return false;
    const QByteArrayView line = trimmed(raw);
    // "Database " covers both the header's title and the database line. Any "File " line is
    // refused here, which is broader than the test in addLine.
    if (line.startsWith("Database ") || line.startsWith("Gstat ") ||
        line.startsWith("Analyzing database pages") || line.startsWith("File "))
        return false;
    QString name;
    qint64 id = -1;
    return splitNamed(line, &name, &id);
}

// Called on the earlier part's parser with the parser of the part that follows it.
void TParser::append(TParser&& later) {
    TReport& b = later.r_;
    // What the later part's header says was read after this one's.
    THeader& h = r_.header;
    // A header value that the later part read replaces this part's value; one it lacks leaves this
    // part's value in place.
    for (auto [to, from] : {std::pair{&h.pageSize, &b.header.pageSize},
                            {&h.oldestTransaction, &b.header.oldestTransaction},
                            {&h.oldestActive, &b.header.oldestActive},
                            {&h.oldestSnapshot, &b.header.oldestSnapshot},
                            {&h.nextTransaction, &b.header.nextTransaction},
                            {&h.sweepInterval, &b.header.sweepInterval}})
        if (*from)
            *to = *from;
    for (auto [to, from] : {std::pair{&h.database, &b.header.database},
                            {&h.odsVersion, &b.header.odsVersion},
                            {&h.creationDate, &b.header.creationDate},
                            {&h.guid, &b.header.guid},
                            {&h.attributes, &b.header.attributes}})
        if (!from->isEmpty())
            *to = *from;
    r_.tables.append(std::move(b.tables));
    r_.indexes.append(std::move(b.indexes));
    for (TUnknownLine u : b.unknown) {
        if (r_.unknown.size() >= TReport::kMaxKeptUnknown)
            break;
        u.number += r_.lines;
        r_.unknown.push_back(u);
    }
    r_.unknownCount += b.unknownCount;
    r_.lines += b.lines;
    // The later part ends the report, so its parsing state is the one that continues.
    where_ = later.where_;
    inFill_ = later.inFill_;
    fillRow_ = later.fillRow_;
}

void TParser::reserveFor(qint64 bytes) {
    // At least 600 bytes per table and 300 per index: a 6,000,000-byte report reserves 10,016
    // tables and 20,016 indexes, and the 16 covers small reports.
    bigblocks::reserveAdvised(r_.tables, qsizetype(bytes / 600 + 16));
    bigblocks::reserveAdvised(r_.indexes, qsizetype(bytes / 300 + 16));
}

// Parses a report held in memory as lines with a single parser, so no join is needed.
TReport parseReport(const QStringList& lines) {
    TParser p;
    for (const QString& l : lines)
        p.addLine(QStringView(l));
    return p.take();
}

QString reportIdentity(const THeader& h) {
    // Reports share an identity only when database, creation date and GUID all agree. With all
    // three missing the identity is empty.
    if (h.database.isEmpty() && h.creationDate.isEmpty() && h.guid.isEmpty())
        return {};
    return QStringList{h.database, h.creationDate, h.guid}.join(u'|');
}

} // namespace gstat
