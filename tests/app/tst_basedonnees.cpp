// "Base de données…": the settings file given from the window, tried against the real server,
// written where the program reads it; offered when no settings file is found.
#include "app/FormAppLogger.h"
#include "app/FormBaseDonnees.h"
#include "db/Global_FIB.h"
#include "db/ProgramPaths.h"
#include "tests/support/TestSupport.h"
#include "widgets/BusyBar.h"
#include "widgets/ElidedLabel.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using testsupport::TFakeDialogs;

class TstBaseDonnees : public QObject {
    Q_OBJECT
private slots:
    // One scratch database serves every test and is dropped in cleanupTestCase. The application
    // title gives the settings file its name, DatabaseOps7310.ini, which the tests below expect.
    void initTestCase() {
        scratch = std::make_unique<testsupport::TScratchDb>(QStringLiteral("basedonnees"));
        db::TGlobalFIB::Instance().setApplicationTitle(QStringLiteral("Ops7310"));
    }
    // Each test gets a new, empty settings directory, so no file saved by one test is read by the
    // next. offeredWhenNoSettingsFile depends on that. Replacing the pointer destroys the previous
    // QTemporaryDir.
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        db::TGlobalFIB::Instance().setSettingsDirectory(dir->path());
    }
    // Points the settings directory away from the temporary one before the scratch database is
    // dropped.
    void cleanupTestCase() {
        db::TGlobalFIB::Instance().setSettingsDirectory({});
        scratch.reset();
    }

    // Installed, the user's file is read before the system's; elsewhere the executable's
    // directory alone.
    void whereTheFileIsLookedFor() {
        // A layout whose binaries live in /usr/bin and whose system settings live in /etc/ops7310.
        const db::TInstallLayout layout{QStringLiteral("/usr/bin"), QStringLiteral("/etc/ops7310")};
        // An executable in the layout's binary directory counts as installed: the user's directory
        // comes first, then the system's.
        QCOMPARE(db::settingsDirectoriesFor(QStringLiteral("/usr/bin"), layout,
                                            QStringLiteral("/home/a/.config/Ops7310")),
                 (QStringList{QStringLiteral("/home/a/.config/Ops7310"), QStringLiteral("/etc/ops7310")}));
        // An executable elsewhere, such as /opt/build/bin, reads only its own directory, and the
        // home directory given is ignored.
        QCOMPARE(
            db::settingsDirectoriesFor(QStringLiteral("/opt/build/bin"), layout, QStringLiteral("/home/a/x")),
            QStringList{QStringLiteral("/opt/build/bin")});
        // The message names the file looked for, with the program's own name.
        QCOMPARE(db::TGlobalFIB::Instance().missingSettingsText(),
                 QStringLiteral("Le fichier \"%1/DatabaseOps7310.ini\" est inexistant.").arg(dir->path()));
    }

    // Refused before anything is written: no credentials in the file, one name, name=value lines.
    void refusals_data() {
        // Each row gives a database name, the extra parameter lines, and a piece of the error text
        // it must produce.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no name") << QString() << QStringList{} << QStringLiteral("Indiquez la base");
        // The messages name the key in lower case ("Password" gives « password »), and the user
        // row shows that spaces around the key do not get it through.
        QTest::newRow("password") << QStringLiteral("srv:/b.fdb") << QStringList{QStringLiteral("Password=x")}
                                  << QStringLiteral("« password » n'a pas sa place");
        QTest::newRow("user") << QStringLiteral("srv:/b.fdb") << QStringList{QStringLiteral(" user_name = A")}
                              << QStringLiteral("« user_name » n'a pas sa place");
        QTest::newRow("not name=value")
            << QStringLiteral("srv:/b.fdb") << QStringList{QStringLiteral("lc_ctype")}
            << QStringLiteral("n'est pas de la forme nom=valeur");
        // A DatabaseName line is refused because the name has its own field.
        QTest::newRow("second name") << QStringLiteral("srv:/b.fdb")
                                     << QStringList{QStringLiteral("DatabaseName=/x.fdb")}
                                     << QStringLiteral("dans son champ");
    }
    void refusals() {
        QFETCH(QString, name);
        QFETCH(QStringList, lines);
        QFETCH(QString, reason);
        // The path the program reads, inside this test's empty directory.
        const QString path = dir->filePath(QStringLiteral("DatabaseOps7310.ini"));
        const QString error = basedonnees::writeSettings(path, name, lines);
        QVERIFY2(error.contains(reason), qPrintable(error));
        // A refusal leaves no file behind, not even a partial one.
        QVERIFY(!QFile::exists(path));
    }

    // Tried against the real server (a job: the window keeps answering), then saved and read
    // back by the connection layer.
    void tryThenSave() {
        TFakeDialogs dialogs;
        db::TJobRunner jobs;
        TFormBaseDonnees dlg(jobs, testsupport::admin());
        // No file exists yet, so the label names the path that will be written.
        QVERIFY(dlg.lblFichier->text().startsWith(QStringLiteral("Aucun fichier de connexion")));
        QVERIFY(dlg.lblFichier->text().contains(dir->filePath(QStringLiteral("DatabaseOps7310.ini"))));

        // A real host with a missing path, so the try reaches the server and fails there.
        dlg.eDatabaseName->setText(testsupport::fbHost() + QStringLiteral(":/nonexistent/dir/none.fdb"));
        dlg.bEssayer->click();
        // Checked just after the click, while the try's job is still running.
        QVERIFY(!dlg.bEnregistrer->isEnabled()); // the try runs: nothing to save meanwhile
        // bEssayer is enabled again once the try ends. Thirty seconds bounds a slow server.
        QTRY_VERIFY_WITH_TIMEOUT(dlg.bEssayer->isEnabled(), 30000);
        QVERIFY2(dlg.lblEssai->text().startsWith(
                     QStringLiteral("Échec : Le chemin de la base de données est erroné")),
                 qPrintable(dlg.lblEssai->text()));

        dlg.eDatabaseName->setText(scratch->connectionString());
        dlg.MemoParametres->setPlainText(QStringLiteral("# jeu de caractères\nlc_ctype=UTF8\n\n"));
        dlg.bEssayer->click();
        QTRY_VERIFY_WITH_TIMEOUT(dlg.bEssayer->isEnabled(), 30000);
        QCOMPARE(dlg.lblEssai->text(), QStringLiteral("Connexion réussie."));

        // Saving after a successful try accepts the dialog.
        dlg.bEnregistrer->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.savedPath(), dir->filePath(QStringLiteral("DatabaseOps7310.ini")));
        db::TDatabase d;
        // The saved file is read back through the same loader the program uses, from the directory
        // set in init.
        db::TGlobalFIB::Instance().LoadDatabaseSettings(d);
        QCOMPARE(d.databaseName(), scratch->connectionString());
        QVERIFY(d.params().contains(QStringLiteral("lc_ctype=UTF8")));
        QVERIFY(dialogs.messages.isEmpty());

        // Opened again, it shows what is read now.
        TFormBaseDonnees again(jobs, testsupport::admin());
        // A second dialog shows the settings just saved, not empty fields.
        QCOMPARE(again.eDatabaseName->text(), scratch->connectionString());
        QVERIFY(again.lblFichier->text().startsWith(QStringLiteral("Fichier lu maintenant : ")));
    }

    // No settings file: the window says which file it looked for and offers the dialog; the
    // settings saved there connect the window.
    void offeredWhenNoSettingsFile() {
        TFakeDialogs dialogs;
        // The one confirmation, which offers the dialog, is answered yes.
        dialogs.confirmAnswers = {true};
        TFormAppLogger form(testsupport::admin());
        bool shown = false;
        // Every 50 ms the timer looks for the modal dialog, which runs its own event loop. It
        // fills the dialog once, and shown stops it from doing so again.
        QTimer driver;
        driver.setInterval(50);
        connect(&driver, &QTimer::timeout, this, [&] {
            auto* dlg = qobject_cast<TFormBaseDonnees*>(QApplication::activeModalWidget());
            if (!dlg || shown)
                return;
            shown = true;
            dlg->eDatabaseName->setText(scratch->connectionString());
            dlg->bEnregistrer->click();
        });
        driver.start();
        form.show();
        QTRY_VERIFY_WITH_TIMEOUT(shown, 30000);
        // Saving must lead straight to a finished activation, with no further question.
        QTRY_VERIFY_WITH_TIMEOUT(form.IBDatabase().connected() && !form.activationRunning(), 30000);
        // Only one question is asked: the one naming the missing file.
        QCOMPARE(dialogs.confirmations.size(), 1);
        QVERIFY2(
            dialogs.confirmations[0].startsWith(
                QStringLiteral("Le fichier \"%1/DatabaseOps7310.ini\" est inexistant.").arg(dir->path())),
            qPrintable(dialogs.confirmations[0]));
        QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join(u'\n')));
        QCOMPARE(form.eFichierFDB->text(), scratch->connectionString());
    }

private:
    std::unique_ptr<QTemporaryDir> dir;
    // Declared last, so it is destroyed before dir.
    std::unique_ptr<testsupport::TScratchDb> scratch;
};

QTEST_MAIN(TstBaseDonnees)
#include "tst_basedonnees.moc"
