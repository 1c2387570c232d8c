#pragma once
// Tracing one attachment of one database: the trace configuration that selects it, the session
// number the trace manager announces, and the follower of the growing trace output file.
#include "maintenance/Global_File.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

// Why no trace configuration can be written for attachmentId on databaseFile (the server's full
// path of the database); empty when it can. A value that the configuration reader would take
// for something else than the file's name (a line break, a brace, "=", a comment, a macro,
// blanks around it) is refused rather than written.
QString traceConnectionRefusal(qint64 attachmentId, const QString& databaseFile);
// The configuration text of a trace of that attachment: statements with their text, plan and
// counters, however short, and its attach and detach. Throws db::TDbError with the refusal.
QString traceConnectionConfig(qint64 attachmentId, const QString& databaseFile);
// The configuration text of a trace of every attachment of databaseFile, written as the trace
// of one connection is. Throws db::TDbError with the refusal.
QString traceDatabaseConfig(const QString& databaseFile);
// The sessions of the trace manager's list output ("Session ID: N" and its indented lines), in
// order: the number and a one-line description.
struct TTraceSessionItem {
    int id = 0;
    QString text;
};
QList<TTraceSessionItem> parseTraceSessions(const QStringList& lines);
// text as a pattern of the server's SIMILAR TO that matches exactly text: the server tries the
// database value as such a pattern, where "_" or "%" of a path would match other files.
QString similarToExact(const QString& text);
// Writes text into a new owner-only file named like outputFile with ".conf" for ".txt"
// ("-2", ... when taken) and returns its path. Throws db::TDbError when it cannot.
QString writeTraceConfigFile(const QString& outputFile, const QString& text);
// The number announced by a line "Trace session ID N started"; 0 for any other line.
int startedSessionId(const QString& line);

// Follows a file that another process appends to: each read takes only what was added since
// the previous one and hands over complete lines; a line still being written waits for its end.
class TFileFollower {
public:
    // At most this much is read per call, so a burst of output cannot stall the window.
    static constexpr qint64 kMaxRead = 256 * 1024;
    // A line longer than this is handed over in pieces rather than held back without end.
    static constexpr qsizetype kMaxLine = 1024 * 1024;

    explicit TFileFollower(QString path) : path_(std::move(path)) {}
    // Reads what was added and hands complete lines to lines. Returns how many bytes were read
    // (0 when nothing new, or the file cannot be opened yet).
    qint64 readNew(TLineList* lines);
    // The writer is done: a last line without its line break is handed over too.
    void finish(TLineList* lines);
    qint64 offset() const { return offset_; }

private:
    QString path_;
    QFile file_;
    qint64 offset_ = 0;
    QByteArray partial_;
};
