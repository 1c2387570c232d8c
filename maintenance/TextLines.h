#pragma once
// Lines of a large file for the readers of saved outputs (traces, statistics reports): the file is
// read in blocks of a MiB into one buffer, kept for the whole reading, and cut into lines there.
// A read per line, or a buffer allocated per block, costs more than any parse of the line.
#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <algorithm>
#include <cstring>
#include <limits>

namespace textlines {

constexpr qsizetype kBlock = 1 << 20;

// Calls line(QByteArrayView) for each line, without its line break (the last one even without a
// break), then afterBlock(qint64 bytesRead) after each block: reading stops when it returns false,
// or after limit bytes (the end of a part of the file). Returns false when the device cannot be read
// (its errorString() says why).
template <class Line, class AfterBlock>
bool readLines(QIODevice& device, Line&& line, AfterBlock&& afterBlock,
               qint64 limit = std::numeric_limits<qint64>::max()) {
    QByteArray buf(kBlock, Qt::Uninitialized);
    qsizetype kept = 0; // the start of a line cut by the end of the last block
    qint64 done = 0;
    for (;;) {
        if (kept == buf.size())
            buf.resize(buf.size() * 2); // a line longer than the buffer
        const qint64 n = device.read(buf.data() + kept, std::min<qint64>(buf.size() - kept, limit - done));
        if (n < 0)
            return false;
        const char* const d = buf.constData();
        const qsizetype end = kept + qsizetype(n);
        qsizetype from = 0;
        qsizetype scan = kept; // what was kept holds no line break
        while (const void* nl = std::memchr(d + scan, '\n', size_t(end - scan))) {
            const qsizetype at = static_cast<const char*>(nl) - d;
            line(QByteArrayView(d + from, at - from));
            from = scan = at + 1;
        }
        done += n;
        if (n == 0) {
            if (from < end)
                line(QByteArrayView(d + from, end - from));
            return true;
        }
        kept = end - from;
        if (kept > 0 && from > 0)
            std::memmove(buf.data(), d + from, size_t(kept));
        if (!afterBlock(done))
            return true;
    }
}

// The first place of needle (a few bytes) in v from from on, or -1. The readers look for short
// separators in every line: found by memchr for the first byte, where the library's search of a
// short needle hashes every position.
inline qsizetype find(QByteArrayView v, QByteArrayView needle, qsizetype from = 0) {
    const char* const d = v.data();
    const qsizetype n = v.size(), m = needle.size();
    if (m == 0)
        return from <= n ? from : -1;
    while (from >= 0 && from + m <= n) {
        const void* p = std::memchr(d + from, needle[0], size_t(n - m + 1 - from));
        if (!p)
            return -1;
        const qsizetype at = static_cast<const char*>(p) - d;
        qsizetype k = 1;
        while (k < m && d[at + k] == needle[k])
            ++k;
        if (k == m)
            return at;
        from = at + 1;
    }
    return -1;
}

} // namespace textlines
