#pragma once
// The text form of a list of texts used in lock files: items separated by a delimiter, an item
// that holds a blank, a control character, the delimiter or a double quote written between
// double quotes with the quotes inside doubled. Other programs of the site read and write the
// same form, so its quirks (an unquoted blank ends an item, a trailing delimiter gives an empty
// last item) are kept exactly.
#include <QChar>
#include <QString>
#include <QStringList>

namespace locking {

QString WriteQuotedList(const QStringList& lines, QChar delimiter);
QStringList ReadQuotedList(const QString& text, QChar delimiter);

} // namespace locking
