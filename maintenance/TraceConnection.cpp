/*
 * Writes trace configurations for one attachment or for a whole database, and reads what the trace
 * manager prints. traceConnectionRefusal rejects database names that the configuration syntax
 * cannot hold. The accepted name is escaped as an exact pattern and put into a fixed section,
 * which writeTraceConfigFile saves owner-only beside the output file. parseTraceSessions and
 * startedSessionId read the tool's listing and its start line. TFileFollower reads the growing
 * output from a saved offset, keeps a cut line for the next read, and finish empties it at the
 * end.
 */
#include "maintenance/TraceConnection.h"

#include "db/FbError.h"
#include "maintenance/TraceCommands.h"

#include <QRegularExpression>

// The checks run in order and the first that fails gives the message. A control character is named
// by its code, so a tab shows as "U+0009"; any other refused character is shown as it is.
QString traceConnectionRefusal(qint64 attachmentId, const QString& databaseFile) {
    if (attachmentId <= 0)
        return QStringLiteral("Cette ligne ne désigne aucune connexion : impossible de la tracer.");
    if (databaseFile.isEmpty())
        return QStringLiteral(
            "Le fichier de la base de données est inconnu : impossible de tracer la connexion.");
    if (databaseFile != databaseFile.trimmed())
        return QStringLiteral("Le nom du fichier de la base de données commence ou finit par un blanc : "
                              "impossible de tracer la connexion.");
    for (const QChar c : databaseFile) {
        // Line breaks end the value; braces open or close a section; "=" and '"' change how the
        // line is read; "#" starts a comment; "$(" a macro of the configuration reader.
        if (c.category() == QChar::Other_Control || c == u'{' || c == u'}' || c == u'=' || c == u'#' ||
            c == u'"' || c == u'$')
            return QStringLiteral("Le nom du fichier de la base de données contient un caractère "
                                  "qu'une configuration de trace ne peut pas contenir (%1) : "
                                  "impossible de tracer la connexion.")
                .arg(c.category() == QChar::Other_Control
                         ? QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper()
                         : QString(c));
    }
    return {};
}

// Each listed character is preceded by a backslash: "/data/my_db(1).fdb" becomes
// "/data/my\_db\(1\).fdb", and a backslash is doubled.
QString similarToExact(const QString& text) {
    // Only the pattern's own characters are escaped: the server refuses an escaped ordinary one.
    static const QString special = QStringLiteral("\\[]()|^-+*%_?{}");
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (special.contains(c))
            out += u'\\';
        out += c;
    }
    return out;
}

namespace {
// One database section; a connection line narrows it to one attachment of that file.
QString traceSection(const QString& databaseFile, const QString& connectionLine) {
    // The optional connection line goes right after "enabled". Both placeholders are replaced in
    // one pass, so an escaped "%" in the file name is never read as a placeholder. Of the settings
    // traceConfigBiases reads, only log_statement_prepare is left out.
    return QStringLiteral("database = %1\n"
                          "{\n"
                          "\tenabled = true\n"
                          "%2"
                          "\tlog_connections = true\n"
                          "\tlog_statement_start = true\n"
                          "\tlog_statement_finish = true\n"
                          "\tprint_plan = true\n"
                          "\tprint_perf = true\n"
                          "\ttime_threshold = 0\n"
                          "\tmax_sql_length = 8192\n"
                          "}\n")
        .arg(similarToExact(databaseFile), connectionLine);
}
} // namespace

QString traceConnectionConfig(qint64 attachmentId, const QString& databaseFile) {
    const QString refusal = traceConnectionRefusal(attachmentId, databaseFile);
    if (!refusal.isEmpty())
        throw db::TDbError(refusal);
    // Attachment numbers are counted per database: the section names the one file.
    return traceSection(databaseFile, QStringLiteral("\tconnection_id = %1\n").arg(attachmentId));
}

QString traceDatabaseConfig(const QString& databaseFile) {
    // The same checks as for one connection; any positive number passes the first.
    const QString refusal = traceConnectionRefusal(1, databaseFile);
    if (!refusal.isEmpty())
        throw db::TDbError(refusal);
    return traceSection(databaseFile, QString());
}

// A "Session ID:" line opens an item; the name, user, date and flags lines below it add their
// non-empty values. For example, "Session ID: 12" followed by "  name: T1" gives 12 and "Session
// 12 – T1". Lines before the first session are ignored, and the 9-digit limit keeps toInt in
// range.
QList<TTraceSessionItem> parseTraceSessions(const QStringList& lines) {
    static const QRegularExpression head(QStringLiteral("^\\s*Session ID:\\s*(\\d{1,9})\\s*$"));
    static const QRegularExpression field(QStringLiteral("^\\s+(name|user|date|flags):\\s*(.*)$"));
    QList<TTraceSessionItem> out;
    for (const QString& l : lines) {
        if (const auto m = head.match(l); m.hasMatch()) {
            out.append({m.captured(1).toInt(), QStringLiteral("Session %1").arg(m.captured(1))});
            continue;
        }
        if (out.isEmpty())
            continue;
        if (const auto m = field.match(l); m.hasMatch() && !m.captured(2).trimmed().isEmpty())
            out.last().text += QStringLiteral(" – ") + m.captured(2).trimmed();
    }
    return out;
}

// "/d/FBTrace1.txt" gives "/d/FBTrace1.conf", or a numbered name when that one is taken. The file
// is created owner-only before it is written.
QString writeTraceConfigFile(const QString& outputFile, const QString& text) {
    QString first = outputFile;
    if (first.endsWith(QStringLiteral(".txt")))
        first.chop(4);
    const QString path = createPrivateFile(first + QStringLiteral(".conf"));
    QFile f(path);
    const QByteArray bytes = text.toUtf8();
    // Opening, a short write or a failed flush all remove the file just created, so no partial
    // configuration is left behind.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush()) {
        const QString why = f.errorString();
        f.close();
        QFile::remove(path);
        throw db::TDbError(
            QStringLiteral("Impossible d'écrire la configuration de trace %1 : %2").arg(path, why));
    }
    return path;
}

// "Trace session ID 7 started" gives 7; any other line gives 0, because the empty capture of a
// failed match converts to 0.
int startedSessionId(const QString& line) {
    static const QRegularExpression started(QStringLiteral("^Trace session ID (\\d{1,9}) started\\s*$"));
    return started.match(line).captured(1).toInt();
}

// Returns the number of bytes read, 0 when the file cannot be opened yet, cannot be reached at the
// offset or has nothing new. A failed open is tried again on the next call.
qint64 TFileFollower::readNew(TLineList* lines) {
    if (!file_.isOpen()) {
        file_.setFileName(path_);
        if (!file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return 0;
    }
    // Where the previous read stopped: the writer's appends since then, nothing read twice.
    if (!file_.seek(offset_))
        return 0;
    const QByteArray chunk = file_.read(kMaxRead);
    if (chunk.isEmpty())
        return 0;
    offset_ += chunk.size();
    partial_ += chunk;
    qsizetype start = 0;
    for (;;) {
        const qsizetype lf = partial_.indexOf('\n', start);
        if (lf < 0)
            break;
        qsizetype end = lf;
        // A "\r\n" ending loses its "\r" as well, so Windows line breaks leave nothing at the end
        // of a line.
        if (end > start && partial_.at(end - 1) == '\r')
            --end;
        lines->addLine(QString::fromLocal8Bit(partial_.constData() + start, end - start));
        start = lf + 1;
    }
    partial_.remove(0, start);
    // A cut line longer than kMaxLine is handed over as it is, so partial_ cannot grow without
    // bound.
    if (partial_.size() > kMaxLine) {
        lines->addLine(QString::fromLocal8Bit(partial_));
        partial_.clear();
    }
    return chunk.size();
}

// Reads until nothing new is left, hands over a last line without a break, then flushes the list,
// so the list gets the last lines only after the end of the output.
void TFileFollower::finish(TLineList* lines) {
    while (readNew(lines) > 0) {
    }
    if (!partial_.isEmpty())
        lines->addLine(QString::fromLocal8Bit(partial_));
    partial_.clear();
    lines->flush();
}
