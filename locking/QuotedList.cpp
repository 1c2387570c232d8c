/*
 * Writes and reads the delimited list form of lock files, so that a list written by
 * WriteQuotedList reads back the same through ReadQuotedList. Writing quotes only the items that
 * need it. Reading skips blanks and control characters between items and takes a quoted item up to
 * its unpaired closing quote.
 */
#include "locking/QuotedList.h"

namespace locking {

namespace {

constexpr QChar kQuote = QLatin1Char('"');

// Character 0 is left out because the reader cuts the text at the first one.
bool isBlankOrControl(QChar c) {
    return c.unicode() >= 1 && c.unicode() <= 32;
}

bool needsQuotes(const QString& line, QChar delimiter) {
    for (const QChar c : line)
        if (isBlankOrControl(c) || c == kQuote || c == delimiter)
            return true;
    return false;
}

} // namespace

QString WriteQuotedList(const QStringList& lines, QChar delimiter) {
    if (lines.isEmpty())
        return {};
    // A lone empty line must be quoted: written bare it would give an empty text, which reads back
    // as no line at all.
    if (lines.size() == 1 && lines.front().isEmpty())
        return QString(2, kQuote);
    QString out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out += delimiter;
        const QString& line = lines.at(i);
        if (needsQuotes(line, delimiter)) {
            QString doubled = line;
            doubled.replace(kQuote, QStringLiteral("\"\""));
            out += kQuote + doubled + kQuote;
        } else {
            // An empty line among others is written as nothing between two delimiters: ("a", "",
            // "b") gives a,,b, which reads back as a, an empty item, b.
            out += line;
        }
    }
    return out;
}

QStringList ReadQuotedList(const QString& source, QChar delimiter) {
    // A null character ends the text, as it always has for the readers of these files; reading
    // on past it would never end.
    const qsizetype nul = source.indexOf(QChar(0));
    const QString text = nul < 0 ? source : source.left(nul);
    const qsizetype n = text.size();
    QStringList items;
    qsizetype p = 0;
    const auto skipBlanks = [&] {
        while (p < n && isBlankOrControl(text.at(p)))
            ++p;
    };
    skipBlanks();
    while (p < n) {
        QString item;
        if (text.at(p) == kQuote) {
            ++p;
            // A quote that is never closed takes the rest of the text into the item.
            while (p < n) {
                if (text.at(p) == kQuote) {
                    if (p + 1 < n && text.at(p + 1) == kQuote) {
                        item += kQuote;
                        p += 2;
                        continue;
                    }
                    ++p; // closing quote
                    break;
                }
                item += text.at(p++);
            }
        } else {
            const qsizetype start = p;
            // An unquoted item ends at any blank or control character, not only at the delimiter:
            // a b with ',' reads as the two items a and b.
            while (p < n && text.at(p).unicode() > 32 && text.at(p) != delimiter)
                ++p;
            item = text.mid(start, p - start);
        }
        items << item;
        skipBlanks();
        if (p < n && text.at(p) == delimiter) {
            // Example with ',': a,b, gives a, b and an empty item, but the empty item comes only
            // when the delimiter is the very last character, so "a, " gives a alone.
            if (p + 1 == n)
                items << QString();
            ++p;
            skipBlanks();
        }
    }
    return items;
}

} // namespace locking
