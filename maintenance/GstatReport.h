#pragma once
// Reader of the database statistics report (what the statistics tool prints with -r -a, or the
// services manager's statistics action with record versions, data and index pages): the header
// page's transaction markers, one row per table and one per index. Layouts of Firebird 3 and 4
// and the lines later versions add ("Table size", blob levels) are read by their "name: value"
// pairs; a line the reader does not know is kept and counted, never dropped silently.
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <functional>
#include <optional>

namespace gstat {

// Pages in each fill band: 0-19 %, 20-39 %, 40-59 %, 60-79 %, 80-99 %.
using TFill = std::array<qint64, 5>;

struct TTable {
    QString name;
    qint64 relationId = -1;
    qint64 records = 0;
    double avgRecordLength = 0;
    qint64 versions = 0, maxVersions = 0;
    double avgVersionLength = 0;
    qint64 fragments = 0, maxFragments = 0;
    qint64 pointerPages = 0, dataPageSlots = 0, dataPages = 0;
    int averageFill = 0; // percent
    qint64 primaryPages = 0, secondaryPages = 0, sweptPages = 0;
    qint64 emptyPages = 0, fullPages = 0;
    qint64 blobs = 0, blobLength = 0, blobPages = 0;
    std::optional<qint64> tableSize; // bytes, when the report says it
    TFill fill{};
};

struct TIndex {
    QString table, name;
    qint64 indexId = -1;
    qint64 depth = 0, leafBuckets = 0, nodes = 0, totalDup = 0, maxDup = 0;
    double avgNodeLength = 0, avgKeyLength = 0;
    qint64 clusteringFactor = 0;
    double clusteringRatio = 0;
    bool hasClustering = false; // Firebird 3 and later print it
    TFill fill{};
    qint64 uniqueValues() const { return nodes - totalDup; }
};

struct THeader {
    QString database; // as the report names it
    std::optional<qint64> pageSize, oldestTransaction, oldestActive, oldestSnapshot, nextTransaction;
    std::optional<qint64> sweepInterval;
    QString odsVersion, creationDate, guid, attributes;
};

struct TUnknownLine {
    qint64 number; // 1-based line number in the report
    QString text;
};

struct TReport {
    THeader header;
    QVector<TTable> tables;
    QVector<TIndex> indexes;
    qint64 lines = 0;
    qint64 unknownCount = 0;
    // The first kMaxKeptUnknown of them; unknownCount says how many there were.
    QVector<TUnknownLine> unknown;
    static constexpr int kMaxKeptUnknown = 1000;
    // No table and no header: not a statistics report.
    bool empty() const { return tables.isEmpty() && !header.pageSize && !header.nextTransaction; }
};

// Reads a report line by line, as it arrives from the services manager or from a file.
class TParser {
public:
    void addLine(QStringView line);
    // Bytes of one line in UTF-8 (a trailing carriage return is dropped): read as such, decoded
    // only where a name or a kept line needs it.
    void addLine(QByteArrayView utf8);
    // Room for the rows of a report of that many bytes.
    void reserveFor(qint64 bytes);
    // A line that opens a table whatever came before it: where a second reader may start.
    static bool opensTable(QByteArrayView line);
    // Takes in what later read: the lines right after this parser's, from a table's line on.
    void append(TParser&& later);
    const TReport& report() const { return r_; }
    TReport take() { return std::move(r_); }

private:
    enum class Where { Top, Header, Table, Index };
    void unknown(QByteArrayView line);
    bool readPairs(QByteArrayView line);
    bool readFill(QByteArrayView line);
    TReport r_;
    Where where_ = Where::Top;
    bool inFill_ = false;
    int fillRow_ = 0;
};

TReport parseReport(const QStringList& lines);
// Reads a saved report; throws db::TDbError with the French reason when it cannot be read.
// cancelled (optional) is polled between lines; progress gets the bytes read so far.
TReport parseReportFile(const QString& path, const std::function<bool()>& cancelled = {},
                        const std::function<void(qint64 done, qint64 total)>& progress = {});

// The database's identity as the report gives it: its file name, creation date and, on
// Firebird 4, its GUID. Empty when the report names none of them.
QString reportIdentity(const THeader& h);

} // namespace gstat

// Moved by their bytes when a vector of them grows: a report of many tables is not copied row by row.
Q_DECLARE_TYPEINFO(gstat::TTable, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(gstat::TIndex, Q_RELOCATABLE_TYPE);
