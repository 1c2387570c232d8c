// Credentials: the login dialog, the desktop's keyring (a real gnome-keyring in a D-Bus session of
// the test's own, see tests/support/with-keyring.sh) and the server's answer to a login, with the
// main window's activation against the real server.
#include "app/CredentialsDialog.h"
#include "app/FormAppLogger.h"
#include "app/LoginSession.h"
#include "commands/TabEvents.h"
#include "tests/support/TestSupport.h"
#include "widgets/ElidedLabel.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using testsupport::TFakeDialogs;
using testsupport::TScratchDb;

namespace {

const QString kServer = QStringLiteral("localhost");

// The dialog as the user meets it: every request is recorded, the answers come from a queue
// (an empty queue cancels).
struct TScriptedAsk {
    QList<TLoginRequest> requests;
    QList<TLoginRequest> answers;
    TLoginSession::TAsk fn() {
        return [this](TLoginRequest& r) {
            requests << r;
            if (answers.isEmpty())
                return false;
            const TLoginRequest a = answers.takeFirst();
            r.userName = a.userName.isEmpty() ? r.userName : a.userName;
            r.password = a.password;
            r.remember = a.remember;
            return true;
        };
    }
};

TLoginRequest answer(const QString& password, bool remember = false) {
    TLoginRequest r;
    r.password = password;
    r.remember = remember;
    return r;
}

} // namespace

class TstLogin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        scratch = std::make_unique<TScratchDb>(QStringLiteral("login"));
        testsupport::writeSettingsFile(dir.path(), scratch->connectionString());
        db::TGlobalFIB::Instance().setSettingsDirectory(dir.path());
        db::TGlobalFIB::Instance().setApplicationTitle(QStringLiteral("Ops7310"));
        QString why;
        QVERIFY2(keyring.available(&why), qPrintable(why)); // the test's session has a secret service
    }
    void cleanupTestCase() {
        db::TGlobalFIB::Instance().setSettingsDirectory({});
        scratch.reset();
    }
    void init() {
        memoryFile = std::make_unique<QTemporaryDir>();
        memory = std::make_unique<QSettings>(memoryFile->filePath(QStringLiteral("memory.ini")),
                                             QSettings::IniFormat);
        keyring.remove(key());
    }

    void keyringKeepsAndForgets() {
        QVERIFY(!keyring.read(key()));
        QVERIFY(keyring.write(key(), QStringLiteral("s3cret é")));
        QCOMPARE(keyring.read(key()).value_or(QString()), QStringLiteral("s3cret é"));
        QVERIFY(keyring.remove(key()));
        QVERIFY(!keyring.read(key()));
    }

    // Remembered after a login that connected; the next start uses it without asking.
    void rememberedPasswordUsedAtNextStart() {
        {
            TScriptedAsk ask;
            ask.answers << answer(testsupport::admin().password, true);
            TLoginSession login(keyring, *memory, ask.fn());
            QVERIFY(login.start({}, {}, kServer));
            QCOMPARE(ask.requests.size(), 1);
            QVERIFY(ask.requests[0].rememberAvailable);
            QCOMPARE(ask.requests[0].userName, QStringLiteral("SYSDBA"));
            QVERIFY(!keyring.read(key())); // not before the server accepted it
            activate(login);
            QVERIFY(form->IBDatabase().connected());
            QCOMPARE(keyring.read(key()).value_or(QString()), testsupport::admin().password);
        }
        TScriptedAsk ask;
        TLoginSession next(keyring, *memory, ask.fn());
        QVERIFY(next.start({}, {}, kServer));
        QVERIFY(ask.requests.isEmpty());
        QCOMPARE(next.origin(), TLoginSession::TOrigin::Keyring);
        activate(next);
        QVERIFY(form->IBDatabase().connected());
        QVERIFY(dialogs.messages.isEmpty());
    }

    void notRememberedUnlessAsked() {
        TScriptedAsk ask;
        ask.answers << answer(testsupport::admin().password, false);
        TLoginSession login(keyring, *memory, ask.fn());
        QVERIFY(login.start({}, {}, kServer));
        activate(login);
        QVERIFY(form->IBDatabase().connected());
        QVERIFY(!keyring.read(key()));
    }

    // A refused password, from the keyring or typed in the dialog, is asked again at once, with
    // the user name kept and no box about the failure; one from the keyring is removed from it.
    void refusedPasswordAskedAgain_data() {
        QTest::addColumn<bool>("fromKeyring");
        QTest::newRow("stored-in-keyring") << true;
        QTest::newRow("typed-in-dialog") << false;
    }
    void refusedPasswordAskedAgain() {
        QFETCH(bool, fromKeyring);
        TScriptedAsk ask;
        if (fromKeyring)
            QVERIFY(keyring.write(key(), QStringLiteral("faux")));
        else
            ask.answers << answer(QStringLiteral("faux"));
        TLoginSession login(keyring, *memory, ask.fn());
        QVERIFY(login.start({}, {}, kServer));
        const qsizetype before = ask.requests.size();
        QCOMPARE(before, fromKeyring ? 0 : 1);

        ask.answers << answer(testsupport::admin().password);
        activate(login);
        QVERIFY(!keyring.read(key())); // a refused stored password is gone
        QCOMPARE(ask.requests.size(), before + 1);
        QCOMPARE(ask.requests.last().userName, QStringLiteral("SYSDBA"));
        QCOMPARE(ask.requests.last().notice,
                 QStringLiteral("Le serveur a refusé l'utilisateur ou le mot de passe."));
        QVERIFY(form->IBDatabase().connected());
        QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join(u'\n')));
        QCOMPARE(form->adminSettings().password, testsupport::admin().password);
        activateAgain(); // accepted: not asked again
        QCOMPARE(ask.requests.size(), before + 1);
    }

    // Cancelling the dialog asked again stops the attempts: no more dialogs, no connection, and
    // the window says why it is not connected.
    void cancelledAfterRefusal() {
        TScriptedAsk ask;
        ask.answers << answer(QStringLiteral("faux"));
        TLoginSession login(keyring, *memory, ask.fn());
        QVERIFY(login.start({}, {}, kServer));
        activate(login); // refused, asked again at once, the user cancels
        activateAgain();
        QCOMPARE(ask.requests.size(), 2);
        QVERIFY(!form->IBDatabase().connected());
        QVERIFY(dialogs.messages.isEmpty());
        QCOMPARE(form->lblEtatConnexion->fullText(), QStringLiteral("Non connecté : identification annulée"));
        QVERIFY(!form->TabEvents->isEnabled());
    }

    // ISC_USER/ISC_PASSWORD win over the keyring; a refusal then asks nothing.
    void environmentWins() {
        QVERIFY(keyring.write(key(), testsupport::admin().password));
        TScriptedAsk ask;
        TLoginSession login(keyring, *memory, ask.fn());
        QVERIFY(login.start(QStringLiteral("SYSDBA"), QStringLiteral("faux"), kServer));
        QCOMPARE(login.origin(), TLoginSession::TOrigin::Environment);
        QCOMPARE(login.settings().password, QStringLiteral("faux"));
        activate(login);
        activateAgain();
        QVERIFY(ask.requests.isEmpty());
        QVERIFY(keyring.read(key())); // the keyring is not the environment's to clean
    }

    // Without a session bus the dialog's box is disabled and says why; nothing is stored.
    void noSecretService() {
        TKeychainStore none(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                          QStringLiteral("ops7310-no-bus")));
        QString why;
        QVERIFY(!none.available(&why));
        QVERIFY(why.startsWith(QStringLiteral("Pas de bus de session D-Bus")));
        QVERIFY(!none.read(key()));
        TScriptedAsk ask;
        ask.answers << answer(testsupport::admin().password, true);
        TLoginSession login(none, *memory, ask.fn());
        QVERIFY(login.start({}, {}, kServer));
        QVERIFY(!ask.requests[0].rememberAvailable);
        QCOMPARE(ask.requests[0].rememberUnavailableReason, why);
        activate(login);
        QVERIFY(form->IBDatabase().connected());
        QVERIFY(dialogs.messages.isEmpty()); // no failed attempt to store
        QVERIFY(!keyring.read(key()));
    }

    // The real dialog: masked, French, the box off by default, disabled with its reason.
    void credentialsDialog_data() {
        QTest::addColumn<bool>("available");
        QTest::newRow("secret-service") << true;
        QTest::newRow("no-secret-service") << false;
    }
    void credentialsDialog() {
        QFETCH(bool, available);
        TLoginRequest request;
        request.userName = QStringLiteral("ADMIN");
        request.rememberAvailable = available;
        request.rememberUnavailableReason = available ? QString() : QStringLiteral("pas de trousseau");
        request.notice = QStringLiteral("Le serveur a refusé l'utilisateur ou le mot de passe.");
        QString seen;
        QTimer::singleShot(0, this, [&] {
            auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            auto* user = dlg->findChild<QLineEdit*>(QStringLiteral("userName"));
            auto* password = dlg->findChild<QLineEdit*>(QStringLiteral("password"));
            auto* remember = dlg->findChild<QCheckBox*>(QStringLiteral("remember"));
            auto* notice = dlg->findChild<QLabel*>(QStringLiteral("notice"));
            seen = QStringList{dlg->windowTitle(),
                               user->text(),
                               password->echoMode() == QLineEdit::Password ? QStringLiteral("masqué")
                                                                           : QStringLiteral("en clair"),
                               remember->text(),
                               remember->isChecked() ? QStringLiteral("coché") : QString(),
                               remember->isEnabled() ? QStringLiteral("actif") : QStringLiteral("inactif"),
                               remember->toolTip(),
                               notice ? notice->text() : QString()}
                       .join(QLatin1Char('|'));
            password->setText(QStringLiteral("pw"));
            remember->setChecked(true);
            dlg->accept();
        });
        QVERIFY(TCredentialsDialog::ask(request));
        QCOMPARE(seen,
                 QStringList({QStringLiteral("Administrateur Firebird"), QStringLiteral("ADMIN"),
                              QStringLiteral("masqué"), QStringLiteral("Mémoriser le mot de passe"),
                              QString(), available ? QStringLiteral("actif") : QStringLiteral("inactif"),
                              request.rememberUnavailableReason, request.notice})
                     .join(QLatin1Char('|')));
        QCOMPARE(request.password, QStringLiteral("pw"));
        QCOMPARE(request.remember, available);
    }

    void cleanup() {
        form.reset();
        dialogs.messages.clear();
        keyring.remove(key());
    }

private:
    static QString key() { return TLoginSession::keyFor(kServer, QStringLiteral("SYSDBA")); }
    // A main window using login's credentials, activated once.
    void activate(TLoginSession& login) {
        form = std::make_unique<TFormAppLogger>(login.settings());
        form->setLoginSession(&login);
        activateAgain();
    }
    // Runs the activation and waits for its job to end.
    void activateAgain() {
        form->FormActivate();
        QVERIFY(QTest::qWaitFor([&] { return !form->activationRunning(); }, 30000));
    }

    QTemporaryDir dir;
    std::unique_ptr<TScratchDb> scratch;
    TKeychainStore keyring{QDBusConnection::sessionBus(), QStringLiteral("Ops7310-tests")};
    std::unique_ptr<QTemporaryDir> memoryFile;
    std::unique_ptr<QSettings> memory;
    TFakeDialogs dialogs;
    std::unique_ptr<TFormAppLogger> form;
};

QTEST_MAIN(TstLogin)
#include "tst_login.moc"
