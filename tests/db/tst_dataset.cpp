// Result sets held in memory: fetching, local sort, detail sets, editing, and the table model.
#include "db/DatasetModel.h"
#include "db/DatasetSort.h"
#include "db/Global_FIB.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <thread>

using namespace db;
using testsupport::TScratchDb;

namespace {
// Checks TDataset, the in-memory result set, and TDatasetModel against a scratch database with a
// master table m and a detail table d. Each test opens its own TConn, which holds a read
// transaction and a write transaction on one database. It builds datasets on the read transaction,
// opens them with setSelectSQL and open, and writes through the transaction passed to
// setUpdateTransaction. m holds 600 rows, so the first fetch stops before the end. Its names are
// null where the id is a multiple of 7, 85 rows in all. d holds two rows for master 1 and one for
// master 2.
QStringList schema() {
    // Rows inserted without an id get gen_id + 1000, so the first is 1001 and stays clear of the
    // loaded ids 1 to 600. The check refuses the name BAD.
    QStringList s{
        QStringLiteral("create table m (id integer not null primary key, name varchar(20), score double "
                       "precision)"),
        QStringLiteral("create table d (id integer not null, m_id integer, txt varchar(20))"),
        QStringLiteral("create generator g_m"),
        QStringLiteral("create trigger m_bi for m before insert as begin if (new.id is null) then "
                       "new.id = gen_id(g_m, 1) + 1000; end"),
        QStringLiteral("alter table m add constraint name_ok check (name is null or name <> 'BAD')")};
    // 600 master rows so that more than one batch must be fetched.
    s << QStringLiteral(
        "execute block as declare i integer = 1; begin while (i <= 600) do begin "
        "insert into m values (:i, iif(mod(:i, 7) = 0, null, 'n' || mod(:i * 37, 101)), mod(:i * 13, "
        "17)); i = i + 1; end end");
    // Details a and b belong to master 1 and c to master 2; master 3 has none.
    s << QStringLiteral("insert into d values (1, 1, 'a')")
      << QStringLiteral("insert into d values (2, 1, 'b')")
      << QStringLiteral("insert into d values (3, 2, 'c')");
    return s;
}

// Both transactions work on the same database. read backs the datasets, and write is the update
// transaction of the editing tests.
struct TConn {
    TDatabase db;
    TTransaction read{&db, TTransaction::paramSet(true, true)};
    TTransaction write{&db, TTransaction::paramSet(false, true)};
    explicit TConn(const TScratchDb& s) {
        const auto a = testsupport::admin();
        db.setDatabaseName(s.connectionString());
        db.params() = {QStringLiteral("lc_ctype=ISO8859_1"), QStringLiteral("user_name=") + a.userName,
                       QStringLiteral("password=") + a.password};
        db.open();
    }
};
} // namespace

class TstDataset : public QObject {
    Q_OBJECT
    std::unique_ptr<TScratchDb> s_;
private slots:
    void initTestCase() { s_ = std::make_unique<TScratchDb>(QStringLiteral("dataset"), schema()); }
    void cleanupTestCase() { s_.reset(); }

    void fetchesInBatchesAndSortsTyped() {
        TConn c(*s_);
        TDataset ds(&c.db, &c.read);
        ds.setSelectSQL(QStringLiteral("select id, name, score from m order by id"));
        ds.open();
        QVERIFY(ds.active());
        // The first open fetches only part of the 600 rows and puts the current row at 0.
        QVERIFY(!ds.allFetched());
        QVERIFY(ds.rowCount() < 600);
        QCOMPARE(ds.currentRow(), 0);
        // Row 10 holds id 11 before the sort, and the id read here must still be current after it.
        ds.setCurrentRow(10);
        const QVariant currentId = ds.currentValue(QStringLiteral("ID"));
        // Sorting fetches the rest and keeps the current row current.
        ds.sortLocal(ds.fieldIndexOrThrow(QStringLiteral("score")), true);
        QVERIFY(ds.allFetched());
        QCOMPARE(ds.rowCount(), 600);
        QCOMPARE(ds.currentValue(QStringLiteral("id")), currentId);
        for (int r = 1; r < ds.rowCount(); ++r)
            QVERIFY(ds.value(r - 1, 2).toDouble() <= ds.value(r, 2).toDouble());
        // Stable: equal scores keep the previous (id) order.
        for (int r = 1; r < ds.rowCount(); ++r)
            if (ds.value(r - 1, 2) == ds.value(r, 2))
                QVERIFY(ds.value(r - 1, 0).toInt() < ds.value(r, 0).toInt());
        // Numbers compare as numbers: descending ids start at 600, not 99.
        ds.sortLocal(0, false);
        QCOMPARE(ds.value(0, 0).toInt(), 600);
        // Nulls first ascending, last descending; texts in code order, ties kept stable.
        ds.sortLocal(0, true);
        ds.sortLocal(1, true);
        // With 85 null names, ascending puts them first and descending puts them last.
        QVERIFY(ds.value(0, 1).isNull());
        for (int r = 1; r < ds.rowCount(); ++r) {
            const QVariant a = ds.value(r - 1, 1), b = ds.value(r, 1);
            if (a.isNull() || b.isNull())
                continue;
            QVERIFY(a.toString().compare(b.toString()) <= 0);
            if (a == b)
                QVERIFY(ds.value(r - 1, 0).toInt() < ds.value(r, 0).toInt());
        }
        ds.sortLocal(1, false);
        QVERIFY(ds.value(ds.rowCount() - 1, 1).isNull());
        QVERIFY_THROWS_EXCEPTION(TDbError, ds.fieldIndexOrThrow(QStringLiteral("nope")));
    }

    void endingTheTransactionClosesReaders() {
        TConn c(*s_);
        TDataset a(&c.db, &c.read), b(&c.db, &c.read);
        a.setSelectSQL(QStringLiteral("select * from m"));
        b.setSelectSQL(QStringLiteral("select * from d"));
        a.open();
        b.open();
        // commitRetaining keeps both readers open; a full commit closes them all.
        c.read.commitRetaining();
        QVERIFY(a.active() && b.active());
        c.read.commit();
        QVERIFY(!a.active() && !b.active());
        // Reopening starts the transaction again.
        a.open();
        QVERIFY(c.read.active());
        // Closing the database closes the dataset, and append on a closed dataset throws TDbError.
        c.db.close();
        QVERIFY(!a.active());
        QVERIFY_THROWS_EXCEPTION(TDbError, a.append());
    }

    void detailFollowsMaster() {
        TConn c(*s_);
        TDataset m(&c.db, &c.read), d(&c.db, &c.read);
        m.setSelectSQL(QStringLiteral("select * from m where id <= 3 order by id"));
        d.setSelectSQL(QStringLiteral("select * from d where m_id = :m_id order by id"));
        // The detail's :m_id parameter takes the master's ID: row 0 (id 1) gives two details, row
        // 1 (id 2) gives c, and row 2 (id 3) gives none.
        d.setMaster(&m, QStringLiteral("ID"), QStringLiteral("m_id"));
        m.open();
        d.open();
        QCOMPARE(d.rowCount(), 2);
        m.setCurrentRow(1);
        QCOMPARE(d.rowCount(), 1);
        QCOMPARE(d.value(0, 2).toString(), QStringLiteral("c"));
        m.setCurrentRow(2);
        QCOMPARE(d.rowCount(), 0);
        // The same master row announced again (a grid given back after a job) reads nothing:
        // with the connection gone, a new read would fail.
        m.setCurrentRow(0);
        QCOMPARE(d.rowCount(), 2);
        // closed is counted here as the sign of a new read.
        QSignalSpy reread(&d, &TDataset::closed);
        // Announcing the master row that is already current reads nothing. Moving to another row
        // reads once.
        m.announce();
        QCOMPARE(reread.count(), 0);
        QCOMPARE(d.rowCount(), 2);
        m.setCurrentRow(1);
        QCOMPARE(reread.count(), 1);
        // Closing the master closes its detail as well.
        m.close();
        QVERIFY(!d.active());
    }

    void editingRunsTheWriteStatements() {
        TConn c(*s_);
        TDataset ds(&c.db, &c.read);
        // Before any insert the select finds only id 5.
        ds.setSelectSQL(QStringLiteral("select * from m where id > 1000 or id = 5"));
        ds.setInsertSQL(QStringLiteral("insert into m (name, score) values (:name, :score) returning id"));
        ds.setUpdateSQL(QStringLiteral("update m set name = :name where id = :old_id"));
        ds.setDeleteSQL(QStringLiteral("delete from m where id = :old_id"));
        ds.setUpdateTransaction(&c.write);
        ds.open();
        QCOMPARE(ds.rowCount(), 1);
        ds.append();
        QCOMPARE(ds.state(), TDataset::State::Insert);
        ds.setCurrentValue(1, QStringLiteral("new"));
        ds.post();
        // The key comes from the trigger, so it is above 1000.
        QVERIFY(ds.currentValue(0).toInt() > 1000); // key read back through RETURNING
        // A refused insert keeps the row in insert state.
        ds.append();
        ds.setCurrentValue(1, QStringLiteral("BAD"));
        // The server refuses BAD; the row stays unposted in Insert state, and cancel drops it,
        // leaving 2 rows.
        QVERIFY_THROWS_EXCEPTION(TFbError, ds.post());
        QCOMPARE(ds.state(), TDataset::State::Insert);
        ds.cancel();
        QCOMPARE(ds.rowCount(), 2);
        // Row 0 is id 5, since the appended row follows it. Its new name is posted when the
        // current row moves.
        ds.setCurrentRow(0);
        ds.setCurrentValue(1, QStringLiteral("five"));
        ds.setCurrentRow(1); // moving off the row posts it
        QCOMPARE(ds.state(), TDataset::State::Browse);
        // The row deleted is the one inserted above, so no id above 1000 remains once the write is
        // committed.
        ds.deleteCurrent();
        QCOMPARE(ds.rowCount(), 1);
        c.write.commit();
        // Both transactions end, and c.read.start begins a new one for the queries below.
        c.read.commit();
        TQuery q(&c.db, &c.read, QStringLiteral("select name from m where id = 5"));
        c.read.start();
        q.execQuery();
        QCOMPARE(q.value(0).toString(), QStringLiteral("five"));
        TQuery n(&c.db, &c.read, QStringLiteral("select count(*) from m where id > 1000"));
        n.execQuery();
        QCOMPARE(n.value(0).toInt(), 0);
    }

    // A row written by other code: it takes the values the database gave it and is shown as
    // posted; nothing is written through the dataset's statements.
    void insertWrittenElsewhere() {
        TConn c(*s_);
        TDataset ds(&c.db, &c.read);
        ds.setSelectSQL(QStringLiteral("select * from m where id = 5"));
        ds.setInsertSQL(QStringLiteral("insert into m (name, score) values (:name, :score) returning id"));
        ds.setUpdateTransaction(&c.write);
        ds.setCommitAfterWrite(true);
        ds.open();
        // insertWritten throws unless a row is being inserted.
        QVERIFY_THROWS_EXCEPTION(TDbError, ds.insertWritten({})); // nothing being inserted
        ds.append();
        ds.setCurrentValue(1, QStringLiteral("ailleurs"));
        QSignalSpy state(&ds, &TDataset::stateChanged);
        QSignalSpy changed(&ds, &TDataset::rowChanged);
        // Values are matched to columns by name, and the unknown name is ignored. The row leaves
        // Insert state with one state signal and one row signal.
        ds.insertWritten({{QStringLiteral("ID"), 4242}, {QStringLiteral("NOT_A_COLUMN"), 1}});
        QCOMPARE(ds.state(), TDataset::State::Browse);
        QCOMPARE(state.count(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(ds.rowCount(), 2);
        QCOMPARE(ds.currentValue(0).toInt(), 4242);
        QCOMPARE(ds.currentValue(1).toString(), QStringLiteral("ailleurs"));
        // The write transaction never started, so the insert statement did not run and no commit
        // happened.
        QVERIFY(!c.write.active()); // not written, not committed
        ds.setCurrentRow(0);        // moving off the row writes nothing either
        QVERIFY(!c.write.active());
    }

    // NUMERIC and DECIMAL values are shown from the server's scaled integer, with the column's scale.
    void exactNumerics_data() {
        QTest::addColumn<QString>("expr");
        QTest::addColumn<QString>("text");
        const auto row = [](const char* name, const char* expr, const char* text) {
            QTest::newRow(name) << QString::fromLatin1(expr) << QString::fromLatin1(text);
        };
        row("0.07", "cast(0.07 as numeric(18,2))", "0.07");
        row("-0.05", "cast(-0.05 as numeric(18,2))", "-0.05");
        row("beyond a double", "cast(123456789012.34 as numeric(18,2))", "123456789012.34");
        row("scale pads", "cast(0.1 as numeric(9,3))", "0.100");
        row("short backed", "cast(-1.5 as numeric(4,1))", "-1.5");
        row("scale 0", "cast(42 as numeric(18,0))", "42");
        row("scale 18", "cast(0.000000000000000001 as numeric(18,18))", "0.000000000000000001");
        row("negative scale 18", "cast(-0.123456789012345678 as numeric(18,18))", "-0.123456789012345678");
        // These are the bounds of a 64-bit integer at scale 4.
        row("largest", "cast(922337203685477.5807 as numeric(18,4))", "922337203685477.5807");
        row("smallest", "cast(-922337203685477.5808 as numeric(18,4))", "-922337203685477.5808");
        row("zero", "cast(0 as decimal(18,2))", "0.00");
        row("whole decimal", "cast(12 as decimal(9,2))", "12.00");
    }
    // The display text, the variant's string and its double all agree with the expected text.
    void exactNumerics() {
        QFETCH(QString, expr);
        QFETCH(QString, text);
        TConn c(*s_);
        TQuery q(&c.db, &c.read, QStringLiteral("select ") + expr + QStringLiteral(" from rdb$database"));
        c.read.start();
        q.execQuery();
        QCOMPARE(TDatasetModel::displayText(q.value(0)), text);
        QCOMPARE(q.value(0).toString(), text);
        QCOMPARE(q.value(0).toDouble(), text.toDouble());
    }

    // Values a double cannot tell apart still sort in their order, and the grid shows them whole.
    void scaledColumnSortsExactly() {
        TConn c(*s_);
        TDataset ds(&c.db, &c.read);
        TDatasetModel model(&ds);
        ds.setSelectSQL(
            QStringLiteral("select cast(922337203685477.5806 as numeric(18,4)) from rdb$database union all "
                           "select cast(922337203685477.5807 as numeric(18,4)) from rdb$database union all "
                           "select cast(null as numeric(18,4)) from rdb$database"));
        ds.open();
        ds.sortLocal(0, false);
        QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("922337203685477.5807"));
        QCOMPARE(model.data(model.index(1, 0)).toString(), QStringLiteral("922337203685477.5806"));
        QCOMPARE(model.data(model.index(2, 0)).toString(), QString());
        QCOMPARE(model.data(model.index(0, 0), Qt::EditRole).toString(),
                 QStringLiteral("922337203685477.5807"));
    }

    // The rest read by a job with every column's sort keys made there over the rows shown and the
    // new ones: kept when the shown rows did not change meanwhile, dropped when one was edited
    // (its key would sort it by its old text).
    void sortKeysReadWithTheRest_data() {
        QTest::addColumn<bool>("editMeanwhile");
        QTest::newRow("rows unchanged") << false;
        QTest::newRow("a shown row edited during the read") << true;
    }
    void sortKeysReadWithTheRest() {
        QFETCH(bool, editMeanwhile);
        TConn c(*s_);
        TDataset ds(&c.db, &c.read);
        ds.setSelectSQL(QStringLiteral("select id, name from m where id <= 600 order by id"));
        ds.setUpdateSQL(QStringLiteral("update m set name = :name where id = :old_id"));
        ds.setUpdateTransaction(&c.write);
        ds.open();
        QVERIFY(!ds.allFetched());
        const int shownCount = ds.rowCount();
        // lendRest hands the cursor to a job, so the dataset counts as fetching and refuses
        // fetchMore of its own.
        const TDataset::TShown shown = ds.lendRest();
        QVERIFY(ds.fetching());
        QVERIFY_THROWS_EXCEPTION(TDbError, ds.fetchMore(10)); // the cursor is the job's now
        if (editMeanwhile) {
            // Row 0 is id 1, whose name is 37 from 1 * 37 mod 101. The new text sorts before every
            // n name.
            ds.setCurrentRow(0); // id 1, named "n37"
            ds.setCurrentValue(1, QStringLiteral("a-premier"));
        }
        // On a thread of its own, as the grid's job reads it.
        TDataset::TFetched fetched;
        // fetchRemaining runs on its own thread. It returns the rest of the rows and a set of sort
        // keys for each of the 2 columns, and leaves the dataset untouched.
        std::thread reader([&] { fetched = ds.fetchRemaining({}, shown); });
        reader.join();
        QVERIFY(fetched.complete);
        QCOMPARE(int(fetched.rows.size()), 600 - shownCount);
        QCOMPARE(int(fetched.keys.size()), 2); // every column's
        QCOMPARE(ds.rowCount(), shownCount);   // the rows shown untouched until taken
        // appendFetched takes the rows and, if the shown rows are unchanged, the keys, which ends
        // the fetch.
        ds.appendFetched(std::move(fetched));
        QVERIFY(!ds.fetching());
        QVERIFY(ds.allFetched());
        QCOMPARE(ds.rowCount(), 600);
        ds.sortLocal(1, true);
        int firstText = 0;
        while (ds.value(firstText, 1).isNull())
            ++firstText;
        // The 85 null names come first, then the texts in collated order.
        QCOMPARE(firstText, 600 / 7);
        for (int r = firstText + 1; r < ds.rowCount(); ++r)
            QVERIFY2(compareCollated(ds.value(r - 1, 1).toString(), ds.value(r, 1).toString()) <= 0,
                     qPrintable(QString::number(r)));
        // Id 1 leads the texts only when its edit was sorted by the new text, which shows the
        // stale keys were dropped.
        QCOMPARE(ds.value(firstText, 0).toInt() == 1, editMeanwhile);
        // The sort posted the edit into the write transaction, and rolling it back keeps m
        // unchanged for other tests.
        if (c.write.active())
            c.write.rollback(); // the edit, posted by the sort
    }

    void modelFollowsTheDataset() {
        TConn c(*s_);
        TDataset ds(&c.db, &c.read);
        TDatasetModel model(&ds);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        ds.setSelectSQL(QStringLiteral("select id, name from m order by id"));
        ds.open();
        QCOMPARE(model.columnCount(), 2);
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("NAME"));
        // The model fetches in steps until the dataset has all 600 rows.
        QVERIFY(model.canFetchMore({}));
        while (model.canFetchMore({}))
            model.fetchMore({});
        QCOMPARE(model.rowCount(), 600);
        ds.sortLocal(0, false);
        QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("600"));
        // After setColumns the model shows only NAME, under the header Nom.
        model.setColumns({{QStringLiteral("NAME"), QStringLiteral("Nom"), 50, {}, 2}});
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Nom"));
        // Closing the dataset empties the model.
        ds.close();
        QCOMPARE(model.rowCount(), 0);
    }
};

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TstDataset)
#include "tst_dataset.moc"
