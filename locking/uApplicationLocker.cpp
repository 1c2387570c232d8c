#include "locking/uApplicationLocker.h"

#include "locking/QuotedList.h"
#include "station/Global_Utils.h"
#include "widgets/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <utility>

namespace locking {

namespace {

const QString kLock = QStringLiteral("Lock");
const QString kMessage = QStringLiteral("TexteMessage");
const QString kResume = QStringLiteral("DateHeureReprise");
const QString kStations = QStringLiteral("StationsAutorisées");

const QString kLoadPrefix = QStringLiteral("TApplicationLocker.LoadFromFile : ");
const QString kSavePrefix = QStringLiteral("TApplicationLocker.SaveToFile : ");

QString pad(int v, int width) {
    return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0'));
}

QString elementText(const TLockElement& e, const QString& name) {
    if (!e.textOnly)
        throw TLockerError(QStringLiteral("l'élément %1 ne contient pas que du texte").arg(name));
    return e.text;
}

} // namespace

TLockerError::TLockerError(const QString& message)
    : std::runtime_error(message.toStdString()), message_(message) {}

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
    const qsizetype blank = t.indexOf(QLatin1Char(' '));
    const QString datePart = blank < 0 ? t : t.left(blank);
    const QString timePart = blank < 0 ? QString() : t.mid(blank + 1).trimmed();
    dates::TDateTime day = 0, time = 0;
    if (!dates::tryStrToDate(datePart, &day, fs) ||
        (!timePart.isEmpty() && !dates::tryStrToTime(timePart, &time, fs)))
        throw TLockerError(QStringLiteral("'%1' n'est pas une date et heure valide").arg(text));
    return day < 0 ? day - time : day + time;
}

QByteArray BuildLockDocument(const QStringList& messages, dates::TDateTime resume,
                             const QStringList& stations) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(false);
    w.writeStartDocument();
    w.writeStartElement(kLock);
    w.writeTextElement(kMessage, station::TrimControls(WriteQuotedList(messages, QLatin1Char('|'))));
    w.writeTextElement(kResume, FormatLockDateTime(resume));
    w.writeTextElement(kStations, WriteQuotedList(stations, QLatin1Char(',')));
    w.writeEndElement();
    w.writeEndDocument();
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
        case QXmlStreamReader::StartElement:
            ++depth;
            if (depth == 1) {
                rootSeen = true;
                doc.isLock = r.name() == kLock;
            } else if (depth == 2 && doc.isLock) {
                TLockElement* e = r.name() == kMessage    ? &doc.message
                                  : r.name() == kResume   ? &doc.resume
                                  : r.name() == kStations ? &doc.stations
                                                          : nullptr;
                if (e && !e->present) { // the first of each name counts
                    e->present = true;
                    current = e;
                }
            } else if (current) {
                current->textOnly = false;
            }
            break;
        case QXmlStreamReader::EndElement:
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
    if (r.hasError())
        throw TLockerError(QStringLiteral("document XML mal formé, ligne %1, colonne %2 : %3")
                               .arg(r.lineNumber())
                               .arg(r.columnNumber())
                               .arg(r.errorString()));
    if (!rootSeen)
        doc.isLock = false;
    return doc;
}

bool IsUnsafeLockTitle(const QString& title) {
    return title.contains(QLatin1Char('/')) || title.contains(QLatin1Char('\\')) ||
           title.contains(QStringLiteral("..")) || title.contains(QChar(0));
}

TApplicationLocker::TApplicationLocker(const QString& title, const QString& directory)
    : AppTitle(title), Directory(directory) {
    if (!Directory.isEmpty() && !Directory.endsWith(QLatin1Char('/')))
        Directory += QLatin1Char('/');
    if (IsUnsafeLockTitle(AppTitle))
        throw TLockerError(
            QStringLiteral("TApplicationLocker : le titre de l'application « %1 » ne peut contenir ni "
                           "séparateur de chemin ni « .. »")
                .arg(AppTitle));
    ApplicationLocked = LoadFromFile(applicationLockName(AppTitle));
    DatabaseLocked = LoadFromFile(databaseLockName());
}

bool TApplicationLocker::LoadFromFile(const QString& fileName) {
    const QString path = Directory + fileName;
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return false;
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw TLockerError(
                QStringLiteral("impossible de lire « %1 » : %2").arg(path, file.errorString()));
        const TLockDocument doc = ParseLockDocument(file.readAll());
        if (!doc.isLock)
            return true;
        if (doc.message.present)
            Messages = ReadQuotedList(elementText(doc.message, kMessage), QLatin1Char('|'));
        if (doc.resume.present) {
            dates::useLockFileFormats();
            ResumeDateTime = ParseLockDateTime(elementText(doc.resume, kResume));
        }
        if (doc.stations.present)
            Stations = ReadQuotedList(elementText(doc.stations, kStations), QLatin1Char(','));
    } catch (const TLockerError& e) {
        throw TLockerError(kLoadPrefix + e.message());
    }
    return true;
}

void TApplicationLocker::SaveToFile(const QString& fileName) const {
    const QString path = Directory + fileName;
    try {
        QByteArray bytes;
        try {
            bytes = BuildLockDocument(Messages, ResumeDateTime, Stations);
        } catch (const std::out_of_range&) {
            throw TLockerError(QStringLiteral("la date de reprise est hors des dates possibles"));
        }
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw TLockerError(
                QStringLiteral("impossible d'écrire « %1 » : %2").arg(path, file.errorString()));
        // Check the flush and the size before committing: a short write (a full disk) must not
        // replace the old file with a cut one.
        if (file.write(bytes) != bytes.size() || !file.flush() || file.size() != bytes.size() ||
            !file.commit())
            throw TLockerError(
                QStringLiteral("impossible d'écrire « %1 » : %2").arg(path, file.errorString()));
    } catch (const TLockerError& e) {
        throw TLockerError(kSavePrefix + e.message());
    }
}

void TApplicationLocker::AddStation(const QString& station) {
    for (const QString& s : std::as_const(Stations))
        if (s.compare(station, Qt::CaseInsensitive) == 0)
            return;
    Stations << station;
}

QString TApplicationLocker::LockNotice(dates::TDateTime today) const {
    QString notice =
        DatabaseLocked ? QStringLiteral("La base de données de ") + AppTitle + QStringLiteral(" est barrée.")
                       : QStringLiteral("Le logiciel ") + AppTitle + QStringLiteral(" est barré.");
    if (ResumeDateTime != 0) {
        const QString when = FormatLockDateTime(ResumeDateTime);
        notice += QStringLiteral("\rLe retour à la normale est prévu pour ") +
                  (dates::wholeDay(ResumeDateTime) == dates::wholeDay(today) ? when.mid(11) : when);
    }
    notice += QLatin1Char('\r') + QString(33, QLatin1Char('-')) + QLatin1Char('\r');
    for (const QString& line : Messages)
        notice += line + QStringLiteral("\r\n");
    return notice;
}

void TApplicationLocker::ShowLockMessage(QWidget* parent) const {
    // The site's applications separate lines with carriage returns; a Qt message box breaks lines
    // at line feeds only.
    QString shown = LockNotice(dates::today());
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    TDialogs::message(parent, shown);
}

} // namespace locking
