// The program on a machine without the Firebird client library: the executable does not need it
// to start, the connection step explains in French why it cannot connect, and the tabs that need
// no database work.
#include "app/Application.h"
#include "app/FormAppLogger.h"
#include "commands/TabEvents.h"
#include "db/FbApi.h"
#include "locking/TabAppLocker.h"
#include "logconfig/TabAppLogger.h"
#include "tests/support/TestSupport.h"
#include "widgets/ElidedLabel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString kMissing = QStringLiteral("/nonexistent/libfbclient.so.2");
const QString kCannotLoad = QStringLiteral("La bibliothèque cliente Firebird ne peut pas être chargée");
} // namespace

class TstNoClient : public QObject {
    Q_OBJECT
private slots:
    void executableDoesNotNeedTheLibrary() {
        QProcess ldd;
        ldd.start(QStringLiteral("ldd"), {QStringLiteral(OPS_EXECUTABLE)});
        QVERIFY(ldd.waitForFinished(10000));
        const QString out = QString::fromLocal8Bit(ldd.readAllStandardOutput());
        QVERIFY2(out.contains(QStringLiteral("libQt6Core")), qPrintable(out)); // ldd did read it
        QVERIFY2(!out.contains(QStringLiteral("fbclient")), qPrintable(out));
    }

    void connectionExplainsAndTheWindowWorks() {
        QCOMPARE(db::fbapi::clientLibraryNames(), QStringList{kMissing});
        QTemporaryDir dir;
        testsupport::TFakeDialogs dialogs;
        auto& fib = db::TGlobalFIB::Instance();
        fib.setSettingsDirectory(dir.path());
        fib.setApplicationTitle(QStringLiteral("Ops7310"));
        testsupport::writeSettingsFile(dir.path(), QStringLiteral("localhost:/var/lib/x.fdb"));

        // The connection step's own text.
        db::TDatabase conn;
        conn.setBeforeConnect([](db::TDatabase& d) { db::TGlobalFIB::Instance().LoadDatabaseSettings(d); });
        try {
            fib.Connect(conn);
            QFAIL("connected without a client library");
        } catch (const db::TDbError& e) {
            QVERIFY2(e.message().contains(kCannotLoad), qPrintable(e.message()));
            QVERIFY2(e.message().contains(kMissing), qPrintable(e.message()));
        }
        QVERIFY(!conn.connected());

        TFormAppLogger form(testsupport::admin());
        form.show();
        form.FormActivate();
        QVERIFY(QTest::qWaitFor([&] { return !form.activationRunning(); }, 30000));
        QCOMPARE(dialogs.messages, QStringList{QStringLiteral(
                                       "L'onglet d'envois de commande par Events ne sera pas disponible")});
        QVERIFY(!form.TabEvents->isEnabled());
        QCOMPARE(form.eFichierFDB->text(), QStringLiteral("localhost:/var/lib/x.fdb"));
        QVERIFY2(form.lblEtatConnexion->toolTip().contains(kCannotLoad),
                 qPrintable(form.lblEtatConnexion->toolTip()));
        for (const QString& e : dialogs.errors) // the server location cannot be asked either
            QVERIFY2(e.contains(kCannotLoad), qPrintable(e));

        // AppLogger reads its file, Lock adds the current station.
        form.TabAppLogger->LoadConfigFile(QStringLiteral(OPS_SOURCE_DIR "/demo/AppLogger.xml"));
        QVERIFY(form.TabAppLogger->outline().rowCount() > 0);
        form.TabAppLocker->setStationNameSource([] { return QStringLiteral("POSTE9"); });
        form.TabAppLocker->bAjouterStationCouranteClick();
        QCOMPARE(TTabAppLocker::memoLines(form.TabAppLocker->MemoStationsAutorisees),
                 QStringList{QStringLiteral("POSTE9")});
        fib.setSettingsDirectory({});
    }
};

int main(int argc, char** argv) {
    // Before anything reaches the database layer: the library is looked for on first use.
    qputenv(db::fbapi::kClientLibraryVariable, kMissing.toLocal8Bit());
    TApplication app(argc, argv);
    TstNoClient t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_noclient.moc"
