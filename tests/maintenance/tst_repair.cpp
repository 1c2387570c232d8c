// The DBRepair tab: the copy and its confirmation, the command forms reaching stand-in tools,
// and the whole sequence with the real tools on a damaged copy of a real database.
#include "DamagedDb.h"
#include "StandIn.h"
#include "TestShell.h"
#include "maintenance/LogView.h"
#include "maintenance/TabDBRepair.h"
#include "tests/support/TestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using testsupport::TFakeDialogs;

namespace {

db::TAdminSettings standInAdmin() {
    db::TAdminSettings a;
    a.userName = QStringLiteral("ADMINUSER");
    a.password = QStringLiteral("s3cr3t-pw");
    return a;
}

QString text(TLogView* v) {
    return v->lines().join(u'\n');
}

// Every log line but the first n starts with the time stamp and a colon.
const QRegularExpression kStamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:"));

QStringList withoutStamps(const QStringList& lines) {
    QStringList out;
    for (const QString& l : lines)
        out << QString(l).remove(kStamp);
    return out;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TstRepair : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;

    // A tool directory of stand-ins that print what they were given.
    void useStandInTools(TTestShell& shell) {
        QDir(tmp_.path()).mkpath(QStringLiteral("fb/bin"));
        const QString bin = tmp_.path() + QStringLiteral("/fb/bin");
        // The credentials the tool received go to a file of their own, never to the log.
        const QByteArray body =
            standin::kPrintArgs.left(standin::kPrintArgs.lastIndexOf('\n')) +
            "\nprintf '%s/%s' \"$ISC_USER\" \"$ISC_PASSWORD\" > \"$(dirname \"$0\")/env.txt\"";
        standin::writeTool(bin, QStringLiteral("gfix"), body);
        standin::writeTool(bin, QStringLiteral("gbak"), body);
        shell.location.applyBaseLocation(tmp_.path() + QStringLiteral("/fb/"));
        QCOMPARE(shell.location.toolDirectory(), bin);
    }

private slots:
    void copy() {
        TFakeDialogs dialogs;
        TTestShell shell(standInAdmin());
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("base.fdb"));
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("original");
        f.close();
        shell.databaseName = QStringLiteral("srv:") + source;
        TTabDBRepair tab(shell);

        // "&Non": only the cancel line, the copy path untouched.
        tab.bCopie->click();
        QCOMPARE(dialogs.confirmations,
                 QStringList{
                     QStringLiteral("Avez-vous fermé le serveur Firebird (le temps de faire la copie) ?")});
        QCOMPARE(withoutStamps(tab.MemoDBRepair->lines()), QStringList{QStringLiteral("Copie annulée")});
        QVERIFY(tab.eCopieBD->text().isEmpty());

        // "&Oui" with an empty copy path: the default target beside the source.
        dialogs.confirmAnswers = {true, true};
        tab.bCopie->click();
        const QString target = dir.filePath(QStringLiteral("BDCorrompue.fdb"));
        QCOMPARE(tab.eCopieBD->text(), target);
        QCOMPARE(readFile(target), QByteArray("original"));

        // A second copy onto the same path fails and leaves the first copy.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("changed since");
        f.close();
        tab.bCopie->click();
        QCOMPARE(readFile(target), QByteArray("original"));

        const QStringList lines = tab.MemoDBRepair->lines();
        for (const QString& l : lines)
            QVERIFY2(kStamp.match(l).hasMatch(), qPrintable(l));
        QCOMPARE(withoutStamps(lines), (QStringList{"Copie annulée", "Début de la copie", "Copie terminée",
                                                    "Début de la copie", "Erreur lors de la copie"}));
    }

    void hostileCopyPathIsOneArgument_data() {
        QTest::addColumn<QString>("copy");
        QTest::newRow("quotes and blanks") << QStringLiteral("/d/my \"copy\" 'x'.fdb");
        QTest::newRow("command substitution") << QStringLiteral("/d/$(touch pwned).fdb");
        QTest::newRow("separators") << QStringLiteral("/d/a.fdb; touch pwned && touch pwned2 | cat");
        QTest::newRow("line break") << QStringLiteral("/d/a\ntouch pwned.fdb");
        QTest::newRow("empty") << QString();
    }
    void hostileCopyPathIsOneArgument() {
        QFETCH(QString, copy);
        TTestShell shell(standInAdmin());
        useStandInTools(shell);
        TTabDBRepair tab(shell);
        tab.setProgramDirectory(tmp_.path());
        tab.eCopieBD->setText(copy);
        const QString bin = shell.location.toolDirectory();
        const QString db = databaseArgument(copy);
        const QString fbk = localFileArgument(repairPaths(copy, tmp_.path()).backup);
        const struct {
            QPushButton* button;
            QString args;
        } steps[] = {
            {tab.bCheck, "[-v]\n[-full]\n[" + db + "]"},
            {tab.bMend, "[-mend]\n[" + db + "]"},
            {tab.bGbak, "[-b]\n[-ig]\n[-g]\n[" + db + "]\n[" + fbk + "]\n[-V]\n[-Y]\n[" + tmp_.path() +
                            "/output_bkp.txt]"},
            {tab.bSweep, "[-sweep]\n[" + db + "]"},
        };
        for (const auto& s : steps) {
            QFile::remove(bin + QStringLiteral("/env.txt"));
            s.button->click();
            const QString log = text(tab.MemoDBRepair);
            QVERIFY2(log.contains(s.args), qPrintable(log));
            // The credentials reached the tool through its environment only.
            QCOMPARE(readFile(bin + QStringLiteral("/env.txt")), QByteArray("ADMINUSER/s3cr3t-pw"));
        }
        const QString log = text(tab.MemoDBRepair);
        QVERIFY(log.contains(QStringLiteral("cmdline=")));
        QVERIFY2(!log.contains(QStringLiteral("s3cr3t-pw")) && !log.contains(QStringLiteral("ADMINUSER")),
                 qPrintable(log));
        QVERIFY(!QFile::exists(bin + QStringLiteral("/pwned")));
        QVERIFY(!QFile::exists(QStringLiteral("pwned")));
    }

    void wholeSequenceOnDamagedCopy() {
        TFakeDialogs dialogs;
        const db::TAdminSettings admin = testsupport::admin();
        testsupport::TScratchDb base(
            QStringLiteral("mtrepair"),
            {QStringLiteral("create table t1 (id integer, txt varchar(60))"),
             QStringLiteral("execute block as declare i integer = 0; begin while (i < 1000) do begin "
                            "insert into t1 values (:i, 'row ' || :i); i = i + 1; end end")});
        TTestShell shell(admin);
        shell.databaseName = base.connectionString();
        shell.location.applyBaseLocation(QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0/"));
        TTabDBRepair tab(shell);
        tab.setProgramDirectory(tmp_.path());
        const QString copy =
            QString(base.path()).replace(QStringLiteral(".fdb"), QStringLiteral("-copy.fdb"));
        const QString fbk = QString(copy).replace(QStringLiteral(".fdb"), QStringLiteral(".fbk"));
        const QString restored = QString(copy).replace(QStringLiteral(".fdb"), QStringLiteral(".restoring"));
        auto cleanup = qScopeGuard([&] {
            for (const QString& f : {copy, fbk, restored})
                QFile::remove(f);
        });
        tab.eCopieBD->setText(copy);

        dialogs.confirmAnswers = {true};
        tab.bCopie->click();
        QVERIFY(text(tab.MemoDBRepair).endsWith(QStringLiteral(":Copie terminée")));
        QVERIFY(damageFirstUserDataPage(copy));

        tab.bCheck->click();
        QVERIFY2(text(tab.MemoDBRepair).contains(QStringLiteral("Number of record level errors")),
                 qPrintable(text(tab.MemoDBRepair)));
        tab.bMend->click();
        tab.bGbak->click();
        QVERIFY(QFileInfo(fbk).size() > 0);
        QVERIFY(readFile(tmp_.path() + QStringLiteral("/output_bkp.txt")).contains("gbak:closing file"));
        tab.bRestore->click();
        QVERIFY2(readFile(tmp_.path() + QStringLiteral("/output_restore.txt")).contains("gbak:finishing"),
                 readFile(tmp_.path() + QStringLiteral("/output_restore.txt")).constData());
        {
            // The restored database belongs to the server: it can be attached and read.
            db::TDatabase restoredDb;
            restoredDb.setDatabaseName(testsupport::fbHost() + u':' + restored);
            restoredDb.params() << QStringLiteral("user_name=") + admin.userName
                                << QStringLiteral("password=") + admin.password;
            restoredDb.open();
            QVERIFY(restoredDb.connected());
            restoredDb.close();
        }
        tab.bSweep->click();

        // A second backup still works: the earlier status file is kept aside, not in the way.
        tab.bGbak->click();
        QVERIFY(QFile::exists(tmp_.path() + QStringLiteral("/output_bkp.txt.old")));
        QVERIFY(readFile(tmp_.path() + QStringLiteral("/output_bkp.txt")).contains("gbak:closing file"));

        const QString log = text(tab.MemoDBRepair);
        for (const char* shown : {"gfix -v -full", "gfix -mend -user **** -password ****", "gbak -b -ig -g",
                                  "gbak -c", "gfix -sweep"})
            QVERIFY2(log.contains(QLatin1String(shown)), shown);
        QVERIFY(!log.contains(admin.password));
        QVERIFY(!log.contains(QStringLiteral("ERROR")));
    }
};

QTEST_MAIN(TstRepair)
#include "tst_repair.moc"
