// The administrator's credentials leave the console's own environment at start and reach only the
// server tools, in their environment. Each stand-in reports what its /proc/PID/environ holds.
#include "db/AdminSettings.h"
#include "maintenance/Global_File.h"
#include "maintenance/RepairCommands.h"
#include "maintenance/TraceCommands.h"
#include "tests/maintenance/StandIn.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// The credentials the child was started with, read from the kernel's copy of its environment.
const QByteArray kEnvDump = "tr '\\000' '\\n' < /proc/$$/environ | grep '^ISC_' || true";

enum TChild { RepairCheck, RepairBackup, TraceList, OtherChild };

} // namespace

class TstChildEnv : public QObject {
    Q_OBJECT
    QTemporaryDir tools_;
    db::TAdminSettings admin_;

private slots:
    void initTestCase() {
        qputenv("ISC_USER", "SYSDBA_ENV");
        qputenv("ISC_PASSWORD", "s3cret-env");
        admin_ = db::TAdminSettings::takeFromEnvironment();
        QCOMPARE(admin_.userName, QStringLiteral("SYSDBA_ENV"));
        QCOMPARE(admin_.password, QStringLiteral("s3cret-env"));
        QVERIFY(!qEnvironmentVariableIsSet("ISC_USER"));
        QVERIFY(!qEnvironmentVariableIsSet("ISC_PASSWORD"));
        for (const char* name : {"gfix", "gbak", "fbtracemgr", "other"})
            QVERIFY(!standin::writeTool(tools_.path(), QLatin1String(name), kEnvDump).isEmpty());
    }

    void childEnvironment_data() {
        QTest::addColumn<int>("child");
        QTest::addColumn<bool>("getsCredentials");
        QTest::newRow("gfix") << int(RepairCheck) << true;
        QTest::newRow("gbak") << int(RepairBackup) << true;
        QTest::newRow("fbtracemgr") << int(TraceList) << true;
        QTest::newRow("any other child") << int(OtherChild) << false;
    }
    void childEnvironment() {
        QFETCH(int, child);
        QFETCH(bool, getsCredentials);
        const QStringList base = QProcessEnvironment::systemEnvironment().toStringList();
        const TRepairPaths paths = repairPaths(tools_.filePath(QStringLiteral("copy.fdb")), tools_.path());
        TCommandLine cmd;
        switch (TChild(child)) {
        case RepairCheck:
            cmd = runForm(TRepairStep::Check, paths, admin_, base);
            break;
        case RepairBackup:
            cmd = runForm(TRepairStep::Backup, paths, admin_, base);
            break;
        case TraceList:
            cmd = traceListCommand(admin_, base);
            break;
        case OtherChild:
            cmd.program = QStringLiteral("other");
            break;
        }
        TStringLineList lines;
        RunCmdLine(cmd, tools_.path(), &lines);
        const QStringList expected = getsCredentials ? QStringList{QStringLiteral("ISC_USER=SYSDBA_ENV"),
                                                                   QStringLiteral("ISC_PASSWORD=s3cret-env")}
                                                     : QStringList{};
        QCOMPARE(lines.lines, expected);
    }

    // The local server, started by scripts/fbserver.sh with an empty environment, holds none of
    // the credentials of whoever started it (the test run exports them before starting it).
    void serverHoldsNoCredentials() {
        int seen = 0;
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            if (!comm.open(QIODevice::ReadOnly))
                continue;
            const QByteArray name = comm.readAll().trimmed();
            if (name != "firebird" && name != "fbguard")
                continue;
            QFile env(QStringLiteral("/proc/%1/environ").arg(pid));
            if (!env.open(QIODevice::ReadOnly))
                continue; // another user's process: only root reads it
            const QByteArray all = env.readAll();
            ++seen;
            QVERIFY2(!all.contains("ISC_PASSWORD=") && !all.contains("ISC_USER="), name.constData());
        }
        if (seen == 0)
            QSKIP("no server process whose environment this user may read");
    }

    // The trace file list's double click hands the file to the desktop's opener.
    void desktopOpener() {
        const QString dump = tools_.filePath(QStringLiteral("opener-env"));
        QVERIFY(!standin::writeTool(tools_.path(), QStringLiteral("xdg-open"),
                                    "tr '\\000' '\\n' < /proc/$$/environ > '" + QFile::encodeName(dump) +
                                        ".tmp'; mv '" + QFile::encodeName(dump) + ".tmp' '" +
                                        QFile::encodeName(dump) + "'")
                     .isEmpty());
        qputenv("PATH", QFile::encodeName(tools_.path()) + ':' + qgetenv("PATH"));
        QVERIFY(
            QDesktopServices::openUrl(QUrl::fromLocalFile(tools_.filePath(QStringLiteral("fbtrace.conf")))));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dump), 10000);
        QFile f(dump);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray env = f.readAll();
        QVERIFY2(env.contains("PATH="), env.constData()); // the dump is the opener's whole environment
        QVERIFY2(!env.contains("ISC_"), env.constData());
    }
};

QTEST_MAIN(TstChildEnv)
#include "tst_childenv.moc"
