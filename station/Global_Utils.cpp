/*
 * Reads name=value parameters from a list of command-line arguments, and trims blanks and control
 * characters from strings. Each overload without a list reads the running application's arguments,
 * or an empty list when no Qt application exists.
 */
#include "station/Global_Utils.h"

#include <QCoreApplication>

namespace station {

namespace {

QStringList processArguments() {
    return QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList{};
}

} // namespace

bool GetParamValue(const QStringList& arguments, const QString& name, QString& value) {
    // Starts at 1 to skip the program's name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        // Only the text before the first "=" is compared; "Mode=a=b" matches Mode with the value
        // "a=b".
        const QString argName = eq < 0 ? arg : arg.left(eq);
        if (argName.compare(name, Qt::CaseInsensitive) == 0) {
            value = eq < 0 ? QString() : arg.mid(eq + 1);
            return true;
        }
    }
    return false;
}

bool GetParamValue(const QString& name, QString& value) {
    return GetParamValue(processArguments(), name, value);
}

bool ParamExists(const QStringList& arguments, const QString& name) {
    QString ignored;
    return GetParamValue(arguments, name, ignored);
}

bool ParamExists(const QString& name) {
    return ParamExists(processArguments(), name);
}

QString TrimControls(const QString& s) {
    qsizetype b = 0, e = s.size();
    // Codes 0 to 32 are the control characters and the space; an all-blank string gives an empty
    // result.
    while (b < e && s.at(b).unicode() <= 32)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}

} // namespace station
