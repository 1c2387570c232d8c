#include "db/XmlErrors.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace db {

namespace {

struct TPlace {
    qsizetype line = 1, column = 1;
};

// Line and column (both from 1, the column in characters) of the byte at offset.
TPlace placeOf(const QByteArray& bytes, qsizetype offset) {
    TPlace p;
    const qsizetype lineStart = bytes.lastIndexOf('\n', offset - 1) + 1;
    p.line = bytes.left(offset).count('\n') + 1;
    p.column = QString::fromUtf8(bytes.mid(lineStart, offset - lineStart)).size() + 1;
    return p;
}

// Offset of the first byte that is not part of a valid UTF-8 sequence, -1 when all are.
qsizetype firstInvalidUtf8(const QByteArray& bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = s[i];
        int more = 0;
        unsigned min = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3;
            min = 0x10000;
        } else {
            return i;
        }
        unsigned cp = c & (0x3F >> more);
        for (int k = 1; k <= more; ++k) {
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80)
                return i;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return i;
        i += more + 1;
    }
    return -1;
}

// True when the declaration names no encoding or UTF-8 (the only case checked byte by byte).
bool declaredUtf8(const QByteArray& bytes) {
    static const QRegularExpression encoding(
        QStringLiteral(R"(^\s*<\?xml[^>]*encoding\s*=\s*["']([^"']*)["'])"));
    const QRegularExpressionMatch m = encoding.match(QString::fromLatin1(bytes.left(256)));
    return !m.hasMatch() || m.captured(1).compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0 ||
           m.captured(1).compare(QLatin1String("UTF8"), Qt::CaseInsensitive) == 0;
}

QString reason(QXmlStreamReader::Error error) {
    switch (error) {
    case QXmlStreamReader::PrematureEndOfDocumentError:
        return QStringLiteral("le document s'arrête avant sa fin");
    case QXmlStreamReader::UnexpectedElementError:
        return QStringLiteral("élément inattendu");
    case QXmlStreamReader::NotWellFormedError:
    default:
        return QStringLiteral("le texte ne suit pas les règles d'écriture du XML");
    }
}

QString at(qsizetype line, qsizetype column) {
    return QStringLiteral("ligne %1, colonne %2 : ").arg(line).arg(column);
}

} // namespace

QString XmlErrorText(const QXmlStreamReader& reader, const QByteArray& bytes) {
    // What the reader decodes wrongly or names in English is found in the bytes first.
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0) {
        const TPlace p = placeOf(bytes, nul);
        return at(p.line, p.column) + QStringLiteral("caractère nul (octet 0), interdit dans un fichier XML");
    }
    if (!bytes.isEmpty() && declaredUtf8(bytes)) {
        if (const qsizetype bad = firstInvalidUtf8(bytes); bad >= 0) {
            const TPlace p = placeOf(bytes, bad);
            return at(p.line, p.column) +
                   QStringLiteral("octet 0x%1 qui n'est pas de l'UTF-8 valide (l'encodage déclaré)")
                       .arg(QString::number(uint(uchar(bytes[bad])), 16).toUpper().rightJustified(2, u'0'));
        }
    }
    const QString position = at(reader.lineNumber(), reader.columnNumber());
    // Our own refusals (raiseError) are French already.
    if (reader.error() == QXmlStreamReader::CustomError)
        return position + reader.errorString();
    return position + reason(reader.error()) + QStringLiteral(" (") + reader.errorString() + u')';
}

} // namespace db
