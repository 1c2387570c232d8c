// Unsaved AppLogger edits when the program is ended without the window's question (a signal):
// kept in a private recovery file of their own, the configuration untouched, and named when that
// configuration is opened again; edits the administrator chose to drop are not kept.
#include "logconfig/Recovery.h"
#include "logconfig/TabAppLogger.h"
#include "tests/logconfig/FileHelpers.h"
#include "tests/support/TestShells.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace logconfig;

namespace {

const QByteArray kOriginal =
    "<C Version=\"1.1\"><S><A><L class=\"TFileLogger\" NiveauMax=\"100\"></L></A></S></C>";

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A tab showing the file, its logger's field edited by typing.
struct TEdited {
    testsupport::TNullShell shell;
    testsupport::TFakeDialogs dialogs;
    TTabAppLogger tab{shell};

    explicit TEdited(const QString& path) {
        dialogs.fileAnswers.push_back(path);
        tab.bLoadClick();
        tab.resize(723, 480);
        tab.show();
        if (!QTest::qWaitForWindowExposed(&tab))
            qFatal("tab not shown");
        auto* tree = tab.findChild<QTreeView*>(QStringLiteral("OvcOutline"));
        const QModelIndex logger =
            tab.outline().index(0, 0, tab.outline().index(0, 0, tab.outline().index(0, 0)));
        tree->scrollTo(logger);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(logger).center());
        QTest::keyClicks(tab.findChild<QLineEdit*>(QStringLiteral("eLogSpecifique")), QStringLiteral("x"));
    }
};

} // namespace

class TstAppLoggerRecovery : public QObject {
    Q_OBJECT
private slots:
    void init() { QDir(recoveryDirectory()).removeRecursively(); }

    void editsKeptAndNamedAtTheNextOpening() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("AppLogger.xml"));
        filehelpers::write(path, kOriginal);
        QString kept;
        QByteArray edited;
        {
            TEdited f(path);
            QVERIFY(f.tab.modified());
            kept = f.tab.keepUnsavedEdits();
            QVERIFY(!kept.isEmpty());
            // The configuration itself is untouched; the recovery is private to the user.
            QCOMPARE(readAll(path), kOriginal);
            QCOMPARE(QFileInfo(kept).permissions() & 0x7077,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QCOMPARE(QFileInfo(recoveryDirectory()).permissions() & 0x7077,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            edited = readAll(kept);
        }
        QVERIFY(edited != kOriginal);
        // Opened again: said once, naming the file, its recovery and what to do.
        testsupport::TNullShell shell;
        testsupport::TFakeDialogs dialogs;
        TTabAppLogger tab(shell);
        dialogs.fileAnswers.push_back(path);
        tab.bLoadClick();
        QTRY_COMPARE(dialogs.messages.size(), 1);
        QVERIFY2(dialogs.messages.first().contains(path) && dialogs.messages.first().contains(kept),
                 qPrintable(dialogs.messages.first()));
        QVERIFY(!tab.modified());
        dialogs.fileAnswers.push_back(path);
        tab.bLoadClick();
        QTest::qWait(50);
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY(QFileInfo(kept).isFile());
        // What it holds is what the save of the same edit writes.
        TEdited again(path);
        QVERIFY(again.tab.Save());
        QCOMPARE(readAll(path), edited);
    }

    // Nothing to keep: no edits, or edits dropped on the question "Enregistrer les modifications ?".
    void nothingKept_data() {
        QTest::addColumn<bool>("edit");
        QTest::newRow("sans modification") << false;
        QTest::newRow("modifications abandonnées") << true;
    }
    void nothingKept() {
        QFETCH(bool, edit);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("AppLogger.xml"));
        filehelpers::write(path, kOriginal);
        testsupport::TNullShell shell;
        testsupport::TFakeDialogs dialogs;
        TTabAppLogger tab(shell);
        if (edit) {
            TEdited f(path);
            f.dialogs.askAnswers.push_back(TDialogHandler::TAnswer::Non);
            QVERIFY(f.tab.CanLeave());
            QCOMPARE(f.tab.keepUnsavedEdits(), QString());
        } else {
            dialogs.fileAnswers.push_back(path);
            tab.bLoadClick();
            QCOMPARE(tab.keepUnsavedEdits(), QString());
        }
        QVERIFY(!recoveryFor(path));
        QVERIFY(!QFileInfo::exists(recoveryDirectory()) || QDir(recoveryDirectory()).isEmpty());
    }
};

QTEST_MAIN(TstAppLoggerRecovery)
#include "tst_applogger_recovery.moc"
