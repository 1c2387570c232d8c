// The editable copy of a configuration file and its writing, without widgets: what no edit
// touched stays byte for byte, edits read back as intended, an edit undone is no change, and the
// file is replaced whole or not at all.
#include "logconfig/ConfigFile.h"
#include "logconfig/LogDocument.h"
#include "tests/logconfig/FileHelpers.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace logconfig;
using TEdit = std::function<void(TLogDocument&)>;
// Registers the std::function type so that it can be used as a QTest data column and fetched with
// QFETCH.
Q_DECLARE_METATYPE(TEdit)

namespace {

// Parses the bytes with the same reader the tab uses, so the written text can be checked as the
// program would read it.
TLogConfig readBytes(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadLogConfig(buffer);
}

// One line per station, application, logger and setting, indented by level.
QStringList dump(const TLogConfig& config) {
    // One line per node, with "?" for unset optional values. Comparing two dumps compares the
    // trees and not the bytes.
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

// Aborts the run when the file cannot be read, rather than comparing an empty array.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return f.readAll();
}

// The common starting document: a comment before the stations, station P1 with one application
// whose logger has a FileName setting, and an empty station P2.
const QByteArray small =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<C Version=\"1.1\">\n"
    "  <!-- postes -->\n"
    "  <P1>\n"
    "    <App>\n"
    "      <L1 class=\"TFileLogger\" NiveauMax=\"100\"><FileName>/a.log</FileName></L1>\n"
    "    </App>\n"
    "  </P1>\n"
    "  <P2/>\n"
    "</C>\n";

// The document refers to elements by int ids. elementChildren skips the comment, so station(d, 0)
// is P1.
int station(const TLogDocument& d, int i) {
    return d.elementChildren(d.root()).at(i);
}
int application(const TLogDocument& d, int s, int a) {
    return d.elementChildren(station(d, s)).at(a);
}
// The l-th logger of the application, as the document's loggers() lists them.
int logger(const TLogDocument& d, int s, int a, int l) {
    return d.loggers(application(d, s, a)).at(l);
}

} // namespace

// Tests the editable document and the file helpers on strings and temporary files; no application
// object is created.
class TestLogDocument : public QObject {
    Q_OBJECT
private slots:
    // One level changed: the file differs from the original in that attribute only, and every
    // other value reads back unchanged.
    void levelChangeTouchesOneAttribute_data() {
        // path holds indices into station, application and logger. changedLine is the one line
        // expected to differ after NiveauMax is set to 250.
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QList<int>>("path"); // station, application, logger
        QTest::addColumn<QByteArray>("changedLine");

        QTest::newRow("sample") << fileBytes(QStringLiteral(OPS_SOURCE_DIR "/demo/AppLogger.xml"))
                                << QList<int>{1, 1, 0}
                                << QByteArray(
                                       "      <Logger1 class=\"TWindowsEventLogger\" NiveauMax=\"250\" />");
        // Splitting on '\n' leaves the '\r' at each line's end, so the expected line ends in '\r'.
        // The blanks around "=" and the single quotes must survive the edit.
        QTest::newRow("1.0, FileName attributes, CRLF, single quotes")
            << QByteArray("<?xml version='1.0'?>\r\n<Config Version='1.0'>\r\n <P>\r\n  <A>\r\n"
                          "   <L class='TFileLogger' NiveauMax='5' FileName='/a &amp; b.log'/>\r\n"
                          "   <M class='TMemoryLogger'   NiveauMax = '050' >\r\n   </M>\r\n"
                          "  </A>\r\n </P>\r\n</Config>\r\n")
            << QList<int>{0, 0, 1} << QByteArray("   <M class='TMemoryLogger'   NiveauMax = '250' >\r");
        // Comments, a processing instruction, CDATA and an empty unknown setting on the edited
        // line itself must all be written back unchanged.
        QTest::newRow("1.1, unknown settings, comments and a processing instruction")
            << QByteArray("<?xml version=\"1.0\"?>\n<?app mode=\"x\"?>\n<C Version=\"1.1\">\n<!-- a -->\n"
                          "<P><!-- b --><A>\n<L class=\"TFileLogger\" NiveauMax=\"1\"><FileName>/x</FileName>"
                          "<!-- c --><Rotation><![CDATA[<jour>]]></Rotation><Vide/></L>\n"
                          "<L2 class=\"TMemoryLogger\" NiveauMax=\"200\" LogSpecifique=\"&quot;q&quot;\"/>\n"
                          "</A></P>\n</C>")
            << QList<int>{0, 0, 0}
            << QByteArray(
                   "<L class=\"TFileLogger\" NiveauMax=\"250\"><FileName>/x</FileName><!-- c --><Rotation>"
                   "<![CDATA[<jour>]]></Rotation><Vide/></L>");
        // A missing attribute is appended after the existing ones, separated by one space and
        // quoted with double quotes.
        QTest::newRow("no Version, level absent: the attribute is added")
            << QByteArray("<C>\n\t<P>\n\t\t<A>\n\t\t\t<L class=\"TFileLogger\" LogSpecifique=\"x\">"
                          "<FileName>f</FileName></L>\n\t\t</A>\n\t</P>\n</C>\n")
            << QList<int>{0, 0, 0}
            << QByteArray("\t\t\t<L class=\"TFileLogger\" LogSpecifique=\"x\" "
                          "NiveauMax=\"250\"><FileName>f</FileName></L>");
        QStringEncoder latin1(QStringEncoder::Latin1);
        // The output keeps the file's ISO-8859-1 bytes, so the expected line is encoded the same
        // way.
        QTest::newRow("ISO-8859-1") << QByteArray(latin1.encode(QStringLiteral(
                                           "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                                           "<C Version=\"1.1\"><PosteRéception><Comptabilité>\n"
                                           "<L class=\"TFileLogger\" NiveauMax=\"100\" "
                                           "LogSpecifique=\"Été\"><FileName>/çà.log</FileName></L>\n"
                                           "</Comptabilité></PosteRéception></C>\n")))
                                    << QList<int>{0, 0, 0}
                                    << QByteArray(latin1.encode(QStringLiteral(
                                           "<L class=\"TFileLogger\" NiveauMax=\"250\" "
                                           "LogSpecifique=\"Été\"><FileName>/çà.log</FileName></L>")));
        // The byte order mark is kept at the start of the written file.
        QTest::newRow("UTF-8 with byte order mark")
            << QByteArray(
                   "\xEF\xBB\xBF<C Version=\"1.1\"><P><A>\n<L class=\"TMemoryLogger\" NiveauMax=\"5\"/>\n"
                   "</A></P></C>")
            << QList<int>{0, 0, 0} << QByteArray("<L class=\"TMemoryLogger\" NiveauMax=\"250\"/>");
    }
    void levelChangeTouchesOneAttribute() {
        QFETCH(QByteArray, original);
        QFETCH(QList<int>, path);
        QFETCH(QByteArray, changedLine);
        TLogDocument doc = TLogDocument::parse(original);
        // Before any edit, the bytes written back equal the bytes read, and the document is not
        // modified.
        QCOMPARE(doc.toBytes(), original);
        QVERIFY(!doc.modified());

        doc.setAttribute(logger(doc, path[0], path[1], path[2]), QStringLiteral("NiveauMax"),
                         QStringLiteral("250"));
        QVERIFY(doc.modified());
        const QByteArray written = doc.toBytes();
        // An equal number of lines proves that no line was added or removed; the loop then
        // requires exactly one changed line, equal to changedLine.
        const QList<QByteArray> before = original.split('\n'), after = written.split('\n');
        QCOMPARE(after.size(), before.size());
        int differing = 0;
        for (qsizetype i = 0; i < before.size(); ++i) {
            if (before[i] == after[i])
                continue;
            ++differing;
            QCOMPARE(after[i], changedLine);
        }
        QCOMPARE(differing, 1);

        // The expected tree is the original one with only that logger's level replaced, so any
        // other value read differently would fail the dump comparison.
        TLogConfig expected = readBytes(original);
        expected.stations[path[0]].applications[path[1]].loggers[path[2]].niveauMax = QStringLiteral("250");
        const TLogConfig reread = readBytes(written);
        QVERIFY2(reread.ok(), qPrintable(reread.error));
        QCOMPARE(reread.version, expected.version);
        QCOMPARE(dump(reread), dump(expected));
    }

    // Adding, pasting, renaming and removing at each level: the text written and what reads back.
    void structuralEdits_data() {
        QTest::addColumn<TEdit>("edit");
        QTest::addColumn<QByteArray>("expected");
        // Rebuilds small around a new stations part, with the same declaration, root and comment.
        const auto around = [](const QByteArray& stations) {
            return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<C Version=\"1.1\">\n  <!-- postes -->\n" +
                   stations + "</C>\n";
        };
        const QByteArray p1 = "  <P1>\n    <App>\n      <L1 class=\"TFileLogger\" NiveauMax=\"100\">"
                              "<FileName>/a.log</FileName></L1>\n    </App>\n  </P1>\n";
        // The new station goes after the last one, at the same indentation and as an empty
        // element.
        QTest::newRow("station added")
            << TEdit([](TLogDocument& d) { d.addElement(d.root(), QStringLiteral("P3")); })
            << around(p1 + "  <P2/>\n  <P3/>\n");
        // The empty <P2/> is opened into a start and end tag, and the child gets one more level of
        // indentation.
        QTest::newRow("application added under an empty station")
            << TEdit([](TLogDocument& d) { d.addElement(station(d, 1), QStringLiteral("Compta")); })
            << around(p1 + "  <P2>\n    <Compta/>\n  </P2>\n");
        QTest::newRow("logger added")
            << TEdit([](TLogDocument& d) {
                   d.addElement(application(d, 0, 0), QStringLiteral("L2"),
                                {{QStringLiteral("class"), QStringLiteral("TFileLogger")},
                                 {QStringLiteral("NiveauMax"), QStringLiteral("100")}});
               })
            << around("  <P1>\n    <App>\n      <L1 class=\"TFileLogger\" NiveauMax=\"100\"><FileName>/a.log"
                      "</FileName></L1>\n      <L2 class=\"TFileLogger\" NiveauMax=\"100\"/>\n    </App>\n  "
                      "</P1>\n"
                      "  <P2/>\n");
        // The new setting goes on the same line as its sibling, and "<" in its text is written as
        // "&lt;".
        QTest::newRow("setting added beside one on the same line")
            << TEdit([](TLogDocument& d) {
                   d.setText(d.addElement(logger(d, 0, 0, 0), QStringLiteral("Taille")),
                             QStringLiteral("10 < 20"));
               })
            << around("  <P1>\n    <App>\n      <L1 class=\"TFileLogger\" NiveauMax=\"100\"><FileName>/a.log"
                      "</FileName><Taille>10 &lt; 20</Taille></L1>\n    </App>\n  </P1>\n  <P2/>\n");
        QTest::newRow("application pasted into another station")
            << TEdit([](TLogDocument& d) { d.paste(station(d, 1), d.copy(application(d, 0, 0), 1)); })
            << around(p1 +
                      "  <P2>\n    <App>\n      <L1 class=\"TFileLogger\" NiveauMax=\"100\"><FileName>/a.log"
                      "</FileName></L1>\n    </App>\n  </P2>\n");
        // The copy keeps the level as it was when copied (5), although the source is set back to
        // 100 before the paste, and the pasted station takes the new name.
        QTest::newRow("edited station pasted under another name")
            << TEdit([](TLogDocument& d) {
                   d.setAttribute(logger(d, 0, 0, 0), QStringLiteral("NiveauMax"), QStringLiteral("5"));
                   const TCopiedElement copied = d.copy(station(d, 0), 0);
                   d.setAttribute(logger(d, 0, 0, 0), QStringLiteral("NiveauMax"), QStringLiteral("100"));
                   d.paste(d.root(), copied, QStringLiteral("P1_copie"));
               })
            << around(p1 +
                      "  <P2/>\n  <P1_copie>\n    <App>\n      <L1 class=\"TFileLogger\" NiveauMax=\"5\">"
                      "<FileName>/a.log</FileName></L1>\n    </App>\n  </P1_copie>\n");
        // Both the start tag and the end tag take the new name.
        QTest::newRow("station renamed")
            << TEdit([](TLogDocument& d) { d.rename(station(d, 0), QStringLiteral("Poste-9")); })
            << around(QByteArray(p1).replace("<P1>", "<Poste-9>").replace("</P1>", "</Poste-9>") +
                      "  <P2/>\n");
        QTest::newRow("station removed: the comment stays")
            << TEdit([](TLogDocument& d) { d.remove(station(d, 0)); }) << around("  <P2/>\n");
        // The emptied station keeps its start and end tags on separate lines; it is not collapsed
        // to <P1/>.
        QTest::newRow("application removed") << TEdit([](TLogDocument& d) { d.remove(application(d, 0, 0)); })
                                             << around("  <P1>\n  </P1>\n  <P2/>\n");
        // The logger keeps its start and end tags with nothing left between them.
        QTest::newRow("setting removed")
            << TEdit([](TLogDocument& d) { d.remove(d.elementChildren(logger(d, 0, 0, 0)).at(0)); })
            << around(
                   "  <P1>\n    <App>\n      <L1 class=\"TFileLogger\" NiveauMax=\"100\"></L1>\n    </App>\n"
                   "  </P1>\n  <P2/>\n");
    }
    void structuralEdits() {
        QFETCH(TEdit, edit);
        QFETCH(QByteArray, expected);
        TLogDocument doc = TLogDocument::parse(small);
        edit(doc);
        QVERIFY(doc.modified());
        QCOMPARE(QString::fromUtf8(doc.toBytes()), QString::fromUtf8(expected));
        // The edited text must still read without error.
        QVERIFY(readBytes(doc.toBytes()).ok());
        // The tree the tab builds from the copy is what the reader makes of the file written.
        TLogConfig fromDocument;
        // stationConfig builds each station straight from the document, and that tree must match
        // the reader's tree of the written bytes.
        for (int s : doc.elementChildren(doc.root()))
            fromDocument.stations.append(doc.stationConfig(s));
        QCOMPARE(dump(fromDocument), dump(readBytes(doc.toBytes())));
    }

    // An edit and its undoing count as no change, and name the same targets as nothing.
    void undoneIsUnchanged_data() {
        QTest::addColumn<TEdit>("edit");
        QTest::newRow("attribute") << TEdit([](TLogDocument& d) {
            const int l = logger(d, 0, 0, 0);
            d.setAttribute(l, QStringLiteral("NiveauMax"), QStringLiteral("5"));
            d.setAttribute(l, QStringLiteral("NiveauMax"), QStringLiteral("100"));
        });
        // An empty value for an attribute that the file did not have leaves the attribute out of
        // the output again.
        QTest::newRow("attribute added then emptied") << TEdit([](TLogDocument& d) {
            const int l = logger(d, 0, 0, 0);
            d.setAttribute(l, QStringLiteral("LogSpecifique"), QStringLiteral("x"));
            d.setAttribute(l, QStringLiteral("LogSpecifique"), QString());
        });
        QTest::newRow("setting text") << TEdit([](TLogDocument& d) {
            const int f = d.elementChildren(logger(d, 0, 0, 0)).at(0);
            d.setText(f, QString());
            d.setText(f, QStringLiteral("/a.log"));
        });
        QTest::newRow("rename") << TEdit([](TLogDocument& d) {
            d.rename(station(d, 0), QStringLiteral("PX"));
            d.rename(station(d, 0), QStringLiteral("P1"));
        });
        QTest::newRow("added then removed") << TEdit([](TLogDocument& d) {
            d.remove(d.addElement(application(d, 0, 0), QStringLiteral("L9"),
                                  {{QStringLiteral("class"), QStringLiteral("TMemoryLogger")}}));
        });
    }
    // An edit that is later undone must leave the document unmodified, with no reload targets and
    // bytes identical to small.
    void undoneIsUnchanged() {
        QFETCH(TEdit, edit);
        TLogDocument doc = TLogDocument::parse(small);
        edit(doc);
        QVERIFY(!doc.modified());
        QVERIFY(doc.changedTargets().isEmpty());
        QCOMPARE(doc.toBytes(), small);
    }

    // A child added under an element that had none, then removed: the element is written as read
    // (<X/> stays <X/>, <X></X> stays so) and nothing counts as changed.
    void addedUnderEmptyThenRemoved_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("added");
        // The number is how many children are added to X before all of them are removed.
        QTest::newRow("<X/>") << QByteArray("<C>\n  <X/>\n</C>\n") << 1;
        QTest::newRow("<X></X>") << QByteArray("<C>\n  <X></X>\n</C>\n") << 1;
        QTest::newRow("<X/> on one line") << QByteArray("<C><X/></C>") << 1;
        QTest::newRow("<X> </X>") << QByteArray("<C><X> </X></C>") << 1;
        QTest::newRow("<X/>, two added") << QByteArray("<C>\n  <X/>\n</C>\n") << 2;
        QTest::newRow("<X></X>, two added") << QByteArray("<C><X></X></C>") << 2;
    }
    // While children are present, X is written with start and end tags and the first child as
    // <A0/>. Removing them all must bring back X's exact original form.
    void addedUnderEmptyThenRemoved() {
        QFETCH(QByteArray, text);
        QFETCH(int, added);
        TLogDocument doc = TLogDocument::parse(text);
        const int x = station(doc, 0);
        QList<int> ids;
        for (int i = 0; i < added; ++i)
            ids << doc.addElement(x, QStringLiteral("A%1").arg(i));
        QVERIFY(doc.modified());
        QVERIFY(doc.toBytes().contains("<A0/>"));
        for (int id : ids)
            doc.remove(id);
        QCOMPARE(doc.toBytes(), text);
        QVERIFY(!doc.modified());
        QVERIFY(doc.changedTargets().isEmpty());
        // And the element still takes a child afterwards.
        doc.addElement(x, QStringLiteral("B"));
        QVERIFY(doc.toBytes().contains("<B/>"));
        QVERIFY(doc.modified());
    }

    // The stations and applications that a reload command is posted for.
    void changedTargets() {
        // Expected targets: a level change in A1 gives S1/A1 and the removal of A2 gives S1/A2.
        // Renaming S2 gives whole-station entries (empty application) under both names, which also
        // cover the logger later added under S2b. Removing S3 and adding S4 give whole-station
        // entries, and renaming C in S5 gives both S5/C and S5/C2.
        TLogDocument doc =
            TLogDocument::parse("<C Version=\"1.1\"><S1><A1><L "
                                "class=\"TFileLogger\"/></A1><A2/></S1><S2><B/></S2><S3/><S5><C/></S5></C>");
        doc.setAttribute(doc.loggers(application(doc, 0, 0)).at(0), QStringLiteral("NiveauMax"),
                         QStringLiteral("5"));
        doc.remove(application(doc, 0, 1));
        doc.rename(station(doc, 1), QStringLiteral("S2b"));
        doc.addElement(application(doc, 1, 0), QStringLiteral("L"),
                       {{QStringLiteral("class"), QStringLiteral("T")}});
        doc.remove(station(doc, 2));
        doc.rename(application(doc, 2, 0), QStringLiteral("C2")); // S5's, now that S3 is gone
        doc.addElement(doc.root(), QStringLiteral("S4"));
        const QList<TChangedTarget> targets = doc.changedTargets();
        const QList<TChangedTarget> expected{
            {QStringLiteral("S1"), QStringLiteral("A1")},
            {QStringLiteral("S1"), QStringLiteral("A2")},
            {QStringLiteral("S2"), {}},
            {QStringLiteral("S2b"), {}},
            {QStringLiteral("S4"), {}},
            {QStringLiteral("S3"), {}},
            {QStringLiteral("S5"), QStringLiteral("C")},
            {QStringLiteral("S5"), QStringLiteral("C2")},
        };
        // Only the count and membership are checked, so the order of the targets does not matter.
        QCOMPARE(targets.size(), expected.size());
        for (const TChangedTarget& t : expected)
            QVERIFY2(targets.contains(t), qPrintable(t.station + QLatin1Char('/') + t.application));
    }

    void names_data() {
        QTest::addColumn<QString>("name");
        // Each refused name must produce a reason containing this part.
        QTest::addColumn<QString>("problem"); // a part of the reason; empty when the name is accepted
        QTest::newRow("station") << QStringLiteral("POSTE-ACCUEIL") << QString();
        QTest::newRow("accented") << QStringLiteral("Comptabilité") << QString();
        QTest::newRow("remote session") << QStringLiteral("TS_SALLE.2") << QString();
        QTest::newRow("empty") << QString() << QStringLiteral("vide");
        QTest::newRow("digit first") << QStringLiteral("1POSTE") << QStringLiteral("commencer par « 1 »");
        QTest::newRow("hyphen first") << QStringLiteral("-A") << QStringLiteral("commencer par « - »");
        QTest::newRow("blank") << QStringLiteral("POSTE ACCUEIL") << QStringLiteral("espace");
        QTest::newRow("colon") << QStringLiteral("a:b") << QStringLiteral("espaces de noms");
        QTest::newRow("markup") << QStringLiteral("A<B") << QStringLiteral("« < »");
        QTest::newRow("reserved") << QStringLiteral("XmlConfig") << QStringLiteral("réservés");
    }
    void names() {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        // ElementNameProblem returns an empty string for an accepted name and a French reason
        // otherwise.
        const QString found = ElementNameProblem(name);
        if (problem.isEmpty())
            QCOMPARE(found, QString());
        else
            QVERIFY2(found.contains(problem), qPrintable(found));
        TLogDocument doc = TLogDocument::parse(small);
        if (problem.isEmpty()) {
            doc.addElement(doc.root(), name);
            QVERIFY(readBytes(doc.toBytes()).ok());
        } else {
            // addElement refuses the same names by throwing TLogConfigError, and leaves the
            // document unmodified.
            QVERIFY_THROWS_EXCEPTION(TLogConfigError, doc.addElement(doc.root(), name));
            QVERIFY(!doc.modified());
        }
    }

    // P2 already exists. Pasting P1 under the root without a new name would duplicate P1, and
    // renaming P1 to P2 would clash, so all three throw and none changes the document.
    void duplicateNamesRefused() {
        TLogDocument doc = TLogDocument::parse(small);
        QVERIFY_THROWS_EXCEPTION(TLogConfigError, doc.addElement(doc.root(), QStringLiteral("P2")));
        QVERIFY_THROWS_EXCEPTION(TLogConfigError, doc.paste(doc.root(), doc.copy(station(doc, 0), 0)));
        QVERIFY_THROWS_EXCEPTION(TLogConfigError, doc.rename(station(doc, 0), QStringLiteral("P2")));
        QVERIFY(!doc.modified());
    }

    // Characters the file cannot hold: refused before anything is written, and named.
    void unwritableCharacters_data() {
        QTest::addColumn<QByteArray>("declaration");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("named");
        QTest::newRow("euro sign in ISO-8859-1")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") << QStringLiteral("5 €")
            << QStringLiteral("« € » (U+20AC)");
        QTest::newRow("control character in UTF-8")
            << QByteArray("<?xml version=\"1.0\"?>") << QStringLiteral("a\x01") << QStringLiteral("U+0001");
    }
    void unwritableCharacters() {
        QFETCH(QByteArray, declaration);
        QFETCH(QString, value);
        QFETCH(QString, named);
        TLogDocument doc =
            TLogDocument::parse(declaration + "\n<C><S><A><L class=\"TFileLogger\"/></A></S></C>");
        // Either setAttribute or toBytes may throw; the test fails only if both succeed. The
        // message must name the character, with its U+ code.
        try {
            doc.setAttribute(logger(doc, 0, 0, 0), QStringLiteral("LogSpecifique"), value);
            doc.toBytes();
            QFAIL("accepted");
        } catch (const TLogConfigError& e) {
            QVERIFY2(e.message().contains(named), qPrintable(e.message()));
        }
    }

    // The file is replaced whole and keeps its mode; a link at the name is replaced, never
    // followed; a failure leaves the old file and says why in French.
    void saveKeepsModeNeverFollowsLink() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("AppLogger.xml"));
        filehelpers::write(path, "old");
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        // An empty note means a plain save with nothing to report; the replaced file keeps mode
        // 0640.
        QVERIFY(SaveConfigFile(path, "new").isEmpty());
        QCOMPARE(fileBytes(path), QByteArray("new"));
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 07777, 0640u);
        // Hidden and System are included, so a leftover temporary file of any kind would make the
        // count exceed one.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);

        const QString link = dir.filePath(QStringLiteral("lien.xml"));
        QVERIFY(QFile::link(path, link));
        // Saving through the link's name replaces the link with a regular file and leaves the
        // link's target as it was.
        SaveConfigFile(link, "via le lien");
        QCOMPARE(fileBytes(path), QByteArray("new"));
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(fileBytes(link), QByteArray("via le lien"));
    }

    void saveInReadOnlyDirectory() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("AppLogger.xml"));
        filehelpers::write(path, "old");
        // TReadOnlyDir makes the directory read-only, so the file cannot be replaced there. The
        // error must give the reason and say that the file was left unchanged.
        const filehelpers::TReadOnlyDir readOnly(dir.path());
        try {
            SaveConfigFile(path, "new");
            QFAIL("written");
        } catch (const TLogConfigError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("droit refusé")) &&
                         e.message().contains(QStringLiteral("n'a pas été modifié")),
                     qPrintable(e.message()));
        }
        QCOMPARE(fileBytes(path), QByteArray("old"));
    }

    // A full disk: the save fails in French with the system's reason, the old file stays as it
    // was and no temporary file is left beside it.
    void saveOnAFullDisk() {
        // A 64 KiB file system. The test is skipped, with the reason, when it cannot be mounted.
        testsupport::TSmallDisk disk("64k");
        if (!disk.mounted)
            QSKIP(qPrintable(disk.why));
        const QString path = disk.filePath(QStringLiteral("AppLogger.xml"));
        filehelpers::write(path, "<C/>");
        {
            // 4096-byte blocks are written until a write or flush falls short, which leaves the
            // disk full; the file is closed at the end of the block.
            QFile filler(disk.filePath(QStringLiteral("filler")));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        try {
            // 16000 bytes cannot fit, so writing the replacement fails.
            SaveConfigFile(path, QByteArray(16000, 'x'));
            QFAIL("written");
        } catch (const TLogConfigError& e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("Enregistrement impossible : ")) &&
                         e.message().contains(QStringLiteral("le disque est plein")) &&
                         e.message().contains(QStringLiteral("n'a pas été modifié")),
                     qPrintable(e.message()));
        }
        QCOMPARE(fileBytes(path), QByteArray("<C/>"));
        // Exactly the original file and the filler remain: the failed save left no temporary file
        // behind.
        QCOMPARE(QDir(disk.dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 (QStringList{QStringLiteral("AppLogger.xml"), QStringLiteral("filler")}));
    }

    // The shared file belongs to someone else, in a directory this user may write: it is saved
    // (under this user, said in the note), not refused. Run as another user in a child process.
    void sharedFileOfAnotherUserSaved() {
        // Only root can switch the child to another user.
        if (::geteuid() != 0)
            QSKIP("needs root to act as another user");
        QTemporaryDir dir;
        // The directory is open to everyone, so uid 65534 can create files in it. The 0644 file
        // stays owned by root and cannot be written by the child in place.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0777) == 0);
        const QString path = dir.filePath(QStringLiteral("AppLogger.xml"));
        filehelpers::write(path, "old");
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        // In the child, the group is changed before the user, because after setuid the group could
        // no longer be changed. The exit codes are 1 when the switch fails, 0 when the note names
        // the former owner, 2 when it does not, and 3 when the save throws. _exit skips the
        // parent's exit handlers.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            int status = 1;
            if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
                try {
                    const QString note = SaveConfigFile(path, "new");
                    status = note.contains(QStringLiteral("appartenait à")) ? 0 : 2;
                } catch (...) {
                    status = 3;
                }
            }
            ::_exit(status);
        }
        int status = -1;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        // The file was replaced by the child, so it now belongs to uid 65534 and keeps mode 0644.
        QCOMPARE(fileBytes(path), QByteArray("new"));
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
        QCOMPARE(st.st_uid, uid_t(65534));
        QCOMPARE(st.st_mode & 07777, 0644u);
    }

    void changedOnDisk_data() {
        QTest::addColumn<int>("change"); // 0 none, 1 new time, 2 same size and time, other bytes, 3 removed
        QTest::addColumn<bool>("changed");
        QTest::newRow("untouched") << 0 << false;
        QTest::newRow("touched") << 1 << true;
        QTest::newRow("same size and time, other bytes") << 2 << true;
        QTest::newRow("removed") << 3 << true;
    }
    void changedOnDisk() {
        QFETCH(int, change);
        QFETCH(bool, changed);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("AppLogger.xml"));
        filehelpers::write(path, "<C/>");
        // A fixed modification time, so that the "same size and time" case can restore it exactly.
        filehelpers::setMtime(path, 1000000000);
        const TFileStamp read = ReadFileStamp(path);
        QVERIFY(read.exists);
        if (change == 1)
            filehelpers::setMtime(path, 1000000001);
        // "<C/>" and "<D/>" are both four bytes and the time is restored, so the stamp has to
        // detect a change that equal size and time alone would miss.
        if (change == 2) {
            filehelpers::write(path, "<D/>");
            filehelpers::setMtime(path, 1000000000);
        }
        // A file that has disappeared counts as changed.
        if (change == 3)
            QVERIFY(QFile::remove(path));
        QCOMPARE(FileChangedSince(path, read), changed);
    }
};

// QTEST_APPLESS_MAIN creates no application object; these tests use neither events nor widgets.
QTEST_APPLESS_MAIN(TestLogDocument)
#include "tst_logdocument.moc"
