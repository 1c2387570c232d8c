#pragma once
// Reader of the trace plugin's text output (a trace session's file, the trace of one connection,
// or a saved log): one row per executed statement with its attachment, transaction, text, plan,
// counters and per-table counters. Layouts of Firebird 3 and 4; the per-table block is cut by the
// byte positions of its header's columns, since names are padded in bytes and a long name can
// touch a 10-digit count. Lines the reader does not know are kept and counted.
#include "maintenance/BigBlocks.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>
#include <vector>

namespace tracelog {

// Texts stay in UTF-8 as the plugin wrote them until a grid shows them, each kept once in
// TLog::texts and named by its index there (-1: none); statements hold no allocation of their own.
struct TTableCounts {
    QByteArray table;
    QVector<qint64> counts; // in the order of TLog::tableColumns; -1 where the cell is blank
};

// One row of a statement's per-table block. Most of its cells are blank: only the others are
// kept, in TLog::tableCounts from first on, one per bit of filled (column c is bit c), in order.
struct TTableRow {
    static constexpr int kMaxColumns = 32; // the plugin writes 8
    int table = -1;                        // in TLog::texts
    quint32 filled = 0;
    quint8 columns = 0; // of its header
    qsizetype first = 0;
    // The count of column c, given the log's tableCounts; -1 where the cell is blank.
    qint64 count(const bigblocks::TBigArray<qint64>& counts, int c) const {
        if (c < 0 || c >= kMaxColumns || !(filled & (quint32(1) << c)))
            return -1;
        return counts[first + qPopulationCount(filled & ((quint32(1) << c) - 1))];
    }
};

struct TStatement {
    static constexpr int kTimeSize = 28;
    char time[kTimeSize] = {}; // as written: 2026-12-15T17:43:59.7370
    quint8 timeSize = 0;
    bool failed = false;
    int restarts = 0;
    int sql = -1, plan = -1, user = -1, role = -1, remote = -1, process = -1; // in TLog::texts
    int shape = -1; // in TLog::shapes: the text with its literals folded
    qint64 attachment = -1, transaction = -1, statementId = -1;
    qint64 durationMs = 0, reads = 0, writes = 0, fetches = 0, marks = 0, rows = -1;
    qsizetype tablesFirst = 0; // its per-table rows: TLog::tables[tablesFirst, tablesFirst + tablesCount)
    int tablesCount = 0;
    QByteArrayView timeText() const { return QByteArrayView(time, timeSize); }
};

// A statement text with its literals folded (normaliseSql), as met while reading.
struct TShape {
    QByteArray text;
    qint64 prepares = 0;
};

struct TUnknownLine {
    qint64 number;
    QString text;
};

// Bytes kept in large blocks that never move: a text costs no allocation of its own, and views
// of it stay valid while any log sharing the pool lives. Only its reader adds to it.
class TTextPool {
public:
    QByteArrayView add(QByteArrayView bytes);
    // The next block at least that large (room for the texts of a large log, in one block).
    void reserve(qsizetype bytes) { next_ = std::max(next_, std::min(kMaxBlock, bytes) / 2); }
    // Keeps other's texts alive as long as this pool: views of them can be taken in as they are.
    void keep(std::shared_ptr<TTextPool> other) { kept_.push_back(std::move(other)); }

private:
    static constexpr qsizetype kMaxBlock = 32 << 20;
    qsizetype next_ = 32 << 10; // the size of the block after the last
    struct TFree {
        void operator()(char* p) const { bigblocks::release(p); }
    };
    std::vector<std::unique_ptr<char[], TFree>> blocks_;
    char* free_ = nullptr;
    qsizetype room_ = 0;
    std::vector<std::shared_ptr<TTextPool>> kept_;
};

struct TLog {
    QStringList tableColumns; // titles of the per-table block: Natural, Index, Update, ...
    bigblocks::TBigArray<TStatement> statements;
    std::shared_ptr<TTextPool> pool = std::make_shared<TTextPool>();
    bigblocks::TBigArray<QByteArrayView>
        texts; // in pool: statements, plans, users, stations, table names, each once
    bigblocks::TBigArray<TTableRow> tables;
    bigblocks::TBigArray<qint64> tableCounts; // the filled cells of the per-table rows
    // Every folded text executed or prepared, with its preparations; TStatement::shape points here.
    QVector<TShape> shapes;
    QMap<QString, qint64> events; // every event name met, with its count
    qint64 lines = 0;
    qint64 unknownCount = 0;
    QVector<TUnknownLine> unknown; // the first kMaxKeptUnknown
    static constexpr int kMaxKeptUnknown = 1000;

    QByteArrayView text(int id) const { return id >= 0 && id < texts.size() ? texts[id] : QByteArrayView(); }
    // A statement's per-table rows, made for who reads them one statement at a time.
    QVector<TTableCounts> tablesOf(const TStatement& st) const;
};

// Literals folded to "?" (quoted strings, numbers outside names), comments dropped, every run
// of white space made one blank, ends trimmed. Quoted names keep their case and content. Bytes
// of UTF-8 sequences count as letters. out is overwritten (its room is kept).
void normaliseSql(QByteArrayView sql, QByteArray* out);

class TParser {
public:
    TParser();
    ~TParser();
    TParser(const TParser&) = delete;
    TParser& operator=(const TParser&) = delete;
    // One line of the output, in UTF-8, without its line break.
    void addLine(QByteArrayView line);
    // Room for the rows of a log of that many bytes, to spare the growth of a large one.
    void reserveFor(qint64 bytes);
    // Ends the last event.
    void finish();
    // Takes in what later read: the lines right after this parser's, from an event's header on
    // (see TwoHalves.h). Ends both parsers' last events; texts and shapes stay each kept once,
    // and restarts announced here before later's end of the statement are counted there.
    void append(TParser& later);
    const TLog& log() const;
    TLog take();

private:
    struct TState;
    TState* s_;
};

// Reads a whole file; throws db::TDbError with the French reason when it cannot. cancelled is
// polled every few thousand lines (what was read so far is returned); progress gets bytes read.
TLog parseTraceFile(const QString& path, const std::function<bool()>& cancelled = {},
                    const std::function<void(qint64 done, qint64 total)>& progress = {});

// Cuts a per-table row by the header's column ends (byte offsets, 1 past the last byte of each
// title); the name is what lies before the first column. Exposed for tests.
TTableCounts splitTableRow(QByteArrayView row, const QVector<qsizetype>& columnEnds);
// The column titles and their end offsets of a per-table header line.
bool readTableHeader(QByteArrayView header, QStringList* titles, QVector<qsizetype>* ends);

} // namespace tracelog

Q_DECLARE_TYPEINFO(tracelog::TStatement, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(tracelog::TTableRow, Q_RELOCATABLE_TYPE);
