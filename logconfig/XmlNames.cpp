/*
 * Checks element names and values against the XML 1.0 name and character ranges, returning an
 * empty string when they are accepted or else a reason in French. ElementNameProblem tests the
 * name one code point at a time, so that the message names the first offending character. It then
 * refuses names that begin with "xml" and lets QXmlStreamReader parse the name as a last test.
 * ValueProblem only scans code points, and charShown formats a character for both kinds of
 * message.
 */
#include "logconfig/LogDocument.h"
#include "logconfig/XmlText.h"

#include <QXmlStreamReader>

// The rules of XML 1.0 on element names and characters, with the reason of a refusal in French.
namespace logconfig {

namespace {

bool isNameStart(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(char32_t c) {
    return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool isXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

QString codePoint(char32_t c) {
    // Pads to at least four hex digits and never truncates: 0x9 gives "U+0009" and 0x1F600 gives
    // "U+1F600".
    return QStringLiteral("U+") + QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

} // namespace

namespace xmltext {

QString charShown(char32_t c) {
    // Control characters and DEL would not show up when printed, so they are named by code point
    // only.
    if (c < 0x20 || c == 0x7F)
        return codePoint(c);
    return QStringLiteral("« %1 » (%2)").arg(QString::fromUcs4(&c, 1), codePoint(c));
}

} // namespace xmltext

using xmltext::charShown;

QString ElementNameProblem(const QString& name) {
    if (name.isEmpty())
        return QStringLiteral("le nom est vide");
    // toUcs4 joins surrogate pairs, so a character above U+FFFF is tested as one code point; for
    // example, 0x10000 passes isNameStart.
    const QList<uint> chars = name.toUcs4();
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        // The colon and blanks are checked before the ranges so that they get their own messages.
        if (c == ':')
            return QStringLiteral("« : » est réservé aux espaces de noms");
        if (c == ' ' || c == '\t')
            return QStringLiteral("un nom ne peut pas contenir d'espace");
        // A digit may not come first: "1abc" is refused as starting with « 1 » (U+0031). A first
        // character that passes isNameStart also passes the isNameChar test below.
        if (i == 0 && !isNameStart(c))
            return QStringLiteral("un nom ne peut pas commencer par %1").arg(charShown(c));
        if (!isNameChar(c))
            return QStringLiteral("le caractère %1 n'est pas admis dans un nom").arg(charShown(c));
    }
    // The test ignores case, so "XmlTrace" is refused while "axml" is accepted.
    if (name.startsWith(QLatin1String("xml"), Qt::CaseInsensitive))
        return QStringLiteral("les noms commençant par « xml » sont réservés");
    // The reader of this program is the final judge.
    QXmlStreamReader check(QLatin1Char('<') + name + QLatin1String("/>"));
    while (!check.atEnd())
        check.readNext();
    if (check.hasError())
        return QStringLiteral("ce n'est pas un nom d'élément XML");
    return {};
}

QString ValueProblem(const QString& value) {
    const QList<uint> chars = value.toUcs4();
    // Returns at the first refused code point, so an empty value passes. Tab, LF and CR are
    // admitted, while any other code point below 0x20 is refused: 0x1 is reported as U+0001.
    for (uint c : chars)
        if (!isXmlChar(c) || (c >= 0xD800 && c <= 0xDFFF))
            return QStringLiteral("le caractère %1 n'est pas admis dans un fichier XML").arg(charShown(c));
    return {};
}

} // namespace logconfig
