#pragma once
// The trace reader's small readers of one line: numbers, the event's header, the counters, and
// the cut of a per-table row. Inline: called for every line of a large log.
#include "maintenance/TextLines.h"
#include "maintenance/TraceLog.h"

#include <QByteArrayView>
#include <QVector>
#include <algorithm>
#include <cstring>
#include <optional>

namespace tracelog::lines {

inline bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}
inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

inline QByteArrayView trimmed(QByteArrayView v) {
    qsizetype b = 0, e = v.size();
    while (b < e && isSpace(v[b]))
        ++b;
    while (e > b && isSpace(v[e - 1]))
        --e;
    return v.sliced(b, e - b);
}

inline std::optional<qint64> number(QByteArrayView v) {
    const char* b = v.data();
    const char* e = b + v.size();
    while (b < e && isSpace(*b))
        ++b;
    while (e > b && isSpace(e[-1]))
        --e;
    if (b == e || e - b > 19)
        return std::nullopt;
    qint64 n = 0;
    for (; b < e; ++b) {
        if (!isDigit(*b))
            return std::nullopt;
        n = n * 10 + (*b - '0');
    }
    return n;
}

inline bool blankLine(QByteArrayView v) {
    for (char c : v)
        if (!isSpace(c))
            return false;
    return true;
}

// "2026-12-15T17:43:59.6730 (5198:0x7f36c6a91440) EXECUTE_STATEMENT_FINISH"
inline bool eventHeader(QByteArrayView line, QByteArrayView* time, QByteArrayView* event) {
    if (line.size() < 26 || line[4] != '-' || line[7] != '-' || line[10] != 'T' || line[13] != ':' ||
        !isDigit(line[0]))
        return false;
    const qsizetype open = textlines::find(line, " (");
    if (open < 0)
        return false;
    const qsizetype close = textlines::find(line, ") ", open);
    if (close < 0)
        return false;
    *time = line.first(open);
    *event = trimmed(line.sliced(close + 2));
    return !event->isEmpty();
}

// "      25 ms, 336 read(s), 20859 fetch(es), 4518 mark(s)"
inline bool perfLine(QByteArrayView line, TStatement* st) {
    line = trimmed(line);
    if (line.isEmpty() || !isDigit(line[0]))
        return false;
    const qsizetype ms = textlines::find(line, " ms");
    if (ms <= 0)
        return false;
    const std::optional<qint64> d = number(line.first(ms));
    if (!d)
        return false;
    QByteArrayView rest = line.sliced(ms + 3);
    qint64 reads = 0, writes = 0, fetches = 0, marks = 0;
    while (!rest.isEmpty()) {
        if (!rest.startsWith(", "))
            return false;
        rest = rest.sliced(2);
        qsizetype next = textlines::find(rest, ", ");
        if (next < 0)
            next = rest.size();
        const QByteArrayView item = rest.first(next);
        rest = rest.sliced(next);
        const qsizetype sp = item.indexOf(' ');
        if (sp <= 0)
            return false;
        const std::optional<qint64> n = number(item.first(sp));
        const QByteArrayView what = item.sliced(sp + 1);
        if (!n)
            return false;
        if (what == "read(s)")
            reads = *n;
        else if (what == "write(s)")
            writes = *n;
        else if (what == "fetch(es)")
            fetches = *n;
        else if (what == "mark(s)")
            marks = *n;
        else
            return false;
    }
    st->durationMs = *d;
    st->reads = reads;
    st->writes = writes;
    st->fetches = fetches;
    st->marks = marks;
    return true;
}

// "1 records fetched"
inline bool rowsLine(QByteArrayView line, qint64* rows) {
    if (!line.endsWith(" records fetched"))
        return false;
    const std::optional<qint64> n = number(line.first(line.size() - 16));
    if (n)
        *rows = *n;
    return bool(n);
}

// A rule line (79 dashes, a hundred stars): compared eight bytes at a time.
inline bool allOf(QByteArrayView v, char c) {
    const qsizetype n = v.size();
    if (n < 10)
        return false;
    const quint64 all = 0x0101010101010101ull * uchar(c);
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 w;
        std::memcpy(&w, v.data() + i, 8);
        if (w != all)
            return false;
    }
    for (; i < n; ++i)
        if (v[i] != c)
            return false;
    return true;
}

// The row's counts appended to counts; returns the name's bytes.
// The narrowest field of a per-table header: how far left of the first title's end a name stops.
inline qsizetype fieldWidth(const QVector<qsizetype>& ends) {
    qsizetype width = 10;
    for (qsizetype i = 1; i < ends.size(); ++i)
        width = std::min(width, ends[i] - ends[i - 1]);
    return width;
}

// The row's counts written to out (ends.size() of them); returns the name's bytes.
inline QByteArrayView splitRow(QByteArrayView row, const QVector<qsizetype>& ends, qsizetype width,
                               qint64* out) {
    while (!row.isEmpty() && (row.back() == '\r'))
        row.chop(1);
    const qsizetype nameEnd = ends.isEmpty() ? row.size() : std::max<qsizetype>(0, ends[0] - width);
    const qsizetype L = row.size();
    const qsizetype H = ends.isEmpty() ? L : ends.back();
    qsizetype shift = 0;
    // A name longer than its field pushes the whole row right by what it overflows.
    if (L > H && nameEnd > 0 && nameEnd + (L - H) <= L && !isSpace(row[nameEnd - 1])) {
        bool solid = true;
        for (qsizetype i = nameEnd; i < nameEnd + (L - H); ++i)
            solid = solid && !isSpace(row[i]);
        if (solid)
            shift = L - H;
    }
    const QByteArrayView name = trimmed(row.first(std::min(L, nameEnd + shift)));
    qsizetype pos = nameEnd + shift;
    for (qsizetype c = 0; c < ends.size(); ++c) {
        qsizetype end = ends[c] + shift;
        // A count wider than its field pushes the columns after it right.
        while (end < L && end > 0 && isDigit(row[end]) && isDigit(row[end - 1])) {
            ++end;
            ++shift;
        }
        if (pos >= L) {
            out[c] = -1;
            continue;
        }
        // Counts are right-aligned: a field ending in a blank is empty, the most common case.
        if (end <= L && row[end - 1] == ' ') {
            out[c] = -1;
        } else {
            const std::optional<qint64> n = number(row.sliced(pos, std::min(end, L) - pos));
            out[c] = n.value_or(-1);
        }
        pos = end;
    }
    return name;
}

} // namespace tracelog::lines
