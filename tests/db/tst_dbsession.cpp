// The database session against the real server: connecting and its French explanations,
// statements, transactions, services.
#include "db/Global_FIB.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace db;
using testsupport::TScratchDb;

namespace {
// Each connect error message is a heading, then this separator, then the detail text. The tests
// compare against the heading plus separator as a prefix.
const QString kSep = QStringLiteral("\r-----------------------------\r");

// A connection set up as the main window sets up its own: preset lines, then the file's lines.
struct TSession {
    // Each session gets its own settings directory. QTemporaryDir deletes it when the session is
    // destroyed.
    QTemporaryDir dir;
    TDatabase db;
    // The lambda reads admin at connect time, not at construction. A change to admin.password made
    // later therefore still reaches the preset lines.
    db::TAdminSettings admin = testsupport::admin();
    TSession() {
        // TGlobalFIB is a single shared instance, so each new session points it at its own
        // directory and title. The last session built wins.
        TGlobalFIB::Instance().setSettingsDirectory(dir.path());
        TGlobalFIB::Instance().setApplicationTitle(QStringLiteral("Ops7310"));
        // The preset lines are assigned again, not appended, before every connect.
        // LoadDatabaseSettings then adds the file's lines after them, so the file's lines come
        // last and repeated connects never pile up.
        db.setBeforeConnect([this](TDatabase& d) {
            d.params() = {QStringLiteral("lc_ctype=ISO8859_1"), QStringLiteral("user_name=") + admin.userName,
                          QStringLiteral("password=") + admin.password};
            TGlobalFIB::Instance().LoadDatabaseSettings(d);
        });
    }
    // Returns the message of any exception caught as TDbError, or an empty string if the connect
    // succeeded. Server errors headed "TFbError" also come back through this catch.
    QString connectError() {
        try {
            TGlobalFIB::Instance().Connect(db);
        } catch (const TDbError& e) {
            return e.message();
        }
        return {};
    }
};

// Returns the tool's exit code. The tool is given up to 60000 ms, one minute, to finish.
int runTool(const QString& tool, const QStringList& args) {
    QProcess p;
    p.start(tool, args); // credentials come from the inherited ISC_USER / ISC_PASSWORD
    p.waitForFinished(60000);
    return p.exitCode();
}
} // namespace

class TstDbSession : public QObject {
    Q_OBJECT
private slots:
    void connectAndSessionUser() {
        TScratchDb s(QStringLiteral("session"));
        TSession t;
        testsupport::writeSettingsFile(t.dir.path(), s.connectionString(),
                                       {QStringLiteral("# comment"), QStringLiteral("  lc_ctype=WIN1252")});
        QCOMPARE(t.connectError(), QString());
        QVERIFY(t.db.connected());
        QCOMPARE(t.db.params().last(), QStringLiteral("  lc_ctype=WIN1252"));
        TTransaction tr(&t.db, TTransaction::paramSet(true, true));
        tr.start();
        TQuery q(&t.db, &tr, QStringLiteral("select current_user from rdb$database"));
        q.execQuery();
        // Both sides are upper-cased, so only the letters of the user name are compared, not their
        // case.
        QCOMPARE(q.value(0).toString().toUpper(), t.admin.userName.toUpper());
        q.close();
        // The attachment's id as the server knows it (the refresh leaves it out, the trace uses it).
        TQuery id(&t.db, &tr, QStringLiteral("select current_connection from rdb$database"));
        id.execQuery();
        QVERIFY(t.db.attachmentId() > 0);
        QCOMPARE(t.db.attachmentId(), id.value(0).toLongLong());
        id.close();
        // Connect on an open connection does not read the file again.
        testsupport::writeSettingsFile(t.dir.path(), QStringLiteral("/nowhere.fdb"));
        QCOMPARE(t.connectError(), QString());
        t.db.close();

        // A file naming another user: every line is sent (the server takes the last one), but
        // the session user read back stays the administrator's.
        testsupport::writeSettingsFile(t.dir.path(), s.connectionString(), {QStringLiteral("user_name=APP")});
        // The result is ignored; only the parameter lines are checked.
        t.connectError();
        // paramValue returns the first matching line, which is the preset administrator line, even
        // though the file's user_name=APP comes after it.
        QCOMPARE(t.db.paramValue(QStringLiteral("user_name")), t.admin.userName);
        QCOMPARE(t.db.params().last(), QStringLiteral("user_name=APP"));
    }

    void connectFailures() {
        TScratchDb s(QStringLiteral("failures"));
        // Each case gives the database name for the file, the extra file lines, and the heading
        // the error must start with.
        struct Case {
            QString dbName;
            QStringList extra;
            QString prefix;
        };
        const QString host = testsupport::fbHost();
        // In order, the cases are: a path that does not exist, a badly formed server address, a
        // wrong password, a line no parameter block accepts, and an empty database name.
        const Case cases[] = {
            {host + QStringLiteral(":/nonexistent/dir/none.fdb"),
             {},
             QStringLiteral("Le chemin de la base de données est erroné") + kSep},
            {QStringLiteral("127.0.0.1/3059:/x.fdb"),
             {},
             QStringLiteral("L'adresse du serveur de base de données est erronée") + kSep},
            {s.connectionString(),
             {QStringLiteral("password=wrong-password")},
             QStringLiteral("TFbError") + kSep},
            {s.connectionString(), {QStringLiteral("bogus_item=1")}, QStringLiteral("TDbError") + kSep},
            {QString(), {}, QStringLiteral("TDbError") + kSep},
        };
        for (const Case& c : cases) {
            TSession t;
            testsupport::writeSettingsFile(t.dir.path(), c.dbName, c.extra);
            // Because the lambda reads admin at connect time, changing it here also changes the
            // preset password line.
            if (c.extra.contains(QStringLiteral("password=wrong-password")))
                // the preset password comes first; a wrong one must be the only one sent
                t.admin.password = QStringLiteral("wrong-password");
            const QString err = t.connectError();
            QVERIFY2(err.startsWith(c.prefix), qPrintable(c.dbName + QStringLiteral(" -> ") + err));
            QVERIFY(err.size() > c.prefix.size()); // the server's or the layer's own text follows
            QVERIFY(!t.db.connected());
        }
        // No settings file at all.
        TSession t;
        const QString err = t.connectError();
        // The file is named from "Database", the title set in TSession and ".ini". The message
        // gives the full path inside the session's directory.
        QCOMPARE(
            err,
            QStringLiteral("TDbError") + kSep +
                QStringLiteral("Le fichier \"%1/DatabaseOps7310.ini\" est inexistant.").arg(t.dir.path()));
    }

    void shutDownDatabase() {
        TScratchDb s(QStringLiteral("shut"));
        // Forces the scratch database into a full shutdown at once. The tool must report success
        // before the connect is tried.
        QCOMPARE(runTool(QStringLiteral("gfix"),
                         {QStringLiteral("-shut"), QStringLiteral("full"), QStringLiteral("-force"),
                          QStringLiteral("0"), s.connectionString()}),
                 0);
        TSession t;
        testsupport::writeSettingsFile(t.dir.path(), s.connectionString());
        const QString err = t.connectError();
        // The database is brought back online before the check, so a failed check does not leave
        // the scratch database shut.
        runTool(QStringLiteral("gfix"), {QStringLiteral("-online"), s.connectionString()});
        QVERIFY2(
            err.startsWith(QStringLiteral("La base de données n'est pas actuellement en ligne.  Veuillez "
                                          "contacter Zazarozevor.") +
                           kSep),
            qPrintable(err));
    }

    void tableExists() {
        TScratchDb s(QStringLiteral("exists"), {QStringLiteral("create table OPS7310 (id integer)")});
        TSession t;
        testsupport::writeSettingsFile(t.dir.path(), s.connectionString());
        TGlobalFIB::Instance().Connect(t.db);
        // The table was created as OPS7310, yet the name given in lower case still matches it.
        QVERIFY(TGlobalFIB::Instance().TableExists(QStringLiteral("ops7310"), t.db));
        // A name carrying quotes and an always-true clause must not be found.
        QVERIFY(!TGlobalFIB::Instance().TableExists(QStringLiteral("ops7310' or ''='"), t.db));
        QVERIFY(!TGlobalFIB::Instance().TableExists(QStringLiteral("station"), t.db));
        t.db.close();
    }

    void statementsValuesAndCounts() {
        TScratchDb s(
            QStringLiteral("stmt"),
            {QStringLiteral("create table t (id integer primary key, name varchar(40), amount numeric(9,2), "
                            "ts timestamp, note blob sub_type text, flag char(3))")});
        TSession t;
        testsupport::writeSettingsFile(t.dir.path(), s.connectionString());
        TGlobalFIB::Instance().Connect(t.db);
        TTransaction w(&t.db, TTransaction::paramSet(false, true));
        w.start();
        TQuery ins(
            &t.db, &w,
            QStringLiteral("insert into t values (:id, :name, :amount, :ts, :note, :flag) returning id"));
        const QString longNote(100000, QLatin1Char('n'));
        ins.setParam(QStringLiteral("id"), 1);
        ins.setParam(QStringLiteral("name"), QStringLiteral("Hélène"));
        ins.setParam(QStringLiteral("amount"), 12.5);
        // A UTC timestamp on a leap day, which must come back exactly equal.
        ins.setParam(QStringLiteral("ts"), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58), Qt::UTC));
        ins.setParam(QStringLiteral("note"), longNote);
        ins.setParam(QStringLiteral("flag"), QStringLiteral("O"));
        ins.execQuery();
        QCOMPARE(ins.value(0).toInt(), 1);
        ins.setParam(QStringLiteral("id"), 2);
        // Nulls replace the name and the note for row 2. The amount, timestamp and flag keep the
        // values bound for row 1.
        ins.setParam(QStringLiteral("name"), QVariant());
        ins.setParam(QStringLiteral("note"), QVariant());
        ins.execQuery();
        // After two executions the count is still 1, so recordCounts covers only the last
        // execution.
        QCOMPARE(ins.recordCounts().inserted, 1);
        // Text the connection's character set cannot hold is refused, not sent with "?" in it.
        ins.setParam(QStringLiteral("id"), 3);
        // The connection's preset character set is ISO8859_1, which has no œ.
        ins.setParam(QStringLiteral("name"), QStringLiteral("Cœur"));
        QVERIFY_THROWS_EXCEPTION(TDbError, ins.execQuery());
        // The € sign is also outside ISO8859_1. It is refused even inside the statement text.
        TQuery euro(&t.db, &w, QStringLiteral("select '€' from rdb$database"));
        QVERIFY_THROWS_EXCEPTION(TDbError, euro.execQuery());
        // The earlier refusals did not end the write transaction, so it can still commit the two
        // rows.
        w.commit();

        TTransaction r(&t.db, TTransaction::paramSet(true, true));
        r.start();
        TQuery q(&t.db, &r,
                 QStringLiteral("select id, name, amount, ts, note, flag from t where id >= ? order by id"));
        // Parameters written as "?" are set by position, starting at 0.
        q.setParam(0, 1);
        q.execQuery();
        QVERIFY(!q.eof());
        // The column name comes back in upper case, but fieldByName also accepts it in lower case.
        QCOMPARE(q.columns().at(1).name, QStringLiteral("NAME"));
        QCOMPARE(q.fieldByName(QStringLiteral("name")).toString(), QStringLiteral("Hélène"));
        QCOMPARE(q.value(2).toDouble(), 12.5);
        QCOMPARE(q.value(3).toDateTime(), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58), Qt::UTC));
        QCOMPARE(q.value(4).toString(), longNote);
        QCOMPARE(q.value(5).toString(), QStringLiteral("O")); // padding removed
        QVERIFY(q.next());
        QVERIFY(q.value(1).isNull());
        QVERIFY(!q.next());
        QVERIFY(q.eof());
        QVERIFY(q.plan().contains(QStringLiteral("PLAN")));
        QCOMPARE(q.statementType(), 1u);
        // A statement with no plan.
        TQuery ddl(&t.db, &r, QStringLiteral("set transaction"));
        QVERIFY(ddl.plan().isEmpty());
        // Transaction control is refused before it could end the transaction behind our back.
        for (const char* sql : {"set transaction", "commit", "rollback"}) {
            TQuery tc(&t.db, &r, QString::fromLatin1(sql));
            QVERIFY_THROWS_EXCEPTION(TDbError, tc.execQuery());
            QVERIFY(r.active());
        }
        // Ending the transaction closes the cursor.
        q.close();
        q.execQuery();
        QVERIFY(q.open());
        r.commit();
        QVERIFY(!q.open());
        // A second commit throws, because the first commit ended the transaction.
        QVERIFY_THROWS_EXCEPTION(TDbError, r.commit()); // not active any more
        t.db.close();
    }

    void closingCommitsActiveTransactions() {
        TScratchDb s(QStringLiteral("closecommit"), {QStringLiteral("create table t (id integer)")});
        TSession t;
        testsupport::writeSettingsFile(t.dir.path(), s.connectionString());
        TGlobalFIB::Instance().Connect(t.db);
        TTransaction w(&t.db, TTransaction::paramSet(false, true));
        w.start();
        // The row is inserted but never committed before the connection closes.
        w.executeImmediate(QStringLiteral("insert into t values (7)"));
        t.db.close();
        // Closing the connection ended the transaction. The count of 1 read after reconnecting
        // shows that it committed.
        QVERIFY(!w.active());
        TGlobalFIB::Instance().Connect(t.db);
        std::unique_ptr<TQuery> q(TGlobalFIB::Instance().CreateQueryWithTransaction(
            nullptr, t.db, true, QStringLiteral("select count(*) from t"), true));
        // The query's transaction must be started before the query runs.
        q->transaction()->start();
        q->execQuery();
        QCOMPARE(q->value(0).toInt(), 1);
        q.reset(); // releases its transaction too
        t.db.close();
    }

    void serverErrorsCarryTheirStatus() {
        TScratchDb s(QStringLiteral("errors"));
        TSession t;
        testsupport::writeSettingsFile(t.dir.path(), s.connectionString());
        TGlobalFIB::Instance().Connect(t.db);
        TTransaction r(&t.db, TTransaction::paramSet(true, true));
        r.start();
        TQuery q(&t.db, &r, QStringLiteral("select * from no_such_table"));
        try {
            q.execQuery();
            QFAIL("must fail");
        } catch (const TFbError& e) {
            QCOMPARE(e.errorCode(), 335544569LL); // dsql error
            QCOMPARE(e.sqlState(), QStringLiteral("42S02"));
            QVERIFY(e.message().contains(QStringLiteral("NO_SUCH_TABLE")));
        }
        // The transaction and connection remain usable.
        TQuery ok(&t.db, &r, QStringLiteral("select 1 from rdb$database"));
        ok.execQuery();
        QCOMPARE(ok.value(0).toInt(), 1);
        t.db.close();
    }

    void headerStatisticsThroughServices() {
        TScratchDb s(QStringLiteral("stats"));
        const auto a = testsupport::admin();
        // Attaches to the server's service manager with the administrator's credentials, not
        // through a database connection.
        TService svc;
        svc.attach(testsupport::fbHost() + QStringLiteral(":service_mgr"), a.userName, a.password);
        svc.startHeaderStats(s.path());
        // All lines are read before detaching.
        const QStringList lines = svc.readLines();
        svc.detach();
        QVERIFY(lines.contains(QStringLiteral("Database header page information:")));
        bool sawOldestActive = false;
        for (const QString& l : lines) {
            // No line may end in a blank unless it is blank throughout.
            QVERIFY(!l.endsWith(QLatin1Char(' ')) || l.trimmed().isEmpty());
            // The header lines carry tab-separated fields, so the name is matched with a tab on
            // each side.
            sawOldestActive |= l.startsWith(QStringLiteral("\tOldest active\t"));
        }
        QVERIFY(sawOldestActive);
        // A wrong password must fail at attach time with the server's own error type.
        TService bad;
        QVERIFY_THROWS_EXCEPTION(TFbError, bad.attach(testsupport::fbHost() + QStringLiteral(":service_mgr"),
                                                      a.userName, QStringLiteral("wrong")));
    }
};

QTEST_GUILESS_MAIN(TstDbSession)
#include "tst_dbsession.moc"
