#include "maintenance/GstatReport.h"

#include "db/FbError.h"

#include <QFile>
#include <QHash>

namespace gstat {

namespace {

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

const QHash<QString, F>& tableKeys() {
    static const QHash<QString, F> keys{
        {QStringLiteral("primary pointer page"), F::Ignored},
        {QStringLiteral("index root page"), F::Ignored},
        {QStringLiteral("total formats"), F::Ignored},
        {QStringLiteral("used formats"), F::Ignored},
        {QStringLiteral("average record length"), F::AvgRecordLength},
        {QStringLiteral("total records"), F::Records},
        {QStringLiteral("average version length"), F::AvgVersionLength},
        {QStringLiteral("total versions"), F::Versions},
        {QStringLiteral("max versions"), F::MaxVersions},
        {QStringLiteral("average fragment length"), F::Ignored},
        {QStringLiteral("total fragments"), F::Fragments},
        {QStringLiteral("max fragments"), F::MaxFragments},
        {QStringLiteral("average unpacked length"), F::Ignored},
        {QStringLiteral("compression ratio"), F::Ignored},
        {QStringLiteral("pointer pages"), F::PointerPages},
        {QStringLiteral("data page slots"), F::DataPageSlots},
        {QStringLiteral("data pages"), F::DataPages},
        {QStringLiteral("average fill"), F::AverageFill},
        {QStringLiteral("primary pages"), F::PrimaryPages},
        {QStringLiteral("secondary pages"), F::SecondaryPages},
        {QStringLiteral("swept pages"), F::SweptPages},
        {QStringLiteral("empty pages"), F::EmptyPages},
        {QStringLiteral("full pages"), F::FullPages},
        {QStringLiteral("blobs"), F::Blobs},
        {QStringLiteral("total length"), F::BlobLength},
        {QStringLiteral("blob pages"), F::BlobPages},
        {QStringLiteral("table size"), F::TableSize},
    };
    return keys;
}

const QHash<QString, F>& indexKeys() {
    static const QHash<QString, F> keys{
        {QStringLiteral("root page"), F::Ignored},
        {QStringLiteral("depth"), F::Depth},
        {QStringLiteral("leaf buckets"), F::LeafBuckets},
        {QStringLiteral("nodes"), F::Nodes},
        {QStringLiteral("average node length"), F::AvgNodeLength},
        {QStringLiteral("total dup"), F::TotalDup},
        {QStringLiteral("max dup"), F::MaxDup},
        {QStringLiteral("average key length"), F::AvgKeyLength},
        {QStringLiteral("compression ratio"), F::Ignored},
        {QStringLiteral("average prefix length"), F::Ignored},
        {QStringLiteral("average data length"), F::Ignored},
        {QStringLiteral("clustering factor"), F::ClusteringFactor},
        {QStringLiteral("ratio"), F::ClusteringRatio},
    };
    return keys;
}

bool blank(QChar c) {
    return c.unicode() <= 0x20;
}

QStringView trimmed(QStringView s) {
    qsizetype b = 0, e = s.size();
    while (b < e && blank(s[b]))
        ++b;
    while (e > b && blank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// The leading number of a value ("45%", "24576 bytes", "15.86"); nullopt when there is none.
std::optional<double> leadingNumber(QStringView v, bool* integral) {
    qsizetype e = 0;
    while (e < v.size() && (v[e].isDigit() || v[e] == u'.' || (e == 0 && v[e] == u'-')))
        ++e;
    if (e == 0)
        return std::nullopt;
    bool ok = false;
    const QStringView num = v.left(e);
    *integral = !num.contains(u'.');
    if (*integral) {
        const qint64 n = num.toLongLong(&ok);
        return ok ? std::optional<double>(double(n)) : std::nullopt;
    }
    const double d = num.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

std::optional<qint64> leadingInteger(QStringView v) {
    qsizetype e = 0;
    while (e < v.size() && v[e].isDigit())
        ++e;
    bool ok = false;
    const qint64 n = v.left(e).toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// "NAME (128)": the name and the number in the last parentheses.
bool splitNamed(QStringView s, QString* name, qint64* id) {
    if (!s.endsWith(u')'))
        return false;
    const qsizetype open = s.lastIndexOf(QLatin1String(" ("));
    if (open <= 0)
        return false;
    bool ok = false;
    const qint64 n = s.mid(open + 2, s.size() - open - 3).toLongLong(&ok);
    if (!ok || n < 0)
        return false;
    *name = s.left(open).toString();
    *id = n;
    return true;
}

void setField(TTable& t, F f, QStringView v) {
    bool integral = true;
    const std::optional<double> d = leadingNumber(v, &integral);
    if (!d)
        return;
    const std::optional<qint64> n = leadingInteger(v);
    const qint64 i = n.value_or(qint64(*d));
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

void setField(TIndex& x, F f, QStringView v) {
    bool integral = true;
    const std::optional<double> d = leadingNumber(v, &integral);
    if (!d)
        return;
    const qint64 i = leadingInteger(v).value_or(qint64(*d));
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

void TParser::unknown(QStringView line) {
    ++r_.unknownCount;
    if (r_.unknown.size() < TReport::kMaxKeptUnknown)
        r_.unknown.push_back({r_.lines, line.toString()});
}

// "Key: value, key: value"; true when at least one key was known.
bool TParser::readPairs(QStringView line) {
    const bool index = where_ == Where::Index;
    const QHash<QString, F>& keys = index ? indexKeys() : tableKeys();
    bool known = false;
    qsizetype from = 0;
    while (from < line.size()) {
        qsizetype comma = line.indexOf(QLatin1String(", "), from);
        if (comma < 0)
            comma = line.size();
        const QStringView pair = line.mid(from, comma - from);
        from = comma + 2;
        const qsizetype colon = pair.indexOf(u':');
        if (colon <= 0)
            continue;
        const QString key = trimmed(pair.left(colon)).toString().toLower();
        const QStringView value = trimmed(pair.mid(colon + 1));
        if (!index && key.startsWith(QLatin1String("level "))) { // blob levels
            known = true;
            continue;
        }
        const auto it = keys.constFind(key);
        if (it == keys.constEnd())
            continue;
        known = true;
        if (index)
            setField(r_.indexes.back(), *it, value);
        else
            setField(r_.tables.back(), *it, value);
    }
    return known;
}

// "20 - 39% = 3": the band is found by its lower bound, so a missing band shifts nothing.
bool TParser::readFill(QStringView line) {
    const qsizetype dash = line.indexOf(u'-');
    const qsizetype eq = line.indexOf(u'=');
    if (dash <= 0 || eq <= dash)
        return false;
    bool ok1 = false, ok2 = false;
    const qint64 low = trimmed(line.left(dash)).toLongLong(&ok1);
    const qint64 count = trimmed(line.mid(eq + 1)).toLongLong(&ok2);
    if (!ok1 || !ok2 || low < 0 || low > 99)
        return false;
    TFill& fill = where_ == Where::Index ? r_.indexes.back().fill : r_.tables.back().fill;
    fill[size_t(low / 20)] = count;
    return true;
}

void TParser::addLine(QByteArrayView utf8) {
    if (utf8.endsWith('\r'))
        utf8.chop(1);
    addLine(QString::fromUtf8(utf8));
}

void TParser::addLine(QStringView raw) {
    ++r_.lines;
    if (raw.endsWith(u'\r'))
        raw.chop(1);
    const QStringView line = trimmed(raw);
    if (line.isEmpty()) {
        inFill_ = false;
        return;
    }
    const bool indented = blank(raw[0]);
    if (!indented) {
        QString name;
        qint64 id = -1;
        if (line.startsWith(QLatin1String("Database header page information"))) {
            where_ = Where::Header;
            return;
        }
        if (line.startsWith(QLatin1String("Database \"")) && line.endsWith(u'"')) {
            r_.header.database = line.mid(10, line.size() - 11).toString();
            return;
        }
        if (line.startsWith(QLatin1String("Gstat ")) ||
            line.startsWith(QLatin1String("Database file sequence")) ||
            line.startsWith(QLatin1String("Analyzing database pages")) ||
            (line.startsWith(QLatin1String("File ")) && line.contains(QLatin1String(" is the ")))) {
            where_ = Where::Top;
            return;
        }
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
        if (line.startsWith(QLatin1String("Variable header data")) || line == QLatin1String("*END*"))
            return;
        // "\tOldest active\t\t12": a name, tabs, a value.
        const qsizetype tab = line.indexOf(u'\t');
        QStringView key = tab < 0 ? line : line.left(tab);
        const QStringView value = tab < 0 ? QStringView() : trimmed(line.mid(tab));
        if (key.endsWith(u':'))
            key.chop(1);
        if (tab < 0) {
            // "Sweep interval: 20000" in the variable data of older servers.
            const qsizetype colon = line.indexOf(u':');
            if (colon > 0 && line.left(colon) == QLatin1String("Sweep interval"))
                r_.header.sweepInterval = leadingInteger(trimmed(line.mid(colon + 1)));
            return; // a header item with an empty value ("Replay logging file")
        }
        if (key == QLatin1String("Page size"))
            r_.header.pageSize = leadingInteger(value);
        else if (key == QLatin1String("Oldest transaction"))
            r_.header.oldestTransaction = leadingInteger(value);
        else if (key == QLatin1String("Oldest active"))
            r_.header.oldestActive = leadingInteger(value);
        else if (key == QLatin1String("Oldest snapshot"))
            r_.header.oldestSnapshot = leadingInteger(value);
        else if (key == QLatin1String("Next transaction"))
            r_.header.nextTransaction = leadingInteger(value);
        else if (key == QLatin1String("Sweep interval"))
            r_.header.sweepInterval = leadingInteger(value);
        else if (key == QLatin1String("ODS version"))
            r_.header.odsVersion = value.toString();
        else if (key == QLatin1String("Creation date"))
            r_.header.creationDate = value.toString();
        else if (key == QLatin1String("Database GUID"))
            r_.header.guid = value.toString();
        else if (key == QLatin1String("Attributes"))
            r_.header.attributes = value.toString();
        return; // the header's other lines are read as such, and not kept
    }
    case Where::Table:
    case Where::Index: {
        if (line.startsWith(QLatin1String("Index "))) {
            QString name;
            qint64 id = -1;
            if (splitNamed(line.mid(6), &name, &id)) {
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
        if (line.startsWith(QLatin1String("Fill distribution"))) {
            inFill_ = true;
            return;
        }
        if (inFill_ && readFill(line))
            return;
        if (!readPairs(line))
            unknown(raw);
        return;
    }
    }
}

TReport parseReport(const QStringList& lines) {
    TParser p;
    for (const QString& l : lines)
        p.addLine(QStringView(l));
    return p.take();
}

TReport parseReportFile(const QString& path, const std::function<bool()>& cancelled,
                        const std::function<void(qint64, qint64)>& progress) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw db::TDbError(
            QStringLiteral("Impossible de lire le rapport %1 : %2").arg(path, f.errorString()));
    const qint64 total = f.size();
    TParser p;
    QByteArray buf;
    qint64 done = 0;
    int n = 0;
    while (!f.atEnd()) {
        buf = f.readLine();
        done += buf.size();
        if (buf.endsWith('\n'))
            buf.chop(1);
        p.addLine(QByteArrayView(buf));
        if ((++n & 0xfff) == 0) {
            if (cancelled && cancelled())
                return p.take();
            if (progress)
                progress(done, total);
        }
    }
    if (f.error() != QFileDevice::NoError)
        throw db::TDbError(
            QStringLiteral("Impossible de lire le rapport %1 : %2").arg(path, f.errorString()));
    TReport r = p.take();
    if (r.empty())
        throw db::TDbError(
            QStringLiteral("%1 n'est pas un rapport de statistiques de base de données.").arg(path));
    return r;
}

QString reportIdentity(const THeader& h) {
    if (h.database.isEmpty() && h.creationDate.isEmpty() && h.guid.isEmpty())
        return {};
    return QStringList{h.database, h.creationDate, h.guid}.join(u'|');
}

} // namespace gstat
