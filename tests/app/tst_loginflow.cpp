// The login as the administrator meets it, in a real window with the real credentials dialog:
// a refused password is asked again at once, before the main window says anything of the
// failure, and after the right one every tab can be used.
#include "app/CredentialsDialog.h"
#include "app/FormAppLogger.h"
#include "app/LoginSession.h"
#include "commands/TabEvents.h"
#include "tests/commands/EventsFixture.h"
#include "tests/support/TestSupport.h"
#include "widgets/ElidedLabel.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// No secret service: the password comes from the dialog only.
class TNoKeyring : public TSecretStore {
public:
    bool available(QString* whyNot) const override {
        if (whyNot)
            *whyNot = QStringLiteral("pas de trousseau");
        return false;
    }
    std::optional<QString> read(const QString&) override { return std::nullopt; }
    bool write(const QString&, const QString&, QString*) override { return false; }
    bool remove(const QString&, QString*) override { return true; }
};

// What the window showed each time the dialog came up.
struct TSeen {
    QString notice;
    QString status;
    qsizetype boxes = 0;
};

} // namespace

class TstLoginFlow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        scratch =
            std::make_unique<testsupport::TScratchDb>(QStringLiteral("loginflow"), eventstest::schema());
        testsupport::writeSettingsFile(dir.path(), scratch->connectionString());
        db::TGlobalFIB::Instance().setSettingsDirectory(dir.path());
        db::TGlobalFIB::Instance().setApplicationTitle(QStringLiteral("Ops7310"));
    }
    void cleanupTestCase() {
        db::TGlobalFIB::Instance().setSettingsDirectory({});
        scratch.reset();
    }

    // Typed passwords, in order; an empty one cancels the dialog.
    void refusedPasswordAskedAgainAtOnce_data() {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<bool>("connects");
        QTest::newRow("wrong-then-right") << QStringList{QStringLiteral("faux"), QString()} << true;
        QTest::newRow("wrong-then-cancelled")
            << QStringList{QStringLiteral("faux"), QStringLiteral("-")} << false;
    }
    void refusedPasswordAskedAgainAtOnce() {
        QFETCH(QStringList, typed);
        QFETCH(bool, connects);
        for (QString& t : typed)
            if (t.isEmpty())
                t = testsupport::admin().password;
        testsupport::TFakeDialogs dialogs; // message boxes are recorded: none is expected
        QTemporaryDir memoryDir;
        QSettings memory(memoryDir.filePath(QStringLiteral("m.ini")), QSettings::IniFormat);
        TNoKeyring keyring;
        TFormAppLogger* form = nullptr;
        QList<TSeen> seen;

        // Answers the real dialog as a user does: types into the password field, presses Enter.
        QTimer driver;
        driver.setInterval(50);
        connect(&driver, &QTimer::timeout, this, [&] {
            auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dlg || dlg->objectName() != QLatin1String("CredentialsDialog") || typed.isEmpty())
                return;
            auto* notice = dlg->findChild<QLabel*>(QStringLiteral("notice"));
            seen << TSeen{notice ? notice->text() : QString(),
                          form ? form->lblEtatConnexion->toolTip() : QString(),
                          dialogs.messages.size() + dialogs.errors.size()};
            const QString next = typed.takeFirst();
            if (next == QLatin1String("-")) {
                dlg->reject();
                return;
            }
            auto* password = dlg->findChild<QLineEdit*>(QStringLiteral("password"));
            QTest::keyClicks(password, next);
            QTest::keyClick(password, Qt::Key_Return);
        });
        driver.start();

        TLoginSession login(keyring, memory, [](TLoginRequest& r) { return TCredentialsDialog::ask(r); });
        QVERIFY(login.start({}, {}, QStringLiteral("localhost")));
        TFormAppLogger window(login.settings());
        form = &window;
        window.setLoginSession(&login);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(typed.isEmpty() && !window.activationRunning(), 30000);
        QTest::qWait(200); // a box or another activation would come now

        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].notice, QString());
        // Asked again at once, in French, before any box: the window says only that.
        QCOMPARE(seen[1].notice, QStringLiteral("Le serveur a refusé l'utilisateur ou le mot de passe."));
        QCOMPARE(seen[1].boxes, 0);
        QVERIFY2(seen[1].status.startsWith(QStringLiteral("Le serveur a refusé")),
                 qPrintable(seen[1].status));
        QVERIFY2(dialogs.messages.isEmpty() && dialogs.errors.isEmpty(),
                 qPrintable((dialogs.messages + dialogs.errors).join(u'\n')));
        const QString shown = window.lblEtatConnexion->text();
        QVERIFY2(!shown.contains(QStringLiteral("TFbError")) && !shown.contains(QStringLiteral("----")),
                 qPrintable(shown));
        QCOMPARE(window.IBDatabase().connected(), connects);
        if (connects) {
            QVERIFY2(shown.isEmpty(), qPrintable(shown));
            for (int i = 0; i < window.PageControl->count(); ++i)
                QVERIFY2(window.PageControl->widget(i)->isEnabled(),
                         qPrintable(window.PageControl->tabText(i)));
            QVERIFY(!window.eventsTabDisabled());
        } else {
            QCOMPARE(shown, QStringLiteral("Non connecté : identification annulée"));
            QVERIFY(!window.TabEvents->isEnabled());
            window.FormActivate(); // cancelled: not asked again
            QTest::qWait(300);
            QCOMPARE(seen.size(), 2);
        }
    }

private:
    QTemporaryDir dir;
    std::unique_ptr<testsupport::TScratchDb> scratch;
};

QTEST_MAIN(TstLoginFlow)
#include "tst_loginflow.moc"
