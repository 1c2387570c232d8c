/*
 * Handles raw XML text. Values are escaped before they are written. Attribute values and character
 * data are decoded the way the reader normalises them, so raw text can be matched with what the
 * reader reports. The attributes of a start tag are located by their offsets in its raw text, and
 * the encoding is read from the declaration. escaped is the single loop that both escapers share,
 * and decodeReference resolves the '&' references found by both decoders.
 */
#include "logconfig/XmlText.h"

#include <algorithm>

namespace logconfig::xmltext {

namespace {

// Appends the character an entity or character reference at text[i] stands for; returns the
// index after it. The reader refused files with a document type, so only the five predefined
// entities exist.
qsizetype decodeReference(QStringView text, qsizetype i, QString& out) {
    // An '&' with no ';' after it is copied as it stands, and the scan resumes just after it.
    const qsizetype semi = text.indexOf(QLatin1Char(';'), i);
    if (semi < 0) {
        out += text[i];
        return i + 1;
    }
    // ref is the text between '&' and ';': "&#x41;" gives "#x41", which is read as hex 0x41, and
    // "&#65;" is read as decimal 65; both give 'A'.
    const QStringView ref = text.mid(i + 1, semi - i - 1);
    if (ref.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const uint c =
            ref.startsWith(QLatin1String("#x")) ? ref.mid(2).toUInt(&ok, 16) : ref.mid(1).toUInt(&ok);
        // A number that does not parse adds nothing, and neither does an unknown name; in both
        // cases the scan still resumes after the ';'.
        if (ok) {
            const char32_t cp = c;
            out += QString::fromUcs4(&cp, 1);
        }
    } else if (ref == QLatin1String("amp")) {
        out += QLatin1Char('&');
    } else if (ref == QLatin1String("lt")) {
        out += QLatin1Char('<');
    } else if (ref == QLatin1String("gt")) {
        out += QLatin1Char('>');
    } else if (ref == QLatin1String("quot")) {
        out += QLatin1Char('"');
    } else if (ref == QLatin1String("apos")) {
        out += QLatin1Char('\'');
    }
    return semi + 1;
}

// The one escaping loop: `reference` gives what stands for a character that needs it, nullptr
// for one written as it is.
template <class F> QString escaped(const QString& value, F reference) {
    QString out;
    // The input size is a lower bound, because escapes only lengthen the text.
    out.reserve(value.size());
    // Iterates over UTF-16 units; surrogate halves match no case in either lambda and are copied
    // unchanged.
    for (QChar c : value) {
        if (const char* r = reference(c))
            out += QLatin1String(r);
        else
            out += c;
    }
    return out;
}

} // namespace

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
           c == QLatin1Char('\r');
}

bool isWhitespaceOnly(const QString& s) {
    return std::all_of(s.begin(), s.end(), isBlank);
}

QString escapeAttribute(const QString& value, QChar quote) {
    // Tab, LF and CR are written as character references, because the reader turns literal ones
    // into spaces (see decodeAttribute). Only the delimiting quote is escaped: with quote '"',
    // a"b' becomes a&quot;b'. '>' is left as it is.
    return escaped(value, [quote](QChar c) -> const char* {
        switch (c.unicode()) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '\t':
            return "&#9;";
        case '\n':
            return "&#10;";
        case '\r':
            return "&#13;";
        case '"':
            return quote == QLatin1Char('"') ? "&quot;" : nullptr;
        case '\'':
            return quote == QLatin1Char('\'') ? "&apos;" : nullptr;
        default:
            return nullptr;
        }
    });
}

// A literal CR would come back from the reader as LF (see decodeText), so it is written as &#13;.
QString escapeText(const QString& value) {
    return escaped(value, [](QChar c) -> const char* {
        switch (c.unicode()) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '\r':
            return "&#13;";
        default:
            return nullptr;
        }
    });
}

// An attribute value as the reader gives it: line ends and blanks as spaces, references replaced.
QString decodeAttribute(QStringView raw) {
    QString out;
    // i is advanced either by decodeReference or at the end of the loop body, never both.
    for (qsizetype i = 0; i < raw.size();) {
        const QChar c = raw[i];
        if (c == QLatin1Char('&')) {
            i = decodeReference(raw, i, out);
            continue;
        }
        // CRLF counts as one line end: "a\r\nb" gives "a b" with a single space, and a lone CR, a
        // lone LF and a tab each give one space too. Runs of spaces are not collapsed.
        if (c == QLatin1Char('\r') && i + 1 < raw.size() && raw[i + 1] == QLatin1Char('\n'))
            ++i;
        out += (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t')) ? QChar(u' ') : c;
        ++i;
    }
    return out;
}

// Character data as the reader gives it: line ends as line feeds, references replaced.
void decodeText(QStringView raw, bool references, QString& out) {
    // Appends to out instead of replacing it; with references false, '&' is copied literally. For
    // example, "a\r\nb\rc" gives "a\nb\nc".
    for (qsizetype i = 0; i < raw.size();) {
        const QChar c = raw[i];
        if (references && c == QLatin1Char('&')) {
            i = decodeReference(raw, i, out);
            continue;
        }
        if (c == QLatin1Char('\r')) {
            if (i + 1 < raw.size() && raw[i + 1] == QLatin1Char('\n'))
                ++i;
            out += QLatin1Char('\n');
        } else {
            out += c;
        }
        ++i;
    }
}

qsizetype nameEnd(const QString& head) {
    // Starts at 1 to skip the '<'. Stops at the first blank, '/' or '>': "<log a='1'>" gives 4.
    qsizetype i = 1;
    while (i < head.size() && !isBlank(head[i]) && head[i] != QLatin1Char('/') && head[i] != QLatin1Char('>'))
        ++i;
    return i;
}

// The attributes of a start tag the reader accepted.
std::vector<TAttrSpan> attributeSpans(const QString& head) {
    std::vector<TAttrSpan> spans;
    // begin keeps the position before the leading blanks, so a span runs from those blanks to its
    // closing quote. For "<a x='1' y=\"2\"/>": x has begin 2, valueBegin 6 and valueEnd 7; y has
    // begin 8, valueBegin 12 and valueEnd 13; the '/' at 14 ends the scan.
    qsizetype i = nameEnd(head);
    while (i < head.size()) {
        const qsizetype begin = i;
        while (i < head.size() && isBlank(head[i]))
            ++i;
        if (i >= head.size() || head[i] == QLatin1Char('/') || head[i] == QLatin1Char('>'))
            break;
        const qsizetype nameBegin = i;
        // The name ends at '=' or at a blank; the loop below then skips the '=' and any blanks up
        // to the opening quote.
        while (i < head.size() && head[i] != QLatin1Char('=') && !isBlank(head[i]))
            ++i;
        TAttrSpan span;
        span.name = head.mid(nameBegin, i - nameBegin);
        span.begin = begin;
        while (i < head.size() && head[i] != QLatin1Char('"') && head[i] != QLatin1Char('\''))
            ++i;
        // A missing opening or closing quote ends the scan, and the spans found before it are
        // kept.
        if (i >= head.size())
            break;
        span.quote = head[i];
        span.valueBegin = i + 1;
        // The value ends at the next quote of the same kind, so the other kind of quote may appear
        // inside it.
        span.valueEnd = head.indexOf(span.quote, span.valueBegin);
        if (span.valueEnd < 0)
            break;
        i = span.valueEnd + 1;
        spans.push_back(span);
    }
    return spans;
}

// Returns the first span with that name, as a pointer into spans that stays valid while the vector
// is unchanged.
const TAttrSpan* findSpan(const std::vector<TAttrSpan>& spans, const QString& name) {
    for (const TAttrSpan& s : spans)
        if (s.name == name)
            return &s;
    return nullptr;
}

// The encoding a file's declaration names; UTF-8 when it names none.
QString declaredEncoding(const QByteArray& bytes) {
    // A declaration is looked for only when the bytes begin with "<?xml".
    if (!bytes.startsWith("<?xml"))
        return QStringLiteral("UTF-8");
    const qsizetype end = bytes.indexOf("?>");
    // Without "?>" the declaration is empty, so "encoding" is not found and UTF-8 is returned.
    const QByteArray declaration = bytes.left(end < 0 ? 0 : end);
    const qsizetype at = declaration.indexOf("encoding");
    if (at < 0)
        return QStringLiteral("UTF-8");
    qsizetype i = declaration.indexOf('=', at);
    // Steps past the '=' and anything else up to the first quote. For encoding='latin1', i stops
    // on the ' and "latin1" is returned as written, without changing its case.
    while (i >= 0 && ++i < declaration.size() && declaration[i] != '"' && declaration[i] != '\'') {
    }
    if (i < 0 || i >= declaration.size())
        return QStringLiteral("UTF-8");
    const qsizetype close = declaration.indexOf(declaration[i], i + 1);
    return QString::fromLatin1(declaration.mid(i + 1, close - i - 1));
}

} // namespace logconfig::xmltext
