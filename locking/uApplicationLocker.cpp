/*
 * Reads and writes lock files, which are small XML documents: a "Lock" element holding the message
 * lines joined by '|', the resume moment as "yyyy-mm-dd hh:nn" and the stations joined by ','.
 * BuildLockDocument refuses control characters before building anything, and ParseLockDocument
 * walks the document with a stream reader. The reader refuses a DTD and keeps the first element of
 * each wanted name directly under "Lock". The constructor loads the application's file and then
 * "Database.lck" into the same fields, so what the second file holds wins. LoadFromFile and
 * SaveToFile put their operation's name before every TLockerError. LockNotice builds the text that
 * ShowLockMessage displays.
 */
#include "locking/uApplicationLocker.h"

#include "db/SafeFiles.h"
#include "db/XmlErrors.h"
#include "locking/QuotedList.h"
#include "station/Global_Utils.h"
#include "widgets/Dialogs.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <utility>

namespace locking {

namespace {

// Names compared exactly, letter case included, against the elements of a file being read.
const QString kLock = QStringLiteral("Lock");
const QString kMessage = QStringLiteral("TexteMessage");
const QString kResume = QStringLiteral("DateHeureReprise");
const QString kStations = QStringLiteral("StationsAutorisées");

// Put once before a message by the catch blocks of LoadFromFile and SaveToFile, so the caller sees
// which operation failed.
const QString kLoadPrefix = QStringLiteral("TApplicationLocker.LoadFromFile : ");
const QString kSavePrefix = QStringLiteral("TApplicationLocker.SaveToFile : ");

// A lock file holds a few lines; anything larger is not one and is not read.
constexpr qint64 kMaxLockFileSize = 1024 * 1024;

// The width is a minimum, so pad(7, 2) gives "07" and pad(12345, 4) gives "12345".
QString pad(int v, int width) {
    return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0'));
}

// XML 1.0 admits no control character but tab, line feed and carriage return, and neither
// U+FFFE nor U+FFFF.
bool isForbiddenInXml(QChar c) {
    const char16_t u = c.unicode();
    // A form feed (12) or an escape (27) is forbidden; a tab (9) is allowed.
    return (u < 32 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xFFFE || u == 0xFFFF;
}

// Refused before anything is written: the old file stays whole. The line is shown with "?" in
// place of what cannot be displayed.
void refuseControls(const QStringList& lines, const QString& what) {
    for (const QString& line : lines) {
        const auto bad = std::find_if(line.begin(), line.end(), isForbiddenInXml);
        if (bad == line.end())
            continue;
        // Only the first forbidden character's code is reported, but every forbidden character is
        // masked: "A", code 1, "B" is shown as "A?B" with code 1.
        const ushort code = bad->unicode();
        QString shown = line;
        std::replace_if(shown.begin(), shown.end(), isForbiddenInXml, QLatin1Char('?'));
        throw TLockerError(QStringLiteral("%1 « %2 » contient un caractère de contrôle (code %3) qu'un "
                                          "fichier de verrouillage ne peut pas contenir ; rien n'est écrit")
                               .arg(what, shown)
                               .arg(code));
    }
}

// A wanted element that holds child elements is refused, not read in part. The error has no
// prefix; LoadFromFile adds it.
QString elementText(const TLockElement& e, const QString& name) {
    if (!e.textOnly)
        throw TLockerError(QStringLiteral("l'élément %1 ne contient pas que du texte").arg(name));
    return e.text;
}

} // namespace

// what() gets the UTF-8 form, while message() returns the QString unchanged, which the prefixing
// catch blocks reuse.
TLockerError::TLockerError(const QString& message)
    : std::runtime_error(message.toStdString()), message_(message) {}

// Built from fields with fixed widths, the result is 16 characters for years 1 to 9999, and
// LockNotice relies on this when it keeps "hh:nn" with mid(11).
QString FormatLockDateTime(dates::TDateTime v) {
    const QDateTime dt = dates::toDateTime(v);
    const QDate d = dt.date();
    const QTime t = dt.time();
    return pad(d.year(), 4) + QLatin1Char('-') + pad(d.month(), 2) + QLatin1Char('-') + pad(d.day(), 2) +
           QLatin1Char(' ') + pad(t.hour(), 2) + QLatin1Char(':') + pad(t.minute(), 2);
}

dates::TDateTime ParseLockDateTime(const QString& text) {
    static const dates::TFormatSettings fs{QStringLiteral("yyyy/mm/dd"), QLatin1Char('-'),
                                           QStringLiteral("hh:nn"), QLatin1Char(':')};
    const QString t = text.trimmed();
    // Only the first blank splits; further blanks before the time are removed by the trim of the
    // time part.
    const qsizetype blank = t.indexOf(QLatin1Char(' '));
    const QString datePart = blank < 0 ? t : t.left(blank);
    const QString timePart = blank < 0 ? QString() : t.mid(blank + 1).trimmed();
    dates::TDateTime day = 0, time = 0;
    // An empty time part leaves the time at 0, which is midnight.
    if (!dates::tryStrToDate(datePart, &day, fs) ||
        (!timePart.isEmpty() && !dates::tryStrToTime(timePart, &time, fs)))
        throw TLockerError(QStringLiteral("'%1' n'est pas une date et heure valide").arg(text));
    // A negative day number takes the time with its own sign: day -1 and time 0.25 give -1.25, not
    // -0.75.
    return day < 0 ? day - time : day + time;
}

QByteArray BuildLockDocument(const QStringList& messages, dates::TDateTime resume,
                             const QStringList& stations) {
    refuseControls(messages, QStringLiteral("La ligne de message"));
    refuseControls(stations, QStringLiteral("La station"));
    QByteArray out;
    QXmlStreamWriter w(&out);
    // No line breaks or indentation are added between elements, so the bytes hold the document on
    // one line.
    w.setAutoFormatting(false);
    w.writeStartDocument();
    w.writeStartElement(kLock);
    w.writeTextElement(kMessage, station::TrimControls(WriteQuotedList(messages, QLatin1Char('|'))));
    // May throw std::out_of_range, which SaveToFile turns into a TLockerError.
    w.writeTextElement(kResume, FormatLockDateTime(resume));
    w.writeTextElement(kStations, WriteQuotedList(stations, QLatin1Char(',')));
    w.writeEndElement();
    w.writeEndDocument();
    // Bytes from a writer in error would be incomplete, so none are returned.
    if (w.hasError())
        throw TLockerError(QStringLiteral("le document XML n'a pas pu être construit"));
    return out;
}

TLockDocument ParseLockDocument(const QByteArray& bytes) {
    TLockDocument doc;
    QXmlStreamReader r(bytes);
    int depth = 0;
    bool rootSeen = false;
    TLockElement* current = nullptr; // the wanted element being read
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::DTD:
            // Entities declared there could name outside files or expand without bound; a lock
            // file never needs them.
            r.raiseError(QStringLiteral("déclaration de type de document (DOCTYPE) non admise"));
            break;
        case QXmlStreamReader::StartElement:
            ++depth;
            // A document element other than "Lock" makes every later element ignored, because
            // depth-2 elements are only taken when isLock is set.
            if (depth == 1) {
                rootSeen = true;
                doc.isLock = r.name() == kLock;
            } else if (depth == 2 && doc.isLock) {
                TLockElement* e = r.name() == kMessage    ? &doc.message
                                  : r.name() == kResume   ? &doc.resume
                                  : r.name() == kStations ? &doc.stations
                                                          : nullptr;
                // A repeated element of a wanted name leaves current null, so neither its text nor
                // its children count.
                if (e && !e->present) { // the first of each name counts
                    e->present = true;
                    current = e;
                }
            } else if (current) {
                // Characters of the deeper element are not collected, because only depth 2 adds
                // text.
                current->textOnly = false;
            }
            break;
        case QXmlStreamReader::EndElement:
            // Leaving depth 2 ends the wanted element, so text between siblings is never added to
            // it.
            if (depth == 2)
                current = nullptr;
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (current && depth == 2)
                current->text += r.text();
            break;
        default:
            break;
        }
    }
    // raiseError in the DTD case ends the loop, and the error is reported here along with any
    // other parse error.
    if (r.hasError())
        throw TLockerError(QStringLiteral("document XML mal formé, ") + db::XmlErrorText(r, bytes));
    if (!rootSeen)
        doc.isLock = false;
    return doc;
}

bool IsUnsafeLockTitle(const QString& title) {
    // These are substring tests, so "a..b" is refused as well as "../x".
    return title.contains(QLatin1Char('/')) || title.contains(QLatin1Char('\\')) ||
           title.contains(QStringLiteral("..")) || title.contains(QChar(0));
}

TApplicationLocker::TApplicationLocker(const QString& title, const QString& directory)
    : AppTitle(title), Directory(directory) {
    // The slash makes Directory + fileName a path; an empty directory stays empty, so the names
    // are relative to the current directory.
    if (!Directory.isEmpty() && !Directory.endsWith(QLatin1Char('/')))
        Directory += QLatin1Char('/');
    // Checked before any file is touched.
    if (IsUnsafeLockTitle(AppTitle))
        throw TLockerError(
            QStringLiteral("TApplicationLocker : le titre de l'application « %1 » ne peut contenir ni "
                           "séparateur de chemin ni « .. »")
                .arg(AppTitle));
    // The order matters: elements read from "Database.lck" overwrite those of the application's
    // file. Each flag records only whether its own file existed.
    ApplicationLocked = LoadFromFile(applicationLockName(AppTitle));
    DatabaseLocked = LoadFromFile(databaseLockName());
}

bool TApplicationLocker::LoadFromFile(const QString& fileName) {
    const QString path = Directory + fileName;
    try {
        const db::TFileContent file =
            db::ReadRegularFile(path, kMaxLockFileSize, QStringLiteral("un fichier de verrouillage"));
        // A missing file changes nothing and is not an error.
        if (file.missing)
            return false;
        if (!file.ok())
            throw TLockerError(file.error);
        const TLockDocument doc = ParseLockDocument(file.bytes);
        // A well-formed file with another document element still counts as present, but none of
        // its fields are read.
        if (!doc.isLock)
            return true;
        // Absent elements keep the values already loaded, from the other file or the defaults.
        if (doc.message.present)
            Messages = ReadQuotedList(elementText(doc.message, kMessage), QLatin1Char('|'));
        if (doc.resume.present) {
            dates::useLockFileFormats();
            const QString text = elementText(doc.resume, kResume);
            // A date well written but for its year (before 0001 or after 9999) is out of range,
            // not a broken file.
            static const QRegularExpression dateShape(
                QStringLiteral("^\\s*(\\d+)-(\\d{1,2})-(\\d{1,2})(\\s+(\\d{1,2}):(\\d{1,2}))?\\s*$"));
            // If strict parsing fails, the regular expression decides whether only the year is
            // wrong. "10000-01-01" matches with year 10000 and a valid month and day, so it gives
            // a warning instead of an error. Without a time, captures 5 and 6 are empty and count
            // as 0.
            dates::TDateTime resume = 0;
            bool inRange = true;
            try {
                resume = ParseLockDateTime(text);
                // A parse that succeeds can still fall outside the day numbers the program
                // handles.
                inRange = dates::isValidDayNumber(resume);
            } catch (const TLockerError&) {
                const QRegularExpressionMatch m = dateShape.match(text);
                const auto field = [&m](int i) { return m.captured(i).toInt(); };
                const bool yearOnly = m.hasMatch() && (field(1) < 1 || field(1) > 9999) && field(2) >= 1 &&
                                      field(2) <= 12 && field(3) >= 1 && field(3) <= 31 && field(5) < 24 &&
                                      field(6) < 60;
                // Rethrows the original error, which the outer catch then prefixes.
                if (!yearOnly)
                    throw;
                inRange = false;
            }
            // A date the program cannot show or write again is left out; the rest is still read.
            if (inRange)
                ResumeDateTime = resume;
            else
                LoadWarnings << kLoadPrefix +
                                    QStringLiteral("la date de reprise '%1' de « %2 » est hors des dates "
                                                   "possibles (0001-01-01 00:00 à 9999-12-31 23:59) : elle "
                                                   "n'est pas reprise.")
                                        .arg(text.trimmed(), path);
        }
        if (doc.stations.present)
            Stations = ReadQuotedList(elementText(doc.stations, kStations), QLatin1Char(','));
    } catch (const TLockerError& e) {
        // Each TLockerError, whether from reading, parsing or elementText, is prefixed exactly
        // once here; other exception types pass through unchanged.
        throw TLockerError(kLoadPrefix + e.message());
    }
    return true;
}

QString TApplicationLocker::SaveToFile(const QString& fileName) const {
    const QString path = Directory + fileName;
    try {
        QByteArray bytes;
        try {
            bytes = BuildLockDocument(Messages, ResumeDateTime, Stations);
        } catch (const std::out_of_range&) {
            throw TLockerError(QStringLiteral("la date de reprise est hors des dates possibles"));
        }
        // The note is non-empty only when ownership could not be kept; it is returned to the
        // caller, not thrown.
        const db::TSaveResult saved = db::SaveFileAtomically(path, bytes);
        if (!saved.ok())
            throw TLockerError(saved.error);
        return saved.note;
    } catch (const TLockerError& e) {
        throw TLockerError(kSavePrefix + e.message());
    }
}

void TApplicationLocker::AddStation(const QString& station) {
    // A linear search: "poste1" is not added when "POSTE1" is listed. Duplicates already loaded
    // from a file stay as they are.
    for (const QString& s : std::as_const(Stations))
        if (s.compare(station, Qt::CaseInsensitive) == 0)
            return;
    Stations << station;
}

QString TApplicationLocker::LockNotice(dates::TDateTime today) const {
    // When both files were read, the database wording is used.
    QString notice =
        DatabaseLocked ? QStringLiteral("La base de données de ") + AppTitle + QStringLiteral(" est barrée.")
                       : QStringLiteral("Le logiciel ") + AppTitle + QStringLiteral(" est barré.");
    if (ResumeDateTime != 0) {
        const QString when = FormatLockDateTime(ResumeDateTime);
        // On the same calendar day as today, mid(11) shortens "yyyy-mm-dd hh:nn" to "hh:nn".
        notice += QStringLiteral("\rLe retour à la normale est prévu pour ") +
                  (dates::wholeDay(ResumeDateTime) == dates::wholeDay(today) ? when.mid(11) : when);
    }
    // A rule of 33 hyphens between carriage returns. Message lines then end with CR LF, unlike the
    // heading's bare CR.
    notice += QLatin1Char('\r') + QString(33, QLatin1Char('-')) + QLatin1Char('\r');
    for (const QString& line : Messages)
        notice += line + QStringLiteral("\r\n");
    return notice;
}

void TApplicationLocker::ShowLockMessage(QWidget* parent) const {
    // The site's applications separate lines with carriage returns; a Qt message box breaks lines
    // at line feeds only.
    QString shown = LockNotice(dates::today());
    // CR LF must become one line feed before lone CRs are replaced; otherwise each message line
    // would get two breaks.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    TDialogs::message(parent, shown);
}

// The date is shown day first for the user, unlike the year-first form of the file.
QString PastResumeQuestion(dates::TDateTime resume) {
    return QStringLiteral(
               "La reprise indiquée, le %1 à %2, est déjà passée : les postes liraient un retour à "
               "la normale prévu dans le passé.\nEnregistrer quand même ?")
        .arg(dates::formatDateTime(QStringLiteral("dd/mm/yyyy"), resume),
             dates::formatDateTime(QStringLiteral("hh:nn"), resume));
}

} // namespace locking
