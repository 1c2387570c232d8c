// The DBRepair tab: the copy and its confirmation, the command forms reaching stand-in tools,
// the guards (live database, other attachments, free space, distinct files, one step at a
// time), and the whole sequence with the real tools on a damaged copy of a real database.
#include "DamagedDb.h"
#include "StandIn.h"
#include "TestShell.h"
#include "maintenance/LogView.h"
#include "maintenance/RepairGuards.h"
#include "maintenance/TabDBRepair.h"
#include "tests/support/TestSupport.h"
#include "widgets/BusyBar.h"

#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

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

// A name of the loopback address in /etc/hosts that the console does not know as this computer
// (not "localhost", not the host name): only what the server says can tell it is the same.
QString loopbackAlias() {
    QFile hosts(QStringLiteral("/etc/hosts"));
    if (!hosts.open(QIODevice::ReadOnly))
        return {};
    const QString own = QSysInfo::machineHostName().toLower();
    for (const QByteArray& line : hosts.readAll().split('\n')) {
        const qsizetype hash = line.indexOf('#');
        const QStringList f = QString::fromLatin1(hash < 0 ? line : line.left(hash)).simplified().split(u' ');
        if (f.size() < 2 || !f[0].startsWith(QLatin1String("127.")))
            continue;
        for (const QString& name : f.mid(1))
            if (!isThisComputer(name))
                return name;
    }
    return {};
}

// An address of this computer other than the loopback (the loopback when it has none).
QString ownAddress() {
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString();
    return QStringLiteral("127.0.0.1");
}

} // namespace

class TstRepair : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;

    // A tool directory of stand-ins that print what they were given and note each call in
    // calls.txt.
    void useStandInTools(TTestShell& shell, const QByteArray& extra = {}) {
        QDir(tmp_.path()).mkpath(QStringLiteral("fb/bin"));
        const QString bin = tmp_.path() + QStringLiteral("/fb/bin");
        QFile::remove(bin + QStringLiteral("/calls.txt"));
        // The credentials the tool received go to a file of their own, never to the log.
        const QByteArray body =
            "echo \"$(basename \"$0\") $1\" >> \"$(dirname \"$0\")/calls.txt\"\n" + extra + '\n' +
            standin::kPrintArgs.left(standin::kPrintArgs.lastIndexOf('\n')) +
            "\nprintf '%s/%s' \"$ISC_USER\" \"$ISC_PASSWORD\" > \"$(dirname \"$0\")/env.txt\"";
        standin::writeTool(bin, QStringLiteral("gfix"), body);
        standin::writeTool(bin, QStringLiteral("gbak"), body);
        shell.location.applyBaseLocation(tmp_.path() + QStringLiteral("/fb/"));
        QCOMPARE(shell.location.toolDirectory(), bin);
    }
    QByteArray toolCalls() const { return readFile(tmp_.path() + QStringLiteral("/fb/bin/calls.txt")); }

private slots:
    // Addresses are compared as numbers with this computer's own (no name lookup): the loopback
    // in its forms, an interface's address, a v4 address written as IPv6, and others' addresses.
    void thisComputer_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("here");
        QTest::newRow("loopback") << QStringLiteral("127.0.0.1") << true;
        QTest::newRow("loopback, another") << QStringLiteral("127.0.1.1") << true;
        QTest::newRow("IPv6 loopback") << QStringLiteral("::1") << true;
        QTest::newRow("IPv6 loopback, bracketed") << QStringLiteral("[::1]") << true;
        QTest::newRow("v4-mapped loopback") << QStringLiteral("::ffff:127.0.0.1") << true;
        QTest::newRow("own address") << ownAddress() << true;
        QTest::newRow("own address, v4-mapped") << QStringLiteral("::ffff:") + ownAddress() << true;
        QTest::newRow("localhost") << QStringLiteral("localhost") << true;
        QTest::newRow("documentation network") << QStringLiteral("192.0.2.77") << false;
        QTest::newRow("documentation IPv6") << QStringLiteral("2001:db8::5") << false;
        QTest::newRow("unknown name") << QStringLiteral("serveur-inexistant.invalid") << false;
    }
    void thisComputer() {
        QFETCH(QString, server);
        QFETCH(bool, here);
        QCOMPARE(isThisComputer(server), here);
    }

    // A long copy runs as a job: its progress shows, and "Annuler" (or the window closing, which
    // cancels every job) stops it and removes the partial file.
    void copyCancelled_data() {
        QTest::addColumn<bool>("byClosing");
        QTest::newRow("Annuler") << false;
        QTest::newRow("window closed") << true;
    }
    void copyCancelled() {
        QFETCH(bool, byClosing);
        TFakeDialogs dialogs;
        TTestShell shell(standInAdmin());
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("grosse.fdb"));
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(qint64(8) << 30)); // sparse: reads fast, takes no room
        f.close();
        shell.databaseName = QStringLiteral("srv:") + source;
        TTabDBRepair tab(shell);
        const QString target = dir.filePath(QStringLiteral("copie.fdb"));
        tab.eCopieBD->setText(target);
        dialogs.confirmAnswers = {true};
        tab.bCopie->click();
        QTRY_VERIFY_WITH_TIMEOUT(tab.BusyCopie->isVisibleTo(&tab) && shell.jobs().runningCount() == 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(tab.BusyCopie->lblTravail->text().startsWith(QStringLiteral("Copie : ")),
                                 5000);
        QVERIFY(QFileInfo::exists(target));
        if (byClosing)
            shell.jobs().cancelAll();
        else
            tab.BusyCopie->bAnnuler->click();
        QTRY_VERIFY_WITH_TIMEOUT(!tab.busy(), 5000);
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(withoutStamps(tab.MemoDBRepair->lines()).last(),
                 QStringLiteral("Copie annulée, copie partielle supprimée"));
        QVERIFY(tab.lblCopie->text().startsWith(QStringLiteral("échec")));
        QVERIFY(dialogs.errors.isEmpty());
    }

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

        // Asked where the copy goes: the chooser proposes the user's data directory, never the
        // live database's; cancelled, nothing is asked further.
        tab.bCopie->click();
        QCOMPARE(dialogs.confirmations.size(), 0);
        QCOMPARE(withoutStamps(tab.MemoDBRepair->lines()), QStringList{QStringLiteral("Copie annulée")});

        // "&Non": only the cancel line, the copy path untouched.
        const QString target = dir.filePath(QStringLiteral("BDCorrompue.fdb"));
        dialogs.fileAnswers = {target};
        tab.bCopie->click();
        QTRY_VERIFY_WITH_TIMEOUT(!tab.busy(), 60000);
        QCOMPARE(dialogs.confirmations.size(), 1);
        // The question, after the source's size and the free space at the destination.
        const QStringList asked = dialogs.confirmations[0].split(u'\n');
        QCOMPARE(asked.last(),
                 QStringLiteral("Avez-vous fermé le serveur Firebird (le temps de faire la copie) ?"));
        QCOMPARE(asked[0], QStringLiteral("Taille de la base : 8 octets"));
        QVERIFY(asked[1].startsWith(QStringLiteral("Espace libre à la destination : ")));
        QCOMPARE(withoutStamps(tab.MemoDBRepair->lines()),
                 (QStringList{QStringLiteral("Copie annulée"), QStringLiteral("Copie annulée")}));
        QVERIFY(tab.eCopieBD->text().isEmpty());

        // "&Oui" with an empty copy path: the place chosen.
        dialogs.confirmAnswers = {true, true};
        dialogs.fileAnswers = {target};
        tab.bCopie->click();
        QTRY_VERIFY_WITH_TIMEOUT(!tab.busy(), 60000);
        QCOMPARE(tab.eCopieBD->text(), target);
        QCOMPARE(readFile(target), QByteArray("original"));

        // A second copy onto the same path fails and leaves the first copy.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("changed since");
        f.close();
        tab.bCopie->click();
        QTRY_VERIFY_WITH_TIMEOUT(!tab.busy(), 60000);
        QCOMPARE(readFile(target), QByteArray("original"));

        const QStringList lines = tab.MemoDBRepair->lines();
        for (const QString& l : lines)
            QVERIFY2(kStamp.match(l).hasMatch(), qPrintable(l));
        QCOMPARE(withoutStamps(lines),
                 (QStringList{"Copie annulée", "Copie annulée", "Début de la copie", "Copie terminée",
                              "Début de la copie", "Erreur lors de la copie"}));
    }

    void hostileCopyPathIsOneArgument_data() {
        QTest::addColumn<QString>("copy");
        // %d: a directory that exists (a copy in a missing one is refused before any tool runs)
        QTest::newRow("quotes and blanks") << QStringLiteral("%d/my \"copy\" 'x'.fdb");
        QTest::newRow("command substitution") << QStringLiteral("%d/$(touch pwned).fdb");
        QTest::newRow("separators") << QStringLiteral("%d/a.fdb; touch pwned && touch pwned2 | cat");
    }
    void hostileCopyPathIsOneArgument() {
        QFETCH(QString, copy);
        copy.replace(QStringLiteral("%d"), tmp_.path());
        TFakeDialogs dialogs;
        dialogs.confirmAnswers = {true, true, true, true}; // no such database: go on all the same
        // The real credentials: the server slows down logins after refused ones.
        const db::TAdminSettings admin = testsupport::admin();
        TTestShell shell(admin);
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
            QCOMPARE(readFile(bin + QStringLiteral("/env.txt")),
                     (admin.userName + u'/' + admin.password).toUtf8());
        }
        const QString log = text(tab.MemoDBRepair);
        QVERIFY(log.contains(QStringLiteral("cmdline=")));
        QVERIFY2(!log.contains(admin.password) && !log.contains(admin.userName, Qt::CaseInsensitive),
                 qPrintable(log));
        QVERIFY(!QFile::exists(bin + QStringLiteral("/pwned")));
        QVERIFY(!QFile::exists(QStringLiteral("pwned")));
    }

    // Names of files not visible here: only the normalised names can tell them apart.
    void sameDatabaseByName_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("port and host case") << "srv/3050:D:\\data\\x.fdb"
                                            << "SRV:d:/data/x.fdb" << true;
        QTest::newRow("other host") << "srv:/data/x.fdb"
                                    << "other:/data/x.fdb" << false;
        QTest::newRow("remote and local") << "srv:/nowhere/x.fdb"
                                          << "/nowhere/x.fdb" << false;
        QTest::newRow("loopback with a port") << "127.0.0.1/3051:/nowhere/x.fdb"
                                              << "/nowhere/x.fdb" << true;
        QTest::newRow("dots and doubled slashes") << "localhost:/nowhere/./a//x.fdb"
                                                  << "/nowhere/a/x.fdb" << true;
        QTest::newRow("letter case on Linux") << "/nowhere/X.fdb"
                                              << "/nowhere/x.fdb" << false;
        QTest::newRow("drive letter without server") << "D:\\Data\\X.FDB"
                                                     << "localhost:d:/data/x.fdb" << true;
        QTest::newRow("empty") << ""
                               << "" << false;
    }
    void sameDatabaseByName() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(sameDatabaseFile(a, b), same);
        QCOMPARE(sameDatabaseFile(b, a), same);
    }

    // Targets the steps must refuse: the session's database under any name, and files a step
    // would write over its own input. Nothing reaches a tool, the copy asks nothing, and the
    // message names the file refused.
    // A copy name that cannot be a file of this computer is refused with its reason before any
    // tool runs; the copy itself is refused the same way.
    void unusableCopyRefusedBeforeAnything_data() {
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << QString() << QStringLiteral("Aucune copie n'est indiquée");
        QTest::newRow("blanks only") << QStringLiteral("   ")
                                     << QStringLiteral("Aucune copie n'est indiquée");
        QTest::newRow("line break") << QStringLiteral("%d/a\ntouch pwned.fdb")
                                    << QStringLiteral("plusieurs lignes");
        QTest::newRow("relative") << QStringLiteral("copie.fdb")
                                  << QStringLiteral("n'est pas un chemin complet");
        QTest::newRow("missing directory") << QStringLiteral("%d/absent/copie.fdb")
                                           << QStringLiteral("Le dossier « %d/absent » n'existe pas");
        QTest::newRow("a directory") << QStringLiteral("%d") << QStringLiteral("est un dossier");
    }
    void unusableCopyRefusedBeforeAnything() {
        QFETCH(QString, copy);
        QFETCH(QString, reason);
        copy.replace(QStringLiteral("%d"), tmp_.path());
        reason.replace(QStringLiteral("%d"), tmp_.path());
        TFakeDialogs dialogs;
        dialogs.confirmAnswers = {true, true, true, true, true, true};
        TTestShell shell(standInAdmin());
        useStandInTools(shell);
        TTabDBRepair tab(shell);
        tab.setProgramDirectory(tmp_.path());
        tab.eCopieBD->setText(copy);
        for (QPushButton* b : {tab.bCheck, tab.bMend, tab.bGbak, tab.bRestore, tab.bSweep}) {
            dialogs.messages.clear();
            b->click();
            QCOMPARE(dialogs.messages.size(), 1);
            QVERIFY2(dialogs.messages[0].contains(reason) &&
                         dialogs.messages[0].endsWith(QStringLiteral("Rien n'a été lancé.")),
                     qPrintable(b->objectName() + u' ' + dialogs.messages[0]));
            QVERIFY(tab.MemoDBRepair->lines().last().endsWith(dialogs.messages[0]));
        }
        if (!copy.trimmed().isEmpty()) { // an empty field asks where instead
            dialogs.messages.clear();
            tab.bCopie->click();
            QCOMPARE(dialogs.messages.size(), 1);
        }
        QVERIFY(dialogs.confirmations.isEmpty());
        QCOMPARE(toolCalls(), QByteArray());
        QVERIFY(!QFile::exists(QStringLiteral("pwned")));
    }

    void refusedTargets_data() {
        // %1: the session's database file, %2: a scratch directory, %3: %1 spelled otherwise
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("named");
        const QStringList steps{"bCopie", "bCheck", "bMend", "bGbak", "bSweep"};
        const QString live = QStringLiteral("est la base de données en service");
        QTest::newRow("same path") << QStringLiteral("%1") << steps << live << QStringLiteral("%1");
        QTest::newRow("localhost form")
            << QStringLiteral("localhost:%1") << steps << live << QStringLiteral("%1");
        QTest::newRow("127.0.0.1 form")
            << QStringLiteral("127.0.0.1:%1") << steps << live << QStringLiteral("%1");
        QTest::newRow("host's own name")
            << QSysInfo::machineHostName() + QStringLiteral(":%1") << steps << live << QStringLiteral("%1");
        QTest::newRow("other spelling") << QStringLiteral("%3") << steps << live << QStringLiteral("%3");
        QTest::newRow("inet URL") << QStringLiteral("inet://localhost/%1") << steps << live
                                  << QStringLiteral("inet://localhost/%1");
        QTest::newRow("inet4 URL with port") << QStringLiteral("inet4://127.0.0.1:3050/%1") << steps << live
                                             << QStringLiteral("inet4://127.0.0.1:3050/%1");
        QTest::newRow("IPv4 in brackets with port") << QStringLiteral("[127.0.0.1]/3050:%1") << steps << live
                                                    << QStringLiteral("[127.0.0.1]/3050:%1");
        QTest::newRow("IPv6 loopback")
            << QStringLiteral("[::1]:%1") << steps << live << QStringLiteral("[::1]:%1");
        QTest::newRow("this computer's network address")
            << QStringLiteral("%5:%1") << steps << live << QStringLiteral("%5:%1");
        // The copy writes only a file that does not exist yet: only the tool steps attach.
        QTest::newRow("another name of this computer (only the server can tell)")
            << QStringLiteral("%4:%1") << QStringList{"bCheck", "bMend", "bGbak", "bSweep"} << live
            << QStringLiteral("%4:%1");
        QTest::newRow("dot-dot after a linked directory")
            << QStringLiteral("%2/ln/../%6") << steps << live << QStringLiteral("%2/ln/../%6");
        QTest::newRow("symbolic link")
            << QStringLiteral("%2/link.fdb") << steps << live << QStringLiteral("%2/link.fdb");
        QTest::newRow("hard link") << QStringLiteral("%2/hard.fdb") << steps << live
                                   << QStringLiteral("%2/hard.fdb");
        QTest::newRow("restore onto the session's database")
            << QStringLiteral("%2/r.fdb") << QStringList{"bRestore"} << live
            << QStringLiteral("%2/r.restoring");
        QTest::newRow("working copy ending in .fbk")
            << QStringLiteral("%2/copie.fbk") << QStringList{"bGbak"}
            << QStringLiteral("est la copie de travail") << QStringLiteral("%2/copie.fbk");
    }
    void refusedTargets() {
        QFETCH(QString, copy);
        QFETCH(QStringList, buttons);
        QFETCH(QString, message);
        QFETCH(QString, named);
        TFakeDialogs dialogs;
        testsupport::TScratchDb live(QStringLiteral("mtlive"));
        TTestShell shell(testsupport::admin());
        shell.databaseName = live.connectionString();
        useStandInTools(shell);
        QTemporaryDir dir(testsupport::dataDir() + QStringLiteral("/guardXXXXXX"));
        QVERIFY(QFile::link(live.path(), dir.filePath(QStringLiteral("link.fdb"))));
        QVERIFY(QFile::link(live.path(), dir.filePath(QStringLiteral("r.restoring"))));
        QVERIFY(::link(QFile::encodeName(live.path()).constData(),
                       QFile::encodeName(dir.filePath(QStringLiteral("hard.fdb"))).constData()) == 0);
        // A link to the scratch directory itself: "ln/.." is the directory above it, where the
        // session's database lies; "dir/x" as text is another file.
        QVERIFY(QFile::link(dir.path(), dir.filePath(QStringLiteral("ln"))));
        QCOMPARE(QFileInfo(dir.path()).absolutePath(), QFileInfo(live.path()).absolutePath());
        const QString alias = loopbackAlias();
        if (copy.contains(QStringLiteral("%4")) && alias.isEmpty())
            QSKIP("no other name of the loopback address in /etc/hosts");
        const QFileInfo liveFile(live.path());
        const QString spelled = liveFile.path() + QStringLiteral("/.//") + liveFile.fileName();
        const QByteArray before = readFile(live.path());

        TTabDBRepair tab(shell);
        tab.setProgramDirectory(tmp_.path());
        // The alias on the test's server: with its port when it names one (the Firebird 4 pass).
        const QString port = testsupport::fbHost().section(u'/', 1);
        const QString aliasServer = port.isEmpty() ? alias : alias + u'/' + port;
        auto expand = [&](QString t) {
            return t.replace(QStringLiteral("%1"), live.path())
                .replace(QStringLiteral("%2"), dir.path())
                .replace(QStringLiteral("%3"), spelled)
                .replace(QStringLiteral("%4"), aliasServer)
                .replace(QStringLiteral("%5"), ownAddress())
                .replace(QStringLiteral("%6"), liveFile.fileName());
        };
        tab.eCopieBD->setText(expand(copy));
        const QString target = expand(named);
        for (const QString& name : buttons) {
            dialogs.messages.clear();
            tab.findChild<QPushButton*>(name)->click();
            QCOMPARE(dialogs.messages.size(), 1);
            const QString m = dialogs.messages[0];
            QVERIFY2(m.contains(message) && m.contains(target), qPrintable(name + u' ' + m));
            QVERIFY(message != QStringLiteral("est la base de données en service") ||
                    m.contains(live.connectionString()));
            QVERIFY(tab.MemoDBRepair->lines().last().endsWith(m));
        }
        QVERIFY(dialogs.confirmations.isEmpty());
        QCOMPARE(toolCalls(), QByteArray());
        // The probes' read-only attachments move the header's transaction counters: the live
        // database keeps its size, and no tool touched it.
        QCOMPARE(readFile(live.path()).size(), before.size());
    }

    void otherAttachmentRefusesMend() {
        TFakeDialogs dialogs;
        const db::TAdminSettings admin = testsupport::admin();
        testsupport::TScratchDb copy(QStringLiteral("mtheld"));
        TTestShell shell(admin);
        // The live database on the test's server: the steps address that server's port.
        shell.databaseName = testsupport::fbHost() + QStringLiteral(":/nowhere/live.fdb");
        useStandInTools(shell);
        TTabDBRepair tab(shell);
        tab.setProgramDirectory(tmp_.path());
        tab.eCopieBD->setText(copy.path());
        {
            db::TDatabase other;
            other.setDatabaseName(copy.connectionString());
            other.params() = {QStringLiteral("user_name=") + admin.userName,
                              QStringLiteral("password=") + admin.password};
            other.open();
            tab.bMend->click();
            QCOMPARE(dialogs.messages.size(), 1);
            const QString m = dialogs.messages[0];
            QVERIFY2(m.contains(QStringLiteral("d'autres connexions")) &&
                         m.contains(admin.userName.toUpper()) && m.contains(QStringLiteral("127.0.0.1/")) &&
                         m.contains(copy.path()),
                     qPrintable(m));
            QCOMPARE(toolCalls(), QByteArray());
            QCOMPARE(tab.lblMend->text(), QStringLiteral("non lancé"));
        }
        // Alone on it, the mend runs.
        tab.bMend->click();
        QCOMPARE(dialogs.messages.size(), 1);
        QCOMPARE(toolCalls(), QByteArray("gfix -mend\n"));

        // A file the server cannot open: the question names it; "&Non" runs nothing.
        // Where the server may read it: what it reads is not a database.
        const QString broken =
            testsupport::dataDir() + QStringLiteral("/broken-%1.fdb").arg(QCoreApplication::applicationPid());
        auto removeBroken = qScopeGuard([&] { QFile::remove(broken); });
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(64 * 1024, 'x'));
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup |
                                 QFile::ReadOther | QFile::WriteOther));
        tab.eCopieBD->setText(broken);
        tab.bSweep->click();
        QCOMPARE(dialogs.confirmations.size(), 1);
        QVERIFY2(dialogs.confirmations[0].contains(broken) &&
                     dialogs.confirmations[0].contains(
                         QStringLiteral("comme une base de données (base endommagée ?)")),
                 qPrintable(dialogs.confirmations[0]));
        QCOMPARE(toolCalls(), QByteArray("gfix -mend\n"));
        dialogs.confirmAnswers = {true};
        tab.bSweep->click();
        QCOMPARE(toolCalls(), QByteArray("gfix -mend\ngfix -sweep\n"));

        // A server that does not answer is said as such, never as a damaged database.
        tab.eCopieBD->setText(QStringLiteral("localhost/3999:/nowhere/copie.fdb"));
        tab.bSweep->click();
        QCOMPARE(dialogs.confirmations.size(), 3);
        QVERIFY2(dialogs.confirmations[2].contains(QStringLiteral("Le serveur n'a pas répondu")) &&
                     !dialogs.confirmations[2].contains(QStringLiteral("endommagée")),
                 qPrintable(dialogs.confirmations[2]));
        QCOMPARE(toolCalls(), QByteArray("gfix -mend\ngfix -sweep\n"));
        // Going on without the check is never the default answer.
        QCOMPARE(dialogs.defaultNo, dialogs.confirmations);
    }

    void notEnoughSpace() {
        if (::geteuid() != 0)
            QSKIP("mounting the small file system for this test needs root");
        TFakeDialogs dialogs;
        testsupport::TScratchDb live(QStringLiteral("mtspace"));
        TTestShell shell(testsupport::admin());
        shell.databaseName = live.connectionString();
        useStandInTools(shell);
        QTemporaryDir mnt;
        QProcess mount;
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                     QStringLiteral("size=64k"), QStringLiteral("tmpfs"), mnt.path()});
        QVERIFY2(mount.waitForFinished(30000), "mount did not end");
        // Root without the right to mount (a container): said as a skip, not as a failure.
        if (mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
            QSKIP(qPrintable(QStringLiteral("a small file system cannot be mounted here: ") +
                             QString::fromLocal8Bit(mount.readAllStandardError()).trimmed()));
        auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mnt.path()}); });
        TTabDBRepair tab(shell);
        tab.setProgramDirectory(tmp_.path());

        // The copy: the database does not fit, nothing is asked nor written.
        tab.eCopieBD->setText(mnt.filePath(QStringLiteral("copie.fdb")));
        tab.bCopie->click();
        QTRY_VERIFY_WITH_TIMEOUT(!tab.busy(), 60000);
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY2(dialogs.messages[0].startsWith(QStringLiteral("Espace disque insuffisant pour la copie")),
                 qPrintable(dialogs.messages[0]));
        QVERIFY(dialogs.confirmations.isEmpty());
        QVERIFY(QDir(mnt.path()).isEmpty());

        // The backup of a (sparse) copy larger than the room left beside it.
        const QString big = mnt.filePath(QStringLiteral("big.fdb"));
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(10 * 1024 * 1024));
        f.close();
        tab.eCopieBD->setText(big);
        tab.bGbak->click();
        QCOMPARE(dialogs.messages.size(), 2);
        QVERIFY2(
            dialogs.messages[1].startsWith(QStringLiteral("Espace disque insuffisant pour la sauvegarde")),
            qPrintable(dialogs.messages[1]));
        QCOMPARE(toolCalls(), QByteArray());
        QCOMPARE(QDir(mnt.path()).entryList(QDir::Files), QStringList{QStringLiteral("big.fdb")});
    }

    void oneStepAtATime() {
        TFakeDialogs dialogs;
        dialogs.confirmAnswers = {true}; // the copy cannot be attached: go on all the same
        TTestShell shell(standInAdmin());
        useStandInTools(shell, "sleep 0.6");
        TTabDBRepair tab(shell);
        tab.setProgramDirectory(tmp_.path());
        tab.eCopieBD->setText(tmp_.path() + QStringLiteral("/copie.fdb"));
        QList<QPushButton*> buttons = tab.findChildren<QPushButton*>();
        buttons.removeAll(tab.BusyCopie->bAnnuler); // the copy's own, hidden when no copy runs
        QCOMPARE(buttons.size(), 6);
        QStringList seen;
        QTimer::singleShot(300, &tab, [&] {
            for (QPushButton* b : buttons)
                seen << QStringLiteral("%1=%2").arg(b->objectName()).arg(b->isEnabled());
            seen << tab.bCheck->text() << tab.lblCheck->text();
            tab.bSweep->click(); // disabled: nothing
        });
        tab.bCheck->click();
        QCOMPARE(seen, (QStringList{"bCopie=0", "bCheck=0", "bMend=0", "bGbak=0", "bRestore=0", "bSweep=0",
                                    "2 - Check database – en cours…", "en cours (0 s)"}));
        QCOMPARE(toolCalls(), QByteArray("gfix -v\n"));
        QCOMPARE(tab.bCheck->text(), QStringLiteral("2 - Check database"));
        for (QPushButton* b : buttons)
            QVERIFY(b->isEnabled());
        QVERIFY2(
            QRegularExpression(QStringLiteral("^réussi à \\d\\d:\\d\\d:\\d\\d : 0 erreur, 0 avertissement$"))
                .match(tab.lblCheck->text())
                .hasMatch(),
            qPrintable(tab.lblCheck->text()));
        QVERIFY(tab.MemoDBRepair->lines().last().endsWith(QStringLiteral(":terminé")));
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
        const QString restoring = QString(copy).replace(QStringLiteral(".fdb"), QStringLiteral(".restoring"));
        const QString restored =
            QString(copy).replace(QStringLiteral(".fdb"), QStringLiteral("-restauree.fdb"));
        auto cleanup = qScopeGuard([&] {
            for (const QString& f : {copy, fbk, restoring, restored})
                QFile::remove(f);
        });
        tab.eCopieBD->setText(copy);

        // The database still in use by another program: the confirmation counts its attachment
        // and warns (the console's own session is not counted).
        {
            QProcess isql;
            isql.setProcessChannelMode(QProcess::MergedChannels);
            isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), base.connectionString()});
            QVERIFY(isql.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(probeAttachments(base.connectionString(), admin).others.size() == 1,
                                     10000);
            db::TDatabase session; // as the console's own connection
            session.setDatabaseName(base.connectionString());
            session.params() = {QStringLiteral("user_name=") + admin.userName,
                                QStringLiteral("password=") + admin.password};
            session.open();
            tab.bCopie->click();
            QTRY_VERIFY_WITH_TIMEOUT(!tab.busy(), 60000);
            isql.closeWriteChannel();
            isql.waitForFinished();
            QVERIFY2(
                dialogs.confirmations.value(0).contains(QStringLiteral("Connexions ouvertes sur la base : 1\n"
                                                                       "Attention : la base est en cours "
                                                                       "d'utilisation")),
                qPrintable(dialogs.confirmations.value(0)));
            QVERIFY(!QFile::exists(copy));
        }
        dialogs.confirmAnswers = {true};
        tab.bCopie->click();
        QTRY_VERIFY_WITH_TIMEOUT(!tab.busy(), 60000);
        QVERIFY2(dialogs.confirmations.value(1).contains(
                     QStringLiteral("Connexions ouvertes sur la base : 0\n\n")),
                 qPrintable(dialogs.confirmations.value(1)));
        QVERIFY(text(tab.MemoDBRepair).endsWith(QStringLiteral(":Copie terminée")));
        QVERIFY(damageFirstUserDataPage(copy));

        tab.bCheck->click();
        QVERIFY2(text(tab.MemoDBRepair).contains(QStringLiteral("Number of record level errors")),
                 qPrintable(text(tab.MemoDBRepair)));
        tab.bMend->click();
        tab.bGbak->click();
        QVERIFY(QFileInfo(fbk).size() > 0);
        QVERIFY(readFile(tmp_.path() + QStringLiteral("/output_bkp.txt")).contains("gbak:closing file"));
        // The backup holds the whole database: no one but its owner may read it, nor its log.
        for (const QString& f : {fbk, tmp_.path() + QStringLiteral("/output_bkp.txt")}) {
            struct stat st {};
            QVERIFY(::stat(QFile::encodeName(f).constData(), &st) == 0);
            QVERIFY2((st.st_mode & 0777) == 0600, qPrintable(f + QString::number(st.st_mode & 0777, 8)));
        }
        tab.bRestore->click();
        QVERIFY2(readFile(tmp_.path() + QStringLiteral("/output_restore.txt")).contains("gbak:finishing"),
                 readFile(tmp_.path() + QStringLiteral("/output_restore.txt")).constData());
        // Written under its temporary name, said with the final one before, renamed after.
        {
            const QStringList plain = withoutStamps(tab.MemoDBRepair->lines());
            QVERIFY(plain.contains(QStringLiteral("La restauration écrit sous un nom provisoire, ") +
                                   restoring + QStringLiteral(" ; réussie, elle prend le nom ") + restored));
            QVERIFY(plain.contains(QStringLiteral("Base restaurée renommée ") + restored));
            QVERIFY(!QFile::exists(restoring));
        }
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

        // The outcome column: every step succeeded, the validation with what it found.
        const QString at = QStringLiteral(" à \\d\\d:\\d\\d:\\d\\d");
        const std::pair<QLabel*, QString> outcomes[] = {
            {tab.lblCopie, QStringLiteral("réussi") + at},
            {tab.lblCheck,
             QStringLiteral("réussi") + at + QStringLiteral(" : [1-9]\\d* erreurs?, \\d+ avertissements?")},
            {tab.lblMend, QStringLiteral("réussi") + at},
            {tab.lblGbak, QStringLiteral("réussi") + at},
            {tab.lblRestore, QStringLiteral("réussi") + at},
            {tab.lblSweep, QStringLiteral("réussi") + at}};
        for (const auto& [label, pattern] : outcomes)
            QVERIFY2(QRegularExpression(u'^' + pattern + u'$').match(label->text()).hasMatch(),
                     qPrintable(label->text()));
        // Each tool step ended with its outcome line; the status files were shown with their paths.
        QCOMPARE(withoutStamps(tab.MemoDBRepair->lines()).count(QStringLiteral("terminé")), 5);
        const QStringList plain = withoutStamps(tab.MemoDBRepair->lines());
        const qsizetype bkp = plain.indexOf(QStringLiteral("Fichier de suivi ") + tmp_.path() +
                                            QStringLiteral("/output_bkp.txt :"));
        QVERIFY(bkp > 0);
        QVERIFY(plain.mid(bkp).join(u'\n').contains(QStringLiteral("gbak:closing file")));

        // A second backup keeps the first under another name, and says so.
        const QByteArray firstBackup = readFile(fbk);
        tab.bGbak->click();
        const QStringList after = withoutStamps(tab.MemoDBRepair->lines());
        const QString keptLine =
            after.filter(QStringLiteral("Sauvegarde existante conservée sous ")).value(0);
        const QString kept = keptLine.mid(keptLine.indexOf(QStringLiteral(" sous ")) + 6);
        auto removeKept = qScopeGuard([&] { QFile::remove(kept); });
        QVERIFY2(QRegularExpression(QStringLiteral("-copy-\\d{8}-\\d{6}\\.fbk$")).match(kept).hasMatch(),
                 qPrintable(keptLine));
        QCOMPARE(readFile(kept), firstBackup);
        QVERIFY(QFileInfo(fbk).size() > 0);
        QVERIFY(after.contains(QStringLiteral("Ancien fichier de suivi conservé sous ") + tmp_.path() +
                               QStringLiteral("/output_bkp.txt.old")));
        QVERIFY(readFile(tmp_.path() + QStringLiteral("/output_bkp.txt")).contains("gbak:closing file"));
        QCOMPARE(after.last(), QStringLiteral("terminé"));

        // A restore onto a file already there fails, and reads as a failure with gbak's words,
        // said first in French.
        QVERIFY(QFile::rename(restored, restoring)); // the server's own file, as a restore leaves it
        dialogs.messages.clear();
        tab.bRestore->click();
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY2(dialogs.messages[0].startsWith(
                     QStringLiteral("La restauration a échoué (gbak, code 1) : le fichier à écrire existe "
                                    "déjà.\n\nMessage de gbak :\n")),
                 qPrintable(dialogs.messages[0]));
        const QStringList failed = withoutStamps(tab.MemoDBRepair->lines());
        QCOMPARE(failed.last(), QStringLiteral("échec (code 1)"));
        const qsizetype shown = failed.lastIndexOf(QStringLiteral("Fichier de suivi ") + tmp_.path() +
                                                   QStringLiteral("/output_restore.txt :"));
        QVERIFY(shown > 0);
        QVERIFY2(failed.mid(shown).join(u'\n').contains(QStringLiteral("already exists")),
                 qPrintable(failed.mid(shown).join(u'\n')));
        QVERIFY2(tab.lblRestore->text().startsWith(QStringLiteral("échec (code 1) à ")),
                 qPrintable(tab.lblRestore->text()));

        // A new copy starts the column afresh.
        QFile::remove(copy);
        dialogs.confirmAnswers = {true};
        tab.bCopie->click();
        QTRY_VERIFY_WITH_TIMEOUT(!tab.busy(), 60000);
        QVERIFY(tab.lblCopie->text().startsWith(QStringLiteral("réussi")));
        for (QLabel* l : {tab.lblCheck, tab.lblMend, tab.lblGbak, tab.lblRestore, tab.lblSweep})
            QCOMPARE(l->text(), QStringLiteral("non lancé"));

        const QString log = text(tab.MemoDBRepair);
        for (const char* form : {"gfix -v -full", "gfix -mend -user **** -password ****", "gbak -b -ig -g",
                                 "gbak -c", "gfix -sweep"})
            QVERIFY2(log.contains(QLatin1String(form)), form);
        QVERIFY(!log.contains(admin.password));
    }
};

QTEST_MAIN(TstRepair)
#include "tst_repair.moc"
