#pragma once
// The raw text of a logging configuration file as TLogDocument reads and writes it: blanks,
// escaping of values, references as the reader resolves them, the attributes of a start tag and
// the declared encoding. Internal to logconfig/.
#include "logconfig/LogConfig.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <vector>

namespace logconfig::xmltext {

// A character as a message names it: the character and its code point, or the code point alone.
QString charShown(char32_t c);

bool isBlank(QChar c);
bool isWhitespaceOnly(const QString& s);

QString escapeAttribute(const QString& value, QChar quote);
QString escapeText(const QString& value);

// An attribute value as the reader gives it: line ends and blanks as spaces, references replaced.
QString decodeAttribute(QStringView raw);
// Character data as the reader gives it: line ends as line feeds, references replaced.
void decodeText(QStringView raw, bool references, QString& out);

struct TAttrSpan {
    QString name;
    qsizetype begin = 0;      // the blanks before the name
    qsizetype valueBegin = 0; // after the opening quote
    qsizetype valueEnd = 0;   // at the closing quote
    QChar quote;
};

// The end of the element name in a start tag.
qsizetype nameEnd(const QString& head);
// The attributes of a start tag the reader accepted.
std::vector<TAttrSpan> attributeSpans(const QString& head);
const TAttrSpan* findSpan(const std::vector<TAttrSpan>& spans, const QString& name);

// The encoding a file's declaration names; UTF-8 when it names none.
QString declaredEncoding(const QByteArray& bytes);

inline TLogConfigError refused(const QString& message) {
    return TLogConfigError(message);
}

} // namespace logconfig::xmltext
