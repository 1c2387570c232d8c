#pragma once
// Parameters of the form name=value on the program's command line.
#include <QString>
#include <QStringList>

namespace station {

// Looks up `name` (letter case ignored) among the arguments after the program's own name. An
// argument without "=" is a name with an empty value; of two arguments with one name the first
// wins. On success `value` receives the text after the first "="; otherwise it is left alone.
bool GetParamValue(const QStringList& arguments, const QString& name, QString& value);
// The same over the running program's command line.
bool GetParamValue(const QString& name, QString& value);

bool ParamExists(const QStringList& arguments, const QString& name);
bool ParamExists(const QString& name);

// Strips leading and trailing characters of codes 0 to 32.
QString TrimControls(const QString& s);

} // namespace station
