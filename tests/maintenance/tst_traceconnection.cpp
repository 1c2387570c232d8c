// Tracing one connection: the configuration that selects one attachment of one database file,
// and a trace started, followed and stopped against the real server.
#include "StandIn.h"
#include "TestShell.h"
#include "db/Query.h"
#include "maintenance/FormTraceConnexion.h"
#include "maintenance/LogView.h"
#include "maintenance/TabFBTrace.h"
#include "maintenance/TraceCommands.h"
#include "maintenance/TraceConnection.h"
#include "tests/support/TestSupport.h"

#include <QLabel>
#include <QListWidget>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSpinBox>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

using testsupport::TFakeDialogs;

namespace {

// An attachment of the administrator that runs one recognisable statement on demand.
class TWorker {
public:
    // Opens its own attachment as the administrator, then records the server's number for it. The
    // trace's connection_id option selects by that number, and the tests hand it to
    // traceConnection.
    TWorker(const QString& connectionString, const QString& mark) : mark_(mark) {
        const db::TAdminSettings a = testsupport::admin();
        db_.setDatabaseName(connectionString);
        db_.params() = {QStringLiteral("user_name=") + a.userName, QStringLiteral("password=") + a.password};
        db_.open();
        // current_connection is read after open(), because it is the number of this attachment
        // only. Any other attachment to the same file, such as a second TWorker, gets a different
        // number.
        id_ = run(QStringLiteral("select current_connection from rdb$database")).toLongLong();
    }
    qint64 id() const { return id_; }
    // Each call runs a statement whose text holds the mark, so a trace that follows this
    // attachment shows the mark. QCOMPARE inside a void member only returns early, so a mismatch
    // fails the running test function.
    void poke() {
        QCOMPARE(run(QStringLiteral("select '%1' from rdb$database").arg(mark_)).toString(), mark_);
    }

private:
    // Each statement runs in its own transaction. It is started after the query is built and
    // committed after the first column is read. The value is copied out before close(), and the
    // whole is reused for the worker's id and for each poke.
    QVariant run(const QString& sql) {
        db::TTransaction tr(&db_, db::TTransaction::paramSet(true, true));
        db::TQuery q(&db_, &tr, sql);
        tr.start();
        q.execQuery();
        const QVariant v = q.value(0);
        q.close();
        tr.commit();
        return v;
    }
    QString mark_;
    db::TDatabase db_;
    qint64 id_ = 0;
};

// Runs the trace manager's list command against the test's server with the process's own
// environment. It returns the text the command printed, which listed() then searches.
QString listSessions(const db::TAdminSettings& admin) {
    return RunCmdLine(traceListCommand(admin, QProcessEnvironment::systemEnvironment().toStringList(),
                                       testsupport::fbHost()),
                      QString(), nullptr);
}

// A session counts only when its "Session ID" line is followed directly by a name line reading
// Ops7310. For example, "Session ID: 7\n  name:  Ops7310\n" matches for 7, while a session 7 with
// another name, or with other lines between, does not.
bool listed(const QString& list, int id) {
    return QRegularExpression(QStringLiteral("Session ID: %1\\n\\s*name:\\s*Ops7310\\n").arg(id))
        .match(list)
        .hasMatch();
}

// Requires the owner's read bit and no read or write bit for group or others. Execute bits and the
// owner's write bit are not checked, so 0600 and 0400 both pass and 0640 fails.
bool ownerOnly(const QString& path) {
    const QFile::Permissions p = QFile::permissions(path);
    return p.testFlag(QFile::ReadOwner) &&
           !(p & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther));
}

} // namespace

// The FBTrace tab with the server's base location, writing its files in a directory of its own.
struct TTraceTab {
    // Members are built in declaration order. The settings come first because the shell is made
    // from them.
    const db::TAdminSettings admin = testsupport::admin();
    TTestShell shell{admin};
    // Located before the tab exists, as at the window's activation.
    const bool located =
        (shell.location.applyBaseLocation(QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0/")), true);
    // Declared after the shell's base location is applied and before the tab. So the tab is
    // constructed with the location already set, and with a directory that outlives no part of it.
    QTemporaryDir progDir;
    TTabFBTrace tab{shell};
    // The body runs once every member exists, so the program directory and the database name are
    // given to an already constructed tab.
    TTraceTab() {
        tab.setProgramDirectory(progDir.path());
        // The settings file names the test's server: the trace manager addresses its port.
        shell.databaseName = testsupport::fbHost() + QStringLiteral(":") + testsupport::dataDir();
    }
};

class TstTraceConnection : public QObject {
    Q_OBJECT

private slots:
    // A row with an empty databaseLine is one the tracer must refuse. For every other row it is
    // the exact first line of the written configuration.
    void configuration_data() {
        QTest::addColumn<qint64>("attachment");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("databaseLine"); // empty: refused
        QTest::newRow("plain path") << qint64(12) << QStringLiteral("/srv/data/base.fdb")
                                    << QStringLiteral("database = /srv/data/base.fdb");
        // "_" and "%" would match any character or run of characters.
        QTest::newRow("underscore and percent") << qint64(7) << QStringLiteral("/srv/my_base%1.fdb")
                                                << QStringLiteral("database = /srv/my\\_base\\%1.fdb");
        // Each pattern character gets a backslash in front, as the expected line shows. The dot
        // before the extension is left as it is in the expected line.
        QTest::newRow("every pattern character")
            << qint64(7) << QStringLiteral("/srv/a(1)+b-c[2]?*|^.fdb")
            << QStringLiteral("database = /srv/a\\(1\\)\\+b\\-c\\[2\\]\\?\\*\\|\\^.fdb");
        // A backslash of a Windows path is doubled, so D:\data becomes D:\\data in the database
        // line.
        QTest::newRow("windows path") << qint64(3) << QStringLiteral("D:\\data\\base.fdb")
                                      << QStringLiteral("database = D:\\\\data\\\\base.fdb");
        // A blank inside the name is written unchanged, whereas a leading blank (further down) is
        // refused.
        QTest::newRow("blank inside") << qint64(3) << QStringLiteral("/srv/my base.fdb")
                                      << QStringLiteral("database = /srv/my base.fdb");
        // A line break would let the name close the section with "}" and open another, which is
        // why it is refused.
        QTest::newRow("line break") << qint64(3) << QStringLiteral("/srv/a.fdb\n}\ndatabase\n{") << QString();
        QTest::newRow("carriage return") << qint64(3) << QStringLiteral("/srv/a.fdb\r") << QString();
        QTest::newRow("brace") << qint64(3) << QStringLiteral("/srv/}a.fdb") << QString();
        QTest::newRow("equals") << qint64(3) << QStringLiteral("/srv/a=b.fdb") << QString();
        QTest::newRow("comment") << qint64(3) << QStringLiteral("/srv/a#b.fdb") << QString();
        QTest::newRow("macro") << qint64(3) << QStringLiteral("$(root)/a.fdb") << QString();
        QTest::newRow("quote") << qint64(3) << QStringLiteral("\"/srv/a.fdb\"") << QString();
        QTest::newRow("leading blank") << qint64(3) << QStringLiteral(" /srv/a.fdb") << QString();
        // An empty name is refused, as is attachment 0 in the next row, so a configuration never
        // leaves out either the file or the connection.
        QTest::newRow("empty, which would match every database") << qint64(3) << QString() << QString();
        QTest::newRow("no attachment") << qint64(0) << QStringLiteral("/srv/a.fdb") << QString();
    }
    // For refused rows, the refusal text must mention the tracer, and traceConnectionConfig must
    // throw a TDbError carrying that same text rather than return a configuration. For accepted
    // rows, the refusal must be empty.
    void configuration() {
        QFETCH(qint64, attachment);
        QFETCH(QString, file);
        QFETCH(QString, databaseLine);
        const QString refusal = traceConnectionRefusal(attachment, file);
        if (databaseLine.isEmpty()) {
            QVERIFY(!refusal.isEmpty());
            QVERIFY2(refusal.contains(QStringLiteral("tracer")), qPrintable(refusal));
            try {
                traceConnectionConfig(attachment, file);
                QFAIL("refused value written");
            } catch (const db::TDbError& e) {
                QCOMPARE(e.message(), refusal);
            }
            return;
        }
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
        // The configuration is split on LF only. A CR left in a line would make the comparisons
        // below fail.
        const QStringList lines = traceConnectionConfig(attachment, file).split(u'\n');
        // One section, opened and closed on lines of their own, naming the file.
        QCOMPARE(lines.value(0), databaseLine);
        QCOMPARE(lines.value(1), QStringLiteral("{"));
        QCOMPARE(lines.count(QStringLiteral("{")), 1);
        QCOMPARE(lines.count(QStringLiteral("}")), 1);
        // The body is the lines between the "{" line at index 1 and the "}" line. With "}" at
        // index 7, mid(2, 5) takes indexes 2 to 6.
        const QStringList body = lines.mid(2, lines.indexOf(QStringLiteral("}")) - 2);
        // Each option must be present as a tab-indented line of the body. Their order and any
        // further options are not checked.
        for (const QString& option :
             {QStringLiteral("enabled = true"), QStringLiteral("connection_id = %1").arg(attachment),
              QStringLiteral("log_statement_finish = true"), QStringLiteral("time_threshold = 0")})
            QVERIFY2(body.contains(u'\t' + option), qPrintable(option));
    }

    // The configuration file takes the output file's name with .conf. A second one for the same
    // output gets a "-2" suffix instead of replacing the first, which keeps its own content and
    // owner-only mode.
    void configFileBesideOutput() {
        QTemporaryDir dir;
        const QString output = dir.filePath(QStringLiteral("FBTrace20240131140509.txt"));
        const QString first = writeTraceConfigFile(output, QStringLiteral("x\n"));
        const QString second = writeTraceConfigFile(output, QStringLiteral("y\n"));
        QCOMPARE(first, dir.filePath(QStringLiteral("FBTrace20240131140509.conf")));
        QCOMPARE(second, dir.filePath(QStringLiteral("FBTrace20240131140509-2.conf")));
        QVERIFY(ownerOnly(first));
        QFile f(first);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("x\n"));
    }

    // The file grows by pieces that cut lines, CR LF pairs and characters anywhere.
    void follower() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.txt"));
        // The follower is made before the file exists. readNew then reads nothing and returns 0.
        TFileFollower follower(path);
        TStringLineList lines;
        QCOMPARE(follower.readNew(&lines), qint64(0)); // not there yet
        QFile f(path);
        // Unbuffered, so each piece is on disk before the follower reads.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray all = "Trace session ID 4 started\r\n\tselect 'é'\nPLAN (T NATURAL)\r\nlast";
        // The first piece ends inside the first line. The second ends between that line's CR and
        // LF, so the pair is split across two reads.
        const QList<QByteArray> pieces{all.left(10), all.mid(10, 17), all.mid(27, 12), all.mid(39, 1),
                                       all.mid(40)};
        QStringList seen;
        // After every piece, each line shown so far must be a whole line of the text, ended by LF
        // or CR LF. A line is never shown half and then extended.
        for (const QByteArray& piece : pieces) {
            f.write(piece);
            follower.readNew(&lines);
            seen = lines.lines;
            // Only whole lines: nothing shown is ever continued afterwards.
            for (const QString& l : seen)
                QVERIFY2(all.contains(l.toUtf8() + '\n') || all.contains(l.toUtf8() + "\r\n"), qPrintable(l));
        }
        // "last" has no line end, so it is withheld while the file might still grow.
        QCOMPARE(seen, (QStringList{QStringLiteral("Trace session ID 4 started"),
                                    QStringLiteral("\tselect 'é'"), QStringLiteral("PLAN (T NATURAL)")}));
        // finish() hands over the unterminated rest. The offset then equals the whole file's size,
        // every byte consumed.
        follower.finish(&lines);
        QCOMPARE(lines.lines.last(), QStringLiteral("last"));
        QCOMPARE(follower.offset(), qint64(all.size()));
        // The session number is taken from a "started" line only. Any other line, such as the
        // "stopped" one, gives 0.
        QCOMPARE(startedSessionId(lines.lines.first()), 4);
        QCOMPARE(startedSessionId(QStringLiteral("Trace session ID 4 stopped")), 0);
    }

    void traceOneOfTwoConnections() {
        TFakeDialogs dialogs;
        // Pattern characters in the file's name: the trace must still find exactly this file.
        testsupport::TScratchDb base(QStringLiteral("trace_conn%(1)+"));
        TTraceTab t;
        const db::TAdminSettings& admin = t.admin;
        TTabFBTrace& tab = t.tab;

        // Two attachments of the same user to the same file. Only the first one's number is given
        // to the trace, so only a filter on the connection tells them apart.
        TWorker traced(base.connectionString(), QStringLiteral("TRACE-MARK-TRACED"));
        TWorker other(base.connectionString(), QStringLiteral("TRACE-MARK-OTHER"));
        // QPointer becomes null once the form is deleted. The test uses this both to guard its
        // checks and, at the end, to see that closing destroys it.
        QPointer<TFormTraceConnexion> form = tab.traceConnection(traced.id(), base.path());
        QVERIFY(form);
        int id = 0;
        // If a check fails after the session started, this guard still stops the session on the
        // server when the scope ends. It acts only while id is known and the form has not stopped
        // it itself.
        auto stopAnyway = qScopeGuard([&] {
            if (id > 0 && form && !form->stopped())
                RunCmdLine(traceStopCommand(id, admin,
                                            QProcessEnvironment::systemEnvironment().toStringList(),
                                            testsupport::fbHost()),
                           QString(), nullptr);
        });
        QVERIFY(form->windowTitle().contains(QString::number(traced.id())));
        QVERIFY(ownerOnly(form->outputFile()));
        QVERIFY(ownerOnly(form->configFile()));

        // The assignment inside the condition leaves id holding the number last read, which the
        // guard and the checks below use.
        QTRY_VERIFY_WITH_TIMEOUT((id = form->sessionId()) > 0, 10000);
        QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join(u'\n')));
        // Credentials reach the tool through its environment only.
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(form->toolProcessId()));
        // The tool's argument list, read from /proc as NUL-separated strings. It must hold -START
        // but neither the password, nor the user name, nor the -U and -P options.
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        const QList<QByteArray> argv = cmdline.readAll().split('\0');
        QVERIFY(argv.contains("-START"));
        for (const QByteArray& arg : argv) {
            QVERIFY(!arg.contains(admin.password.toUtf8()));
            QVERIFY(arg != "-P" && arg != "-U" && arg != admin.userName.toUtf8());
        }

        // The FBTrace tab says which session traces which connection, and lists it.
        const QString started = QStringLiteral("Session de trace %1 démarrée pour la connexion %2 de %3")
                                    .arg(id)
                                    .arg(traced.id())
                                    .arg(base.path());
        // The tab's log line names the session, the connection number and the file.
        QVERIFY(tab.MemoEnCours->lines().contains(started));
        // Retried until the tab's log holds the session listing with this id under the expected
        // name.
        QTRY_VERIFY_WITH_TIMEOUT(listed(tab.MemoEnCours->lines().join(u'\n'), id), 10000);
        // The tab's session field is set to the new session's number.
        QCOMPARE(tab.SpinEditSessionID->value(), id);

        auto shown = [&](const QString& mark) { return form->MemoTrace->lines().join(u'\n').contains(mark); };
        // The comma expression pokes both workers on every retry and yields only whether the
        // traced mark is shown yet, so the wait covers the trace's start-up delay.
        QTRY_VERIFY_WITH_TIMEOUT((traced.poke(), other.poke(), shown(QStringLiteral("TRACE-MARK-TRACED"))),
                                 10000);
        // The other worker runs five statements before the traced one's last.
        for (int i = 0; i < 5; ++i)
            other.poke();
        traced.poke(); // after the other's: once it is shown, the other's would have been too
        // The lines counted before the last traced statement's output arrives. More than three new
        // lines are taken as that output having been shown.
        const int before = int(form->MemoTrace->lineCount());
        QTRY_VERIFY_WITH_TIMEOUT(form->MemoTrace->lineCount() > before + 3, 5000);
        // With the traced statement shown after the other's five, none of the other's marks may
        // appear.
        QVERIFY(!shown(QStringLiteral("TRACE-MARK-OTHER")));

        // The button is disabled at once, before the stop has completed, and stays so while the
        // form waits for stopped().
        form->bArreterTrace->click();
        QVERIFY(!form->bArreterTrace->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(form->stopped(), 10000);
        const QStringList view = form->MemoTrace->lines();
        QVERIFY2(view.contains(QStringLiteral("Trace session ID %1 stopped").arg(id)),
                 qPrintable(view.join(u'\n')));
        // The form's last line and its status label give the same French stop message with the
        // session number.
        QCOMPARE(view.last(), QStringLiteral("Trace arrêtée (session %1)").arg(id));
        QCOMPARE(form->lblEtat->text(), QStringLiteral("Trace arrêtée (session %1)").arg(id));
        // Stopping removes the configuration file but keeps the output file.
        QVERIFY(!QFile::exists(form->configFile()));
        QVERIFY(QFile::exists(form->outputFile()));
        // The server's own list no longer holds the session.
        QVERIFY(!listed(listSessions(admin), id));
        QVERIFY(tab.MemoEnCours->lines().contains(
            QStringLiteral("Session de trace %1 arrêtée (connexion %2)").arg(id).arg(traced.id())));
        // The tab's log never carries the administrator's password.
        QVERIFY(!tab.MemoEnCours->lines().join(u'\n').contains(admin.password));
        form->close();
        QTRY_VERIFY(!form);
    }

    // The console's own configuration for its database traces every connection of it; the
    // session is chosen in the list and stopped from there.
    void traceTheDatabaseAndStopFromTheList() {
        TFakeDialogs dialogs;
        testsupport::TScratchDb base(QStringLiteral("trace_base"));
        TTraceTab t;
        // The shell's database becomes the scratch file, and traceDatabase() traces the shell's
        // database.
        t.shell.databaseName = base.connectionString();
        TTabFBTrace& tab = t.tab;
        TWorker one(base.connectionString(), QStringLiteral("TRACE-MARK-ONE"));
        TWorker two(base.connectionString(), QStringLiteral("TRACE-MARK-TWO"));
        QPointer<TFormTraceConnexion> form = tab.traceDatabase();
        QVERIFY(form);
        int id = 0;
        auto stopAnyway = qScopeGuard([&] {
            if (id > 0 && form && !form->stopped())
                RunCmdLine(
                    traceStopCommand(id, t.admin, QProcessEnvironment::systemEnvironment().toStringList()),
                    QString(), nullptr);
        });
        // The title has an en dash followed by the file's path, with no connection number.
        QCOMPARE(form->windowTitle(), QStringLiteral("Trace – ") + base.path());
        QTRY_VERIFY_WITH_TIMEOUT((id = form->sessionId()) > 0, 10000);
        QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join(u'\n')));
        QVERIFY(ownerOnly(form->configFile()));
        auto shown = [&](const QString& mark) { return form->MemoTrace->lines().join(u'\n').contains(mark); };
        // Both workers' marks must appear, since this configuration selects no connection.
        QTRY_VERIFY_WITH_TIMEOUT(
            (one.poke(), two.poke(),
             shown(QStringLiteral("TRACE-MARK-ONE")) && shown(QStringLiteral("TRACE-MARK-TWO"))),
            10000);

        // The listing puts the session number of each row in Qt::UserRole. The loop keeps the last
        // row carrying this id.
        tab.bListTraceSessions->click();
        int row = -1;
        for (int i = 0; i < tab.ListSessions->count(); ++i)
            if (tab.ListSessions->item(i)->data(Qt::UserRole).toInt() == id)
                row = i;
        QVERIFY2(row >= 0, qPrintable(tab.MemoEnCours->lines().join(u'\n')));
        QVERIFY(
            tab.ListSessions->item(row)->text().startsWith(QStringLiteral("Session %1 – Ops7310").arg(id)));
        // The field is first set to 1 so that the comparison afterwards proves selecting the row
        // is what puts the id into it.
        tab.SpinEditSessionID->setValue(1);
        tab.ListSessions->setCurrentRow(row);
        QCOMPARE(tab.SpinEditSessionID->value(), id);
        // The list's stop button stops the session in the field. The form that runs that session
        // must then see itself stopped.
        tab.bTraceStop->click();
        QTRY_VERIFY_WITH_TIMEOUT(form->stopped(), 10000);
        QVERIFY(!listed(listSessions(t.admin), id));
        form->close();
    }

    // A block starts at each "Session ID" line. Its fields are joined with " – " in the order they
    // appear, and missing ones are left out: session 12 has only its user.
    void sessionListParsed() {
        const QStringList out{
            QStringLiteral("Session ID: 7"),          QStringLiteral("  name:  Ops7310"),
            QStringLiteral("  user:  SYSDBA"),        QStringLiteral("  date:  2026-12-15 17:55:00"),
            QStringLiteral("  flags: active, trace"), QString(),
            QStringLiteral("Session ID: 12"),         QStringLiteral("  user:  ADMIN")};
        const QList<TTraceSessionItem> items = parseTraceSessions(out);
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].id, 7);
        QCOMPARE(items[0].text,
                 QStringLiteral("Session 7 – Ops7310 – SYSDBA – 2026-12-15 17:55:00 – active, trace"));
        QCOMPARE(items[1].id, 12);
        QCOMPARE(items[1].text, QStringLiteral("Session 12 – ADMIN"));
        // The database's own configuration: no connection selected, the file as an exact pattern.
        const QString conf = traceDatabaseConfig(QStringLiteral("/var/lib/a_b.fdb"));
        // The database's configuration escapes "_" as in the connection configuration, and enabled
        // comes first in its section.
        QVERIFY(conf.startsWith(QStringLiteral("database = /var/lib/a\\_b.fdb\n{\n\tenabled = true\n")));
        QVERIFY(!conf.contains(QStringLiteral("connection_id")));
        // A brace in the file name makes the database's configuration throw too.
        QVERIFY_THROWS_EXCEPTION(db::TDbError, traceDatabaseConfig(QStringLiteral("/x{.fdb")));
    }

    // Closing the window stops its trace.
    void closingStops() {
        TFakeDialogs dialogs;
        testsupport::TScratchDb base(QStringLiteral("trace_close"));
        TTraceTab t;
        const db::TAdminSettings& admin = t.admin;
        TTabFBTrace& tab = t.tab;
        TWorker traced(base.connectionString(), QStringLiteral("TRACE-MARK-CLOSE"));
        QPointer<TFormTraceConnexion> form = tab.traceConnection(traced.id(), base.path());
        QVERIFY(form);
        QTRY_VERIFY_WITH_TIMEOUT(form->sessionId() > 0, 10000);
        const int id = form->sessionId();
        const QString config = form->configFile();
        // Closing the window must destroy it. Its configuration file is then gone and the server
        // no longer lists the session.
        form->close();
        QTRY_VERIFY_WITH_TIMEOUT(!form, 10000);
        QVERIFY(!QFile::exists(config));
        QVERIFY(!listed(listSessions(admin), id));
    }

    // A tool that never announces a session: the window says so with what the tool wrote.
    void startFails_data() {
        QTest::addColumn<QByteArray>("tool");
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("toolSaid");
        QTest::newRow("tool exits") << QByteArray("echo 'unable to attach: I/O error'\nexit 1")
                                    << QStringLiteral("fbtracemgr s'est terminé (code 1) sans démarrer")
                                    << QStringLiteral("unable to attach: I/O error");
        // exec replaces the shell by a 30 s sleep, so the tool outlives the 1 s start timeout and
        // is never seen to start a session.
        QTest::newRow("tool silent") << QByteArray("echo 'waiting for the server'\nexec sleep 30")
                                     << QStringLiteral("La session de trace n'a pas démarré en 1 s.")
                                     << QStringLiteral("waiting for the server");
        // The tool's output column is empty here, and any message text contains the empty string.
        QTest::newRow("tool missing") << QByteArray() << QStringLiteral("n'est pas reconnu") << QString();
    }
    void startFails() {
        QFETCH(QByteArray, tool);
        QFETCH(QString, why);
        QFETCH(QString, toolSaid);
        TFakeDialogs dialogs;
        QTemporaryDir base, progDir;
        QDir(base.path()).mkpath(QStringLiteral("bin"));
        if (!tool.isEmpty())
            QVERIFY(
                !standin::writeTool(base.filePath(QStringLiteral("bin")), QStringLiteral("fbtracemgr"), tool)
                     .isEmpty());
        TTestShell shell(testsupport::admin());
        shell.location.applyBaseLocation(base.path() + u'/');
        TTabFBTrace tab(shell);
        tab.setProgramDirectory(progDir.path());
        // Nothing on PATH either, for the missing tool.
        const QByteArray path = qgetenv("PATH");
        auto restore = qScopeGuard([&] { qputenv("PATH", path); });
        if (tool.isEmpty())
            qputenv("PATH", base.path().toUtf8());
        QPointer<TFormTraceConnexion> form = tab.traceConnection(5, QStringLiteral("/srv/a.fdb"));
        QVERIFY(form);
        // The shorter start timeout is set just after the form is made. The silent row's expected
        // message names that 1 s.
        form->setStartTimeoutMs(1000);
        QTRY_VERIFY_WITH_TIMEOUT(form->stopped(), 8000);
        // Exactly one error dialog, giving the reason and what the tool wrote. The configuration
        // file is removed and no session number is kept.
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY2(dialogs.errors.first().contains(why), qPrintable(dialogs.errors.first()));
        QVERIFY2(dialogs.errors.first().contains(toolSaid), qPrintable(dialogs.errors.first()));
        QVERIFY(!QFile::exists(form->configFile()));
        QCOMPARE(form->sessionId(), 0);
        form->close();
        QTRY_VERIFY(!form);
    }

    // A refused file name yields no form, a message equal to the refusal text, and nothing written
    // in the program directory.
    void refusedValueStartsNothing() {
        TFakeDialogs dialogs;
        QTemporaryDir progDir;
        TTestShell shell(testsupport::admin());
        TTabFBTrace tab(shell);
        tab.setProgramDirectory(progDir.path());
        QVERIFY(!tab.traceConnection(5, QStringLiteral("/srv/a.fdb\n}")));
        QCOMPARE(dialogs.messages, QStringList{traceConnectionRefusal(5, QStringLiteral("/srv/a.fdb\n}"))});
        QVERIFY(QDir(progDir.path()).isEmpty());
    }

    // A database served by another computer: the trace would reach only this computer's server and
    // yield nothing, so it is refused in French before any file is made; this computer's names pass.
    void remoteDatabaseRefused_data() {
        // Rows with a host that is not this computer are refused. Loopback, localhost with a port,
        // a bare path and this machine's own host name pass.
        QTest::addColumn<QString>("databaseName");
        QTest::addColumn<bool>("refused");
        QTest::newRow("host name") << QStringLiteral("db.example.invalid:/srv/a.fdb") << true;
        QTest::newRow("inet:// with a port")
            << QStringLiteral("inet://db.example.invalid:3051//srv/a.fdb") << true;
        QTest::newRow("IPv6 address") << QStringLiteral("[2001:db8::7]/3050:/srv/a.fdb") << true;
        QTest::newRow("no server part") << QStringLiteral("/srv/a.fdb") << false;
        QTest::newRow("localhost with a port") << QStringLiteral("localhost/3051:/srv/a.fdb") << false;
        QTest::newRow("inet:// loopback") << QStringLiteral("inet://127.0.0.1//srv/a.fdb") << false;
        QTest::newRow("this computer's name")
            << QSysInfo::machineHostName() + QStringLiteral(":/srv/a.fdb") << false;
    }
    // Only refused rows go on to the tab. There both traceConnection and traceDatabase return no
    // form, each shows the same message once, and the program directory stays empty.
    void remoteDatabaseRefused() {
        QFETCH(QString, databaseName);
        QFETCH(bool, refused);
        const QString why = remoteTraceRefusal(databaseName);
        QCOMPARE(!why.isEmpty(), refused);
        if (!refused)
            return;
        QVERIFY2(why.contains(QStringLiteral("un autre ordinateur")), qPrintable(why));
        TFakeDialogs dialogs;
        QTemporaryDir progDir;
        TTestShell shell(testsupport::admin());
        shell.databaseName = databaseName;
        TTabFBTrace tab(shell);
        tab.setProgramDirectory(progDir.path());
        QVERIFY(!tab.traceConnection(5, QStringLiteral("/srv/a.fdb")));
        QVERIFY(!tab.traceDatabase());
        QCOMPARE(dialogs.messages, (QStringList{why, why}));
        QVERIFY(QDir(progDir.path()).isEmpty());
    }
};

// Generates main() for the test object. The widget-based forms and tabs above need the application
// object that main() creates.
QTEST_MAIN(TstTraceConnection)
#include "tst_traceconnection.moc"
