// Qt's own texts in French, in real windows under Xvfb: standard buttons, the file dialog and the
// context menu of a text field.
#include "app/Application.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

class TstFrench : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests; if the French translation does not install, the whole case stops
    // here instead of each comparison failing on English texts.
    void initTestCase() { QVERIFY(installQtFrench(*QCoreApplication::instance())); }

    void messageBoxButtons() {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Confirmation"), QStringLiteral("?"),
                        QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Close);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Annuler"));
        QCOMPARE(box.button(QMessageBox::Close)->text(), QStringLiteral("Fermer"));
    }

    void fileDialog() {
        QFileDialog dlg(nullptr, QStringLiteral("Ouvrir"));
        // Qt's own widget dialog is forced, since a native dialog has no QDialogButtonBox child
        // for findChild to return.
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        auto* buttons = dlg.findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Annuler"));
        // The ampersand marks the mnemonic letter, so the compared text keeps it.
        QCOMPARE(buttons->button(QDialogButtonBox::Open)->text(), QStringLiteral("&Ouvrir"));
    }

    void textFieldMenu() {
        QLineEdit edit(QStringLiteral("texte"));
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        // The menu from createStandardContextMenu belongs to the caller; the unique_ptr deletes it
        // when the test returns.
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList texts;
        // Separators are skipped and anything after a tab (the shortcut) is cut, so only labels
        // such as Cop&ier remain.
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                texts << a->text().section(QLatin1Char('\t'), 0, 0);
        // On failure the labels found are printed, joined by bars.
        QVERIFY2(texts.contains(QStringLiteral("Cop&ier")) && texts.contains(QStringLiteral("Co&ller")),
                 qPrintable(texts.join(QLatin1Char('|'))));
    }
};

// QTEST_MAIN builds the application and runs each private slot as a test.
QTEST_MAIN(TstFrench)
#include "tst_french.moc"
