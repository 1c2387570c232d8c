/*
 * Finds, reads and parses the connection settings file, opens a connection with French
 * explanations of its common failures, and builds transactions and queries. The file name comes
 * from the executable's title and is searched over the settings directories in order.
 * LoadDatabaseSettings reads the first file found into a TDatabase, and Connect then opens it.
 * TGlobalFIB keeps only two overrides, a directory and a title, and these change every path it
 * derives.
 */
#include "db/Global_FIB.h"

#include "db/ProgramPaths.h"
#include "db/SafeFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace db {

namespace {
// A settings file is a few lines: anything this large is not one.
constexpr qint64 kMaxSettingsFileSize = 1024 * 1024;

// Control characters count as blanks, so a line holding only tabs or stray control bytes trims to
// empty.
bool isBlankOrControl(QChar c) {
    return c.isSpace() || c.category() == QChar::Other_Control;
}

QString trimBlanksAndControls(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isBlankOrControl(s[b]))
        ++b;
    // The e > b bound makes an all-blank line end as an empty string instead of crossing b.
    while (e > b && isBlankOrControl(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}
} // namespace

QString applicationTitle(const QString& executablePath) {
    QString name = QFileInfo(executablePath).fileName();
    // The name is cut at the first dot, so "ops.v2.exe" gives "ops".
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    // The first character keeps its case ("ops7310.exe" -> "ops7310"), and a one-character name is
    // left untouched.
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

TDatabaseSettings parseDatabaseSettings(const QByteArray& content) {
    // Text in UTF-8 when it is valid UTF-8, otherwise in the Windows code page of the site.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(content);
    if (utf8.hasError()) {
        QStringDecoder cp("windows-1252");
        // Without a windows-1252 codec in this Qt build, Latin-1 is used instead.
        text = cp.isValid() ? cp.decode(content) : QString::fromLatin1(content);
    }
    // "\r\n" is replaced first so that it becomes one line break, not two.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    TDatabaseSettings s;
    bool nameFound = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        // The key must match exactly, apart from case, with no blanks around it. The value is
        // everything after the first '=', untrimmed. Only the first matching line counts.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!nameFound && eq >= 0 &&
            line.left(eq).compare(QLatin1String("DatabaseName"), Qt::CaseInsensitive) == 0) {
            s.databaseName = line.mid(eq + 1);
            nameFound = true;
        }
        if (i == 0)
            continue; // the first line is never a parameter
        const QString t = trimBlanksAndControls(line);
        // Blank and '#' tests use the trimmed text, but the stored parameter is the line as
        // written. A DatabaseName line after the first is kept here too.
        if (t.isEmpty() || t.startsWith(QLatin1Char('#')))
            continue;
        s.params << line;
    }
    return s;
}

TGlobalFIB& TGlobalFIB::Instance() {
    static TGlobalFIB instance;
    return instance;
}

QString TGlobalFIB::settingsDirectory() const {
    return settingsDir_.isEmpty() ? db::settingsDirectory() : settingsDir_;
}

QString TGlobalFIB::title() const {
    return title_.isEmpty() ? applicationTitle(QCoreApplication::applicationFilePath()) : title_;
}

QString TGlobalFIB::separatorLine() {
    return QStringLiteral("\r-----------------------------\r");
}

QStringList TGlobalFIB::settingsDirectories() const {
    // cleanPath drops trailing and doubled slashes, so appending '/' + name later gives exactly
    // one separator.
    QStringList dirs = settingsDir_.isEmpty() ? db::settingsDirectories() : QStringList{settingsDir_};
    for (QString& d : dirs)
        d = QDir::cleanPath(d);
    return dirs;
}

QString TGlobalFIB::settingsFileName() const {
    return QStringLiteral("Database") + title() + QStringLiteral(".ini");
}

QString TGlobalFIB::findSettingsFile() const {
    // Directories form the outer loop, so a plain Database.ini in an earlier directory wins over
    // the titled file in a later one.
    for (const QString& dir : settingsDirectories())
        for (const QString& name : {settingsFileName(), QStringLiteral("Database.ini")})
            if (const QString path = dir + QLatin1Char('/') + name; QFileInfo::exists(path))
                return path;
    return {};
}

QString TGlobalFIB::settingsFileToWrite() const {
    const QStringList dirs = settingsDirectories();
    // The system's directory is the last one searched; the user's comes before it.
    const QString system = dirs.last();
    QFileInfo d(system);
    // A system directory that does not exist yet is judged by its parent, where it could be
    // created.
    const bool systemWritable = d.exists() ? d.isWritable() : QFileInfo(d.absolutePath()).isWritable();
    // With a single directory it is chosen even when it is not writable.
    const QString dir = systemWritable || dirs.size() == 1 ? system : dirs.first();
    return dir + QLatin1Char('/') + settingsFileName();
}

QString TGlobalFIB::missingSettingsText() const {
    QStringList files;
    for (const QString& dir : settingsDirectories())
        files << QLatin1Char('"') + dir + QLatin1Char('/') + settingsFileName() + QLatin1Char('"');
    if (files.size() == 1)
        return QStringLiteral("Le fichier %1 est inexistant.").arg(files.first());
    return QStringLiteral("Les fichiers %1 sont inexistants.").arg(files.join(QStringLiteral(" et ")));
}

void TGlobalFIB::LoadDatabaseSettings(TDatabase& connection) {
    const QString path = findSettingsFile();
    if (path.isEmpty())
        throw TSettingsMissing(missingSettingsText());
    // A named pipe or a device in its place would block or never end every activation.
    const TFileContent f =
        ReadRegularFile(path, kMaxSettingsFileSize, QStringLiteral("un fichier de connexion"));
    // The file can disappear between the search and the read; that case gets the same missing-file
    // error.
    if (f.missing)
        throw TSettingsMissing(missingSettingsText());
    if (!f.ok())
        throw TDbError(f.error);
    const TDatabaseSettings s = parseDatabaseSettings(f.bytes);
    connection.setDatabaseName(s.databaseName);
    // Lines are appended, not replaced, so calling this twice on one connection repeats every
    // parameter.
    connection.params().append(s.params);
}

void TGlobalFIB::Connect(TDatabase& connection) {
    if (connection.connected())
        return;
    QString text;
    long long code = 0;
    bool missing = false;
    try {
        connection.open();
    } catch (const TFbError& e) {
        code = e.errorCode();
        // Only these four codes get an explanation. Any other server error is rethrown unchanged
        // as TFbError.
        switch (code) {
        case isc_io_error_code:
            text =
                QStringLiteral("Le chemin de la base de données est erroné") + separatorLine() + e.message();
            break;
        case isc_network_error_code:
            text = QStringLiteral("L'adresse du serveur de base de données est erronée") + separatorLine() +
                   e.message();
            break;
        case isc_shutdown_code:
            text = QStringLiteral("La base de données n'est pas actuellement en ligne.  Veuillez contacter "
                                  "Zazarozevor.") +
                   separatorLine() + e.message();
            break;
        case isc_login_code:
            // A refused login gets no French sentence, but the kept code makes
            // TConnectError::loginRefused() true.
            text = e.kindName() + separatorLine() + e.message();
            break;
        default:
            throw;
        }
    } catch (const TSettingsMissing& e) {
        text = e.kindName() + separatorLine() + e.message();
        missing = true;
    } catch (const TDbError& e) {
        text = e.kindName() + separatorLine() + e.message();
    } catch (const std::exception& e) {
        text = QStringLiteral("std::exception") + separatorLine() + QString::fromLocal8Bit(e.what());
    }
    // The connection state decides, not whether something was caught: an open() that returns
    // without connecting throws with empty text and code 0.
    if (!connection.connected())
        throw TConnectError(text, code, missing);
}

TTransaction* TGlobalFIB::CreateTransaction(QObject* owner, TDatabase& connection, bool readOnly,
                                            bool noWait) {
    return new TTransaction(&connection, TTransaction::paramSet(readOnly, noWait), owner);
}

TQuery* TGlobalFIB::CreateQuery(QObject* owner, TDatabase& connection, TTransaction* transaction,
                                const QString& text) {
    return new TQuery(&connection, transaction, text, owner);
}

TQuery* TGlobalFIB::CreateQueryWithTransaction(QObject* owner, TDatabase& connection, bool readOnly,
                                               const QString& text, bool noWait) {
    // The query is made first, without a transaction, so that it can be the transaction's Qt
    // parent.
    TQuery* q = CreateQuery(owner, connection, nullptr, text);
    // The statement owns its transaction: releasing the statement releases it.
    TTransaction* tr = CreateTransaction(q, connection, readOnly, noWait);
    q->setTransaction(tr);
    return q;
}

bool TGlobalFIB::TableExists(const QString& name, TDatabase& connection) {
    QString upper = name;
    // Only a–z are raised; any other character stays as it is ("clé" -> "CLé").
    for (QChar& c : upper)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    // The query has no Qt parent, so the unique_ptr frees it, and its child transaction with it,
    // even when a call below throws.
    std::unique_ptr<TQuery> q(CreateQueryWithTransaction(
        nullptr, connection, true, QStringLiteral("Select 1 from RDB$RELATIONS where RDB$RELATION_NAME=?"),
        true));
    q->transaction()->start();
    q->setParam(0, upper);
    q->execQuery();
    // The table exists exactly when the lookup returns at least one row.
    const bool exists = !q->eof();
    q->close();
    q->transaction()->commit();
    return exists;
}

} // namespace db
