/*
 * Text storage and SQL folding for the trace reader. TTextPool::add copies bytes into blocks that
 * are never moved or freed while the pool lives, so the views it returns stay valid.
 * TTextIndex::rebuild grows the hash slots by placing every held id again, reading each text from
 * the caller's list of views. normaliseSql walks a statement once, classing each byte through a
 * table built at compile time, and writes the folded text straight into the buffer of out.
 */
#include "maintenance/TraceTexts.h"

#include "maintenance/BigBlocks.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tracelog {

QByteArrayView TTextPool::add(QByteArrayView bytes) {
    // When the text does not fit in what is left of the current block, a new block is taken; the
    // room left in the old one is not used again. reserve() stores half the wanted size because
    // the doubling here comes first: next_ at 32 KiB gives a 64 KiB block, then 128 KiB, up to
    // kMaxBlock.
    if (bytes.size() > room_) {
        // Blocks grow with the log: a small one stays small, a large one takes few blocks.
        next_ = std::min(kMaxBlock, next_ * 2);
        // A text larger than the block size gets a block of exactly its own size.
        const qsizetype size = std::max(next_, bytes.size());
        blocks_.emplace_back(static_cast<char*>(bigblocks::allocate(size_t(size))));
        free_ = blocks_.back().get();
        room_ = size;
    }
    char* const at = free_;
    std::memcpy(at, bytes.data(), size_t(bytes.size()));
    free_ += bytes.size();
    room_ -= bytes.size();
    return QByteArrayView(at, bytes.size());
}

// The new size is a power of two, since mask_ = size - 1 stands for the modulo: insert passes at
// least 1024 and doubles, and reserve only doubles from 1024. The old slots are released when old
// goes out of scope, after the loop has read them.
void TTextIndex::rebuild(size_t size, const QByteArrayView* texts) {
    std::unique_ptr<TSlot[], TFree> old(std::move(slots_));
    const size_t oldSize = size_;
    slots_.reset(static_cast<TSlot*>(bigblocks::allocate(size * sizeof(TSlot))));
    // Zeroed so that every slot reads as free (idPlus1 0) before the old ids are placed again.
    std::memset(static_cast<void*>(slots_.get()), 0, size * sizeof(TSlot));
    size_ = size;
    mask_ = size - 1;
    // Only the upper half of each hash is kept in a slot, so the full hash is computed again from
    // texts to find each id's new home.
    for (size_t i = 0; i < oldSize; ++i)
        if (const qint32 id = old[i].idPlus1)
            place(textHash(texts[id - 1]), id - 1);
}

namespace {
// What each byte starts, for normaliseSql: one look-up per byte instead of a chain of tests.
enum TByteClass : quint8 { kOther, kBlank, kName, kDigit, kQuote, kDoubleQuote, kDash, kSlash, kDot };

// Every byte at or above 0x80 counts as a letter, so UTF-8 names are copied as names. The
// assignments after the loop replace the kOther class of blanks, quotes, dash, slash and dot.
struct TByteClasses {
    quint8 of[256];
    bool name[256]; // bytes that continue a name: letters, digits, _ $ and UTF-8
    constexpr TByteClasses() : of(), name() {
        for (int c = 0; c < 256; ++c) {
            const bool letter =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
            const bool digit = c >= '0' && c <= '9';
            name[c] = letter || digit;
            of[c] = letter ? kName : digit ? kDigit : kOther;
        }
        for (const char c : {' ', '\t', '\n', '\r', '\f', '\v'})
            of[uchar(c)] = kBlank;
        of[uchar('\'')] = kQuote;
        of[uchar('"')] = kDoubleQuote;
        of[uchar('-')] = kDash;
        of[uchar('/')] = kSlash;
        of[uchar('.')] = kDot;
    }
};
constexpr TByteClasses kBytes;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
} // namespace

// pendingBlank holds a blank back until the next piece is put, so a run of blanks becomes one and
// no blank is written at either end. Example: "  select  1 -- x\n" gives "select ?": the leading
// blanks find o at the start, the blank before 1 is written before the ?, and the comment and the
// final line break leave a blank pending that nothing follows.
void normaliseSql(QByteArrayView s, QByteArray* outp) {
    QByteArray& out = *outp;
    out.resize(s.size() + 1); // never longer than the text: every piece put replaces at least as much
    char* const o0 = out.data();
    char* o = o0;
    bool pendingBlank = false;
    const auto blank = [&] {
        if (pendingBlank && o != o0)
            *o++ = ' ';
        pendingBlank = false;
    };
    const auto put = [&](const char* p, qsizetype n) {
        blank();
        std::memcpy(o, p, size_t(n));
        o += n;
    };
    const uchar* const d = reinterpret_cast<const uchar*>(s.data());
    qsizetype i = 0;
    const qsizetype n = s.size();
    const auto nameRun = [&] {
        const qsizetype b = i;
        while (i < n && kBytes.name[d[i]])
            ++i;
        put(reinterpret_cast<const char*>(d) + b, i - b);
    };
    while (i < n) {
        switch (kBytes.of[d[i]]) {
        case kBlank:
            pendingBlank = true;
            ++i;
            break;
        case kName:
            nameRun();
            break;
        case kDigit:
        number:
            // A number, unless it is part of a name (T1, RDB$1).
            if (o != o0 && !pendingBlank && kBytes.name[uchar(o[-1])]) {
                nameRun();
                break;
            }
            // Digits, dots and e or E are taken as one number: "1.5e3" gives one ?, while in
            // "1e-5" the minus ends it, giving "?-?".
            while (i < n && (isDigit(char(d[i])) || d[i] == '.' || d[i] == 'e' || d[i] == 'E'))
                ++i;
            blank();
            *o++ = '?';
            break;
        case kDot:
            // A dot followed by a digit starts a number: "x = .5" gives "x = ?". Any other dot is
            // kept.
            if (i + 1 < n && isDigit(char(d[i + 1])))
                goto number;
            put(".", 1);
            ++i;
            break;
        case kDash:
            if (i + 1 < n && d[i + 1] == '-') {
                // A line comment runs to its line break, which stays to be read as a blank, or to
                // the end of the text.
                const void* nl = std::memchr(d + i, '\n', size_t(n - i));
                i = nl ? static_cast<const uchar*>(nl) - d : n;
                pendingBlank = true;
            } else {
                put("-", 1);
                ++i;
            }
            break;
        case kSlash:
            if (i + 1 < n && d[i + 1] == '*') {
                const qsizetype e = s.indexOf("*/", i + 2);
                i = e < 0 ? n : e + 2;
                pendingBlank = true;
            } else {
                put("/", 1);
                ++i;
            }
            break;
        case kQuote:
            // A string literal; '' inside is a quote. A prefix (_UTF8, x) stays as it is.
            ++i;
            // Skips to the closing quote, stepping over each doubled quote: 'it''s' gives one ?. A
            // string with no closing quote runs to the end.
            while (i < n) {
                const void* q = std::memchr(d + i, '\'', size_t(n - i));
                if (!q) {
                    i = n;
                    break;
                }
                i = static_cast<const uchar*>(q) - d + 1;
                if (i < n && d[i] == '\'') {
                    ++i;
                    continue;
                }
                break;
            }
            blank();
            *o++ = '?';
            break;
        // A quoted name is copied whole, doubled quotes inside included; with no closing quote it
        // runs to the end of the text.
        case kDoubleQuote: {
            const qsizetype b = i++;
            while (i < n && !(d[i] == '"' && !(i + 1 < n && d[i + 1] == '"')))
                i += (d[i] == '"') ? 2 : 1;
            i = std::min(n, i + 1);
            put(reinterpret_cast<const char*>(d) + b, i - b);
            break;
        }
        // Any other byte (commas, parentheses, operators) is copied alone, after a pending blank,
        // so "a , b" and "a,b" both stay as they are.
        default:
            put(reinterpret_cast<const char*>(d) + i, 1);
            ++i;
            break;
        }
    }
    // Cuts out down to what was written; the rest of its room stays allocated for the next call.
    out.truncate(o - o0);
}

} // namespace tracelog
