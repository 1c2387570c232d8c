// The configuration reader and the level helpers, without widgets.
#include "logconfig/LogConfig.h"
#include "logconfig/LoggerLevels.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace logconfig;

namespace {

// One line per station, application, logger and setting, indented by level.
QStringList dump(const TLogConfig& config) {
    // Lists the tree in reader order and writes "?" for an absent NiveauMax or LogSpecifique, so
    // an absent value and an empty one give different lines. For example, a TFileLogger at level
    // 100 with no LogSpecifique gives "    TFileLogger N=100 L=?".
    QStringList out;
    for (const TStationConfig& s : config.stations) {
        out << s.name;
        for (const TApplicationConfig& a : s.applications) {
            out << QStringLiteral("  ") + a.name;
            for (const TLoggerConfig& l : a.loggers) {
                out << QStringLiteral("    %1 N=%2 L=%3")
                           .arg(l.className, l.niveauMax.value_or(QStringLiteral("?")),
                                l.logSpecifique.value_or(QStringLiteral("?")));
                for (const TLoggerSetting& st : l.settings)
                    out << QStringLiteral("      ") + st.name + QLatin1Char('=') + st.value;
            }
        }
    }
    return out;
}

// Reads from an in-memory buffer, which must be open for reading before ReadLogConfig is given the
// device.
TLogConfig readBytes(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadLogConfig(buffer);
}

// ru_maxrss is the process's high-water mark of resident memory, in kilobytes on Linux. Comparing
// two readings therefore shows only growth above the earlier peak.
long peakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Accented names, a setting value with markup characters, a logger skipped for lack of class.
const QString accentedConfig =
    QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n"
                   "<Config Version=\"1.1\">\n"
                   "  <PosteRéception>\n"
                   "    <Comptabilité>\n"
                   "      <L class=\"TFileLogger\" NiveauMax=\"100\" LogSpecifique=\"Été\">\n"
                   "        <FileName>/var/log/çà &amp; ï.log</FileName>\n"
                   "      </L>\n"
                   "      <Remarque>sans classe</Remarque>\n"
                   "    </Comptabilité>\n"
                   "  </PosteRéception>\n"
                   "  <Salle_Été/>\n"
                   "</Config>\n");

// The expected dump. The Remarque element is missing because it has no class attribute, "&amp;"
// reads back as "&", and Salle_Été is a station with no applications.
const QStringList accentedTree{
    QStringLiteral("PosteRéception"),
    QStringLiteral("  Comptabilité"),
    QStringLiteral("    TFileLogger N=100 L=Été"),
    QStringLiteral("      FileName=/var/log/çà & ï.log"),
    QStringLiteral("Salle_Été"),
};

} // namespace

// Tests the reader on byte arrays or files and the pure helpers on strings; no QApplication is
// needed.
class TestLogConfig : public QObject {
    Q_OBJECT
private slots:
    // Fixes which Version values let setting elements be read. Absent, 1.0, 1.1, 0.9 and "1" do; a
    // trailing blank, "1.10", 1.2, 2.0 and 10 do not.
    void versionRule_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("readsSettings");
        QTest::newRow("absent") << QString() << true;
        QTest::newRow("1.0") << QStringLiteral("1.0") << true;
        QTest::newRow("1.1") << QStringLiteral("1.1") << true;
        QTest::newRow("1 is a prefix of 1.1") << QStringLiteral("1") << true;
        QTest::newRow("0.9") << QStringLiteral("0.9") << true;
        QTest::newRow("1.10 is longer") << QStringLiteral("1.10") << false;
        QTest::newRow("1.1 with a blank") << QStringLiteral("1.1 ") << false;
        QTest::newRow("1.2") << QStringLiteral("1.2") << false;
        QTest::newRow("2.0") << QStringLiteral("2.0") << false;
        QTest::newRow("10") << QStringLiteral("10") << false;
    }
    void versionRule() {
        QFETCH(QString, version);
        QFETCH(bool, readsSettings);
        QCOMPARE(VersionReadsSettings(version), readsSettings);
    }

    // LevelCode pads a value to three digits with leading zeros ("5" gives "005", empty gives
    // "000") and keeps a longer value as it is. NiveauMaxEntryIndex gives the combo entry for the
    // value, or -1 when none matches: "050" finds entry 2 like "50", but "0050" and "75" find
    // none.
    void levels_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("entry");
        QTest::newRow("1") << QStringLiteral("1") << QStringLiteral("001") << 0;
        QTest::newRow("5") << QStringLiteral("5") << QStringLiteral("005") << 1;
        QTest::newRow("50") << QStringLiteral("50") << QStringLiteral("050") << 2;
        QTest::newRow("050") << QStringLiteral("050") << QStringLiteral("050") << 2;
        QTest::newRow("100") << QStringLiteral("100") << QStringLiteral("100") << 3;
        QTest::newRow("250 has no blanks around =") << QStringLiteral("250") << QStringLiteral("250") << 5;
        QTest::newRow("75") << QStringLiteral("75") << QStringLiteral("075") << -1;
        QTest::newRow("0050 is its own code") << QStringLiteral("0050") << QStringLiteral("0050") << -1;
        QTest::newRow("empty") << QString() << QStringLiteral("000") << -1;
    }
    void levels() {
        QFETCH(QString, value);
        QFETCH(QString, code);
        QFETCH(int, entry);
        QCOMPARE(LevelCode(value), code);
        QCOMPARE(NiveauMaxEntryIndex(value), entry);
    }

    // Lines are name=value pairs split at the first "=". Names match case-sensitively, lines
    // without "=" or with other names are skipped, a later line replaces an earlier one, and an
    // empty value is kept as empty rather than absent.
    void loggerDetails_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("niveauMax");
        QTest::addColumn<QString>("logSpecifique");
        QTest::addColumn<QString>("fileName");
        const QString none = QStringLiteral("<none>");
        QTest::newRow("unknown lines are skipped")
            << QStringList{QStringLiteral("NiveauMax INCONNU"), QStringLiteral("LogSpecifique INCONNU")}
            << none << none << none;
        QTest::newRow("split at the first =")
            << QStringList{QStringLiteral("NiveauMax=5"), QStringLiteral("LogSpecifique=a=b"),
                           QStringLiteral("FileName=/x=y.log")}
            << QStringLiteral("5") << QStringLiteral("a=b") << QStringLiteral("/x=y.log");
        QTest::newRow("names are case-sensitive")
            << QStringList{QStringLiteral("niveaumax=5"), QStringLiteral("FILENAME=/x")} << none << none
            << none;
        QTest::newRow("a later line wins, empty values count")
            << QStringList{QStringLiteral("FileName=/a"), QStringLiteral("FileName="),
                           QStringLiteral("Other=1")}
            << none << none << QString();
    }
    void loggerDetails() {
        QFETCH(QStringList, lines);
        QFETCH(QString, niveauMax);
        QFETCH(QString, logSpecifique);
        QFETCH(QString, fileName);
        const TLoggerDetails d = LoggerDetailsFromLines(lines);
        const QString none = QStringLiteral("<none>");
        QCOMPARE(d.niveauMax.value_or(none), niveauMax);
        QCOMPARE(d.logSpecifique.value_or(none), logSpecifique);
        QCOMPARE(d.fileName.value_or(none), fileName);
    }

    // The same accented document is encoded several ways. The lambda puts the declared encoding
    // name into the XML declaration and encodes the text with the given codec, with or without a
    // byte order mark.
    void encodings_data() {
        QTest::addColumn<QByteArray>("bytes");
        auto encode = [](const char* declared, QStringConverter::Encoding e, bool bom) {
            QStringEncoder encoder(e, bom ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
            return QByteArray(encoder(accentedConfig.arg(QLatin1String(declared))));
        };
        QTest::newRow("UTF-8") << encode("UTF-8", QStringConverter::Utf8, false);
        QTest::newRow("UTF-8 with BOM") << encode("UTF-8", QStringConverter::Utf8, true);
        QTest::newRow("UTF-16 little-endian") << encode("UTF-16", QStringConverter::Utf16LE, true);
        QTest::newRow("UTF-16 big-endian") << encode("UTF-16", QStringConverter::Utf16BE, true);
        QTest::newRow("ISO-8859-1") << encode("ISO-8859-1", QStringConverter::Latin1, false);
        // The accented letters used have the same codes in windows-1252 as in ISO-8859-1.
        QTest::newRow("windows-1252") << encode("windows-1252", QStringConverter::Latin1, false);
    }
    // Each encoding must give version 1.1 and exactly the same tree, so the reader has to honour
    // the BOM or the declared encoding.
    void encodings() {
        QFETCH(QByteArray, bytes);
        const TLogConfig config = readBytes(bytes);
        QVERIFY2(config.ok(), qPrintable(config.error));
        QCOMPARE(config.version, QStringLiteral("1.1"));
        QCOMPARE(dump(config), accentedTree);
    }

    void windows1252Specials() {
        // 0x80 and 0x9C are control codes in ISO-8859-1 but the euro sign and "œ" in windows-1252.
        const QByteArray bytes = "<?xml version=\"1.0\" encoding=\"windows-1252\"?><C><S><A>"
                                 "<L class=\"TFileLogger\"><Devise>\x80 c\x9cur</Devise></L></A></S></C>";
        // The reader must apply windows-1252 as declared rather than treat it as ISO-8859-1; the
        // last dump line is this logger's only setting.
        const TLogConfig config = readBytes(bytes);
        QVERIFY2(config.ok(), qPrintable(config.error));
        QCOMPARE(dump(config).last(), QStringLiteral("      Devise=€ cœur"));
    }

    // Faults: what is kept of the configuration and what the error names.
    void failures_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("hasDocumentElement");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QString>("errorPart");
        // <T> is never closed. The reader keeps no document element and no tree, and the error
        // names the line.
        QTest::newRow("not well formed")
            << QByteArray("<C Version=\"1.1\"><S><A><L class=\"TFileLogger\"/></A></S><T></C>") << false
            << QStringList() << QStringLiteral("ligne 1");
        // An empty expected error part matches any message, so this row checks only the failure
        // and the empty tree.
        QTest::newRow("empty file") << QByteArray() << false << QStringList() << QString();
        // Bytes the reader decodes ahead: placed where they are, said in French.
        QTest::newRow("bad UTF-8 on line 5")
            << QByteArray(
                   "<C Version=\"1.1\">\n<S>\n<A>\n<L class=\"TFileLogger\">\n<F>ab\xFF</F></L></A></S></C>")
            << false << QStringList()
            << QStringLiteral("ligne 5, colonne 6 : octet 0xFF qui n'est pas de l'UTF-8");
        QTest::newRow("null byte") << QByteArray("<C>\n<S>\0</S></C>", 16) << false << QStringList()
                                   << QStringLiteral("ligne 2, colonne 4 : caractère nul");
        // The error names the undeclared entity as 'x'.
        QTest::newRow("undeclared entity")
            << QByteArray("<C><S><A><L class=\"TFileLogger\"><FileName>&x;</FileName></L></A></S></C>")
            << false << QStringList() << QStringLiteral("'x'");
        // A setting that holds an element stops the reading at <Taille>, but the document element
        // and everything read before it are kept. FileName stays, while After, L2 and S3 are
        // dropped.
        QTest::newRow("setting holding an element")
            << QByteArray("<C Version=\"1.1\"><S1><A/></S1><S2><A><L class=\"TFileLogger\" NiveauMax=\"5\">"
                          "<FileName>/a.log</FileName><Taille><Max>9</Max></Taille><After>1</After></L>"
                          "<L2 class=\"TMemoryLogger\"/></A></S2><S3/></C>")
            << true
            << QStringList{QStringLiteral("S1"),
                           QStringLiteral("  A"),
                           QStringLiteral("S2"),
                           QStringLiteral("  A"),
                           QStringLiteral("    TFileLogger N=5 L=?"),
                           QStringLiteral("      FileName=/a.log")}
            << QStringLiteral("<Taille>");
        // When a syntax error follows, the document element and the partial tree are both
        // discarded.
        QTest::newRow("setting holding an element, then not well formed")
            << QByteArray("<C><S><A><L class=\"X\"><T><U/></T></L></A></S><bad></C>") << false
            << QStringList() << QString();
    }
    void failures() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, hasDocumentElement);
        QFETCH(QStringList, kept);
        QFETCH(QString, errorPart);
        const TLogConfig config = readBytes(bytes);
        QVERIFY(!config.ok());
        QVERIFY2(config.error.contains(errorPart), qPrintable(config.error));
        QCOMPARE(config.hasDocumentElement, hasDocumentElement);
        QCOMPARE(dump(config), kept);
    }

    // Setting elements under a version that does not read them cannot fail the load.
    void unreadSettingsAreNotChecked() {
        // Version 1.2 does not read settings, so <T> holding <U/> is never looked at. The logger
        // is listed with no settings, and the load succeeds.
        const TLogConfig config =
            readBytes("<C Version=\"1.2\"><S><A><L class=\"X\"><T><U/></T></L></A></S></C>");
        QVERIFY2(config.ok(), qPrintable(config.error));
        QCOMPARE(dump(config),
                 (QStringList{QStringLiteral("S"), QStringLiteral("  A"), QStringLiteral("    X N=? L=?")}));
    }

    // Entities that would read elsewhere or expand without bound: refused before anything is read.
    void entities_data() {
        // In entities(), %1 in a row is replaced by the temporary directory, which holds
        // secret.txt and a named pipe.
        QTest::addColumn<QString>("doctype");
        QTest::newRow("external file") << QStringLiteral("<!ENTITY x SYSTEM \"file://%1/secret.txt\">");
        // A reader that opened the pipe would block here for good.
        QTest::newRow("external pipe") << QStringLiteral("<!ENTITY x SYSTEM \"%1/pipe\">");
        QTest::newRow("network") << QStringLiteral("<!ENTITY x SYSTEM \"http://127.0.0.1:9/x.xml\">");
        QTest::newRow("parameter entity") << QStringLiteral("<!ENTITY % p SYSTEM \"%1/secret.txt\"> %p;"
                                                            "<!ENTITY x \"y\">");
        // x0 is 64 letters, and each of x1 to x9 holds ten references to the one before it, so
        // fully expanding x9 would give 64 × 10^9 characters.
        QString bomb = QStringLiteral("<!ENTITY x0 \"%1\">").arg(QString(64, QLatin1Char('a')));
        for (int i = 1; i <= 9; ++i) {
            bomb += QStringLiteral("<!ENTITY x%1 \"").arg(i);
            for (int k = 0; k < 10; ++k)
                bomb += QStringLiteral("&x%1;").arg(i - 1);
            bomb += QStringLiteral("\">");
        }
        // Renaming x9 to x makes the document's &x; references point at the top of the chain.
        QTest::newRow("nested bomb") << bomb.replace(QStringLiteral("x9"), QStringLiteral("x"));
    }
    void entities() {
        QFETCH(QString, doctype);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile secret(dir.filePath(QStringLiteral("secret.txt")));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("SECRET-CONTENT");
        secret.close();
        // The pipe has no writer, so any attempt to open it for reading would never return.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0600), 0);

        // Only the rows that contain %1 get the directory path; the network and bomb rows are used
        // as they are.
        const QString xml =
            QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE C [ %1 ]>\n<C Version=\"1.1\"><S><A>"
                           "<L class=\"TFileLogger\" LogSpecifique=\"&x;\"><FileName>&x;</FileName></L>"
                           "</A></S></C>")
                .arg(doctype.contains(QLatin1String("%1")) ? doctype.arg(dir.path()) : doctype);
        // Peak memory may grow by less than 16 MiB (16 × 1024 KiB); expanding the bomb would go
        // far past that.
        const long before = peakRssKiB();
        const TLogConfig config = readBytes(xml.toUtf8());
        QVERIFY(peakRssKiB() - before < 16 * 1024);
        // The refusal has to come before the body is read: the error names DOCTYPE, and there is
        // neither a document element nor a station.
        QVERIFY(!config.ok());
        QVERIFY2(config.error.contains(QLatin1String("DOCTYPE")), qPrintable(config.error));
        QVERIFY(!config.hasDocumentElement);
        QVERIFY(config.stations.isEmpty());
    }

    // Planted in place of the configuration: refused at once, in French, nothing shown.
    void hostileFiles_data() {
        // The kinds are stored as int because the data table column is typed int; they are cast
        // back in hostileFiles.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("named-pipe") << int(testsupport::THostile::Fifo)
                                    << QStringLiteral("est un tube nommé");
        QTest::newRow("link-to-dev-zero")
            << int(testsupport::THostile::LinkToDevZero) << QStringLiteral("est un périphérique");
        QTest::newRow("directory") << int(testsupport::THostile::Directory)
                                   << QStringLiteral("est un répertoire");
        QTest::newRow("oversize") << int(testsupport::THostile::Oversize)
                                  << QStringLiteral(
                                         "plus que les 32 Mio admis pour une configuration des loggers");
    }
    void hostileFiles() {
        QFETCH(int, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("AppLogger.xml"));
        QString why;
        // One byte over kMaxFileSize, which is the size the oversize kind uses; the other kinds
        // create their special file at the path.
        QVERIFY2(testsupport::makeHostileFile(path, testsupport::THostile(kind), logconfig::kMaxFileSize + 1,
                                              &why),
                 qPrintable(why));
        const TLogConfig config = ReadLogConfigFile(path);
        QVERIFY(!config.hasDocumentElement);
        QVERIFY2(config.error.contains(message), qPrintable(config.error));
    }

    // A missing file fails without a document element, and the error names the file.
    void unopenableFile() {
        QTemporaryDir dir;
        const TLogConfig config = ReadLogConfigFile(dir.filePath(QStringLiteral("absent.xml")));
        QVERIFY(!config.ok());
        QVERIFY(!config.hasDocumentElement);
        QVERIFY2(config.error.contains(QLatin1String("absent.xml")), qPrintable(config.error));
    }

    // The sample shipped for newcomers must stay readable and show every logger class.
    void shippedSample() {
        // OPS_SOURCE_DIR is a compile-time path to the source tree. Each name that
        // LoggerClassNames lists must be used by at least one logger in the sample.
        const TLogConfig config =
            ReadLogConfigFile(QStringLiteral(OPS_SOURCE_DIR) + QStringLiteral("/demo/AppLogger.xml"));
        QVERIFY2(config.ok(), qPrintable(config.error));
        QCOMPARE(config.version, QStringLiteral("1.1"));
        QSet<QString> classes;
        for (const TStationConfig& s : config.stations)
            for (const TApplicationConfig& a : s.applications)
                for (const TLoggerConfig& l : a.loggers)
                    classes.insert(l.className);
        for (const QString& name : LoggerClassNames())
            QVERIFY2(classes.contains(name), qPrintable(name));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, since nothing here needs widgets.
QTEST_GUILESS_MAIN(TestLogConfig)
#include "tst_logconfig.moc"
