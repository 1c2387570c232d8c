// The Monitoring tab against the real server, with attachments of other users made by the test:
// the statements of the views, the connection list, cancelling a running statement, cutting a
// connection, a connection's statements and the snapshot renewed by the commit.
#include "db/DatasetModel.h"
#include "db/FbApi.h"
#include "monitoring/MonitoringSql.h"
#include "monitoring/TabMonitoring.h"
#include "tests/monitoring/MonitoringFixture.h"
#include "tests/support/TestShells.h"
#include "widgets/AppShell.h"
#include "widgets/NorvaleDBGrid.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

using namespace db;
using namespace monitoring;
using testsupport::TScratchDb;
using namespace monitoringtest;

namespace {

#define STATION_MATCH                                                                                        \
    "(sta.adresseip=a.MON$REMOTE_ADDRESS or a.MON$REMOTE_ADDRESS starting with sta.adresseip||'/')"
// The shared objects of the main window, over the scratch database, logged in as SYSDBA.
using TTestShell = testsupport::TDbShell;

// One main-window shell over the scratch database, the Monitoring tab built on it, and fake
// dialogs that record errors and confirmations and hand out queued answers. The tab takes the
// shell in its initializer, so the shell must stay declared before it.
struct TFixture {
    TTestShell shell;
    TTabMonitoring tab{shell};
    testsupport::TFakeDialogs dialogs;

    explicit TFixture(const TScratchDb& s) : shell(s.connectionString()) {}

    // Sets the view chosen in the combo and calls its change handler directly, then waits until
    // the shell is idle, so the dataset holds the view's result when this returns.
    void runView(int view) {
        tab.cboCommandeMonitoring->setCurrentIndex(view);
        tab.cboCommandeMonitoringChange();
        idle();
    }
    // A wait that does not end in idle is recorded as a test failure through QVERIFY.
    void idle() { QVERIFY(testsupport::waitIdle(shell)); }
    // Row of the view whose MON$ATTACHMENT_ID is id, -1 when none.
    int rowOf(qint64 id) {
        TDataset* ds = tab.IBMonitoring;
        // An inactive dataset (for example after a refused view) has no rows to search.
        if (!ds->active())
            return -1;
        // Fetches every row first, so an attachment beyond the rows fetched so far is still found.
        ds->fetchAll();
        const int col = ds->fieldIndexOrThrow(QStringLiteral("MON$ATTACHMENT_ID"));
        // Linear scan that returns the first row whose attachment id equals id.
        for (int r = 0; r < ds->rowCount(); ++r)
            if (ds->value(r, col).toLongLong() == id)
                return r;
        return -1;
    }
    // Renews the snapshot until the view shows a row of the attachment; makes it current.
    bool showRowOf(int view, qint64 id) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 15000) {
            runView(view);
            const int r = rowOf(id);
            if (r >= 0) {
                tab.IBMonitoring->setCurrentRow(r);
                return true;
            }
            tab.bCommitClick();
            idle();
            QTest::qWait(50);
        }
        return false;
    }
    // Value of the named column in the dataset's current row, as text.
    QString current(const QString& column) const { return tab.IBMonitoring->currentValue(column).toString(); }
};

// Joins the pieces with '\n' and adds no trailing newline: lines({"a", "b"}) gives "a\nb".
QString lines(std::initializer_list<const char*> l) {
    QStringList out;
    for (const char* s : l)
        out << QString::fromUtf8(s);
    return out.join(QLatin1Char('\n'));
}

} // namespace

class TstMonitoring : public QObject {
    Q_OBJECT
    std::unique_ptr<TScratchDb> scratch_;
    // Two database users made once for the whole run and shared by every test. Rows of the known
    // user show kFullName; the unknown user's rows have an empty full name and station.
    std::unique_ptr<TTempUser> known_, unknown_;

private slots:
    void initTestCase() {
        // The scratch database is named "monitoring" and is built with siteTables().
        scratch_ = std::make_unique<TScratchDb>(QStringLiteral("monitoring"), siteTables());
        known_ = std::make_unique<TTempUser>(*scratch_, knownUserId());
        unknown_ = std::make_unique<TTempUser>(*scratch_, unknownUserId());
    }
    void cleanupTestCase() {
        // The users are built over *scratch_, so they are released before the database they live
        // in.
        known_.reset();
        unknown_.reset();
        scratch_.reset();
    }

    // Each row gives the view index, an attachment filter (-1 means no filter), the Max SQL length
    // and the exact text expected from monitoringStatement.
    void statementTexts_data() {
        QTest::addColumn<int>("view");
        QTest::addColumn<qint64>("attachment"); // -1: "Toutes"
        QTest::addColumn<int>("maxSql");
        QTest::addColumn<QString>("sql");
        // The three trans pieces are shared by views 0 and 1. View 0 also keeps only write
        // transactions through t.mon$read_only=0. A filter comes last, as its own line.
        const char* trans1 =
            "select sec.utilisateur,sec.nomcomplet,(select first 1 sta.nomstation from station sta "
            "where " STATION_MATCH "), t.MON$TRANSACTION_ID,";
        const char* trans2 =
            " t.MON$TIMESTAMP DHTransaction, a.MON$REMOTE_PROCESS, t.MON$TOP_TRANSACTION, "
            "t.MON$OLDEST_TRANSACTION, t.MON$STAT_ID TR_Stat,  a.MON$USER, a.MON$REMOTE_ADDRESS, "
            "a.MON$TIMESTAMP DHAttachement, a.MON$ATTACHMENT_ID";
        const char* trans3 = " from mon$transactions t left join mon$attachments a on "
                             "a.mon$attachment_id=t.mon$attachment_id left join securite sec on "
                             "'USER_'||sec.id_securite=a.MON$USER";
        // stmt1 and stmt3 are shared by views 2 and 3. Between them, the cast of MON$SQL_TEXT
        // takes the Max SQL length, 4096 or 512 here. Only view 2 keeps running statements through
        // STMT.MON$STATE = 1.
        const char* stmt1 = "SELECT a.MON$ATTACHMENT_ID, sec.utilisateur,sec.nomcomplet,(select first 1 "
                            "sta.nomstation from station sta where " STATION_MATCH "),";
        const char* stmt3 = " FROM MON$STATEMENTS STMT JOIN MON$ATTACHMENTS A ON A.MON$ATTACHMENT_ID = "
                            "STMT.MON$ATTACHMENT_ID";
        // View 4 has no filter line and no cast, so the same text is expected with or without an
        // attachment.
        const QString conn =
            lines({"SELECT A.MON$ATTACHMENT_ID,sec.nomcomplet,(select first 1 sta.nomstation "
                   "from station sta where " STATION_MATCH "),",
                   " A.MON$REMOTE_PROCESS, A.MON$REMOTE_ADDRESS, A.MON$USER, A.MON$TIMESTAMP, "
                   "A.MON$STAT_ID",
                   " FROM MON$ATTACHMENTS A left join securite sec on "
                   "('USER_'||sec.id_securite)=A.mon$user",
                   " WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$STATE = 1"});
        QTest::newRow("write transactions of attachment 12")
            << 0 << qint64(12) << 4096
            << lines({trans1, trans2, trans3,
                      " where t.mon$read_only=0 and t.mon$transaction_id <> current_transaction",
                      "and t.MON$ATTACHMENT_ID=12"});
        QTest::newRow("all transactions")
            << 1 << qint64(-1) << 4096
            << lines({trans1, trans2, trans3, " where t.mon$transaction_id <> current_transaction"});
        QTest::newRow("running statements of attachment 7")
            << 2 << qint64(7) << 4096
            << lines(
                   {stmt1,
                    " A.MON$USER, A.MON$REMOTE_ADDRESS, cast(STMT.MON$SQL_TEXT as varchar(4096)) TexteSQL, "
                    "STMT.MON$TIMESTAMP, STMT.MON$STATEMENT_ID",
                    stmt3,
                    " left join securite sec on 'USER_'||sec.id_securite=a.MON$USER WHERE STMT.MON$STATE = 1 "
                    "AND STMT.MON$ATTACHMENT_ID <> CURRENT_CONNECTION",
                    "and STMT.MON$ATTACHMENT_ID=7"});
        QTest::newRow("all statements, 512, every connection")
            << 3 << qint64(-1) << 512
            << lines({stmt1,
                      " A.MON$USER, A.MON$REMOTE_ADDRESS, cast(STMT.MON$SQL_TEXT as varchar(512)) TexteSQL, "
                      "STMT.MON$TIMESTAMP, STMT.MON$STATEMENT_ID",
                      stmt3,
                      " left join securite sec on 'USER_'||sec.id_securite=a.MON$USER WHERE "
                      "STMT.MON$ATTACHMENT_ID <> CURRENT_CONNECTION"});
        QTest::newRow("connections ignore the filter") << 4 << qint64(12) << 4096 << conn;
        QTest::newRow("connections") << 4 << qint64(-1) << 4096 << conn;
        // A view index outside 0 to 4 gives an empty statement.
        QTest::newRow("no view") << -1 << qint64(12) << 4096 << QString();
    }
    void statementTexts() {
        QFETCH(int, view);
        QFETCH(qint64, attachment);
        QFETCH(int, maxSql);
        QFETCH(QString, sql);
        // Turns the -1 sentinel of the data row into "no filter".
        const std::optional<qint64> id = attachment < 0 ? std::nullopt : std::optional<qint64>(attachment);
        QCOMPARE(monitoringStatement(view, id, maxSql), sql);
    }

    // The spin field goes to 100000; the statement views' cast takes 32765 at most.
    void maxSqlLength_data() {
        // 32765 is the highest length accepted for the statement views; 32766 and above are
        // refused. The connections view has no cast, so even 100000 passes there.
        QTest::addColumn<int>("view");
        QTest::addColumn<int>("maxSql");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("least") << int(ViewAllStatements) << 512 << true;
        QTest::newRow("largest accepted") << int(ViewAllStatements) << 32765 << true;
        QTest::newRow("one above") << int(ViewAllStatements) << 32766 << false;
        QTest::newRow("short integer range") << int(ViewRunningStatements) << 32768 << false;
        QTest::newRow("spin field's top") << int(ViewAllStatements) << 100000 << false;
        QTest::newRow("views without statement texts") << int(ViewConnections) << 100000 << true;
    }
    void maxSqlLength() {
        QFETCH(int, view);
        QFETCH(int, maxSql);
        QFETCH(bool, accepted);
        TFixture f(*scratch_);
        f.tab.seLongueurSQL->setValue(maxSql);
        // Checks that the spin field itself keeps the value, so any refusal comes from running the
        // view.
        QCOMPARE(f.tab.seLongueurSQL->value(), maxSql);
        f.runView(view);
        // A refused length leaves the dataset inactive and shows exactly one error naming the
        // value.
        QCOMPARE(f.tab.IBMonitoring->active(), accepted);
        if (accepted) {
            QCOMPARE(f.dialogs.errors, QStringList());
        } else {
            QCOMPARE(
                f.dialogs.errors,
                QStringList{QStringLiteral("La valeur « Max SQL » %1 dépasse ce que le serveur accepte : "
                                           "la plus grande valeur acceptée est 32765.")
                                .arg(maxSql)});
        }
    }

    // -1 in the expected column marks a refused value; no accepted value is negative, so this does
    // not clash.
    void wholeNumbers_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<qint64>("expected"); // -1: refused
        // Accepted: digit strings, integers and 64-bit integers. Refused: empty or null values,
        // signs, negative integers, trailing blanks, SQL text, exponents, non-ASCII digits, values
        // past the 64-bit range and fractions.
        QTest::newRow("digits") << QVariant(QStringLiteral("57")) << qint64(57);
        QTest::newRow("bigint") << QVariant(qint64(9000000000)) << qint64(9000000000);
        QTest::newRow("integer") << QVariant(12) << qint64(12);
        QTest::newRow("empty") << QVariant(QString()) << qint64(-1);
        QTest::newRow("null") << QVariant() << qint64(-1);
        QTest::newRow("sign") << QVariant(QStringLiteral("-5")) << qint64(-1);
        QTest::newRow("negative integer") << QVariant(-5) << qint64(-1);
        QTest::newRow("blank") << QVariant(QStringLiteral("5 ")) << qint64(-1);
        QTest::newRow("sql") << QVariant(QStringLiteral("5 or 1=1")) << qint64(-1);
        QTest::newRow("exponent") << QVariant(QStringLiteral("1e3")) << qint64(-1);
        QTest::newRow("other digits") << QVariant(QStringLiteral("\u0663")) << qint64(-1);
        QTest::newRow("too large") << QVariant(QStringLiteral("99999999999999999999")) << qint64(-1);
        QTest::newRow("fraction") << QVariant(2.5) << qint64(-1);
    }
    void wholeNumbers() {
        QFETCH(QVariant, value);
        QFETCH(qint64, expected);
        const std::optional<qint64> n = wholeNumberOf(value);
        // value_or(-1) maps a refused value to the -1 of the data row.
        QCOMPARE(n.value_or(-1), expected);
    }

    // An entry is "id=rest". Only the part before the first '=' must be a whole number. In "0 or
    // 1=1" that part is "0 or 1", which is refused, so no filter is built and the view does not
    // run.
    void connectionFilterTakesWholeNumbersOnly_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("filter"); // empty: refused
        QTest::newRow("entry of the list")
            << QStringLiteral("12=Jean Martin COMPTA /usr/bin/app 10.0.0.12/4000")
            << QStringLiteral("and t.MON$ATTACHMENT_ID=12");
        QTest::newRow("added entry") << QStringLiteral("57=?")
                                     << QStringLiteral("and t.MON$ATTACHMENT_ID=57");
        QTest::newRow("sql in the name") << QStringLiteral("0 or 1=1") << QString();
        QTest::newRow("letters") << QStringLiteral("abc=?") << QString();
        QTest::newRow("sign") << QStringLiteral("-3=?") << QString();
    }
    void connectionFilterTakesWholeNumbersOnly() {
        QFETCH(QString, entry);
        QFETCH(QString, filter);
        TFixture f(*scratch_);
        // The added entry lands at index 1 only because the combo holds one entry before it.
        f.tab.cbConnexions->addItem(entry);
        f.tab.cbConnexions->setCurrentIndex(1);
        f.runView(ViewAllTransactions);
        if (filter.isEmpty()) {
            QCOMPARE(f.dialogs.errors.size(), 1);
            QVERIFY2(f.dialogs.errors[0].contains(QStringLiteral("n'a pas un identifiant entier")),
                     qPrintable(f.dialogs.errors[0]));
            QVERIFY(!f.tab.IBMonitoring->active());
        } else {
            QCOMPARE(f.dialogs.errors, QStringList());
            QVERIFY(f.tab.IBMonitoring->active());
            // The filter must be the last line of the statement actually run.
            QVERIFY(f.tab.IBMonitoring->selectSQL().endsWith(QLatin1Char('\n') + filter));
        }
    }

    void runningStatementInEveryView_data() {
        QTest::addColumn<int>("view");
        // Only the statement views, 2 and 3, allow cancelling a statement. Cutting the connection
        // and viewing its statements are allowed in every view.
        QTest::addColumn<bool>("cancelEnabled");
        QTest::newRow("write transactions") << 0 << false;
        QTest::newRow("all transactions") << 1 << false;
        QTest::newRow("running statements") << 2 << true;
        QTest::newRow("all statements") << 3 << true;
        QTest::newRow("connections") << 4 << false;
    }
    void runningStatementInEveryView() {
        QFETCH(int, view);
        QFETCH(bool, cancelEnabled);
        TFixture f(*scratch_);
        // Without a result, nothing can be done.
        f.tab.PopupMenuMonitoringPopup();
        QVERIFY(!f.tab.AnnulerlarequteSQL1->isEnabled());
        QVERIFY(!f.tab.Couperlaconnexion1->isEnabled());
        QVERIFY(!f.tab.Voirlesrequtesdeceuser1->isEnabled());

        // An attachment of the known user kept busy by a running statement, so it appears in every
        // view, the connections view included.
        TOtherAttachment other(*scratch_, *known_);
        TRunningStatement running(*scratch_, other);
        // For view 3 the wait goes through view 2, whose MON$STATE = 1 condition shows the
        // statement is actually running before view 3 is read.
        QVERIFY(f.showRowOf(view == ViewAllStatements ? ViewRunningStatements : view, other.id()));
        // Runs the view again and looks the row up afresh, since showRowOf may have committed and
        // renewed the snapshot.
        f.runView(view);
        const int r = f.rowOf(other.id());
        QVERIFY(r >= 0);
        f.tab.IBMonitoring->setCurrentRow(r);
        QCOMPARE(f.current(QStringLiteral("NOMCOMPLET")), kFullName);
        if (view == ViewRunningStatements || view == ViewAllStatements)
            QVERIFY(f.current(QStringLiteral("TEXTESQL")).startsWith(QStringLiteral("execute block")));
        if (view != ViewConnections)
            QCOMPARE(f.current(QStringLiteral("MON$USER")), known_->name);
        f.tab.PopupMenuMonitoringPopup();
        QCOMPARE(f.tab.AnnulerlarequteSQL1->isEnabled(), cancelEnabled);
        QVERIFY(f.tab.Couperlaconnexion1->isEnabled());
        QVERIFY(f.tab.Voirlesrequtesdeceuser1->isEnabled());
        // Opening the menu and reading the views did not end the other attachment's statement.
        QVERIFY(!running.done());
    }

    void cancelStatement_data() {
        QTest::addColumn<bool>("answer");
        // The row names are the answer buttons; the bool is the answer queued for the
        // confirmation.
        QTest::newRow("&Oui") << true;
        QTest::newRow("&Non") << false;
    }
    void cancelStatement() {
        QFETCH(bool, answer);
        TFixture f(*scratch_);
        TOtherAttachment other(*scratch_, *known_);
        TRunningStatement running(*scratch_, other);
        QVERIFY(f.showRowOf(ViewRunningStatements, other.id()));
        const int rowsBefore = f.tab.IBMonitoring->rowCount();
        // Queues exactly one answer for the single confirmation expected.
        f.dialogs.confirmAnswers = {answer};
        f.tab.AnnulerlarequteSQL1Click();
        f.idle();
        // The question first, then the statement and connection it acts on.
        QCOMPARE(f.dialogs.confirmations.size(), 1);
        // The confirmation holds the question, then the statement, the connection id, the login
        // and the full name.
        QVERIFY(f.dialogs.confirmations.first().startsWith(
            QStringLiteral("Voulez-vous vraiment ANNULER la requête SQL ?\n\nAnnuler la requête ")));
        QVERIFY(f.dialogs.confirmations.first().contains(
            QStringLiteral(" de la connexion %1 : %2 (%3").arg(other.id()).arg(known_->name, kFullName)));
        QCOMPARE(f.dialogs.errors, QStringList());
        // The grid keeps its snapshot either way.
        QVERIFY(f.tab.IBMonitoring->active());
        // The row count, the active read transaction and the inactive write transaction show the
        // action did not renew the snapshot or leave a write transaction open.
        QCOMPARE(f.tab.IBMonitoring->rowCount(), rowsBefore);
        QVERIFY(f.shell.read.active());
        QVERIFY(!f.shell.write.active());
        if (answer) {
            // A "yes" ends the running statement with the cancelled result.
            QCOMPARE(running.waitResult(), kCancelled);
            // The same row again: the statement is gone, the deletion finds nothing and says nothing.
            f.dialogs.confirmAnswers = {true};
            f.tab.AnnulerlarequteSQL1Click();
            f.idle();
            QCOMPARE(f.dialogs.errors, QStringList());
            QCOMPARE(f.tab.IBMonitoring->rowCount(), rowsBefore);
            // Cancelling ended only the statement: the other attachment still answers a query.
            QCOMPARE(other.queryInt(QStringLiteral("select cast(1 as bigint) from rdb$database")), qint64(1));
        } else {
            // After a "no", the statement is still running 300 ms later.
            QTest::qWait(300);
            QVERIFY(!running.done());
        }
    }

    void cutConnectionOfAnUnknownUser() {
        TFixture f(*scratch_);
        // View 4 lists the connections in the active state: the victim is running a statement.
        TOtherAttachment other(*scratch_, *unknown_);
        TRunningStatement running(*scratch_, other);
        QVERIFY(f.showRowOf(ViewConnections, other.id()));
        // The entry of a connection unknown to the site tables: empty full name and station.
        const QString prefix = QString::number(other.id()) + QStringLiteral("=  ");
        QStringList items;
        for (int i = 0; i < f.tab.cbConnexions->count(); ++i)
            items << f.tab.cbConnexions->itemText(i);
        // The list always starts with "Toutes", which means no filter.
        QCOMPARE(items.first(), QStringLiteral("Toutes"));
        const auto entry =
            std::find_if(items.begin(), items.end(), [&](const QString& s) { return s.startsWith(prefix); });
        QVERIFY2(entry != items.end(), qPrintable(items.join(QLatin1Char('|'))));
        f.tab.IBMonitoring->setCurrentRow(f.rowOf(other.id()));
        QVERIFY(entry->endsWith(QLatin1Char(' ') + f.current(QStringLiteral("MON$REMOTE_ADDRESS"))));
        // Reading the connections view rebuilds the list with nothing chosen.
        QCOMPARE(f.tab.cbConnexions->currentIndex(), -1);

        f.dialogs.confirmAnswers = {true};
        f.tab.Couperlaconnexion1Click();
        f.idle();
        // A user the site does not know: the server's login, no name, no station.
        QCOMPARE(f.dialogs.confirmations.size(), 1);
        // For an unknown user, the confirmation shows the server login where a full name would go,
        // then the address.
        QVERIFY2(
            f.dialogs.confirmations.first().startsWith(
                QStringLiteral(
                    "Voulez-vous vraiment DECONNECTER ce USER ?\n\nCouper la connexion %1 : %2, adresse ")
                    .arg(other.id())
                    .arg(unknown_->name)),
            qPrintable(f.dialogs.confirmations.first()));
        QCOMPARE(f.dialogs.errors, QStringList());
        QVERIFY(!f.shell.write.active());
        // Cutting the connection ends its running statement with the shutdown result.
        QCOMPARE(running.waitResult(), kConnectionShutdown);
        // The cut attachment must fail its next query with a non-zero server error code.
        try {
            other.queryInt(QStringLiteral("select cast(1 as bigint) from rdb$database"));
            QFAIL("the cut connection still answers");
        } catch (const TFbError& e) {
            QVERIFY2(e.errorCode() != 0, qPrintable(e.message()));
        }
    }

    void stationOfAConnection() {
        // The server adds the client's port to its address: the station still matches.
        scratch_->exec(QStringLiteral("insert into station values (2, 'ENTREPOT', '127.0.0.1')"));
        {
            TFixture f(*scratch_);
            TOtherAttachment other(*scratch_, *known_);
            TRunningStatement running(*scratch_, other);
            QVERIFY(f.showRowOf(ViewConnections, other.id()));
            f.tab.IBMonitoring->setCurrentRow(f.rowOf(other.id()));
            QVERIFY(f.current(QStringLiteral("MON$REMOTE_ADDRESS")).startsWith(QStringLiteral("127.0.0.1/")));
            // Column 2 of the connections view is the station subselect, after the attachment id
            // and the full name.
            QCOMPARE(f.tab.IBMonitoring->currentValue(2).toString(), QStringLiteral("ENTREPOT"));
            const int i = f.tab.cbConnexions->findText(QString::number(other.id()) + QLatin1Char('='),
                                                       Qt::MatchStartsWith);
            // The list entry carries the full name followed by the station.
            QVERIFY(f.tab.cbConnexions->itemText(i).contains(kFullName + QStringLiteral(" ENTREPOT ")));
        }
        // Deleted after the block has closed the fixture and the attachments, so later tests
        // sharing the database do not see this station.
        scratch_->exec(QStringLiteral("delete from station where id_station = 2"));
    }

    void connectionList() {
        TFixture f(*scratch_);
        TOtherAttachment a(*scratch_, *known_), b(*scratch_, *unknown_);
        TRunningStatement runningA(*scratch_, a), runningB(*scratch_, b);
        // Waits for b, then checks that a shows in the same snapshot too.
        QVERIFY(f.showRowOf(ViewConnections, b.id()));
        QVERIFY(f.rowOf(a.id()) >= 0);
        f.runView(ViewConnections);
        // After the connections view runs, the current row is the last one.
        QCOMPARE(f.tab.IBMonitoring->currentRow(), f.tab.IBMonitoring->rowCount() - 1);
        // One list entry per connection row, plus "Toutes".
        QCOMPARE(f.tab.cbConnexions->count(), f.tab.IBMonitoring->rowCount() + 1);
        const int ia =
            f.tab.cbConnexions->findText(QString::number(a.id()) + QLatin1Char('='), Qt::MatchStartsWith);
        // Index 0 is "Toutes", so a found entry must come after it.
        QVERIFY(ia > 0);
        QVERIFY(f.tab.cbConnexions->itemText(ia).startsWith(QString::number(a.id()) + QLatin1Char('=') +
                                                            kFullName + QLatin1Char(' ')));
        // Chosen while view 4 is shown: view 4 runs again and the choice is gone.
        f.tab.cbConnexions->setCurrentIndex(ia);
        f.tab.cbConnexionsChange();
        f.idle();
        QCOMPARE(f.tab.cbConnexions->currentIndex(), -1);
        // Chosen with a view of 0 to 3: it filters that view and the next ones until view 4.
        f.tab.cboCommandeMonitoring->setCurrentIndex(ViewAllTransactions);
        f.tab.cbConnexions->setCurrentIndex(ia);
        f.tab.cbConnexionsChange();
        f.idle();
        QCOMPARE(f.tab.IBMonitoring->selectSQL(), monitoringStatement(ViewAllTransactions, a.id(), 4096));
        // A new Max SQL length reaches the next statement view while the filter stays.
        f.tab.seLongueurSQL->setValue(1024);
        f.runView(ViewAllStatements);
        QCOMPARE(f.tab.IBMonitoring->selectSQL(), monitoringStatement(ViewAllStatements, a.id(), 1024));
        // View 4 drops the filter from its statement and clears the choice in the list.
        f.runView(ViewConnections);
        QCOMPARE(f.tab.IBMonitoring->selectSQL(), monitoringStatement(ViewConnections, std::nullopt, 1024));
        QCOMPARE(f.tab.cbConnexions->currentIndex(), -1);
        QCOMPARE(f.dialogs.errors, QStringList());
    }

    void statementsOfAConnectionNotInTheList() {
        TFixture f(*scratch_);
        TOtherAttachment other(*scratch_, *known_);
        QVERIFY(f.showRowOf(ViewWriteTransactions, other.id()));
        // A list read before the connection came (the views read it again each time).
        f.tab.cbConnexions->clear();
        f.tab.cbConnexions->addItem(QStringLiteral("Toutes"));
        // The action adds an entry for the current row's attachment when it is missing, then runs
        // view 3 filtered on it.
        f.tab.Voirlesrequtesdeceuser1Click();
        f.idle();
        // The entry added for it is replaced by its whole entry when the view has read the list.
        QCOMPARE(entryName(f.tab.cbConnexions->currentText()), QString::number(other.id()));
        QVERIFY2(f.tab.cbConnexions->currentText().contains(kFullName),
                 qPrintable(f.tab.cbConnexions->currentText()));
        QCOMPARE(f.tab.cboCommandeMonitoring->currentIndex(), int(ViewAllStatements));
        QVERIFY(f.tab.IBMonitoring->active());
        QCOMPARE(f.tab.IBMonitoring->selectSQL(), monitoringStatement(ViewAllStatements, other.id(), 4096));
        // Once listed, the entry is found again rather than added twice.
        f.runView(ViewWriteTransactions);
        f.tab.IBMonitoring->setCurrentRow(f.rowOf(other.id()));
        const int entries = f.tab.cbConnexions->count();
        f.tab.Voirlesrequtesdeceuser1Click();
        f.idle();
        QCOMPARE(f.tab.cbConnexions->count(), entries);
        QCOMPARE(f.dialogs.errors, QStringList());
    }

    void snapshotUntilCommit() {
        TFixture f(*scratch_);
        // Stands for the Events lists, which read through the same transaction.
        TDataset events(&f.shell.db, &f.shell.read);
        events.setSelectSQL(QStringLiteral("select * from station"));
        events.open();
        f.runView(ViewAllTransactions);
        const int before = f.tab.IBMonitoring->rowCount();
        {
            // The new attachment is not counted while the snapshot of the read transaction stays
            // the same.
            TOtherAttachment other(*scratch_, *known_);
            f.runView(ViewAllTransactions);
            QCOMPARE(f.tab.IBMonitoring->rowCount(), before);
            // The commit closes the monitoring dataset and every other dataset on the read
            // transaction, empties the grid's source and starts a fresh read transaction.
            f.tab.bCommitClick();
            f.idle();
            QVERIFY(!f.tab.IBMonitoring->active());
            QCOMPARE(f.tab.dsMonitoring->rowCount(), 0);
            QVERIFY(!events.active());
            QVERIFY(f.shell.read.active());
            f.runView(ViewAllTransactions);
            // The renewed snapshot shows exactly one more transaction, the new attachment's.
            QCOMPARE(f.tab.IBMonitoring->rowCount(), before + 1);
            QVERIFY(f.rowOf(other.id()) >= 0);
        }
        // Committing a transaction that is not active fails and starts nothing.
        f.shell.read.commit();
        f.tab.bCommitClick();
        f.idle();
        QCOMPARE(f.dialogs.errors.size(), 1);
        QVERIFY(!f.shell.read.active());
    }
};

QTEST_MAIN(TstMonitoring)
#include "tst_monitoring.moc"
