#pragma once
// Reader of the trace plugin's text output (a trace session's file, the trace of one connection,
// or a saved log): one row per executed statement with its attachment, transaction, text, plan,
// counters and per-table counters. Layouts of Firebird 3 and 4; the per-table block is cut by the
// byte positions of its header's columns, since names are padded in bytes and a long name can
// touch a 10-digit count. Lines the reader does not know are kept and counted.
#include <QByteArrayView>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

namespace tracelog {

struct TTableCounts {
    QString table;
    QVector<qint64> counts; // in the order of TLog::tableColumns; -1 where the cell is blank
};

struct TStatement {
    QString time; // as written: 2026-12-15T17:43:59.7370
    QString event;
    bool failed = false;
    qint64 attachment = -1, transaction = -1, statementId = -1;
    QString user, role, remote, process;
    QString sql, plan;
    qint64 durationMs = 0, reads = 0, writes = 0, fetches = 0, marks = 0, rows = -1;
    int restarts = 0;
    QVector<TTableCounts> tables;
};

struct TUnknownLine {
    qint64 number;
    QString text;
};

struct TLog {
    QStringList tableColumns; // titles of the per-table block: Natural, Index, Update, ...
    QVector<TStatement> statements;
    // Preparations per statement text as written (group by normaliseSql for the aggregate).
    QHash<QString, qint64> prepares;
    QMap<QString, qint64> events; // every event name met, with its count
    qint64 lines = 0;
    qint64 unknownCount = 0;
    QVector<TUnknownLine> unknown; // the first kMaxKeptUnknown
    static constexpr int kMaxKeptUnknown = 1000;
};

class TParser {
public:
    TParser();
    ~TParser();
    TParser(const TParser&) = delete;
    TParser& operator=(const TParser&) = delete;
    // One line of the output, in UTF-8, without its line break.
    void addLine(QByteArrayView line);
    // Room for that many statements, to spare the growth of a large log.
    void reserve(qsizetype statements);
    // Ends the last event.
    void finish();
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
