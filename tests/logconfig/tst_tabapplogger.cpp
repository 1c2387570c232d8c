// The AppLogger tab: the tree built from a file, the fields a click fills, reading errors.
#include "logconfig/TabAppLogger.h"
#include "tests/support/TestShells.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <memory>

namespace {

// One line per node, indented by level, with its image index in brackets.
void dumpNode(const QAbstractItemModel& model, const QModelIndex& node, int level, QStringList& out) {
    if (node.isValid()) {
        const QVariant image = node.data(TOutlineModel::ImageIndexRole);
        QString line = QString(2 * level, QLatin1Char(' ')) + node.data().toString();
        if (image.isValid())
            line += QStringLiteral(" [%1]").arg(image.toInt());
        out << line;
        ++level;
    }
    for (int i = 0; i < model.rowCount(node); ++i)
        dumpNode(model, model.index(i, 0, node), level, out);
}

// A tab over files written in a temporary directory, with scripted dialogs.
struct TFixture {
    QTemporaryDir dir;
    testsupport::TNullShell shell;
    testsupport::TFakeDialogs dialogs;
    TTabAppLogger tab{shell};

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
        dialogs.fileAnswers.push_back(path);
        tab.bLoadClick();
    }

    QTreeView* tree() const { return tab.findChild<QTreeView*>(QStringLiteral("OvcOutline")); }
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
        QModelIndex n;
        for (int row : path)
            n = tab.outline().index(row, 0, n);
        if (!n.isValid())
            qFatal("no such node");
        return n;
    }
    // A real click on a node of the shown tree.
    void click(const QList<int>& path) {
        if (!tab.isVisible()) {
            tab.resize(723, 480);
            tab.show();
            if (!QTest::qWaitForWindowExposed(&tab))
                qFatal("tab not shown");
        }
        const QModelIndex n = node(path);
        tree()->scrollTo(n);
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, tree()->visualRect(n).center());
    }
    bool shown(const char* name) const { return !control(name)->isHidden(); }
    QString text(const char* name) const {
        if (auto* e = tab.findChild<QLineEdit*>(QLatin1String(name)))
            return e->text();
        if (auto* c = tab.findChild<QComboBox*>(QLatin1String(name)))
            return c->currentText();
        return control<QLabel>(name)->text();
    }
};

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
        const QStringList head{
            QStringLiteral("S [0]"),
            QStringLiteral("  A [1]"),
            QStringLiteral("    TFileLogger [2]"),
            QStringLiteral("      NiveauMax=050 [3]"),
            QStringLiteral("      LogSpecifique INCONNU"),
        };
        const QString memory = QStringLiteral("    TMemoryLogger");
        const QString memoryLines[] = {QStringLiteral("      NiveauMax INCONNU [3]"),
                                       QStringLiteral("      LogSpecifique=MEM")};
        const QString fileElement = QStringLiteral("      FileName=/elem.log");
        const QString memorySetting = QStringLiteral("      Taille=10");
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
        QTest::newRow("1.10") << QByteArray("Version=\"1.10\"") << attributesOnly;
        QTest::newRow("1.2") << QByteArray("Version=\"1.2\"") << attributesOnly;
        QTest::newRow("2.0") << QByteArray("Version=\"2.0\"") << attributesOnly;
    }
    void treeByVersion() {
        QFETCH(QByteArray, versionAttribute);
        QFETCH(QStringList, expected);
        TFixture f;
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
        QVERIFY(f.tree()->isExpanded(f.node({0, 0, 0}))); // a small file is shown whole
        const QString version = QString::fromLatin1(versionAttribute).section(QLatin1Char('"'), 1, 1);
        QCOMPARE(f.tab.ConfigVersion(), version);
        QCOMPARE(f.text("lblXMLVersion"), version);
    }

    void niveauMax_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("shown");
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
        f.load("<C><S><A><L class=\"TFileLogger\" NiveauMax=\"5\" "
               "LogSpecifique=\"X\"><FileName>/a</FileName></L>"
               "<L class=\"TFileLogger\"/></A></S></C>");
        f.click({0, 0, 0});
        QCOMPARE(f.text("eNomFichier"), QStringLiteral("/a"));
        f.click({0, 0, 1});
        QCOMPARE(f.text("cboNiveauMax"), QString());
        QCOMPARE(f.text("eLogSpecifique"), QString());
        QCOMPARE(f.text("eNomFichier"), QString());
    }

    // Reading faults: the error box reads "Erreur sur Load() : " and the cause; what was shown before
    // the fault stays; the version label changes only once the document element was reached.
    void loadErrors_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QString>("version");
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
        QTest::newRow("not well formed")
            << QByteArray("<C Version=\"1.0\"><S><A></S></C>") << QStringList() << QStringLiteral("1.2");
        QTest::newRow("document type declaration")
            << QByteArray("<!DOCTYPE C [<!ENTITY x SYSTEM \"/etc/passwd\">]><C Version=\"1.0\"><S/></C>")
            << QStringList() << QStringLiteral("1.2");
    }
    void loadErrors() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, kept);
        QFETCH(QString, version);
        TFixture f;
        f.load("<C Version=\"1.2\"><Before/></C>");
        f.load(content);
        QCOMPARE(f.dialogs.errors.size(), 1);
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
        QVERIFY2(testsupport::makeHostileFile(path, testsupport::THostile::Fifo, 0, &why), qPrintable(why));
        f.dialogs.fileAnswers.push_back(path);
        f.tab.bLoadClick();
        QCOMPARE(f.dialogs.errors.size(), 1);
        QVERIFY2(f.dialogs.errors[0].startsWith(QLatin1String("Erreur sur Load() : ")) &&
                     f.dialogs.errors[0].contains(QStringLiteral("tube nommé")),
                 qPrintable(f.dialogs.errors[0]));
    }

    // Typing changes nothing on disk; "Save" shows the file as it is now.
    void saveRereadsAndWritesNothing() {
        TFixture f;
        f.load(oneLogger("class=\"TFileLogger\" NiveauMax=\"100\"", "<FileName>/a.log</FileName>"));
        f.click({0, 0, 0});
        QTest::keyClicks(f.control("eNomFichier"), QStringLiteral("/typed.log"));
        QTest::keyClicks(f.control("eLogSpecifique"), QStringLiteral("typed"));
        f.click({0});
        QTest::keyClicks(f.control("eNom"), QStringLiteral("Typed"));
        const QByteArray onDisk = oneLogger("class=\"TMemoryLogger\" NiveauMax=\"5\"");
        f.write(onDisk); // changed behind the console's back
        const QStringList filesBefore = QDir(f.dir.path()).entryList(QDir::Files);

        QTest::mouseClick(f.control("ButtonSave"), Qt::LeftButton);

        QVERIFY(f.dialogs.errors.isEmpty());
        QCOMPARE(f.treeLines(),
                 (QStringList{QStringLiteral("S [0]"), QStringLiteral("  A [1]"),
                              QStringLiteral("    TMemoryLogger"), QStringLiteral("      NiveauMax=5 [3]"),
                              QStringLiteral("      LogSpecifique INCONNU")}));
        QVERIFY(!f.tree()->currentIndex().isValid());
        QFile file(f.dir.filePath(QStringLiteral("AppLogger.xml")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), onDisk);
        QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files), filesBefore);
        // The fields keep what was typed until another node is shown.
        QCOMPARE(f.text("eNom"), QStringLiteral("S") + QStringLiteral("Typed"));
    }

    // The default name is relative: it names AppLogger.xml of the current directory at each read.
    void defaultNameFollowsCurrentDirectory() {
        TFixture f;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(f.dir.path()));
        const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });

        f.tab.LoadConfigFile(f.tab.fileNameText());
        QCOMPARE(f.tab.outline().rowCount(), 0);
        QCOMPARE(f.text("lblXMLVersion"), QStringLiteral("1.1"));
        QCOMPARE(f.tab.ConfigVersion(), QString());
        QCOMPARE(f.text("eFileName"), QStringLiteral("./AppLogger.xml"));

        f.write("<C Version=\"1.0\"><Ici/></C>");
        QTest::mouseClick(f.control("ButtonSave"), Qt::LeftButton);
        QCOMPARE(f.treeLines(), QStringList{QStringLiteral("Ici [0]")});
        QCOMPARE(f.text("lblXMLVersion"), QStringLiteral("1.0"));

        // A file that disappears empties the tree silently; the label keeps the last version.
        QVERIFY(QFile::remove(f.dir.filePath(QStringLiteral("AppLogger.xml"))));
        QTest::mouseClick(f.control("ButtonSave"), Qt::LeftButton);
        QCOMPARE(f.tab.outline().rowCount(), 0);
        QCOMPARE(f.text("lblXMLVersion"), QStringLiteral("1.0"));
        QVERIFY(f.dialogs.errors.isEmpty());
    }

    // The tree's model stays consistent through single insertions, rebuilds and clearing.
    void outlineModel() {
        TOutlineModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QModelIndex a = model.addNode({}, QStringLiteral("A"), 0);
        const QModelIndex a1 = model.addNode(a, QStringLiteral("A1"));
        model.addNode(a1, QLatin1String("k="), QStringLiteral("v"), 3);
        for (int i = 0; i < 20; ++i)
            model.addNode(a, QString::number(i));
        model.addNode({}, QStringLiteral("B"));
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.rowCount(a), 21);
        QCOMPARE(model.index(0, 0, a1).data().toString(), QStringLiteral("k=v"));
        QCOMPARE(model.index(20, 0, a).parent(), a);
        QCOMPARE(model.imageIndex(model.index(0, 0, a1)), 3);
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
        QTest::mouseClick(f.control("bLoad"), Qt::LeftButton);
        QCOMPARE(f.text("eFileName"), other);
        QCOMPARE(f.treeLines(), QStringList{QStringLiteral("Second [0]")});
    }
};

QTEST_MAIN(TestTabAppLogger)
#include "tst_tabapplogger.moc"
