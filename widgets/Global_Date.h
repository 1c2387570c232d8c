#pragma once
// Date and time values as the applications of the site exchange them: a day number counted from
// 1899-12-30 (day 0) in a double, the fraction being the time of day. Also the program-wide short
// date and time formats, which reading a lock file switches to "yyyy-mm-dd" / "-" / "hh:nn".
// Needs Qt Core only, so model classes can use it without a display.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

namespace dates {

using TDateTime = double;

// 1899-12-30, day 0.
QDate epoch();

// Day numbers of 0001-01-01 and 9999-12-31: outside them a value is no date.
constexpr double kMinDayNumber = -693593.0;
constexpr double kMaxDayNumber = 2958465.0;
bool isValidDayNumber(TDateTime v);
// The errors of the date and time conversions, in the user's language (std::out_of_range,
// UTF-8 text): they can reach the error box from the date field.
[[noreturn]] void throwDateOutOfRange();
[[noreturn]] void throwInvalidTime();

// The whole day of v (fraction cut off toward zero) and its time of day (0 <= t < 1).
TDateTime wholeDay(TDateTime v);
TDateTime timeOfDay(TDateTime v);

// Conversions. toDate/toDateTime throw std::out_of_range for a value outside 0001..9999.
TDateTime fromDate(const QDate& d);
TDateTime fromDateTime(const QDateTime& dt); // local wall-clock time, no time zone arithmetic
TDateTime fromTime(const QTime& t);          // day fraction
TDateTime encode(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
QDate toDate(TDateTime v);
QTime toTime(TDateTime v); // rounded to the millisecond
QDateTime toDateTime(TDateTime v);

TDateTime today();
TDateTime now();

// Moves by whole months, keeping the day of the month or falling back to the target month's
// last day (2024-01-31 + 1 month = 2024-02-29). Throws std::out_of_range outside 0001..9999.
QDate incMonth(const QDate& d, int months);
TDateTime incMonth(TDateTime v, int months); // keeps the time of day

// Program-wide formats, in the Delphi notation the site's files use: y year, m month (minutes
// right after an hour), d day, h hour, n minute, s second; "/" stands for the date separator and
// ":" for the time separator.
struct TFormatSettings {
    QString shortDateFormat;
    QChar dateSeparator;
    QString shortTimeFormat;
    QChar timeSeparator;
};
// The settings in force. Before a lock file has been read they come from the regional settings.
TFormatSettings& formatSettings();
// What reading a lock file's date does: "yyyy-mm-dd", "-", "hh:nn" for the rest of the run.
void useLockFileFormats();
// Back to the regional settings (tests).
void resetFormatSettings();

// Formats v with a Delphi-style pattern ("yyyy-mm-dd hh:nn", "hh:nn", ...).
QString formatDateTime(const QString& pattern, TDateTime v, const TFormatSettings& fs = formatSettings());
// The short date / short time forms of v.
QString dateToStr(TDateTime v, const TFormatSettings& fs = formatSettings());
QString timeToStr(TDateTime v, const TFormatSettings& fs = formatSettings());

// Reads a date in the short date format's order of year, month and day, with the date separator.
// False when the text is not a valid date (month 13, 30 February, stray characters).
bool tryStrToDate(const QString& text, TDateTime* out, const TFormatSettings& fs = formatSettings());
// Reads "h:nn", "hh:nn", "hh:nn:ss" or hours alone, with the time separator.
bool tryStrToTime(const QString& text, TDateTime* out, const TFormatSettings& fs = formatSettings());

} // namespace dates
