// The AppLogger tab: the tree built from a file, the fields a click fills, reading errors, and
// editing: fields, the tree's menu, saving and leaving a changed file.
#include "logconfig/TabAppLogger.h"
#include "tests/logconfig/FileHelpers.h"
#include "tests/support/TestShells.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <memory>
#include <optional>

namespace {

// One line per node, indented by level, with its image index in brackets.
void dumpNode(const QAbstractItemModel& model, const QModelIndex& node, int level, QStringList& out) {
    // The invisible root (an invalid index) adds no line and leaves the level at 0, so top-level
    // nodes are unindented and each real node indents its children by two more spaces.
    if (node.isValid()) {
        // Nodes without an image give an invalid variant and get no bracket, e.g. "LogSpecifique
        // INCONNU".
        const QVariant image = node.data(TOutlineModel::ImageIndexRole);
        QString line = QString(2 * level, QLatin1Char(' ')) + node.data().toString();
        if (image.isValid())
            line += QStringLiteral(" [%1]").arg(image.toInt());
        out << line;
        ++level;
    }
    // Children are visited depth first, so each node's line comes before the lines of its subtree.
    for (int i = 0; i < model.rowCount(node); ++i)
        dumpNode(model, model.index(i, 0, node), level, out);
}

// A tab over files written in a temporary directory, with scripted dialogs.
struct TFixture {
    // tab is declared last so that shell is already constructed when passed to it. Members are
    // destroyed in reverse order, tab first.
    QTemporaryDir dir;
    testsupport::TNullShell shell;
    testsupport::TFakeDialogs dialogs;
    TTabAppLogger tab{shell};

    // qFatal stops the whole run rather than failing one test, so a file that cannot be read
    // counts as a broken fixture.
    QByteArray read(const QString& name = QStringLiteral("AppLogger.xml")) const {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(f.fileName()));
        return f.readAll();
    }
    // Truncate makes a shorter content fully replace an earlier longer one. The returned full path
    // is what gets queued as the file dialog's answer.
    QString write(const QByteArray& content, const QString& name = QStringLiteral("AppLogger.xml")) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(f.fileName()));
        f.write(content);
        return f.fileName();
    }
    // Shows the file through the "Save" button, the way the administrator rereads it.
    void load(const QByteArray& content) {
        const QString path = write(content);
        // bLoadClick takes the queued path as the file dialog's answer, then reads and shows that
        // file.
        dialogs.fileAnswers.push_back(path);
        tab.bLoadClick();
    }

    QTreeView* tree() const { return tab.findChild<QTreeView*>(QStringLiteral("OvcOutline")); }
    // Looked up by object name on every call; a missing name aborts, so a renamed control shows up
    // at once.
    template <class W = QWidget> W* control(const char* name) const {
        W* w = tab.findChild<W*>(QLatin1String(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    QStringList treeLines() const {
        QStringList out;
        dumpNode(tab.outline(), {}, 0, out);
        return out;
    }
    // The node reached from the top through child indices.
    QModelIndex node(const QList<int>& path) const {
        // The walk starts from the invalid root and goes one level deeper per entry, so {0, 0, 0}
        // is the first logger of the first application of the first station. An out-of-range row
        // gives an invalid index, which stays invalid further down and is caught below.
        QModelIndex n;
        for (int row : path)
            n = tab.outline().index(row, 0, n);
        if (!n.isValid())
            qFatal("no such node");
        return n;
    }
    // A real click on a node of the shown tree.
    void click(const QList<int>& path) {
        // The tab is shown only on the first click and given a fixed size, because a view that was
        // never shown and laid out has no usable visual rectangle to click in.
        if (!tab.isVisible()) {
            tab.resize(723, 480);
            tab.show();
            if (!QTest::qWaitForWindowExposed(&tab))
                qFatal("tab not shown");
        }
        const QModelIndex n = node(path);
        // scrollTo comes first because a node outside the viewport has a rectangle the click would
        // miss.
        tree()->scrollTo(n);
        // A real mouse click instead of setCurrentIndex, so the tab reacts through the same path
        // as for a user.
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, tree()->visualRect(n).center());
    }
    // isHidden reads the widget's own hidden flag, so this works whether or not the tab window has
    // been shown.
    bool shown(const char* name) const { return !control(name)->isHidden(); }
    // Tries a line edit, then a combo's current text, then a label. control<QLabel> aborts when
    // the name matches none of the three.
    QString text(const char* name) const {
        if (auto* e = tab.findChild<QLineEdit*>(QLatin1String(name)))
            return e->text();
        if (auto* c = tab.findChild<QComboBox*>(QLatin1String(name)))
            return c->currentText();
        return control<QLabel>(name)->text();
    }
};

// Typing any characters, including those QTest::keyClicks has no key for.
void typeText(QWidget* widget, const QString& text) {
    // Key_unknown with the character as event text delivers characters such as "€" that have no
    // key code.
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Builds a minimal Version 1.1 file with one station S, one application A and one logger L, so the
// logger is node {0, 0, 0} and its attribute lines come below it.
QByteArray oneLogger(const QByteArray& loggerAttributes, const QByteArray& children = {}) {
    return "<C Version=\"1.1\"><S><A><L " + loggerAttributes + ">" + children + "</L></A></S></C>";
}

} // namespace

class TestTabAppLogger : public QObject {
    Q_OBJECT
private slots:
    // What each version of the file shows of a logger.
    void treeByVersion_data() {
        QTest::addColumn<QByteArray>("versionAttribute");
        QTest::addColumn<QStringList>("expected");
        // Lines every version shows: station, application, the file logger with its level image,
        // and a LogSpecifique line marked INCONNU because the attribute is absent.
        const QStringList head{
            QStringLiteral("S [0]"),
            QStringLiteral("  A [1]"),
            QStringLiteral("    TFileLogger [2]"),
            QStringLiteral("      NiveauMax=050 [3]"),
            QStringLiteral("      LogSpecifique INCONNU"),
        };
        // The memory logger has no NiveauMax attribute, so its level line reads INCONNU but still
        // carries image 3.
        const QString memory = QStringLiteral("    TMemoryLogger");
        const QString memoryLines[] = {QStringLiteral("      NiveauMax INCONNU [3]"),
                                       QStringLiteral("      LogSpecifique=MEM")};
        const QString fileElement = QStringLiteral("      FileName=/elem.log");
        const QString memorySetting = QStringLiteral("      Taille=10");
        // Versions read as neither absent, 1.0 nor 1.1 show attribute lines only. Neither the
        // FileName element nor Taille appears.
        const QStringList attributesOnly = head + QStringList{memory, memoryLines[0], memoryLines[1]};

        QTest::newRow("no Version reads settings, never the attribute")
            << QByteArray()
            << head + QStringList{fileElement, memory, memoryLines[0], memoryLines[1], memorySetting};
        QTest::newRow("1.0 reads the attribute of TFileLogger only, then settings")
            << QByteArray("Version=\"1.0\"")
            << head + QStringList{QStringLiteral("      FileName=/attr.log"),
                                  fileElement,
                                  memory,
                                  memoryLines[0],
                                  memoryLines[1],
                                  memorySetting};
        QTest::newRow("1.1 reads settings")
            << QByteArray("Version=\"1.1\"")
            << head + QStringList{fileElement, memory, memoryLines[0], memoryLines[1], memorySetting};
        // "1.10" is matched as text, not as a number: it gives the attributes-only tree like 1.2
        // and 2.0, not the 1.1 tree.
        QTest::newRow("1.10") << QByteArray("Version=\"1.10\"") << attributesOnly;
        QTest::newRow("1.2") << QByteArray("Version=\"1.2\"") << attributesOnly;
        QTest::newRow("2.0") << QByteArray("Version=\"2.0\"") << attributesOnly;
    }
    void treeByVersion() {
        QFETCH(QByteArray, versionAttribute);
        QFETCH(QStringList, expected);
        TFixture f;
        // The Note element has no class, so it appears in no expected list. The FileName attribute
        // of M never appears either, even in 1.0, where only TFileLogger's attribute is read.
        f.load("<?xml version=\"1.0\"?>\n<C " + versionAttribute +
               ">\n <S>\n  <A>\n"
               "   <F class=\"TFileLogger\" NiveauMax=\"050\" FileName=\"/attr.log\">"
               "<FileName>/elem.log</FileName></F>\n"
               "   <Note>pas de classe, pas de logger</Note>\n"
               "   <M class=\"TMemoryLogger\" LogSpecifique=\"MEM\" "
               "FileName=\"/mem.log\"><Taille>10</Taille></M>\n"
               "  </A>\n </S>\n</C>\n");
        QVERIFY2(f.dialogs.errors.isEmpty(), qPrintable(f.dialogs.errors.join(u'\n')));
        QCOMPARE(f.treeLines(), expected);
        // With a file this small the tree starts fully expanded, down to the logger's lines.
        QVERIFY(f.tree()->isExpanded(f.node({0, 0, 0}))); // a small file is shown whole
        // Takes the text between the first and second quote, e.g. "1.0" from Version="1.0". For
        // the row without a Version attribute this gives an empty string, so the tab must report
        // an empty version too.
        const QString version = QString::fromLatin1(versionAttribute).section(QLatin1Char('"'), 1, 1);
        QCOMPARE(f.tab.ConfigVersion(), version);
        QCOMPARE(f.text("lblXMLVersion"), version);
    }

    void niveauMax_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("shown");
        // Combo entries are zero-padded to three digits, so "5" and "50" match "005" and "050". A
        // value with no entry, 75, leaves index -1 and the raw text in the editable combo. Entry 5
        // is written without spaces around "=".
        QTest::newRow("100") << QByteArray("100") << 3 << QStringLiteral("100 = LOG_INFORMATION");
        QTest::newRow("5") << QByteArray("5") << 1 << QStringLiteral("005 = LOG_ERREUR");
        QTest::newRow("250") << QByteArray("250") << 5 << QStringLiteral("250=LOG_TRACE_DETAILLEE");
        QTest::newRow("50") << QByteArray("50") << 2 << QStringLiteral("050 = LOG_AVERTISSEMENT");
        QTest::newRow("050") << QByteArray("050") << 2 << QStringLiteral("050 = LOG_AVERTISSEMENT");
        QTest::newRow("75 matches no entry") << QByteArray("75") << -1 << QStringLiteral("75");
    }
    void niveauMax() {
        QFETCH(QByteArray, value);
        QFETCH(int, index);
        QFETCH(QString, shown);
        TFixture f;
        f.load(oneLogger("class=\"TMemoryLogger\" NiveauMax=\"" + value + "\""));
        f.click({0, 0, 0});
        auto* combo = f.control<QComboBox>("cboNiveauMax");
        QCOMPARE(combo->currentIndex(), index);
        QCOMPARE(combo->currentText(), shown);
    }

    void loggerClass_data() {
        QTest::addColumn<QByteArray>("className");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("hasImage");
        QTest::addColumn<bool>("showsLogFile");
        // The shown class name ignores case ("tfilelogger" shows as TFileLogger), but only the
        // exact "TFileLogger" gets an image and shows the log-file fields. An unknown class leaves
        // the combo text empty.
        QTest::newRow("TFileLogger") << QByteArray("TFileLogger") << QStringLiteral("TFileLogger") << true
                                     << true;
        QTest::newRow("tfilelogger") << QByteArray("tfilelogger") << QStringLiteral("TFileLogger") << false
                                     << false;
        QTest::newRow("TWindowsEventLogger")
            << QByteArray("TWindowsEventLogger") << QStringLiteral("TWindowsEventLogger") << false << false;
        QTest::newRow("unknown class") << QByteArray("TAutreLogger") << QString() << false << false;
    }
    void loggerClass() {
        QFETCH(QByteArray, className);
        QFETCH(QString, shown);
        QFETCH(bool, hasImage);
        QFETCH(bool, showsLogFile);
        TFixture f;
        f.load(oneLogger("class=\"" + className + "\" LogSpecifique=\"X\"", "<FileName>/f.log</FileName>"));
        f.click({0, 0, 0});
        QCOMPARE(f.text("cboClasse"), shown);
        QCOMPARE(f.node({0, 0, 0}).data(TOutlineModel::ImageIndexRole).isValid(), hasImage);
        // Whether or not they are shown, eNomFichier and eLogSpecifique are still filled in, as
        // the last two checks show.
        QCOMPARE(f.shown("eNomFichier"), showsLogFile);
        QCOMPARE(f.shown("LabelNomFichier"), showsLogFile);
        QVERIFY(f.shown("panLogger"));
        QCOMPARE(f.text("eNomFichier"), QStringLiteral("/f.log"));
        QCOMPARE(f.text("eLogSpecifique"), QStringLiteral("X"));
    }

    // Clicks in sequence: a logger first, then the node of the row.
    void clicks_data() {
        QTest::addColumn<QList<int>>("path");
        QTest::addColumn<bool>("panel");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("logFile");
        // Station and application clicks hide the logger panel, set the caption for their level
        // and put the node's name in eNom. eNomFichier keeps "/un.log" from the logger clicked
        // first. The level line {0, 0, 1, 0} and the FileName line {0, 0, 1, 2} of the second
        // logger show that logger, hence "/deux.log".
        QTest::newRow("station after a logger")
            << QList<int>{0} << false << QStringLiteral("Nom de la station") << QStringLiteral("Poste1")
            << QStringLiteral("/un.log");
        QTest::newRow("application") << QList<int>{0, 0} << false << QStringLiteral("Nom de l'application")
                                     << QStringLiteral("Compta") << QStringLiteral("/un.log");
        QTest::newRow("level line shows its logger")
            << QList<int>{0, 0, 1, 0} << true << QStringLiteral("Nom :") << QString()
            << QStringLiteral("/deux.log");
        QTest::newRow("file name line shows its logger")
            << QList<int>{0, 0, 1, 2} << true << QStringLiteral("Nom :") << QString()
            << QStringLiteral("/deux.log");
    }
    void clicks() {
        QFETCH(QList<int>, path);
        QFETCH(bool, panel);
        QFETCH(QString, caption);
        QFETCH(QString, name);
        QFETCH(QString, logFile);
        TFixture f;
        f.load("<C Version=\"1.1\"><Poste1><Compta>"
               "<L class=\"TFileLogger\" NiveauMax=\"1\"><FileName>/un.log</FileName></L>"
               "<L class=\"TFileLogger\" NiveauMax=\"200\"><FileName>/deux.log</FileName></L>"
               "</Compta></Poste1></C>");
        // Clicking the first logger beforehand gives every row a previous logger state, so the
        // test sees what each later click keeps or replaces.
        f.click({0, 0, 0});
        QVERIFY(f.shown("panLogger"));
        f.click(path);
        QCOMPARE(f.shown("panLogger"), panel);
        QCOMPARE(f.text("LabelNom"), caption);
        QCOMPARE(f.text("eNom"), name);
        QCOMPARE(f.text("eNomFichier"), logFile);
    }

    // A logger without a line for a field empties it rather than keep the previous logger's value.
    void fieldsWithoutLinesAreEmptied() {
        TFixture f;
        // The second logger has only a class, so any value still shown after clicking it would
        // have come from the first logger.
        f.load("<C><S><A><L class=\"TFileLogger\" NiveauMax=\"5\" "
               "LogSpecifique=\"X\"><FileName>/a</FileName></L>"
               "<L class=\"TFileLogger\"/></A></S></C>");
        f.click({0, 0, 0});
        QCOMPARE(f.text("eNomFichier"), QStringLiteral("/a"));
        f.click({0, 0, 1});
        QCOMPARE(f.text("cboNiveauMax"), QString());
        QCOMPARE(f.text("eLogSpecifique"), QString());
        QCOMPARE(f.text("eNomFichier"), QString());
        // Leaving the level field without typing is no edit, also when the logger has no level.
        QTest::keyClick(f.control<QComboBox>("cboNiveauMax")->lineEdit(), Qt::Key_Return);
        // No message box and no modified mark: Return on an empty level counts as no edit.
        QVERIFY(f.dialogs.messages.isEmpty());
        QVERIFY(!f.tab.modified());
    }

    // Reading faults: the error box reads "Erreur sur Load() : " and the cause; what was shown before
    // the fault stays; the version label changes only once the document element was reached.
    void loadErrors_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QString>("version");
        // The Bad setting holds a child element, and reading stops there. Ok, read before it,
        // stays in the tree; Later and S2 are not read. The version becomes 1.0 because the root
        // element had been reached.
        QTest::newRow("setting holding an element")
            << QByteArray("<C Version=\"1.0\"><S><A><L class=\"TFileLogger\" NiveauMax=\"5\" FileName=\"/a\">"
                          "<Ok>1</Ok><Bad><X/></Bad><Later>2</Later></L></A></S><S2/></C>")
            << QStringList{QStringLiteral("S [0]"),
                           QStringLiteral("  A [1]"),
                           QStringLiteral("    TFileLogger [2]"),
                           QStringLiteral("      NiveauMax=5 [3]"),
                           QStringLiteral("      LogSpecifique INCONNU"),
                           QStringLiteral("      FileName=/a"),
                           QStringLiteral("      Ok=1")}
            << QStringLiteral("1.0");
        // The mismatched closing tag fails before any node is kept: the tree ends empty and the
        // version stays 1.2 from the first load.
        QTest::newRow("not well formed")
            << QByteArray("<C Version=\"1.0\"><S><A></S></C>") << QStringList() << QStringLiteral("1.2");
        // A document type declaration is itself a reading fault. Nothing is read and the version
        // stays 1.2.
        QTest::newRow("document type declaration")
            << QByteArray("<!DOCTYPE C [<!ENTITY x SYSTEM \"/etc/passwd\">]><C Version=\"1.0\"><S/></C>")
            << QStringList() << QStringLiteral("1.2");
    }
    void loadErrors() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, kept);
        QFETCH(QString, version);
        TFixture f;
        // The first load sets version 1.2 and a tree, so each row can tell what the faulty load
        // changed.
        f.load("<C Version=\"1.2\"><Before/></C>");
        f.load(content);
        QCOMPARE(f.dialogs.errors.size(), 1);
        // The prefix "Erreur sur Load() : " is 20 characters, so a length above 25 requires a
        // cause of at least 6 characters after it.
        QVERIFY2(f.dialogs.errors[0].startsWith(QLatin1String("Erreur sur Load() : ")) &&
                     f.dialogs.errors[0].size() > 25,
                 qPrintable(f.dialogs.errors[0]));
        QCOMPARE(f.treeLines(), kept);
        QCOMPARE(f.text("lblXMLVersion"), version);
        QCOMPARE(f.tab.ConfigVersion(), version);
    }

    // A named pipe in the configuration's place is refused with a message, not shown as nothing.
    void namedPipeRefused() {
        TFixture f;
        const QString path = f.dir.filePath(QStringLiteral("AppLogger.xml"));
        QString why;
        // Creates a named pipe at the configuration's path and reports through why when it cannot.
        // The tab must answer with one error naming the "tube nommé".
        QVERIFY2(testsupport::makeHostileFile(path, testsupport::THostile::Fifo, 0, &why), qPrintable(why));
        f.dialogs.fileAnswers.push_back(path);
        f.tab.bLoadClick();
        QCOMPARE(f.dialogs.errors.size(), 1);
        QVERIFY2(f.dialogs.errors[0].startsWith(QLatin1String("Erreur sur Load() : ")) &&
                     f.dialogs.errors[0].contains(QStringLiteral("tube nommé")),
                 qPrintable(f.dialogs.errors[0]));
    }

    // Typing and choosing change the tree at once and mark the file "modifié"; undoing the typing
    // removes the mark.
    void editsMarkAndUndo() {
        TFixture f;
        f.load(oneLogger("class=\"TFileLogger\" NiveauMax=\"100\"", "<FileName>/a.log</FileName>"));
        // Right after loading, the modified mark is hidden.
        QVERIFY(!f.shown("lblModifie"));
        f.click({0, 0, 0});
        // Return in the level field with its text unchanged is not an edit.
        QTest::keyClick(f.control<QComboBox>("cboNiveauMax")->lineEdit(), Qt::Key_Return);
        QVERIFY(!f.tab.modified());
        QTest::keyClicks(f.control("eLogSpecifique"), QStringLiteral("X"));
        // Node {0, 0, 0, 1} is the LogSpecifique line, second after NiveauMax, and it follows the
        // typing at once.
        QCOMPARE(f.node({0, 0, 0, 1}).data().toString(), QStringLiteral("LogSpecifique=X"));
        QVERIFY(f.shown("lblModifie"));
        QCOMPARE(f.text("lblModifie"), QStringLiteral("modifié"));
        // Backspace puts the field back to what was read. The line returns to INCONNU and the mark
        // disappears, so the mark goes away once the value is back to what was read.
        QTest::keyClick(f.control("eLogSpecifique"), Qt::Key_Backspace);
        QCOMPARE(f.node({0, 0, 0, 1}).data().toString(), QStringLiteral("LogSpecifique INCONNU"));
        QVERIFY(!f.shown("lblModifie"));
        QVERIFY(!f.tab.modified());
    }

    // Each field changes one thing in the file written; the tree shows the file read again.
    void fieldEditsSaved_data() {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QList<int>>("clicked");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("input"); // typed, or the index of the entry chosen
        QTest::addColumn<QByteArray>("expected");
        const QByteArray head = "<C Version=\"1.1\">\n <S>\n  <A>\n";
        const QByteArray tail = "  </A>\n </S>\n</C>\n";
        // The 1.1 logger keeps FileName as a child element. Each row derives its expected file
        // from this line with a single replace.
        const QByteArray logger =
            "   <L class=\"TFileLogger\" NiveauMax=\"5\"><FileName>/a.log</FileName></L>\n";
        // Entry 1 of cboClasse is TMemoryLogger; only the class attribute changes.
        QTest::newRow("class chosen")
            << QByteArray("1.1") << QList<int>{0, 0, 0} << QStringLiteral("cboClasse") << QStringLiteral("1")
            << head + QByteArray(logger).replace("TFileLogger", "TMemoryLogger") + tail;
        // Clicking the level line {0, 0, 0, 0} selects its logger. Entry 5 writes "250", the
        // number from "250=LOG_TRACE_DETAILLEE".
        QTest::newRow("level chosen")
            << QByteArray("1.1") << QList<int>{0, 0, 0, 0} << QStringLiteral("cboNiveauMax")
            << QStringLiteral("5") << head + QByteArray(logger).replace("\"5\"", "\"250\"") + tail;
        // 75 matches no entry and is written just as typed.
        QTest::newRow("level typed") << QByteArray("1.1") << QList<int>{0, 0, 0}
                                     << QStringLiteral("niveauTyped") << QStringLiteral("75")
                                     << head + QByteArray(logger).replace("\"5\"", "\"75\"") + tail;
        // "&" is escaped as &amp; in the attribute, and the new attribute is placed after
        // NiveauMax.
        QTest::newRow("specific log typed")
            << QByteArray("1.1") << QList<int>{0, 0, 0} << QStringLiteral("eLogSpecifique")
            << QStringLiteral("F & G")
            << head + QByteArray(logger).replace("\"5\"", "\"5\" LogSpecifique=\"F &amp; G\"") + tail;
        // The cursor is put at the end, so "2" is appended: "/a.log" becomes "/a.log2" in the
        // FileName element.
        QTest::newRow("log file typed, version 1.1: the setting element")
            << QByteArray("1.1") << QList<int>{0, 0, 0} << QStringLiteral("eNomFichier")
            << QStringLiteral("2") << head + QByteArray(logger).replace("/a.log", "/a.log2") + tail;
        // In a 1.0 file the name lives in the attribute, "/b.log" becomes "/b.log2", and no
        // element is added. The replace turns only the root's Version from 1.1 to 1.0.
        QTest::newRow("log file typed, version 1.0: the attribute")
            << QByteArray("1.0") << QList<int>{0, 0, 0} << QStringLiteral("eNomFichier")
            << QStringLiteral("2")
            << QByteArray(head + "   <L class=\"TFileLogger\" NiveauMax=\"5\" FileName=\"/b.log2\"/>\n" +
                          tail)
                   .replace("1.1", "1.0");
        // eNom is selected whole and replaced. The replace of "S>" renames both the opening and
        // the closing tag of the station.
        QTest::newRow("station renamed")
            << QByteArray("1.1") << QList<int>{0} << QStringLiteral("eNom") << QStringLiteral("POSTE-2")
            << QByteArray(head + logger + tail).replace("S>", "POSTE-2>");
    }
    void fieldEditsSaved() {
        QFETCH(QByteArray, version);
        QFETCH(QList<int>, clicked);
        QFETCH(QString, field);
        QFETCH(QString, input);
        QFETCH(QByteArray, expected);
        TFixture f;
        f.load(version == "1.0"
                   ? QByteArray("<C Version=\"1.0\">\n <S>\n  <A>\n   <L class=\"TFileLogger\" "
                                "NiveauMax=\"5\" FileName=\"/b.log\"/>\n  </A>\n </S>\n</C>\n")
                   : QByteArray("<C Version=\"1.1\">\n <S>\n  <A>\n   <L class=\"TFileLogger\" "
                                "NiveauMax=\"5\"><FileName>/a.log</FileName></L>\n  </A>\n </S>\n</C>\n"));
        f.click(clicked);
        // Combo rows set the index and then emit activated themselves, since setCurrentIndex alone
        // does not emit it.
        if (field.startsWith(QLatin1String("cbo"))) {
            auto* combo = f.control<QComboBox>(qPrintable(field));
            combo->setCurrentIndex(input.toInt());
            emit combo->activated(input.toInt());
        } else if (field == QLatin1String("niveauTyped")) {
            // selectAll makes the typed level replace the shown text, and Return commits it.
            QLineEdit* edit = f.control<QComboBox>("cboNiveauMax")->lineEdit();
            edit->selectAll();
            QTest::keyClicks(edit, input);
            QTest::keyClick(edit, Qt::Key_Return);
        } else {
            auto* edit = f.control<QLineEdit>(qPrintable(field));
            // eNom is replaced whole. Other fields get the input appended, because end(false)
            // moves the cursor to the end without selecting.
            if (field == QLatin1String("eNom"))
                edit->selectAll();
            else
                edit->end(false);
            QTest::keyClicks(edit, input);
        }
        QVERIFY(f.tab.modified());
        // After saving, the tab reads the file again, so equal trees show that the written file
        // gives back what was edited.
        const QStringList shownBeforeSave = f.treeLines();
        QVERIFY(f.tab.Save());
        QVERIFY2(f.dialogs.errors.isEmpty(), qPrintable(f.dialogs.errors.join(u'\n')));
        QCOMPARE(QString::fromUtf8(f.read()), QString::fromUtf8(expected));
        // Read again: the tree shows the file, which is what was shown before saving.
        QCOMPARE(f.treeLines(), shownBeforeSave);
        QVERIFY(!f.shown("lblModifie"));
        // Saving asks for confirmation, and the question names the reload command to post.
        QVERIFY(f.dialogs.confirmations.last().contains(QStringLiteral("Recharger paramètres du AppLogger")));
    }

    // The tree's menu at each level, saved and read back.
    void menu_data() {
        QTest::addColumn<QList<int>>("copied");  // empty: nothing copied first
        QTest::addColumn<QList<int>>("clicked"); // empty: no current node
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QStringList>("expected"); // tree after saving; empty: nothing changed
        QTest::addColumn<QString>("said");         // part of the question, message or error shown
        // The tree of the original file. P1's logger element is L1 but is shown by its class.
        const QStringList p1{QStringLiteral("P1 [0]"),
                             QStringLiteral("  App [1]"),
                             QStringLiteral("    TFileLogger [2]"),
                             QStringLiteral("      NiveauMax=5 [3]"),
                             QStringLiteral("      LogSpecifique INCONNU"),
                             QStringLiteral("      FileName=/a.log")};
        const QString p2 = QStringLiteral("P2 [0]");
        // A logger added through the menu starts at NiveauMax 100 with no LogSpecifique and no
        // FileName line.
        const QStringList newLogger{QStringLiteral("    TFileLogger [2]"),
                                    QStringLiteral("      NiveauMax=100 [3]"),
                                    QStringLiteral("      LogSpecifique INCONNU")};
        // With no current node, the new station goes to the top level after P2.
        QTest::newRow("station added")
            << QList<int>() << QList<int>() << QStringLiteral("Ajouter") << QStringList{QStringLiteral("P3")}
            << p1 + QStringList{p2, QStringLiteral("P3 [0]")} << QStringLiteral("Nom de la nouvelle station");
        // With P2 current, the new application goes under P2.
        QTest::newRow("application added")
            << QList<int>() << QList<int>{1} << QStringLiteral("Ajouter")
            << QStringList{QStringLiteral("Compta")} << p1 + QStringList{p2, QStringLiteral("  Compta [1]")}
            << QStringLiteral("Nom de la nouvelle application");
        // The recorded input carries the entry, the prompt and the given name, joined by "|". The
        // new logger goes after the existing one under App.
        QTest::newRow("logger added")
            << QList<int>() << QList<int>{0, 0} << QStringLiteral("Ajouter")
            << QStringList{QStringLiteral("Logger2")} << p1 + newLogger + QStringList{p2}
            << QStringLiteral("Ajouter|Nom de l'élément du nouveau logger :|Logger2");
        // Adding from the LogSpecifique line adds to that line's logger, after FileName, and takes
        // two inputs: the name, then the value.
        QTest::newRow("setting added from a line")
            << QList<int>() << QList<int>{0, 0, 0, 1} << QStringLiteral("Ajouter")
            << QStringList{QStringLiteral("Taille"), QStringLiteral("10")}
            << p1 + QStringList{QStringLiteral("      Taille=10"), p2}
            << QStringLiteral("Nom du nouveau réglage");
        // A name starting with a digit is refused with its reason, and nothing is modified.
        QTest::newRow("invalid name refused")
            << QList<int>() << QList<int>() << QStringLiteral("Ajouter") << QStringList{QStringLiteral("1 X")}
            << QStringList() << QStringLiteral("Nom refusé « 1 X » : un nom ne peut pas commencer par « 1 »");
        // A copied logger pasted while a station is current is refused.
        QTest::newRow("logger refused under a station")
            << QList<int>{0, 0, 0} << QList<int>{1} << QStringLiteral("Coller") << QStringList()
            << QStringList() << QStringLiteral("Un logger se colle sous une application");
        // Copying the FileName line copies its whole logger. The copy goes after the original
        // under App, and no question is asked, so said is empty.
        QTest::newRow("logger pasted beside itself")
            << QList<int>{0, 0, 0, 2} << QList<int>{0, 0, 0} << QStringLiteral("Coller") << QStringList()
            << p1 + p1.mid(2) + QStringList{p2} << QString();
        // App already exists under P1, so a new name is asked. App2 is added after App, with a
        // copy of App's logger.
        QTest::newRow("application pasted under a used name")
            << QList<int>{0, 0} << QList<int>{0} << QStringLiteral("Coller")
            << QStringList{QStringLiteral("App2")}
            << p1 + QStringList{QStringLiteral("  App2 [1]")} + p1.mid(2) + QStringList{p2}
            << QStringLiteral("Le nom « App » existe déjà ici");
        // A pasted station goes to the top level after P2 under the name given, with all of P1's
        // content.
        QTest::newRow("station pasted")
            << QList<int>{0} << QList<int>() << QStringLiteral("Coller") << QStringList{QStringLiteral("P1b")}
            << p1 + QStringList{p2, QStringLiteral("P1b [0]")} + p1.mid(1) << QStringLiteral("existe déjà");
        QTest::newRow("station deleted")
            << QList<int>() << QList<int>{0} << QStringLiteral("Supprimer") << QStringList()
            << QStringList{p2} << QStringLiteral("Supprimer la station « P1 »");
        // Deleting the FileName setting drops only the last line of P1's logger.
        QTest::newRow("setting deleted")
            << QList<int>() << QList<int>{0, 0, 0, 2} << QStringLiteral("Supprimer") << QStringList()
            << p1.mid(0, 5) + QStringList{p2}
            << QStringLiteral("Supprimer le réglage « FileName » du logger TFileLogger "
                              "de P1 / App ?");
        // The level line is a value of the logger, not a setting, so deleting it is refused and
        // nothing changes.
        QTest::newRow("level line not deleted")
            << QList<int>() << QList<int>{0, 0, 0, 0} << QStringLiteral("Supprimer") << QStringList()
            << QStringList() << QStringLiteral("Cette ligne est une valeur du logger");
    }
    void menu() {
        QFETCH(QList<int>, copied);
        QFETCH(QList<int>, clicked);
        QFETCH(QString, entry);
        QFETCH(QStringList, inputs);
        QFETCH(QStringList, expected);
        QFETCH(QString, said);
        TFixture f;
        const QByteArray original = "<C Version=\"1.1\">\n  <P1>\n    <App>\n      <L1 class=\"TFileLogger\" "
                                    "NiveauMax=\"5\"><FileName>/a.log</FileName></L1>\n    </App>\n  </P1>\n"
                                    "  <P2/>\n</C>\n";
        f.load(original);
        if (!copied.isEmpty()) {
            // Copy works on the current node, so that node is made current before mCopierClick.
            f.tree()->setCurrentIndex(f.node(copied));
            f.tab.mCopierClick();
        }
        if (clicked.isEmpty())
            f.tree()->selectionModel()->clearCurrentIndex();
        else
            f.tree()->setCurrentIndex(f.node(clicked));
        for (const QString& input : inputs)
            f.dialogs.inputAnswers.push_back(input);
        // Deleting asks for confirmation first, and this queued yes answers it.
        if (entry == QLatin1String("Supprimer"))
            f.dialogs.confirmAnswers.push_back(true);
        // Menu actions are found by object name, "m" followed by the entry, e.g. mAjouter.
        QAction* action = f.tab.findChild<QAction*>(QStringLiteral("m") + entry);
        QVERIFY(action);
        action->trigger();
        // The expected text may appear in any dialog, so every recorded input, confirmation,
        // message and error is searched.
        const QString all =
            (f.dialogs.inputs + f.dialogs.confirmations + f.dialogs.messages + f.dialogs.errors).join(u'\n');
        QVERIFY2(all.contains(said), qPrintable(all));
        // Rows that expect no change stop here after checking that nothing is modified. The others
        // save and compare the tree read back.
        if (expected.isEmpty()) {
            QVERIFY(!f.tab.modified());
            return;
        }
        QVERIFY2(f.dialogs.errors.isEmpty(), qPrintable(f.dialogs.errors.join(u'\n')));
        QVERIFY(f.shown("lblModifie"));
        QVERIFY(f.tab.Save());
        QVERIFY2(f.dialogs.errors.isEmpty(), qPrintable(f.dialogs.errors.join(u'\n')));
        QCOMPARE(f.treeLines(), expected);
    }

    // "Save" without changes (or with changes undone) writes nothing: bytes and time stay.
    void unchangedSaveWritesNothing_data() {
        QTest::addColumn<bool>("editUndone");
        QTest::newRow("nothing done") << false;
        QTest::newRow("edit undone") << true;
    }
    void unchangedSaveWritesNothing() {
        QFETCH(bool, editUndone);
        TFixture f;
        const QByteArray original =
            oneLogger("class=\"TFileLogger\" NiveauMax=\"100\"", "<FileName>/a.log</FileName>");
        f.load(original);
        const QString path = f.dir.filePath(QStringLiteral("AppLogger.xml"));
        // A known modification time is set first, so any rewrite, even with the same bytes, would
        // change it.
        filehelpers::setMtime(path, 1000000000);
        const qint64 before = filehelpers::mtimeNs(path);
        if (editUndone) {
            f.click({0, 0, 0});
            QTest::keyClicks(f.control("eNomFichier"), QStringLiteral("x"));
            QVERIFY(f.tab.modified());
            QTest::keyClick(f.control("eNomFichier"), Qt::Key_Backspace);
        }
        // A real click on the button, the path a user takes when nothing is changed.
        QTest::mouseClick(f.control("ButtonSave"), Qt::LeftButton);
        QVERIFY(f.dialogs.errors.isEmpty());
        QVERIFY(f.dialogs.confirmations.isEmpty());
        QCOMPARE(f.read(), original);
        QCOMPARE(filehelpers::mtimeNs(path), before);
        // Exactly one file remains, hidden ones included, so saving left no temporary or backup
        // file behind.
        QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // A save that cannot be done: a French message, the file as it was, the changes still shown.
    void saveRefused_data() {
        QTest::addColumn<QByteArray>("declaration");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("obstacle"); // 0 none, 1 read-only directory, 2 changed on disk
        QTest::addColumn<QString>("said");
        // ISO-8859-1 has no euro sign, so saving stops and names the character and its code point.
        QTest::newRow("character the encoding cannot hold")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") << QStringLiteral("€") << 0
            << QStringLiteral("le caractère « € » (U+20AC) ne peut pas s'écrire dans l'encodage ISO-8859-1");
        QTest::newRow("read-only directory")
            << QByteArray() << QStringLiteral("x") << 1 << QStringLiteral("droit refusé");
        QTest::newRow("changed on disk, not overwritten")
            << QByteArray() << QStringLiteral("x") << 2
            << QStringLiteral("a changé sur le disque depuis sa lecture");
    }
    void saveRefused() {
        QFETCH(QByteArray, declaration);
        QFETCH(QString, typed);
        QFETCH(int, obstacle);
        QFETCH(QString, said);
        TFixture f;
        const QByteArray original = declaration + oneLogger("class=\"TFileLogger\" NiveauMax=\"100\"");
        f.load(original);
        f.click({0, 0, 0});
        // typeText because "€" has no key code.
        typeText(f.control("eLogSpecifique"), typed);
        QVERIFY(f.tab.modified());
        QByteArray onDisk = original;
        // The file is rewritten after the read, so the save sees it changed on disk. No answer is
        // queued for the overwrite question.
        if (obstacle == 2) {
            onDisk = oneLogger("class=\"TMemoryLogger\"");
            f.write(onDisk);
        }
        bool saved = true;
        {
            // The optional's scope ends right after Save, so the read-only directory lasts only
            // for the save and the directory is writable again for the reads below.
            std::optional<filehelpers::TReadOnlyDir> readOnly;
            if (obstacle == 1)
                readOnly.emplace(f.dir.path());
            saved = f.tab.Save();
        }
        QVERIFY(!saved);
        // The expected text may come as an error or inside a confirmation question, so both are
        // searched.
        const QString all = (f.dialogs.errors + f.dialogs.confirmations).join(u'\n');
        QVERIFY2(all.contains(said), qPrintable(all));
        // The file holds whatever was on disk before the save: the original, or the content
        // rewritten for the changed-on-disk row.
        QCOMPARE(f.read(), onDisk);
        QVERIFY(f.tab.modified());
        QVERIFY(f.shown("lblModifie"));
    }

    // Overwriting a file changed on disk after saying yes.
    void changedOnDiskOverwritten() {
        TFixture f;
        f.load(oneLogger("class=\"TFileLogger\" NiveauMax=\"100\""));
        f.click({0, 0, 0});
        QTest::keyClicks(f.control("eLogSpecifique"), QStringLiteral("x"));
        // The file changes on disk after the read, and the queued yes answers the overwrite
        // question.
        f.write(oneLogger("class=\"TMemoryLogger\""));
        f.dialogs.confirmAnswers.push_back(true);
        QVERIFY(f.tab.Save());
        // The tab's own content is written; the TMemoryLogger content written meanwhile is lost.
        QCOMPARE(f.read(), oneLogger("class=\"TFileLogger\" NiveauMax=\"100\" LogSpecifique=\"x\""));
        // Overwriting loses what was written meanwhile: "Non" is the default, and it says so.
        QVERIFY(!f.dialogs.defaultNo.isEmpty());
        QVERIFY2(f.dialogs.defaultNo.first().contains(QStringLiteral("a changé sur le disque")) &&
                     f.dialogs.defaultNo.first().contains(QStringLiteral("serait perdu")),
                 qPrintable(f.dialogs.defaultNo.first()));
    }

    // A file shown through a link is saved into the file it leads to, and the link stays; a link
    // planted at that file's name after the read is replaced, the file it points to untouched.
    void savedThroughLinkReadAs_data() {
        QTest::addColumn<bool>("plantedAfterRead");
        QTest::newRow("link read") << false;
        QTest::newRow("link planted after the read") << true;
    }
    void savedThroughLinkReadAs() {
        QFETCH(bool, plantedAfterRead);
        TFixture f;
        const QByteArray original = oneLogger("class=\"TFileLogger\" NiveauMax=\"100\"");
        // partage.xml is the real file and AppLogger.xml a link to it; the tab is given the link.
        const QString real = f.write(original, QStringLiteral("partage.xml"));
        const QString link = f.dir.filePath(QStringLiteral("AppLogger.xml"));
        QVERIFY(QFile::link(real, link));
        f.dialogs.fileAnswers.push_back(link);
        f.tab.bLoadClick();
        f.click({0, 0, 0});
        QTest::keyClicks(f.control("eLogSpecifique"), QStringLiteral("x"));
        const QString other = f.write("autre", QStringLiteral("autre.txt"));
        if (plantedAfterRead) {
            // After the read, the real file is moved aside and a link to autre.txt takes its name.
            // Its content now differs from what was read, so the overwrite question comes up and
            // is answered yes.
            QVERIFY(QFile::rename(real, f.dir.filePath(QStringLiteral("ancien.xml"))));
            QVERIFY(QFile::link(other, real));
            f.dialogs.confirmAnswers.push_back(true); // it reads as changed on disk
        }
        QVERIFY(f.tab.Save());
        const QByteArray expected = oneLogger("class=\"TFileLogger\" NiveauMax=\"100\" LogSpecifique=\"x\"");
        // In both rows partage.xml ends up as a regular file with the saved content, the link
        // stays a link, and autre.txt keeps its bytes.
        QCOMPARE(f.read(QStringLiteral("partage.xml")), expected);
        QVERIFY(!QFileInfo(real).isSymLink());
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(f.read(QStringLiteral("autre.txt")), QByteArray("autre"));
    }

    // Leaving a changed file asks first; "Annuler" stays, "Non" drops the changes, "Oui" saves them.
    void leavingAsks_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("left");
        QTest::addColumn<bool>("saved");
        // The answer enum is stored as an int in the data column and cast back when queued.
        QTest::newRow("Annuler") << int(TDialogHandler::TAnswer::Annuler) << false << false;
        QTest::newRow("Non") << int(TDialogHandler::TAnswer::Non) << true << false;
        QTest::newRow("Oui") << int(TDialogHandler::TAnswer::Oui) << true << true;
    }
    void leavingAsks() {
        QFETCH(int, answer);
        QFETCH(bool, left);
        QFETCH(bool, saved);
        TFixture f;
        const QByteArray original = oneLogger("class=\"TFileLogger\" NiveauMax=\"100\"");
        f.load(original);
        f.click({0, 0, 0});
        QTest::keyClicks(f.control("eLogSpecifique"), QStringLiteral("x"));
        const QString other = f.write("<C Version=\"1.1\"><Autre/></C>", QStringLiteral("autre.xml"));
        f.dialogs.fileAnswers.push_back(other);
        f.dialogs.askAnswers.push_back(TDialogHandler::TAnswer(answer));
        // With a modified tab, choosing another file asks first. The queued answer picks the
        // outcome, and the queued file name is used only if the tab leaves.
        f.tab.bLoadClick();
        QCOMPARE(f.dialogs.questions, QStringList{QStringLiteral("Enregistrer les modifications ?")});
        // The field names the other file only when the tab left the changed one.
        QCOMPARE(f.text("eFileName") == other, left);
        QCOMPARE(f.tab.modified(), !left);
        // AppLogger.xml differs from the original only when the answer was to save.
        QCOMPARE(f.read() != original, saved);
    }

    // The default name is resolved once, against the directory the program started in.
    void defaultNameResolvedAtStart() {
        QTemporaryDir start, server;
        filehelpers::write(start.filePath(QStringLiteral("AppLogger.xml")), "<C Version=\"1.0\"><Ici/></C>");
        filehelpers::write(server.filePath(QStringLiteral("AppLogger.xml")),
                           "<C Version=\"1.0\"><Serveur/></C>");
        const QString previous = QDir::currentPath();
        // The guard restores the working directory even if a check below returns early.
        const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
        QVERIFY(QDir::setCurrent(start.path()));
        testsupport::TNullShell shell;
        testsupport::TFakeDialogs dialogs;
        // The tab is built while the working directory is start, and the default name is resolved
        // then.
        TTabAppLogger tab(shell);
        // The working directory changes after construction, but the resolved path keeps pointing
        // into start.
        QVERIFY(QDir::setCurrent(server.path())); // as the activation does
        // The field shows the relative default name, while the resolved path is absolute under
        // start.
        QCOMPARE(tab.fileNameText(), QStringLiteral("./AppLogger.xml"));
        QCOMPARE(tab.configFilePath(), start.filePath(QStringLiteral("AppLogger.xml")));
        tab.ButtonSaveClick();
        // With nothing modified, the button shows the file, and it is start's file (Ici), not the
        // server's.
        QCOMPARE(tab.outline().index(0, 0).data().toString(), QStringLiteral("Ici"));
        QVERIFY(dialogs.errors.isEmpty());
    }

    // The tree's model stays consistent through single insertions, rebuilds and clearing.
    void outlineModel() {
        TOutlineModel model;
        // The tester checks the model's signals and structure on every change and reports failures
        // through QtTest.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // addNode returns the index of the new node, which later calls use as a parent; the last
        // argument is the image index.
        const QModelIndex a = model.addNode({}, QStringLiteral("A"), 0);
        const QModelIndex a1 = model.addNode(a, QStringLiteral("A1"));
        // The key-and-value form shows its text joined, "k=v", with image 3.
        model.addNode(a1, QLatin1String("k="), QStringLiteral("v"), 3);
        for (int i = 0; i < 20; ++i)
            model.addNode(a, QString::number(i));
        model.addNode({}, QStringLiteral("B"));
        QCOMPARE(model.rowCount(), 2);
        // A1 plus 20 numbered children gives A 21 rows.
        QCOMPARE(model.rowCount(a), 21);
        QCOMPARE(model.index(0, 0, a1).data().toString(), QStringLiteral("k=v"));
        QCOMPARE(model.index(20, 0, a).parent(), a);
        QCOMPARE(model.imageIndex(model.index(0, 0, a1)), 3);
        // A rebuild replaces the whole content: afterwards only C and its child remain.
        model.beginRebuild(2);
        model.addNode(model.addNode({}, QStringLiteral("C")), QStringLiteral("C1"));
        model.endRebuild();
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.index(0, 0, model.index(0, 0)).data().toString(), QStringLiteral("C1"));
        model.clear();
        QCOMPARE(model.rowCount(), 0);
    }

    void chooseFile() {
        TFixture f;
        f.load("<C Version=\"1.1\"><Premier/></C>");
        const QString first = f.text("eFileName");
        // Cancelled: nothing changes.
        f.tab.bLoadClick();
        QCOMPARE(f.text("eFileName"), first);
        QCOMPARE(f.treeLines(), QStringList{QStringLiteral("Premier [0]")});
        // Chosen: the field names the file and the tree shows it.
        const QString other = f.write("<C Version=\"1.1\"><Second/></C>", QStringLiteral("autre.xml"));
        f.dialogs.fileAnswers.push_back(other);
        // A real click on bLoad takes the queued answer; the field then names that file and the
        // tree shows it.
        QTest::mouseClick(f.control("bLoad"), Qt::LeftButton);
        QCOMPARE(f.text("eFileName"), other);
        QCOMPARE(f.treeLines(), QStringList{QStringLiteral("Second [0]")});
    }
};

QTEST_MAIN(TestTabAppLogger)
#include "tst_tabapplogger.moc"
