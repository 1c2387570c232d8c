#pragma once
// The model of a lock: for an application title and a directory, reads whichever of the two lock
// files exist there (the application's "<title>.lck" and "Database.lck"), holds their content,
// writes either file on request and builds the notice that tells a user about the lock.
// It never deletes a lock file and never tests a station against the list: the applications that
// read the lock files decide that.
#include "widgets/Global_Date.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <stdexcept>

class QWidget;

namespace locking {

// A failure of the locker; the message starts with the failed operation's name.
class TLockerError : public std::runtime_error {
public:
    explicit TLockerError(const QString& message);
    QString message() const { return message_; }

private:
    QString message_;
};

// One element of a lock file, as found: the first child of its name under "Lock".
struct TLockElement {
    bool present = false;
    bool textOnly = true; // false when it holds child elements
    QString text;
};

// What a lock file's document holds, before its texts are read.
struct TLockDocument {
    bool isLock = false; // the document element is "Lock"
    TLockElement message, resume, stations;
};

// "yyyy-mm-dd hh:nn", whatever the program-wide formats; 0 gives "1899-12-30 00:00".
// Throws std::out_of_range for a value outside the years 1 to 9999.
QString FormatLockDateTime(dates::TDateTime v);
// Reads "yyyy-mm-dd hh:nn" (also without the time, or with seconds); blanks around are allowed.
// Throws TLockerError "'<text>' n'est pas une date et heure valide".
dates::TDateTime ParseLockDateTime(const QString& text);

// The bytes of a lock file: UTF-8, no indentation. Throws TLockerError, without the operation
// prefix, for a line holding a control character XML cannot carry.
QByteArray BuildLockDocument(const QStringList& messages, dates::TDateTime resume,
                             const QStringList& stations);
// Parses a lock file's bytes (any encoding its declaration names, UTF-8 without one). Throws
// TLockerError, without the operation prefix, when the document is not well-formed or holds a
// document type declaration (whose entities could expand without bound).
TLockDocument ParseLockDocument(const QByteArray& bytes);

// A title that would put the application's lock file outside its directory.
bool IsUnsafeLockTitle(const QString& title);

class TApplicationLocker {
public:
    // Reads the lock files of `directory` (the current directory when empty); the elements found in
    // "Database.lck" replace those of the application's file. Throws the load error.
    TApplicationLocker(const QString& title, const QString& directory);

    QString AppTitle;
    QString Directory; // ends with "/" unless empty
    QStringList Stations;
    QStringList Messages;
    dates::TDateTime ResumeDateTime = 0; // 0: no resume date
    bool DatabaseLocked = false;         // "Database.lck" existed and was read
    bool ApplicationLocked = false;      // the application's lock file existed and was read
    // What reading left out without stopping (a resume date out of range), to be shown.
    QStringList LoadWarnings;

    static QString applicationLockName(const QString& title) { return title + QStringLiteral(".lck"); }
    static QString databaseLockName() { return QStringLiteral("Database.lck"); }

    // False when Directory + fileName does not exist; true when it was read (or has another
    // document element). Only a regular file of at most 1 Mio is read, and a document type
    // declaration is refused. Throws "TApplicationLocker.LoadFromFile : ...".
    bool LoadFromFile(const QString& fileName);
    // Writes Directory + fileName. The new content goes to a temporary file in the same directory
    // which then replaces the old file, so a reader never sees half a file and a failed write
    // leaves the old one whole; the old file's owner, group and mode are kept where the process
    // may set them. Returns a French note when the owner or group could not be kept, empty
    // otherwise. A message or station line holding a control character other than tab, line feed
    // or carriage return is refused before anything is written.
    // Throws "TApplicationLocker.SaveToFile : ..." naming the reason (disk full, no right, ...).
    QString SaveToFile(const QString& fileName) const;
    QString SaveApplicationLock() const { return SaveToFile(applicationLockName(AppTitle)); }
    QString SaveDatabaseLock() const { return SaveToFile(databaseLockName()); }

    void SetResumeDateTime(dates::TDateTime value) { ResumeDateTime = value; }
    // Appends a station unless one of the same name, letter case ignored, is listed.
    void AddStation(const QString& station);

    // The notice: what is barred, the resume time (only hour and minute when it is on `today`),
    // a rule of hyphens and the lines of the message. Lines are separated as the site's
    // applications show them (carriage returns).
    QString LockNotice(dates::TDateTime today) const;
    // Shows the notice in a message box and returns when the user has closed it.
    void ShowLockMessage(QWidget* parent = nullptr) const;
};

// Asked before saving a resume moment that is already past.
QString PastResumeQuestion(dates::TDateTime resume);

} // namespace locking
