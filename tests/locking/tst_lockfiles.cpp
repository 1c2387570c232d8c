// The lock files: quoted lists, the date form, the document's bytes, reading both files, the
// notice, and saving that never leaves half a file.
#include "locking/QuotedList.h"
#include "locking/uApplicationLocker.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace locking;

namespace {

// Appends a slash to a directory, because a locker's Directory is expected to end with one.
QString sep(const QString& dir) {
    return dir + QLatin1Char('/');
}

// A QVERIFY inside a void helper returns only from the helper. A failed open therefore skips the
// write but does not stop the calling test.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A missing or unreadable file reads as empty bytes, so the later comparisons fail rather than
// abort.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Wraps the given elements in a minimal Lock document whose declaration names no encoding.
QByteArray lockXml(const QByteArray& inner) {
    return "<?xml version=\"1.0\"?>\n<Lock>" + inner + "</Lock>";
}

// The error a construction raises, empty when none.
QString constructionError(const QString& title, const QString& dir) {
    // The locker reads its files in its constructor, so constructing one is how a test reaches the
    // load errors; the object is dropped at once.
    try {
        TApplicationLocker l(title, dir);
    } catch (const TLockerError& e) {
        return e.message();
    }
    return {};
}

} // namespace

class TestLockFiles : public QObject {
    Q_OBJECT
private slots:
    // Reading a date switches the global format settings (see roundTrip), so every test starts
    // again from the defaults.
    void init() { dates::resetFormatSettings(); }

    void quotedListBothWays_data();
    void quotedListBothWays();
    void quotedListReading_data();
    void quotedListReading();

    void dateForm_data();
    void dateForm();

    void documentBytes();
    void roundTrip();
    void noResumeDate();
    void emptyDirectory();
    void databaseFileWins();
    void otherDocumentElement();
    void readerTolerance();
    void loadErrors_data();
    void loadErrors();
    void fieldsReadBeforeAnErrorStay();
    void hostileFiles_data();
    void hostileFiles();
    void resumeDateRange_data();
    void resumeDateRange();
    void addStationIgnoresCase();
    void unsafeTitleRefused();
    void notice_data();
    void notice();

    void saveIntoMissingDirectory();
    void failedWriteKeepsOldLock();
    void controlCharactersRefused_data();
    void controlCharactersRefused();
    void saveKeepsOwnerGroupMode_data();
    void saveKeepsOwnerGroupMode();
    void ownerThatCannotBeKeptIsNamed();
    void fullDiskNamed();
    void saveReplacesALinkNotItsTarget();
};

// ----- quoted lists ---------------------------------------------------------------------------

void TestLockFiles::quotedListBothWays_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QString>("text");
    const QString bar = QStringLiteral("|"), comma = QStringLiteral(",");
    // An empty list writes nothing, while one empty line writes a pair of quotes, so the two read
    // back apart. Two empty lines are just one delimiter.
    QTest::newRow("empty-list") << QStringList{} << bar << QString();
    QTest::newRow("one-empty-line") << QStringList{QString()} << bar << QStringLiteral("\"\"");
    QTest::newRow("two-empty-lines") << QStringList{QString(), QString()} << bar << QStringLiteral("|");
    // A line with a blank is quoted, and a trailing empty line shows as a trailing delimiter.
    QTest::newRow("line-then-empty") << QStringList{QStringLiteral("Mise à jour"), QString()} << bar
                                     << QStringLiteral("\"Mise à jour\"|");
    QTest::newRow("empty-in-middle") << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}
                                     << bar << QStringLiteral("a||b");
    // A blank forces quotes, because an unquoted blank splits the item on reading (see
    // quotedListReading).
    QTest::newRow("blank") << QStringList{QStringLiteral("TS_PC 2"), QStringLiteral("PC1")} << comma
                           << QStringLiteral("\"TS_PC 2\",PC1");
    QTest::newRow("tab") << QStringList{QStringLiteral("a\tb")} << bar << QStringLiteral("\"a\tb\"");
    QTest::newRow("comma-as-delimiter") << QStringList{QStringLiteral("PC,1"), QStringLiteral("PC2")} << comma
                                        << QStringLiteral("\"PC,1\",PC2");
    // Only the chosen delimiter forces quotes: a comma inside a bar-separated list stays bare.
    QTest::newRow("comma-in-message") << QStringList{QStringLiteral("a,b")} << bar << QStringLiteral("a,b");
    QTest::newRow("bar-as-delimiter")
        << QStringList{QStringLiteral("a|b"), QStringLiteral("c")} << bar << QStringLiteral("\"a|b\"|c");
    // A quote inside a line is doubled and the whole line is quoted, so dit "oui" becomes "dit
    // ""oui""".
    QTest::newRow("double-quote") << QStringList{QStringLiteral("dit \"oui\""), QStringLiteral("a\"b")} << bar
                                  << QStringLiteral("\"dit \"\"oui\"\"\"|\"a\"\"b\"");
    // Letters outside ASCII need no quoting.
    QTest::newRow("codes-128-and-above") << QStringList{QStringLiteral("Équipe"), QStringLiteral("Ü€ß")}
                                         << comma << QStringLiteral("Équipe,Ü€ß");
}

// Every row is checked in both directions, so on these lists writing and reading undo each other.
void TestLockFiles::quotedListBothWays() {
    QFETCH(QStringList, lines);
    QFETCH(QString, delimiter);
    QFETCH(QString, text);
    QCOMPARE(WriteQuotedList(lines, delimiter.at(0)), text);
    QCOMPARE(ReadQuotedList(text, delimiter.at(0)), lines);
}

// These rows go one way only: text the writer never produces, which shows how tolerant the reader
// is.
void TestLockFiles::quotedListReading_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    // An unquoted blank ends an item just as the delimiter does.
    QTest::newRow("unquoted-blank-splits")
        << QStringLiteral("a b,c")
        << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    QTest::newRow("trailing-delimiter")
        << QStringLiteral("a,") << QStringList{QStringLiteral("a"), QString()};
    // A delimiter followed only by blanks gives no empty last item, unlike a bare trailing
    // delimiter.
    QTest::newRow("delimiter-then-blank") << QStringLiteral("a, ") << QStringList{QStringLiteral("a")};
    QTest::newRow("leading-delimiter") << QStringLiteral(",a") << QStringList{QString(), QStringLiteral("a")};
    QTest::newRow("outer-blanks") << QStringLiteral(" \r\n a ,\tb \n")
                                  << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    // Text right after a closing quote starts a new item.
    QTest::newRow("text-after-closing-quote")
        << QStringLiteral("\"ab\"cd,e")
        << QStringList{QStringLiteral("ab"), QStringLiteral("cd"), QStringLiteral("e")};
    // An unclosed quote runs to the end of the text, delimiter included.
    QTest::newRow("unterminated-quote") << QStringLiteral("\"a,b") << QStringList{QStringLiteral("a,b")};
    // A NUL character ends the reading, so the item c after it is never reached.
    QTest::newRow("null-ends-text") << QStringLiteral("a,b") + QChar(0) + QStringLiteral(",c")
                                    << QStringList{QStringLiteral("a"), QStringLiteral("b")};
}

void TestLockFiles::quotedListReading() {
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(ReadQuotedList(text, QLatin1Char(',')), lines);
}

// ----- date form ------------------------------------------------------------------------------

void TestLockFiles::dateForm_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // Zero, meaning no date, formats as the day-number origin at midnight and parses back to zero.
    QTest::newRow("no-date") << 0.0 << QStringLiteral("1899-12-30 00:00");
    QTest::newRow("evening") << dates::encode(2024, 3, 15, 18, 5) << QStringLiteral("2024-03-15 18:05");
    QTest::newRow("midnight") << dates::encode(2031, 12, 1) << QStringLiteral("2031-12-01 00:00");
    // A leap day's last minute checks both the day count and the 23:59 edge.
    QTest::newRow("last-minute") << dates::encode(2024, 2, 29, 23, 59) << QStringLiteral("2024-02-29 23:59");
}

void TestLockFiles::dateForm() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(FormatLockDateTime(value), text);
    QCOMPARE(ParseLockDateTime(text), value);
    // Whatever formats are in force, the file form stays the same.
    dates::formatSettings().timeSeparator = QLatin1Char('.');
    dates::formatSettings().dateSeparator = QLatin1Char('/');
    QCOMPARE(FormatLockDateTime(value), text);
    QCOMPARE(ParseLockDateTime(text), value);
}

// ----- documents ------------------------------------------------------------------------------

void TestLockFiles::documentBytes() {
    // These are the exact bytes: a UTF-8 declaration, no whitespace between elements and one final
    // line feed. Each list is written with WriteQuotedList before XML escaping, so a quote becomes
    // &quot; and the characters & and < are escaped too.
    const QByteArray bytes =
        BuildLockDocument({QStringLiteral("Mise à jour"), QString()}, dates::encode(2024, 3, 15, 18, 5),
                          {QStringLiteral("PC1"), QStringLiteral("TS_PC 2"), QStringLiteral("a&b<c")});
    QCOMPARE(bytes, QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                               "<Lock><TexteMessage>&quot;Mise \xC3\xA0 jour&quot;|</TexteMessage>"
                               "<DateHeureReprise>2024-03-15 18:05</DateHeureReprise>"
                               "<StationsAutoris\xC3\xA9"
                               "es>PC1,&quot;TS_PC 2&quot;,a&amp;b&lt;c</StationsAutoris\xC3\xA9"
                               "es></Lock>\n"));
}

void TestLockFiles::roundTrip() {
    QTemporaryDir dir;
    // The directory is stored with a trailing separator.
    TApplicationLocker w(QStringLiteral("Gestion"), dir.path());
    QCOMPARE(w.Directory, sep(dir.path()));
    w.Messages = {QStringLiteral("Mise à jour"), QString(), QStringLiteral("Merci \"beaucoup\"")};
    w.Stations = {QStringLiteral("PC1"), QStringLiteral("PC,2"), QStringLiteral("TS_PC 3")};
    w.SetResumeDateTime(dates::encode(2024, 3, 15, 18, 5));
    // Saving the application lock writes only Title.lck in the directory, and no temporary file is
    // left beside it.
    w.SaveApplicationLock();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("Gestion.lck")});

    // A new locker on the same directory reads the saved file in its constructor.
    const TApplicationLocker r(QStringLiteral("Gestion"), dir.path());
    QVERIFY(r.ApplicationLocked);
    QVERIFY(!r.DatabaseLocked);
    QCOMPARE(r.Messages, w.Messages);
    QCOMPARE(r.Stations, w.Stations);
    // The value set has no seconds, so it survives the minute-only date form exactly.
    QCOMPARE(r.ResumeDateTime, w.ResumeDateTime);
    // Reading a date switched the program to the lock files' formats.
    QCOMPARE(dates::formatSettings().shortDateFormat, QStringLiteral("yyyy-mm-dd"));
    QCOMPARE(dates::formatSettings().dateSeparator, QLatin1Char('-'));
    QCOMPARE(dates::formatSettings().shortTimeFormat, QStringLiteral("hh:nn"));

    // Saving the database lock writes the same content under its own name; flags stay as read.
    r.SaveDatabaseLock();
    QCOMPARE(readFile(dir.filePath(QStringLiteral("Database.lck"))),
             readFile(dir.filePath(QStringLiteral("Gestion.lck"))));
    QVERIFY(!r.DatabaseLocked);
}

// With no resume date set, the element is still written, holding the origin text for zero. It
// reads back as zero, and the notice then has no sentence about the return.
void TestLockFiles::noResumeDate() {
    QTemporaryDir dir;
    TApplicationLocker w(QStringLiteral("Gestion"), dir.path());
    w.Messages = {QStringLiteral("x")};
    w.SaveDatabaseLock();
    QVERIFY(readFile(dir.filePath(QStringLiteral("Database.lck")))
                .contains("<DateHeureReprise>1899-12-30 00:00</DateHeureReprise>"));
    const TApplicationLocker r(QStringLiteral("Gestion"), dir.path());
    QCOMPARE(r.ResumeDateTime, 0.0);
    QVERIFY(!r.LockNotice(dates::today()).contains(QStringLiteral("Le retour")));
}

void TestLockFiles::emptyDirectory() {
    QTemporaryDir dir;
    const TApplicationLocker l(QStringLiteral("Gestion"), sep(dir.path()));
    QCOMPARE(l.Directory, sep(dir.path())); // not doubled
    QVERIFY(!l.ApplicationLocked);
    QVERIFY(!l.DatabaseLocked);
    QVERIFY(l.Messages.isEmpty());
    QVERIFY(l.Stations.isEmpty());
    QCOMPARE(l.ResumeDateTime, 0.0);

    // An empty directory stays empty: the files are looked for in the current directory.
    const QString previous = QDir::currentPath();
    // The current directory is switched only around the construction and restored at once, because
    // the reading happens in the constructor.
    QDir::setCurrent(dir.path());
    writeFile(dir.filePath(QStringLiteral("Database.lck")), lockXml("<TexteMessage>ici</TexteMessage>"));
    const TApplicationLocker here(QStringLiteral("Gestion"), QString());
    QDir::setCurrent(previous);
    QCOMPARE(here.Directory, QString());
    QVERIFY(here.DatabaseLocked);
    QCOMPARE(here.Messages, QStringList{QStringLiteral("ici")});
}

// When both files exist, both flags are set and the database file is read over the application
// file.
void TestLockFiles::databaseFileWins() {
    QTemporaryDir dir;
    writeFile(
        dir.filePath(QStringLiteral("Gestion.lck")),
        lockXml("<TexteMessage>appli</TexteMessage><DateHeureReprise>2024-03-15 18:05</DateHeureReprise>"
                "<StationsAutoris\xC3\xA9"
                "es>PC1,PC2</StationsAutoris\xC3\xA9"
                "es>"));
    writeFile(dir.filePath(QStringLiteral("Database.lck")),
              lockXml("<TexteMessage>\"base de données\"</TexteMessage>"));
    const TApplicationLocker l(QStringLiteral("Gestion"), dir.path());
    QVERIFY(l.ApplicationLocked);
    QVERIFY(l.DatabaseLocked);
    QCOMPARE(l.Messages, QStringList{QStringLiteral("base de données")});
    // Elements missing from the database file keep what the application file gave.
    QCOMPARE(l.ResumeDateTime, dates::encode(2024, 3, 15, 18, 5));
    QCOMPARE(l.Stations, (QStringList{QStringLiteral("PC1"), QStringLiteral("PC2")}));
    // Once DatabaseLocked is set, the notice's first sentence names the database lock.
    QVERIFY(
        l.LockNotice(dates::today()).startsWith(QStringLiteral("La base de données de Gestion est barrée.")));
}

// A root element other than Lock still counts as a lock, but none of its children are read. The
// bad date therefore raises nothing and leaves the format settings untouched.
void TestLockFiles::otherDocumentElement() {
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("Gestion.lck")),
              "<Verrou><TexteMessage>x</TexteMessage><DateHeureReprise>bad</DateHeureReprise></Verrou>");
    const QString formatBefore = dates::formatSettings().shortDateFormat;
    const TApplicationLocker l(QStringLiteral("Gestion"), dir.path());
    QVERIFY(l.ApplicationLocked);
    QVERIFY(l.Messages.isEmpty());
    QCOMPARE(l.ResumeDateTime, 0.0);
    QCOMPARE(dates::formatSettings().shortDateFormat, formatBefore); // no date was read
}

void TestLockFiles::readerTolerance() {
    // Another encoding named by the declaration, indentation, unknown elements, a second element of
    // a name (the first counts) and a comment inside an element.
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("Database.lck")),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Lock>\n  <Autre><x/></Autre>\n"
              "  <TexteMessage>\"R\xE9seau coup\xE9\"</TexteMessage>\n  <TexteMessage>second</TexteMessage>\n"
              "  <StationsAutoris\xE9"
              "es>PC<!-- note -->1,PC2</StationsAutoris\xE9"
              "es>\n</Lock>\n");
    const TApplicationLocker l(QStringLiteral("Gestion"), dir.path());
    // The bytes are decoded by the declared ISO-8859-1, the list reader strips the quotes, and the
    // second TexteMessage is ignored.
    QCOMPARE(l.Messages, QStringList{QStringLiteral("Réseau coupé")});
    // The comment inside the element is skipped, and the text on its two sides joins into PC1.
    QCOMPARE(l.Stations, (QStringList{QStringLiteral("PC1"), QStringLiteral("PC2")}));
    QCOMPARE(l.ResumeDateTime, 0.0);
}

void TestLockFiles::loadErrors_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message"); // exact after the prefix; empty: any message
    // An empty date element is an error; it is not treated as a missing date.
    QTest::newRow("empty-date") << lockXml("<DateHeureReprise></DateHeureReprise>")
                                << QStringLiteral("'' n'est pas une date et heure valide");
    QTest::newRow("day-first") << lockXml("<DateHeureReprise>15/03/2024 18:05</DateHeureReprise>")
                               << QStringLiteral("'15/03/2024 18:05' n'est pas une date et heure valide");
    QTest::newRow("month-13") << lockXml("<DateHeureReprise>2024-13-01 10:00</DateHeureReprise>")
                              << QStringLiteral("'2024-13-01 10:00' n'est pas une date et heure valide");
    QTest::newRow("hour-25") << lockXml("<DateHeureReprise>2024-03-15 25:00</DateHeureReprise>")
                             << QStringLiteral("'2024-03-15 25:00' n'est pas une date et heure valide");
    // Rows with an empty message check only that some text follows the prefix.
    QTest::newRow("not-well-formed") << QByteArray("<Lock><TexteMessage>x</Lock>") << QString();
    QTest::newRow("empty-file") << QByteArray() << QString();
    // The reader's own text would be "Unexpected ''." at a wrong place: said in French, where it is.
    QTest::newRow("null byte") << QByteArray("<Lock>\n<TexteMessage>a\0b</TexteMessage></Lock>", 46)
                               << QStringLiteral(
                                      "document XML mal formé, ligne 2, colonne 16 : caractère nul "
                                      "(octet 0), interdit dans un fichier XML");
    QTest::newRow("bad UTF-8 on line 3")
        << QByteArray("<Lock>\n<TexteMessage>\n\xC3\xA9t\xE9</TexteMessage></Lock>")
        << QStringLiteral("document XML mal formé, ligne 3, colonne 3 : octet 0xE9 qui n'est pas de l'UTF-8 "
                          "valide (l'encodage déclaré)");
    // An element holding a child element is refused rather than flattened to its text.
    QTest::newRow("element-with-children")
        << lockXml("<StationsAutoris\xC3\xA9"
                   "es><b>PC1</b></StationsAutoris\xC3\xA9"
                   "es>")
        << QStringLiteral("l'élément StationsAutorisées ne contient pas que du texte");
}

void TestLockFiles::loadErrors() {
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("Database.lck")), content);
    const QString error = constructionError(QStringLiteral("Gestion"), dir.path());
    const QString prefix = QStringLiteral("TApplicationLocker.LoadFromFile : ");
    // The message must start with the method's prefix and carry more text after it.
    QVERIFY2(error.startsWith(prefix) && error.size() > prefix.size(), qPrintable(error));
    if (!message.isEmpty())
        QCOMPARE(error, prefix + message);
}

// LoadFromFile can be called again on an existing locker. Elements are taken in the reader's own
// order, not the document's: the message before the date and the stations after it. The error at
// the date therefore keeps the message and leaves the stations empty, even though they come first
// in the file.
void TestLockFiles::fieldsReadBeforeAnErrorStay() {
    QTemporaryDir dir;
    TApplicationLocker l(QStringLiteral("Gestion"), dir.path());
    writeFile(dir.filePath(QStringLiteral("x.lck")),
              lockXml("<StationsAutoris\xC3\xA9"
                      "es>PC9</StationsAutoris\xC3\xA9"
                      "es><TexteMessage>lu</TexteMessage><DateHeureReprise>demain</DateHeureReprise>"));
    QVERIFY_THROWS_EXCEPTION(TLockerError, l.LoadFromFile(QStringLiteral("x.lck")));
    QCOMPARE(l.Messages, QStringList{QStringLiteral("lu")}); // read before the date
    QVERIFY(l.Stations.isEmpty());                           // read after it
    // A missing file is no error: LoadFromFile returns false.
    QVERIFY(!l.LoadFromFile(QStringLiteral("absent.lck")));
}

// Files someone with write access to the shared directory can plant: each is refused at once,
// in French, without blocking, ballooning or expanding anything.
void TestLockFiles::hostileFiles_data() {
    QTest::addColumn<int>("kind"); // -1: the bytes of an entity bomb; otherwise a THostile
    QTest::addColumn<QString>("message");
    QTest::newRow("entity-expansion")
        << -1 << QStringLiteral("déclaration de type de document (DOCTYPE) non admise");
    QTest::newRow("named-pipe") << int(testsupport::THostile::Fifo) << QStringLiteral("est un tube nommé");
    QTest::newRow("link-to-dev-zero")
        << int(testsupport::THostile::LinkToDevZero) << QStringLiteral("est un périphérique");
    QTest::newRow("directory") << int(testsupport::THostile::Directory)
                               << QStringLiteral("est un répertoire");
    QTest::newRow("oversize") << int(testsupport::THostile::Oversize)
                              << QStringLiteral("plus que les 1 Mio admis");
}

void TestLockFiles::hostileFiles() {
    QFETCH(int, kind);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Database.lck"));
    if (kind < 0) {
        // Ten levels of ten references: expanded, 16 * 10^10 bytes.
        QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE Lock [<!ENTITY a \"aaaaaaaaaaaaaaaa\">";
        for (char c = 'b'; c <= 'k'; ++c) {
            // c - 1 names the previous letter, so each entity refers ten times to the one before
            // it.
            const QByteArray reference = QByteArray("&") + char(c - 1) + ';';
            bomb += QByteArray("<!ENTITY ") + c + " \"" + reference.repeated(10) + "\">";
        }
        bomb += "]><Lock><TexteMessage>&k;</TexteMessage></Lock>";
        writeFile(path, bomb);
    } else {
        QString why;
        // The oversize kind is made one byte above the 1 MiB that the message names.
        QVERIFY2(testsupport::makeHostileFile(path, testsupport::THostile(kind), 1024 * 1024 + 1, &why),
                 qPrintable(why));
    }
    const QString error = constructionError(QStringLiteral("Gestion"), dir.path());
    QVERIFY2(error.startsWith(QStringLiteral("TApplicationLocker.LoadFromFile : ")), qPrintable(error));
    QVERIFY2(error.contains(message), qPrintable(error));
}

// A date that parses but lies outside 0001-01-01 00:00 .. 9999-12-31 23:59 (negative day numbers
// carry their time below the day) is left out with a French warning; the stations are still read.
void TestLockFiles::resumeDateRange_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taken");
    QTest::newRow("first-minute") << QStringLiteral("0001-01-01 00:00") << true;
    QTest::newRow("after-first-midnight") << QStringLiteral("0001-01-01 10:00") << true;
    QTest::newRow("last-minute") << QStringLiteral("9999-12-31 23:59") << true;
    // Year zero parses but lies before the first day allowed.
    QTest::newRow("year-zero") << QStringLiteral("0000-12-31 23:59") << false;
    QTest::newRow("five-digit-year") << QStringLiteral("99999-12-31 23:59") << false;
}

void TestLockFiles::resumeDateRange() {
    QFETCH(QString, text);
    QFETCH(bool, taken);
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("Database.lck")),
              lockXml("<TexteMessage>m</TexteMessage><DateHeureReprise>" + text.toUtf8() +
                      "</DateHeureReprise><StationsAutoris\xC3\xA9"
                      "es>PC1</StationsAutoris\xC3\xA9"
                      "es>"));
    TApplicationLocker l(QStringLiteral("Gestion"), dir.path());
    QCOMPARE(l.Stations, QStringList{QStringLiteral("PC1")});
    // A date outside the range reads as zero and gives exactly one warning naming the text; a date
    // inside the range gives none.
    QCOMPARE(l.ResumeDateTime != 0, taken);
    QCOMPARE(l.LoadWarnings.isEmpty(), taken);
    if (!taken)
        QVERIFY2(l.LoadWarnings.front().contains(QStringLiteral("'%1'").arg(text)) &&
                     l.LoadWarnings.front().contains(QStringLiteral("hors des dates possibles")),
                 qPrintable(l.LoadWarnings.front()));
    // What was read can be shown and saved again.
    QVERIFY(!l.LockNotice(dates::today()).isEmpty());
    l.SaveDatabaseLock();
    // Saving and reading again gives the same value, since zero is written as the origin text and
    // reads back as zero.
    QCOMPARE(TApplicationLocker(QStringLiteral("Gestion"), dir.path()).ResumeDateTime, l.ResumeDateTime);
}

// Adding a station that differs only in case adds nothing, and the first spelling is kept.
void TestLockFiles::addStationIgnoresCase() {
    QTemporaryDir dir;
    TApplicationLocker l(QStringLiteral("Gestion"), dir.path());
    l.AddStation(QStringLiteral("TS_Poste1"));
    l.AddStation(QStringLiteral("ts_POSTE1"));
    l.AddStation(QStringLiteral("Poste2"));
    QCOMPARE(l.Stations, (QStringList{QStringLiteral("TS_Poste1"), QStringLiteral("Poste2")}));
}

// Titles holding a path separator, or equal to .., are refused at construction. A dot inside a
// name and an empty title are accepted.
void TestLockFiles::unsafeTitleRefused() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    for (const QString& title : {QStringLiteral("../Gestion"), QStringLiteral("sub/Gestion"),
                                 QStringLiteral("sub\\Gestion"), QStringLiteral("..")}) {
        // The sub directory exists, so ../Gestion would point back inside the temporary directory.
        // The refusal therefore comes from the title itself, not from a path that cannot be
        // opened.
        const QString error = constructionError(title, dir.filePath(QStringLiteral("sub")));
        QVERIFY2(error.contains(QStringLiteral("séparateur de chemin")), qPrintable(title));
    }
    QVERIFY(!IsUnsafeLockTitle(QStringLiteral("Gestion.Commerciale")));
    QVERIFY(!IsUnsafeLockTitle(QString()));
}

void TestLockFiles::notice_data() {
    QTest::addColumn<bool>("database");
    QTest::addColumn<double>("resume");
    QTest::addColumn<QString>("expected");
    // Parts of the notice are joined with carriage returns, and each message line ends with CR LF.
    // The two lines, one of them empty, therefore give the text followed by two line ends.
    const QString rule = QStringLiteral("\r---------------------------------\r");
    const QString lines = QStringLiteral("Mise à jour\r\n\r\n");
    QTest::newRow("application-no-date")
        << false << 0.0 << QStringLiteral("Le logiciel Gestion est barré.") + rule + lines;
    // A resume time on the same day as the reference moment shows only the time; another day shows
    // the full date and time.
    QTest::newRow("database-later-today")
        << true << dates::encode(2024, 3, 15, 18, 5)
        << QStringLiteral(
               "La base de données de Gestion est barrée.\rLe retour à la normale est prévu pour 18:05") +
               rule + lines;
    QTest::newRow("another-day") << false << dates::encode(2024, 3, 16, 8, 0)
                                 << QStringLiteral(
                                        "Le logiciel Gestion est barré.\rLe retour à la normale est prévu "
                                        "pour 2024-03-16 08:00") +
                                        rule + lines;
}

void TestLockFiles::notice() {
    QFETCH(bool, database);
    QFETCH(double, resume);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    TApplicationLocker l(QStringLiteral("Gestion"), dir.path());
    l.DatabaseLocked = database;
    l.Messages = {QStringLiteral("Mise à jour"), QString()};
    l.SetResumeDateTime(resume);
    // The reference moment is passed in, so the same-day choice does not depend on the clock.
    QCOMPARE(l.LockNotice(dates::encode(2024, 3, 15, 9, 30)), expected);

    // The fake dialogs collect what would be shown. The shown text uses line feeds in place of the
    // notice's carriage returns.
    testsupport::TFakeDialogs dialogs;
    l.ShowLockMessage();
    QCOMPARE(dialogs.messages.size(), 1);
    QVERIFY(!dialogs.messages.front().contains(QLatin1Char('\r'))); // shown with line feeds
}

// ----- saving ---------------------------------------------------------------------------------

void TestLockFiles::saveIntoMissingDirectory() {
    QTemporaryDir dir;
    // The directory is never created. Saving fails with the SaveToFile prefix and leaves nothing
    // in the parent directory.
    TApplicationLocker l(QStringLiteral("Gestion"), dir.filePath(QStringLiteral("absent")));
    try {
        l.SaveDatabaseLock();
        QFAIL("no error");
    } catch (const TLockerError& e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("TApplicationLocker.SaveToFile : ")),
                 qPrintable(e.message()));
    }
    QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

void TestLockFiles::failedWriteKeepsOldLock() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Database.lck"));
    TApplicationLocker l(QStringLiteral("Gestion"), dir.path());
    l.Messages = {QStringLiteral("ancien")};
    l.SaveDatabaseLock();
    const QByteArray before = readFile(path);

    // A disk that fills up during the write: the process may write no more than a few bytes.
    l.Messages = {QString(4000, QLatin1Char('x'))};
    // The file size limit is cut to 64 bytes, so the larger write fails with EFBIG. SIGXFSZ is
    // ignored first, because its default action would end the test process.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &small);
    QString error;
    try {
        l.SaveDatabaseLock();
    } catch (const TLockerError& e) {
        error = e.message();
    }
    // The limit and the handler are restored before any check runs, since a failing QVERIFY
    // returns early and would leave them in force.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);
    QVERIFY2(error.startsWith(QStringLiteral("TApplicationLocker.SaveToFile : ")) &&
                 error.contains(QStringLiteral("fichier trop grand pour le système de fichiers")),
             qPrintable(error));
    // The old file is unchanged, and no temporary file is left beside it.
    QCOMPARE(readFile(path), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("Database.lck")});

    // A resume date no file can hold fails before anything is written.
    l.SetResumeDateTime(1e9);
    // 1e9 days lies far past the last year the date form can hold, so the error comes before the
    // file is touched.
    QVERIFY_THROWS_EXCEPTION(TLockerError, l.SaveDatabaseLock());
    QCOMPARE(readFile(path), before);
}

// Characters XML 1.0 cannot carry are refused before anything is written; tab and the C1 range
// are legal XML and go through.
void TestLockFiles::controlCharactersRefused_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("inStation");
    QTest::addColumn<bool>("refused");
    // Each code is tried both in a message and in a station. 0xFFFF lies outside XML's character
    // range as well.
    for (const int code : {0x00, 0x01, 0x08, 0x0B, 0x0C, 0x1B, 0x1F, 0xFFFF}) {
        QTest::addRow("message-%04x", code) << code << false << true;
        QTest::addRow("station-%04x", code) << code << true << true;
    }
    QTest::newRow("message-tab") << 0x09 << false << false;
    QTest::newRow("station-tab") << 0x09 << true << false;
    QTest::newRow("message-del") << 0x7F << false << false;
    QTest::newRow("station-c1") << 0x85 << true << false;
}

void TestLockFiles::controlCharactersRefused() {
    QFETCH(int, code);
    QFETCH(bool, inStation);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Database.lck"));
    TApplicationLocker l(QStringLiteral("Gestion"), dir.path());
    l.Messages = {QStringLiteral("ancien")};
    l.Stations = {QStringLiteral("PC1")};
    l.SaveDatabaseLock();
    const QByteArray before = readFile(path);

    // The code sits between two letters on the second of two lines, so the check is not tied to
    // the first position.
    const QString line = QStringLiteral("a") + QChar(char16_t(code)) + QStringLiteral("b");
    const QStringList lines{QStringLiteral("x"), line};
    (inStation ? l.Stations : l.Messages) = lines;
    QString error;
    try {
        l.SaveDatabaseLock();
    } catch (const TLockerError& e) {
        error = e.message();
    }
    if (refused) {
        QVERIFY2(error.startsWith(QStringLiteral("TApplicationLocker.SaveToFile : ")) &&
                     error.contains(QStringLiteral("caractère de contrôle (code %1)").arg(code)),
                 qPrintable(error));
        QCOMPARE(readFile(path), before);
    } else {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const TApplicationLocker r(QStringLiteral("Gestion"), dir.path());
        // An accepted character reads back unchanged, in the same list.
        QCOMPARE(inStation ? r.Stations : r.Messages, lines);
    }
}

void TestLockFiles::saveKeepsOwnerGroupMode_data() {
    QTest::addColumn<uint>("uid");
    QTest::addColumn<uint>("gid");
    QTest::addColumn<uint>("mode");
    // Each row pairs an owner, a group and a mode that differ from the saver's own, so keeping
    // them is visible.
    QTest::newRow("nobody-users-0660") << 65534u << 100u << 0660u;
    QTest::newRow("other-ids-0604") << 1234u << 5678u << 0604u;
    QTest::newRow("root-group-0640") << 0u << 65534u << 0640u;
}

void TestLockFiles::saveKeepsOwnerGroupMode() {
    QFETCH(uint, uid);
    QFETCH(uint, gid);
    QFETCH(uint, mode);
    // A small mounted file system; the test is skipped where none can be mounted.
    testsupport::TSmallDisk disk("256k");
    if (!disk.mounted)
        QSKIP(qPrintable(disk.why));
    const QString path = disk.filePath(QStringLiteral("Database.lck"));
    writeFile(path, lockXml("<TexteMessage>ancien</TexteMessage>"));
    const QByteArray p = QFile::encodeName(path);
    // chown to an arbitrary owner succeeds only as root.
    QCOMPARE(::chown(p.constData(), uid, gid), 0);
    QCOMPARE(::chmod(p.constData(), mode), 0);

    TApplicationLocker l(QStringLiteral("Gestion"), disk.dir.path());
    l.Messages = {QStringLiteral("nouveau")};
    QCOMPARE(l.SaveDatabaseLock(), QString()); // root keeps everything: nothing to say
    struct stat st {};
    QCOMPARE(::stat(p.constData(), &st), 0);
    QCOMPARE(uint(st.st_uid), uid);
    QCOMPARE(uint(st.st_gid), gid);
    // Only the permission bits are compared; the file type bits are masked off.
    QCOMPARE(uint(st.st_mode & 07777), mode);
    QCOMPARE(TApplicationLocker(QStringLiteral("Gestion"), disk.dir.path()).Messages, l.Messages);
}

// A user other than root saves a lock file root owns: the save goes ahead in the shared directory,
// and the note says whose the file was and whose it is now. The save runs in a child process that
// has given up root.
void TestLockFiles::ownerThatCannotBeKeptIsNamed() {
    if (::geteuid() != 0)
        QSKIP("needs root to give a file away and then act as another user");
    QTemporaryDir dir;
    // The directory is opened to everyone so that the child, no longer root, can still create
    // files in it.
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    TApplicationLocker l(QStringLiteral("Gestion"), dir.path());
    l.Messages = {QStringLiteral("ancien")};
    l.SaveDatabaseLock();
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("Database.lck")));
    QCOMPARE(::chmod(path.constData(), 0666), 0);

    int pipeFds[2];
    QCOMPARE(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        int rc = 1;
        // The group is dropped before the user, because after setuid the child can no longer
        // change its group.
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            try {
                const QByteArray note = l.SaveDatabaseLock().toUtf8();
                // The note goes back through the pipe, and the exit code is 0 only if all of it
                // was written.
                rc = ::write(pipeFds[1], note.constData(), size_t(note.size())) == note.size() ? 0 : 1;
            } catch (...) {
            }
        }
        ::_exit(rc);
    }
    ::close(pipeFds[1]);
    QByteArray note;
    char buf[512];
    // read returns 0 only once every write end is closed. That is why the parent closed its own
    // end before reading; the child's end closes at _exit.
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
        note.append(buf, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QVERIFY2(note.contains("appartenait \xC3\xA0 root:root") &&
                 note.contains("appartient maintenant \xC3\xA0 "),
             note.constData());
    struct stat st {};
    QCOMPARE(::stat(path.constData(), &st), 0);
    // The file now belongs to the saving user, and its mode is kept.
    QCOMPARE(uint(st.st_uid), 65534u);
    QCOMPARE(uint(st.st_mode & 07777), 0666u); // the mode is kept
}

void TestLockFiles::fullDiskNamed() {
    testsupport::TSmallDisk disk("64k");
    if (!disk.mounted)
        QSKIP(qPrintable(disk.why));
    const QString path = disk.filePath(QStringLiteral("Database.lck"));
    TApplicationLocker l(QStringLiteral("Gestion"), disk.dir.path());
    l.Messages = {QStringLiteral("ancien")};
    l.SaveDatabaseLock();
    const QByteArray before = readFile(path);
    {
        QFile filler(disk.filePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        // Fills the disk in 4 KiB blocks until a write or a flush fails.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    // 16000 characters need more space than is left, so the save fails with the full-disk message.
    // The old file stays and no temporary file remains.
    l.Messages = {QString(16000, QLatin1Char('x'))};
    QString error;
    try {
        l.SaveDatabaseLock();
    } catch (const TLockerError& e) {
        error = e.message();
    }
    QVERIFY2(error.contains(QStringLiteral("le disque est plein")), qPrintable(error));
    QCOMPARE(readFile(path), before);
    QCOMPARE(QDir(disk.dir.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("Database.lck"), QStringLiteral("filler")}));
}

// A link planted at the lock's name is replaced by the lock; the file it points to is untouched.
void TestLockFiles::saveReplacesALinkNotItsTarget() {
    // The link points outside the lock directory. Saving must replace the link itself with a
    // regular file and leave its target alone.
    QTemporaryDir dir, elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("precious"));
    const QByteArray kept = lockXml("<TexteMessage>garde</TexteMessage>");
    writeFile(target, kept);
    QVERIFY(QFile::link(target, dir.filePath(QStringLiteral("Database.lck"))));
    TApplicationLocker l(QStringLiteral("Gestion"), dir.path());
    l.Messages = {QStringLiteral("nouveau")};
    l.SaveDatabaseLock();
    QCOMPARE(readFile(target), kept);
    QVERIFY(!QFileInfo(dir.filePath(QStringLiteral("Database.lck"))).isSymLink());
}

QTEST_MAIN(TestLockFiles)
#include "tst_lockfiles.moc"
