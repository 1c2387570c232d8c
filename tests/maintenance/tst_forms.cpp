// The plain functions behind the maintenance tabs: database name split, tool directory, the
// repair paths and command forms, trace commands and the header statistics markers.
#include "maintenance/HeaderStats.h"
#include "maintenance/RepairCommands.h"
#include "maintenance/ServerLocation.h"
#include "maintenance/TraceCommands.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Builds admin settings with a recognisable user name and password, so forms() and traceCommands()
// can check that these reach a command only through its environment and not through its argument
// list or its shown form.
db::TAdminSettings secretAdmin() {
    db::TAdminSettings a;
    a.userName = QStringLiteral("ADMINUSER");
    a.password = QStringLiteral("s3cr3t-pw");
    return a;
}
} // namespace

// Data-driven Qt tests of the plain maintenance functions: each "_data" slot adds named rows of
// columns, which the slot of the same name without the suffix reads with QFETCH and compares, so a
// failure is reported under its row name.
class TstForms : public QObject {
    Q_OBJECT
private slots:
    // Each row gives a full database name with the server part and the path part expected back
    // from SplitDatabaseName.
    void splitDatabaseName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("path");
        QTest::newRow("server and path") << "srv:D:\\data\\base.fdb"
                                         << "srv"
                                         << "D:\\data\\base.fdb";
        QTest::newRow("server with port") << "srv/3050:/data/base.fdb"
                                          << "srv/3050"
                                          << "/data/base.fdb";
        // As the client library reads them: a drive letter is no host, a leading colon no server part.
        QTest::newRow("drive letter") << "D:\\data\\base.fdb"
                                      << ""
                                      << "D:\\data\\base.fdb";
        QTest::newRow("alias") << "employee"
                               << ""
                               << "employee";
        QTest::newRow("leading colon") << ":/data/base.fdb"
                                       << ""
                                       << ":/data/base.fdb";
        // "srv:" keeps its server part and gives an empty path rather than being taken whole as an
        // alias.
        QTest::newRow("nothing after colon") << "srv:"
                                             << "srv"
                                             << "";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        // The path after the colon is 301 characters ("/" and 300 x's) and comes back as 255 ("/"
        // and 254 x's), the same limit the alias row below shows with 300 y's cut to 255.
        QTest::newRow("long path cut") << QStringLiteral("srv:/") + QString(300, u'x') << "srv"
                                       << QStringLiteral("/") + QString(254, u'x');
        QTest::newRow("long alias cut") << QString(300, u'y') << "" << QString(255, u'y');
    }
    // Both parts are compared separately, so a split at the wrong colon shows up in whichever part
    // differs.
    void splitDatabaseName() {
        QFETCH(QString, name);
        QFETCH(QString, server);
        QFETCH(QString, path);
        const TDatabaseNameParts p = SplitDatabaseName(name);
        QCOMPARE(p.server, server);
        QCOMPARE(p.path, path);
    }

    // The service manager address is the server part followed by ":service_mgr"; an empty server
    // part gives localhost, and a port written after a slash is kept.
    void serviceManager() {
        QCOMPARE(serviceManagerName(QString()), QStringLiteral("localhost:service_mgr"));
        QCOMPARE(serviceManagerName(QStringLiteral("srv/3050")), QStringLiteral("srv/3050:service_mgr"));
    }

    // The base location is given with its trailing slash; when a bin directory exists below it,
    // that directory comes back without a trailing slash.
    void toolDirectory() {
        QTemporaryDir base;
        QVERIFY(QDir(base.path()).mkdir(QStringLiteral("bin")));
        QCOMPARE(toolDirectoryFor(base.path() + u'/'), base.path() + QStringLiteral("/bin"));
        // No bin below the base location here: the directory gfix is found in on PATH.
        QCOMPARE(toolDirectoryFor(QStringLiteral("/nonexistent/firebird/")), QStringLiteral("/usr/bin"));
    }

    // The rows that end early or carry no item expect an empty base location rather than a partial
    // one.
    void baseLocationFromAnswer_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("base");
        // As the server here answers the five items (the configuration item comes back empty).
        QTest::newRow("server answer") << QByteArray::fromHex("3b0500"
                                                              "2f6f70742f"
                                                              "3c0500"
                                                              "2f746d702f"
                                                              "3d0500"
                                                              "2f6f70742f"
                                                              "3a0300"
                                                              "612e62"
                                                              "01")
                                       << "/opt/";
        QTest::newRow("configuration item present") << QByteArray::fromHex("350200"
                                                                           "0000"
                                                                           "3b0500"
                                                                           "2f6f70742f"
                                                                           "01")
                                                    << "/opt/";
        QTest::newRow("truncated") << QByteArray::fromHex("3b0900"
                                                          "2f6f70")
                                   << "";
        QTest::newRow("no answer") << QByteArray::fromHex("01") << "";
    }
    void baseLocationFromAnswer() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, base);
        QCOMPARE(parseBaseLocation(answer), base);
    }

    // The backup and restore names replace only the file name's last extension with .fbk or
    // .restoring: a dot in a directory is not an extension ("/da.ta/copie" gives
    // "/da.ta/copie.fbk"), "a.b.fdb" gives "a.b.fbk", and an empty copy gives the bare suffixes.
    void repairPaths_data() {
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QString>("backup");
        QTest::addColumn<QString>("restore");
        QTest::newRow("extension") << "/data/BDCorrompue.fdb"
                                   << "/data/BDCorrompue.fbk"
                                   << "/data/BDCorrompue.restoring";
        QTest::newRow("no extension") << "/data/copie"
                                      << "/data/copie.fbk"
                                      << "/data/copie.restoring";
        QTest::newRow("dot in directory only") << "/da.ta/copie"
                                               << "/da.ta/copie.fbk"
                                               << "/da.ta/copie.restoring";
        QTest::newRow("two dots") << "/data/a.b.fdb"
                                  << "/data/a.b.fbk"
                                  << "/data/a.b.restoring";
        QTest::newRow("empty") << ""
                               << ".fbk"
                               << ".restoring";
    }
    // The two log paths do not depend on the copy: both lie in the program directory passed as the
    // second argument, here "/prog".
    void repairPaths() {
        QFETCH(QString, copy);
        QFETCH(QString, backup);
        QFETCH(QString, restore);
        // The leading :: selects the free function repairPaths rather than this slot of the same
        // name.
        const TRepairPaths p = ::repairPaths(copy, QStringLiteral("/prog"));
        QCOMPARE(p.backup, backup);
        QCOMPARE(p.restore, restore);
        QCOMPARE(p.backupLog, QStringLiteral("/prog/output_bkp.txt"));
        QCOMPARE(p.restoreLog, QStringLiteral("/prog/output_restore.txt"));
    }

    // The default copy keeps the live database's directory and replaces its file name with
    // BDCorrompue.fdb, also when that directory is the root.
    void defaultCopy() {
        QCOMPARE(defaultCopyPath(QStringLiteral("/data/base.fdb")), QStringLiteral("/data/BDCorrompue.fdb"));
        QCOMPARE(defaultCopyPath(QStringLiteral("/base.fdb")), QStringLiteral("/BDCorrompue.fdb"));
    }

    // The stamp is the date as yyyy-MM-dd and the time with colons, followed by a colon and the
    // message with no blank in between.
    void logLine() {
        QCOMPARE(repairLogLine(QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9)),
                               QStringLiteral("Début de la copie")),
                 QStringLiteral("2024-01-31 14:05:09:Début de la copie"));
    }

    // The shown form is what the log displays, with credentials masked as "****" and paths quoted
    // because of the blank; the run form is the program and its separate arguments, where each
    // path is one argument and needs no quotes.
    void forms_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        const QString db = QStringLiteral("localhost:/d/x y.fdb");
        QTest::newRow("check") << int(TRepairStep::Check)
                               << "gfix -v -full \"/d/x y.fdb\" -user **** -password ****"
                               << "gfix" << QStringList{"-v", "-full", db};
        QTest::newRow("mend") << int(TRepairStep::Mend)
                              << "gfix -mend -user **** -password **** \"/d/x y.fdb\""
                              << "gfix" << QStringList{"-mend", db};
        // The database goes in its "localhost:" server form while the backup file stays a plain
        // local path; -Y sends gbak's log to output_bkp.txt in the program directory "/p".
        QTest::newRow("backup") << int(TRepairStep::Backup)
                                << "gbak -b -ig -g \"/d/x y.fdb\" \"/d/x y.fbk\" -user **** -pas ****"
                                << "gbak" << QStringList{"-b",         "-ig", "-g", db,
                                                         "/d/x y.fbk", "-V",  "-Y", "/p/output_bkp.txt"};
        // The restore reads the .fbk as a plain path but writes the .restoring name in
        // "localhost:" form.
        QTest::newRow("restore") << int(TRepairStep::Restore)
                                 << "gbak -c \"/d/x y.fbk\" \"/d/x y.restoring\" -user **** -pas ****"
                                 << "gbak" << QStringList{"-c", "/d/x y.fbk", "localhost:/d/x y.restoring",
                                                          "-V", "-Y",         "/p/output_restore.txt"};
        QTest::newRow("sweep") << int(TRepairStep::Sweep)
                               << "gfix -sweep \"/d/x y.fdb\" -user **** -password ****"
                               << "gfix" << QStringList{"-sweep", db};
    }
    // The inherited environment carries its own ISC_PASSWORD, yet the expected environment keeps
    // only PATH and appends ISC_USER and ISC_PASSWORD from the admin settings, so the inherited
    // password does not reach the tool.
    void forms() {
        QFETCH(int, step);
        QFETCH(QString, shown);
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        const TRepairPaths p = ::repairPaths(QStringLiteral("/d/x y.fdb"), QStringLiteral("/p"));
        const auto s = TRepairStep(step);
        QCOMPARE(shownForm(s, p), shown);
        const TCommandLine cmd = runForm(
            s, p, secretAdmin(), {QStringLiteral("PATH=/usr/bin"), QStringLiteral("ISC_PASSWORD=inherited")});
        QCOMPARE(cmd.program, program);
        QCOMPARE(cmd.arguments, args);
        QCOMPARE(cmd.environment,
                 (QStringList{QStringLiteral("PATH=/usr/bin"), QStringLiteral("ISC_USER=ADMINUSER"),
                              QStringLiteral("ISC_PASSWORD=s3cr3t-pw")}));
    }

    // A plain absolute path gets a "localhost:" prefix, a name that already has a server part is
    // kept, and an empty name stays empty.
    void databaseArgument_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("argument");
        QTest::newRow("local path") << "/d/a.fdb"
                                    << "localhost:/d/a.fdb";
        QTest::newRow("server form kept") << "srv:/d/a.fdb"
                                          << "srv:/d/a.fdb";
        QTest::newRow("empty stays empty") << ""
                                           << "";
        // A bare name must not reach the server, which would take it as an alias of another
        // database: it stands for the file the copy wrote in the current directory.
        QTest::newRow("relative name") << "copie.fdb"
                                       << "localhost:" + QDir::current().absoluteFilePath("copie.fdb");
        QTest::newRow("relative path") << "sub/copie.fdb"
                                       << "localhost:" + QDir::current().absoluteFilePath("sub/copie.fdb");
    }
    void databaseArgument() {
        QFETCH(QString, path);
        QFETCH(QString, argument);
        QCOMPARE(::databaseArgument(path), argument);
    }

    // A second copy onto an existing destination returns false and leaves the file alone: after
    // the source is rewritten to "second", the destination still reads "first"; a missing source
    // also returns false.
    void copyNeverOverwrites() {
        QTemporaryDir d;
        const QString src = d.filePath(QStringLiteral("src.fdb")),
                      dst = d.filePath(QStringLiteral("dst.fdb"));
        QFile s(src);
        QVERIFY(s.open(QIODevice::WriteOnly));
        s.write("first");
        s.close();
        QVERIFY(copyDatabaseFile(src, dst));
        QVERIFY(s.open(QIODevice::WriteOnly));
        s.write("second");
        s.close();
        QVERIFY(!copyDatabaseFile(src, dst));
        QFile t(dst);
        QVERIFY(t.open(QIODevice::ReadOnly));
        QCOMPARE(t.readAll(), QByteArray("first"));
        QVERIFY(!copyDatabaseFile(d.filePath(QStringLiteral("missing.fdb")),
                                  d.filePath(QStringLiteral("n.fdb"))));
    }

    // The trace configuration path holds a blank and still comes through as a single argument
    // after -CONFIG, and the output file is carried by the command rather than by an argument.
    void traceCommands() {
        const db::TAdminSettings a = secretAdmin();
        const TCommandLine start =
            traceStartCommand(QStringLiteral("/b/fbtrace x.conf"), QStringLiteral("/p/o.txt"), a, {});
        QCOMPARE(start.program, QStringLiteral("fbtracemgr"));
        QCOMPARE(start.arguments, (QStringList{"-SE", "localhost:service_mgr", "-START", "-NAME", "Ops7310",
                                               "-CONFIG", "/b/fbtrace x.conf"}));
        QCOMPARE(start.outputFile, QStringLiteral("/p/o.txt"));
        QCOMPARE(traceStopCommand(42, a, {}).arguments,
                 (QStringList{"-SE", "localhost:service_mgr", "-STOP", "-ID", "42"}));
        QCOMPARE(traceListCommand(a, {}).arguments, (QStringList{"-SE", "localhost:service_mgr", "-LIST"}));
        // The port of the settings file's server part, always on this machine.
        QCOMPARE(traceListCommand(a, {}, QStringLiteral("localhost/3051")).arguments,
                 (QStringList{"-SE", "localhost/3051:service_mgr", "-LIST"}));
        // Whatever server name is given, including an empty one, the trace service manager is on
        // localhost.
        QCOMPARE(traceServiceManager(QStringLiteral("srv")), QStringLiteral("localhost:service_mgr"));
        QCOMPARE(traceServiceManager(QString()), QStringLiteral("localhost:service_mgr"));
        // For each of the three commands, neither the user name nor the password appears anywhere
        // in the joined arguments, and the password reaches the environment as ISC_PASSWORD even
        // though each command was built with an empty inherited environment.
        for (const TCommandLine& c : {start, traceStopCommand(1, a, {}), traceListCommand(a, {})}) {
            QVERIFY(!c.arguments.join(u' ').contains(a.password));
            QVERIFY(!c.arguments.join(u' ').contains(a.userName));
            QVERIFY(c.environment.contains(QStringLiteral("ISC_PASSWORD=s3cr3t-pw")));
        }
        // The output file is the directory, "FBTrace", the date and time as yyyyMMddhhmmss and
        // ".txt": 31 January 2024 at 14:05:09 gives FBTrace20240131140509.txt.
        QCOMPARE(
            traceOutputFile(QStringLiteral("/opt/outils"), QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9))),
            QStringLiteral("/opt/outils/FBTrace20240131140509.txt"));
    }

    // clampSessionId keeps ids within 1 to 999999: "0" and "-5" give 1, "1000000" and an
    // overflowing number give 999999, blanks around a number are accepted, and empty text or text
    // that is not wholly a number gives 1.
    void sessionId_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("id");
        QTest::newRow("plain") << "42" << 42;
        QTest::newRow("blanks") << " 7 " << 7;
        QTest::newRow("zero") << "0" << 1;
        QTest::newRow("negative") << "-5" << 1;
        QTest::newRow("above") << "1000000" << 999999;
        QTest::newRow("huge") << "99999999999999999999999" << 999999;
        QTest::newRow("not a number") << "12; rm -rf /" << 1;
        QTest::newRow("empty") << "" << 1;
        QTest::newRow("bounds") << "999999" << 999999;
    }
    void sessionId() {
        QFETCH(QString, text);
        QFETCH(int, id);
        QCOMPARE(clampSessionId(text), id);
    }

    // Only lines whose trimmed text begins exactly with "Oldest active" or "Next transaction", in
    // that letter case, are marked; the result is "======>" followed by the trimmed line, with the
    // leading tab, trailing blank and control characters gone.
    void marked_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("marked"); // empty: not marked
        QTest::newRow("oldest active") << "\tOldest active\t\t17"
                                       << "======>Oldest active\t\t17";
        QTest::newRow("next transaction") << "\tNext transaction\t17 "
                                          << "======>Next transaction\t17";
        QTest::newRow("control characters trimmed") << "\x01\tOldest active\t5\r"
                                                    << "======>Oldest active\t5";
        QTest::newRow("oldest transaction") << "\tOldest transaction\t16"
                                            << "";
        QTest::newRow("oldest snapshot") << "\tOldest snapshot\t\t17"
                                         << "";
        QTest::newRow("marker after other text") << "\tThe Oldest active\t1"
                                                 << "";
        QTest::newRow("other case") << "\tnext transaction\t1"
                                    << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    // value_or(QString()) turns an unmarked line into the empty string, so an empty "marked" cell
    // stands for no value.
    void marked() {
        QFETCH(QString, line);
        QFETCH(QString, marked);
        const auto m = markedStatsLine(line);
        QCOMPARE(m.value_or(QString()), marked);
    }
};

// QTEST_MAIN builds the application object and runs every private slot in turn; the moc include is
// needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TstForms)
#include "tst_forms.moc"
