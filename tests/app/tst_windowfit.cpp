// The main window on a small screen under a real window manager (its own Xvfb of 1024x600 with
// twm placing windows where the program asks): it fits the screen whatever the header says, and
// comes back where and as large as it was.
#include "app/Application.h"
#include "app/FormAppLogger.h"
#include "tests/support/TestSupport.h"
#include "widgets/ElidedLabel.h"
#include "widgets/NorvaleForm.h"

#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

const QSize kScreen(1024, 600);

QString key(const char* value) {
    return QStringLiteral("Ops7310Test/FormAppLogger/") + QLatin1String(value);
}

// The window within the screen: no wider than it, nothing past its left or right edge.
void checkFits(const QWidget& form) {
    QVERIFY2(form.minimumSizeHint().width() <= kScreen.width(),
             qPrintable(QString::number(form.minimumSizeHint().width())));
    QVERIFY2(form.frameGeometry().right() < kScreen.width() && form.frameGeometry().left() >= 0,
             qPrintable(
                 QStringLiteral("%1 %2").arg(form.frameGeometry().left()).arg(form.frameGeometry().width())));
}

} // namespace

class TstWindowFit : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QProcess wm_;

private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::primaryScreen()->size(), kScreen);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
        TNorvaleForm::applicationKeyName() = QStringLiteral("Ops7310Test");
        // No settings file: the activation fails and says so in the header.
        db::TGlobalFIB::Instance().setSettingsDirectory(dir_.path());
        const QString rc = dir_.filePath(QStringLiteral("twmrc"));
        QFile f(rc);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("RandomPlacement\nUsePPosition \"on\"\nNoTitleFocus\n");
        f.close();
        wm_.start(QStringLiteral("twm"), {QStringLiteral("-f"), rc});
        QVERIFY2(wm_.waitForStarted(5000), "twm is missing (scripts/install-deps.sh)");
        QTest::qWait(500);
        QVERIFY2(wm_.state() == QProcess::Running, wm_.readAllStandardError().constData());
    }
    void cleanupTestCase() {
        wm_.kill();
        wm_.waitForFinished(5000);
        db::TGlobalFIB::Instance().setSettingsDirectory({});
    }

    // A long failure text in the header (a server's message, a hostile settings file) is cut
    // with an ellipsis and kept whole in the tooltip; the window stays on the screen.
    void longStatusDoesNotWiden() {
        testsupport::TFakeDialogs dialogs;
        TNorvaleForm::openStore()->clear();
        TFormAppLogger form(testsupport::admin());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_VERIFY_WITH_TIMEOUT(!form.activationRunning() && !form.lblEtatConnexion->toolTip().isEmpty(),
                                 20000);
        const QString longText =
            QStringLiteral("TDbError ") + QString(400, QLatin1Char('-')) + QStringLiteral(" fin du texte");
        form.lblEtatConnexion->setFullText(longText);
        QTest::qWait(300);
        checkFits(form);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(form.lblEtatConnexion->toolTip(), longText);
        QVERIFY(form.lblEtatConnexion->text().endsWith(QStringLiteral("…")));
    }

    // A settings file with a huge name or parameter line: the header says in French what is
    // wrong (the client library's own text, if any, after it in the tooltip), at once, and the
    // window keeps its size. Nothing here reaches the server: the client refuses first.
    void hugeSettingsSaidInFrench_data() {
        QTest::addColumn<QString>("databaseName");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("french");
        QTest::addColumn<QString>("client");
        const QString name = QStringLiteral("localhost:/var/lib/ops7310/demo.fdb");
        QTest::newRow("name of 100,000 characters")
            << QStringLiteral("localhost:/") + QString(100000, QLatin1Char('x')) << QString()
            << QStringLiteral("Le nom de la base de données est trop long : 100011 octets") << QString();
        QTest::newRow("parameter line of 100,000 characters")
            << name << QStringLiteral("sql_role_name=") + QString(100000, QLatin1Char('r'))
            << QStringLiteral("Les paramètres de connexion sont trop longs : ") << QString();
        QTest::newRow("character set of 100,000 characters")
            << name << QStringLiteral("lc_ctype=") + QString(100000, QLatin1Char('c'))
            << QStringLiteral("Les paramètres de connexion sont trop longs : ") << QString();
        QTest::newRow("unknown parameter of 100,000 characters")
            << name << QString(100000, QLatin1Char('p')) + QStringLiteral("=1")
            << QStringLiteral("Paramètre de connexion inconnu : « pppp") << QString();
        QTest::newRow("number of 100,000 digits")
            << name << QStringLiteral("num_buffers=") + QString(100000, QLatin1Char('9'))
            << QStringLiteral("Valeur numérique attendue pour le paramètre de connexion num_buffers")
            << QString();
    }
    void hugeSettingsSaidInFrench() {
        QFETCH(QString, databaseName);
        QFETCH(QString, line);
        QFETCH(QString, french);
        QFETCH(QString, client);
        testsupport::TFakeDialogs dialogs;
        TNorvaleForm::openStore()->clear();
        QTemporaryDir settings;
        testsupport::writeSettingsFile(settings.path(), databaseName,
                                       line.isEmpty() ? QStringList() : QStringList{line});
        auto& fib = db::TGlobalFIB::Instance();
        fib.setSettingsDirectory(settings.path());
        fib.setApplicationTitle(QStringLiteral("Ops7310"));
        const auto restore = qScopeGuard([&] {
            fib.setSettingsDirectory(dir_.path());
            fib.setApplicationTitle({});
        });
        TFormAppLogger form(testsupport::admin());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_VERIFY_WITH_TIMEOUT(!form.activationRunning() && !form.lblEtatConnexion->toolTip().isEmpty(),
                                 20000);
        const QString full = form.lblEtatConnexion->toolTip();
        const QString first = full.section(QLatin1Char('\n'), 0, 0);
        QVERIFY2(first.startsWith(french), qPrintable(first.left(300)));
        // Said, not pasted: the line quotes the start of the huge text only.
        QVERIFY2(first.size() < 300, qPrintable(QString::number(first.size())));
        if (!client.isEmpty())
            QVERIFY2(full.section(QLatin1Char('\n'), 1).contains(client), qPrintable(full.left(600)));
        QTest::qWait(300);
        checkFits(form);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join(u'|').left(600)));
    }

    // Moved and resized, closed: the next window opens there, as large (its client area).
    void placementComesBack() {
        testsupport::TFakeDialogs dialogs;
        TNorvaleForm::openStore()->clear();
        QRect before;
        {
            TFormAppLogger form(testsupport::admin());
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            QTRY_VERIFY(form.frameGeometry().size() != form.size()); // framed by twm
            form.resize(760, 430);
            form.move(120, 90);
            QTRY_COMPARE(form.frameGeometry().topLeft(), QPoint(120, 90));
            QTRY_COMPARE(form.size(), QSize(760, 430));
            before = form.geometry();
            form.close();
        }
        auto store = TNorvaleForm::openStore();
        QCOMPARE(store->value(key("ClientWidth")).toInt(), 760);
        QCOMPARE(store->value(key("Left")).toInt(), 120);
        store.reset();
        TFormAppLogger again(testsupport::admin());
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QTRY_COMPARE(again.size(), before.size());
        QTRY_COMPARE(again.frameGeometry().topLeft(), QPoint(120, 90));
    }

    // A size remembered from a larger screen is brought back onto this one.
    void rememberedSizeLargerThanTheScreen() {
        testsupport::TFakeDialogs dialogs;
        auto store = TNorvaleForm::openStore();
        store->clear();
        store->setValue(key("Left"), 300);
        store->setValue(key("Top"), 200);
        store->setValue(key("ClientWidth"), 1600);
        store->setValue(key("ClientHeight"), 1000);
        store->sync();
        store.reset();
        TFormAppLogger form(testsupport::admin());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Framed by twm, usually. In about 1 run in 5 the frame of this window is never seen
        // here, not even when it is mapped again; what must hold either way is that the window,
        // with its frame when it has one, ends up inside the screen.
        if (!QTest::qWaitFor([&] { return form.frameGeometry().size() != form.size(); }, 5000))
            qWarning("no window manager frame seen: the window's own geometry is checked");
        // The window manager's last move comes late on a loaded machine: waited for, bounded.
        const auto fits = [&] { return QRect(QPoint(0, 0), kScreen).contains(form.frameGeometry()); };
        QTRY_VERIFY_WITH_TIMEOUT(fits(), 5000);
        QTest::qWait(200);
        const QRect outer = form.frameGeometry();
        QVERIFY2(fits(), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                        .arg(outer.x())
                                        .arg(outer.y())
                                        .arg(outer.width())
                                        .arg(outer.height())));
    }
};

int main(int argc, char** argv) {
    // A display of its own, small, before any connection to one.
    QProcess xvfb;
    xvfb.setProcessChannelMode(QProcess::SeparateChannels);
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(kScreen.width()).arg(kScreen.height()),
                QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!xvfb.waitForStarted(5000) || !xvfb.waitForReadyRead(10000)) {
        std::fputs("FAIL: Xvfb did not start\n", stderr);
        return 1;
    }
    const QByteArray display = xvfb.readLine().trimmed();
    qputenv("DISPLAY", ":" + display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    int rc = 0;
    {
        TApplication app(argc, argv);
        TstWindowFit t;
        rc = QTest::qExec(&t, argc, argv);
    }
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return rc;
}
#include "tst_windowfit.moc"
