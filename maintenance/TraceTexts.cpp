#include "maintenance/TraceTexts.h"

#include <algorithm>
#include <cstring>

namespace tracelog {

QByteArrayView TTextPool::add(QByteArrayView bytes) {
    if (bytes.size() > room_) {
        const qsizetype size = std::max(kBlock, bytes.size());
        blocks_.emplace_back(new char[size_t(size)]);
        free_ = blocks_.back().get();
        room_ = size;
    }
    char* const at = free_;
    std::memcpy(at, bytes.data(), size_t(bytes.size()));
    free_ += bytes.size();
    room_ -= bytes.size();
    return QByteArrayView(at, bytes.size());
}

namespace {
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool nameByte(uchar c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c >= 0x80;
}
bool blankByte(uchar c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
} // namespace

void normaliseSql(QByteArrayView s, QByteArray* outp) {
    QByteArray& out = *outp;
    out.resize(s.size() + 1); // never longer than the text: every piece put replaces at least as much
    char* const o0 = out.data();
    char* o = o0;
    bool pendingBlank = false;
    const auto put = [&](const char* p, qsizetype n) {
        if (pendingBlank && o != o0)
            *o++ = ' ';
        pendingBlank = false;
        std::memcpy(o, p, size_t(n));
        o += n;
    };
    const char* const d = s.data();
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        const uchar c = uchar(d[i]);
        if (blankByte(c)) {
            pendingBlank = true;
            ++i;
        } else if (c == '-' && i + 1 < n && d[i + 1] == '-') {
            while (i < n && d[i] != '\n')
                ++i;
            pendingBlank = true;
        } else if (c == '/' && i + 1 < n && d[i + 1] == '*') {
            const qsizetype e = s.indexOf("*/", i + 2);
            i = e < 0 ? n : e + 2;
            pendingBlank = true;
        } else if (c == '\'') {
            // A string literal; '' inside is a quote. A prefix (_UTF8, x) stays as it is.
            ++i;
            while (i < n) {
                if (d[i] == '\'') {
                    if (i + 1 < n && d[i + 1] == '\'') {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            put("?", 1);
        } else if (c == '"') {
            const qsizetype b = i++;
            while (i < n && !(d[i] == '"' && !(i + 1 < n && d[i + 1] == '"')))
                i += (d[i] == '"') ? 2 : 1;
            i = std::min(n, i + 1);
            put(d + b, i - b);
        } else if (isDigit(char(c)) || (c == '.' && i + 1 < n && isDigit(d[i + 1]))) {
            // A number, unless it is part of a name (T1, RDB$1).
            if (o != o0 && !pendingBlank && nameByte(uchar(o[-1]))) {
                const qsizetype b = i;
                while (i < n && nameByte(uchar(d[i])))
                    ++i;
                put(d + b, i - b);
                continue;
            }
            while (i < n && (isDigit(d[i]) || d[i] == '.' || d[i] == 'e' || d[i] == 'E'))
                ++i;
            put("?", 1);
        } else if (nameByte(c)) {
            const qsizetype b = i;
            while (i < n && nameByte(uchar(d[i])))
                ++i;
            put(d + b, i - b);
        } else {
            put(d + i, 1);
            ++i;
        }
    }
    out.truncate(o - o0);
}

} // namespace tracelog
