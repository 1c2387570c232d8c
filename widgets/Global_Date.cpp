/*
 * Converts between Qt's date and time types and a double counting days from 1899-12-30, formats
 * such values with Delphi-style patterns and reads short date and time text back. The format
 * settings live in one function-local static, built from the system locale on first use and
 * overwritten by useLockFileFormats or resetFormatSettings. Conversions that go outside years 1 to
 * 9999 throw std::out_of_range, while the two readers return false instead.
 */
#include "widgets/Global_Date.h"

#include <QLocale>
#include <QStringList>
#include <cmath>
#include <stdexcept>

namespace dates {

namespace {

constexpr qint64 kMsPerDay = 24LL * 60 * 60 * 1000;

// Example: "dd.MM.yyyy" gives separator '.' and pattern "dd/mm/yyyy". A format with no punctuation
// keeps '/'. The time format and separator are fixed whatever the locale says.
TFormatSettings regionalSettings() {
    // Qt's short format ("dd/MM/yyyy", "M/d/yy") becomes the Delphi form; the separator is the
    // first character that is not part of a field.
    const QString qt = QLocale::system().dateFormat(QLocale::ShortFormat);
    TFormatSettings fs;
    fs.dateSeparator = QLatin1Char('/');
    for (const QChar c : qt) {
        if (!c.isLetter() && !c.isSpace()) {
            fs.dateSeparator = c;
            break;
        }
    }
    QString delphi;
    for (const QChar c : qt) {
        if (c == QLatin1Char('M'))
            delphi += QLatin1Char('m');
        else if (c == fs.dateSeparator)
            delphi += QLatin1Char('/');
        else
            delphi += c;
    }
    fs.shortDateFormat = delphi.isEmpty() ? QStringLiteral("yyyy/mm/dd") : delphi;
    fs.shortTimeFormat = QStringLiteral("hh:nn");
    fs.timeSeparator = QLatin1Char(':');
    return fs;
}

TFormatSettings& settingsStore() {
    // Built on the first call only, so changes made through formatSettings() are seen by every
    // later caller.
    static TFormatSettings fs = regionalSettings();
    return fs;
}

QString pad(int v, int width) {
    // The width is a minimum: pad(7, 2) is "07", pad(2024, 2) stays "2024".
    return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0'));
}

} // namespace

QDate epoch() {
    return QDate(1899, 12, 30);
}

void throwDateOutOfRange() {
    throw std::out_of_range("La date doit être comprise entre le 01/01/0001 et le 31/12/9999.");
}

void throwInvalidTime() {
    throw std::out_of_range("L'heure n'est pas valide.");
}

bool isValidDayNumber(TDateTime v) {
    // The day is the whole part toward zero: -693593.5 is 0001-01-01 at noon, a valid date.
    if (!std::isfinite(v))
        return false;
    const double day = std::trunc(v);
    return day >= kMinDayNumber && day <= kMaxDayNumber;
}

TDateTime wholeDay(TDateTime v) {
    return std::trunc(v);
}

TDateTime timeOfDay(TDateTime v) {
    // fabs keeps the fraction positive below day 0: -1.25 gives |-1.25 - (-1)| = 0.25.
    return std::fabs(v - std::trunc(v));
}

TDateTime fromDate(const QDate& d) {
    return double(epoch().daysTo(d));
}

TDateTime fromTime(const QTime& t) {
    return double(t.msecsSinceStartOfDay()) / double(kMsPerDay);
}

TDateTime fromDateTime(const QDateTime& dt) {
    const double day = fromDate(dt.date());
    const double frac = fromTime(dt.time());
    // Before day 0 the fraction still counts forward from midnight: -1.25 is 1899-12-29 06:00.
    return day < 0 ? day - frac : day + frac;
}

TDateTime encode(int year, int month, int day, int hour, int minute, int second) {
    return fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second)));
}

QDate toDate(TDateTime v) {
    if (!isValidDayNumber(v))
        throwDateOutOfRange();
    return epoch().addDays(qint64(wholeDay(v)));
}

QTime toTime(TDateTime v) {
    if (!std::isfinite(v))
        throwInvalidTime();
    qint64 ms = std::llround(timeOfDay(v) * double(kMsPerDay));
    // A fraction just under 1 can round to a full day (86399999.99 ms rounds to 86400000);
    // clamping gives 23:59:59.999 rather than an invalid time.
    if (ms >= kMsPerDay)
        ms = kMsPerDay - 1;
    return QTime::fromMSecsSinceStartOfDay(int(ms));
}

QDateTime toDateTime(TDateTime v) {
    return QDateTime(toDate(v), toTime(v));
}

TDateTime today() {
    return fromDate(QDate::currentDate());
}

TDateTime now() {
    return fromDateTime(QDateTime::currentDateTime());
}

QDate incMonth(const QDate& d, int months) {
    // QDate::addMonths keeps the day or clamps it to the target month's last day.
    const QDate r = d.addMonths(months);
    // An invalid result or a year outside 1..9999 throws rather than returning a date that toDate
    // would later refuse.
    if (!r.isValid() || r.year() < 1 || r.year() > 9999)
        throwDateOutOfRange();
    return r;
}

TDateTime incMonth(TDateTime v, int months) {
    const double day = fromDate(incMonth(toDate(v), months));
    const double frac = timeOfDay(v);
    // Same sign rule as fromDateTime: -1.25 (1899-12-29 06:00) plus one month is 1900-01-29, day
    // 30, giving 30.25, still 06:00.
    return day < 0 ? day - frac : day + frac;
}

TFormatSettings& formatSettings() {
    return settingsStore();
}

void useLockFileFormats() {
    TFormatSettings& fs = settingsStore();
    // Only the date format, date separator and time format change; the time separator keeps its
    // current value.
    fs.shortDateFormat = QStringLiteral("yyyy-mm-dd");
    fs.dateSeparator = QLatin1Char('-');
    fs.shortTimeFormat = QStringLiteral("hh:nn");
}

void resetFormatSettings() {
    settingsStore() = regionalSettings();
}

QString formatDateTime(const QString& pattern, TDateTime v, const TFormatSettings& fs) {
    const QDate d = toDate(v);
    const QTime t = toTime(v);
    QString out;
    bool lastWasHour = false;
    const auto runLength = [&](qsizetype i) {
        qsizetype n = 1;
        // Letters match case-insensitively, so "Dd" is one run of two.
        while (i + n < pattern.size() && pattern.at(i + n).toLower() == pattern.at(i).toLower())
            ++n;
        return n;
    };
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        const QChar lc = c.toLower();
        // Quoted text is copied without its quotes; an unclosed quote copies the rest of the
        // pattern.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype end = pattern.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? pattern.size() : end;
            out += pattern.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        const qsizetype n = runLength(i);
        if (lc == QLatin1Char('y')) {
            // One or two y's give two digits, any longer run gives four: 2024 with "yy" is "24".
            out += n <= 2 ? pad(d.year() % 100, 2) : pad(d.year(), 4);
        } else if (lc == QLatin1Char('m')) {
            // An m run right after an hour means minutes: in "hh:mm" the ':' is not a letter, so
            // the flag is still set and "mm" prints the minute.
            if (lastWasHour)
                out += n >= 2 ? pad(t.minute(), 2) : QString::number(t.minute());
            else
                out += n >= 2 ? pad(d.month(), 2) : QString::number(d.month());
        } else if (lc == QLatin1Char('d')) {
            out += n >= 2 ? pad(d.day(), 2) : QString::number(d.day());
        } else if (lc == QLatin1Char('h')) {
            out += n >= 2 ? pad(t.hour(), 2) : QString::number(t.hour());
        } else if (lc == QLatin1Char('n')) {
            out += n >= 2 ? pad(t.minute(), 2) : QString::number(t.minute());
        } else if (lc == QLatin1Char('s')) {
            out += n >= 2 ? pad(t.second(), 2) : QString::number(t.second());
        } else if (lc == QLatin1Char('z')) {
            out += n >= 3 ? pad(t.msec(), 3) : QString::number(t.msec());
        } else {
            // Any other character is repeated for its whole run, with '/' and ':' replaced by the
            // separators from fs.
            for (qsizetype k = 0; k < n; ++k) {
                if (c == QLatin1Char('/'))
                    out += fs.dateSeparator;
                else if (c == QLatin1Char(':'))
                    out += fs.timeSeparator;
                else
                    out += c;
            }
        }
        // Only letters clear the flag, so separators between the hour and the m do not break the
        // link.
        if (lc == QLatin1Char('h'))
            lastWasHour = true;
        else if (lc.isLetter())
            lastWasHour = false;
        i += n;
    }
    return out;
}

QString dateToStr(TDateTime v, const TFormatSettings& fs) {
    return formatDateTime(fs.shortDateFormat, v, fs);
}

QString timeToStr(TDateTime v, const TFormatSettings& fs) {
    return formatDateTime(fs.shortTimeFormat, v, fs);
}

namespace {

// Splits at sep into non-empty all-digit parts; false on anything else.
bool numericParts(const QString& text, QChar sep, QList<int>* parts, QList<int>* widths) {
    // Text is trimmed first; an empty piece, as in "1//2" or a trailing separator, rejects the
    // whole text.
    const QStringList pieces = text.trimmed().split(sep);
    for (const QString& p : pieces) {
        // At most nine digits, so toInt cannot overflow an int.
        if (p.isEmpty() || p.size() > 9)
            return false;
        for (const QChar c : p)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        parts->append(p.toInt());
        widths->append(int(p.size()));
    }
    return true;
}

} // namespace

bool tryStrToDate(const QString& text, TDateTime* out, const TFormatSettings& fs) {
    QList<int> parts, widths;
    if (!numericParts(text, fs.dateSeparator, &parts, &widths) || parts.size() != 3)
        return false;
    // The order of the fields is the order in which the short format names them.
    const QString f = fs.shortDateFormat.toLower();
    // A field's index is how many of the other two come before it: "dd/mm/yyyy" gives pd 0, pm 3,
    // py 6, so day is part 0, month part 1, year part 2. If any letter is missing, the
    // year-month-day order is kept.
    const qsizetype py = f.indexOf(QLatin1Char('y')), pm = f.indexOf(QLatin1Char('m')),
                    pd = f.indexOf(QLatin1Char('d'));
    int iy = 0, im = 1, id = 2;
    if (py >= 0 && pm >= 0 && pd >= 0) {
        iy = int((py > pm) + (py > pd));
        im = int((pm > py) + (pm > pd));
        id = int((pd > py) + (pd > pm));
    }
    int year = parts[iy];
    // A width of one or two digits adds 2000 ("5" becomes 2005), while "024" stays year 24.
    if (widths[iy] <= 2)
        year += 2000; // two-digit years are taken in this century
    const QDate d(year, parts[im], parts[id]);
    if (!d.isValid() || year < 1 || year > 9999)
        return false;
    *out = fromDate(d);
    return true;
}

bool tryStrToTime(const QString& text, TDateTime* out, const TFormatSettings& fs) {
    QList<int> parts, widths;
    // One to three parts are accepted; the digit check in numericParts already excludes negatives,
    // so only the upper bounds are tested below.
    if (!numericParts(text, fs.timeSeparator, &parts, &widths) || parts.isEmpty() || parts.size() > 3)
        return false;
    const int h = parts[0], m = parts.size() > 1 ? parts[1] : 0, s = parts.size() > 2 ? parts[2] : 0;
    if (h > 23 || m > 59 || s > 59)
        return false;
    *out = fromTime(QTime(h, m, s));
    return true;
}

} // namespace dates
