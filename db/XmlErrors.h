#pragma once
// The French text of a failure of QXmlStreamReader on a file others write (logger configuration,
// lock files). The reader's own texts are English, and its position is off for bytes it could
// not decode (it decodes ahead in blocks): a null byte or bytes that are not UTF-8 are found
// here in the bytes themselves and placed by their own line and column.
#include <QByteArray>
#include <QString>

class QXmlStreamReader;

namespace db {

// "ligne L, colonne C : <French reason>", then the reader's own text in parentheses when it adds
// something. bytes: the document read (empty when not at hand: the reader's position is used).
QString XmlErrorText(const QXmlStreamReader& reader, const QByteArray& bytes);

} // namespace db
