// "Qui bloque ?" against the real server: an attachment of a site user keeps a read-write
// transaction open while others commit; the answer names it, then changes once it commits.
// Also the French text of an answer and the window driven through the worker seam.
#include "MonitoringFixture.h"
#include "db/FbApi.h"
#include "monitoring/FormQuiBloque.h"
#include "monitoring/OldestActive.h"
#include "tests/support/TestShells.h"
#include "widgets/BusyBar.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>

using namespace db;
using namespace monitoring;
using testsupport::TScratchDb;

// Registers TOldestActive as a metatype, which QTest::addColumn and QFETCH need so answerText_data
// can carry whole answers through its rows.
Q_DECLARE_METATYPE(monitoring::TOldestActive)

namespace {

const QString kStation = QStringLiteral("POSTE_TEST");
// More rows than one network batch: the cursor stays open on the server, in the transaction.
const QString kBlockerSql = QStringLiteral("select a.rdb$type from rdb$types a, rdb$types b");

using monitoringtest::kFullName;
using monitoringtest::knownUserId;
using monitoringtest::TTempUser;

// An attachment of the site user holding a read-write snapshot transaction, with a cursor left
// open in it: the transaction everybody else waits behind.
class TBlocker {
public:
    // Attaches as the site user, starts the held transaction, then reads the attachment and
    // transaction ids through that same transaction, so they are the ones the monitoring tables
    // report. It then opens the cross-join cursor and fetches a single row, leaving the cursor
    // open. Each st.check() stops construction at the first failing call.
    TBlocker(const TScratchDb& s, const TTempUser& u) : att_(monitoringtest::attachAs(s, u)) {
        fbapi::Status st;
        tr_ = att_->startTransaction(&st, 0, nullptr); // no items: concurrency, write, wait
        st.check();
        // current_connection and current_transaction are read inside tr_, so id_ and transaction_
        // match the attachment and transaction that findOldestActive is expected to name.
        id_ = queryInt(QStringLiteral("select cast(current_connection as bigint) from rdb$database"));
        transaction_ =
            queryInt(QStringLiteral("select cast(current_transaction as bigint) from rdb$database"));
        const QByteArray text = kBlockerSql.toLatin1();
        // Prepared with SQL dialect 3 and metadata prefetched, so getOutputMetadata below can
        // describe the output message without another round trip.
        stmt_ =
            att_->prepare(&st, tr_, 0, text.constData(), 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        st.check();
        meta_.reset(stmt_->getOutputMetadata(&st));
        st.check();
        rs_ = stmt_->openCursor(&st, tr_, nullptr, nullptr, meta_.get(), 0);
        st.check();
        // The buffer is sized to the server's message length. Fetching only one of the many rows
        // leaves the statement open but unfinished, which namesTheHolderThenMovesOn checks as
        // state 2.
        QByteArray row(int(meta_->getMessageLength(&st)), '\0');
        rs_->fetchNext(&st, row.data());
        st.check();
    }
    // Closes the cursor and statement before the attachment goes. After commit(), tr_ is null, so
    // no transaction is passed on.
    ~TBlocker() {
        closeStatement();
        monitoringtest::releaseAttachment(att_, tr_);
    }
    qint64 id() const { return id_; }
    qint64 transaction() const { return transaction_; }
    // The cursor belongs to the transaction, so it is closed first. Clearing tr_ afterwards keeps
    // the destructor from handing an ended transaction to releaseAttachment.
    void commit() {
        closeStatement();
        fbapi::Status st;
        tr_->commit(&st);
        st.check();
        tr_ = nullptr;
    }

private:
    // When close or free reports failure, release() still drops the interface. Clearing the status
    // in between keeps a cursor failure from being read as a statement failure. Pointers are
    // nulled, so a second call, from commit then the destructor, does nothing.
    void closeStatement() {
        fbapi::Status st;
        if (rs_) {
            rs_->close(&st);
            if (st.failed())
                rs_->release();
            rs_ = nullptr;
        }
        st.clear();
        if (stmt_) {
            stmt_->free(&st);
            if (st.failed())
                stmt_->release();
            stmt_ = nullptr;
        }
    }
    // Runs a one-value query on the blocker's attachment inside its held transaction tr_.
    qint64 queryInt(const QString& sql) { return monitoringtest::queryIntIn(att_, tr_, sql); }

    // Raw Firebird interfaces owned by this object and freed in closeStatement and the destructor;
    // meta_ holds its metadata through fbapi::Ref.
    Firebird::IAttachment* att_ = nullptr;
    Firebird::ITransaction* tr_ = nullptr;
    Firebird::IStatement* stmt_ = nullptr;
    Firebird::IResultSet* rs_ = nullptr;
    fbapi::Ref<Firebird::IMessageMetadata> meta_;
    qint64 id_ = 0, transaction_ = 0;
};

// The main window's objects over the scratch database; remembers the connections it was asked
// to show in the Monitoring tab.
class TShell final : public testsupport::TDbShell {
public:
    using TDbShell::TDbShell;
    // Records each connection id the window asks to show, so a test can check that "voir
    // Monitoring" passes the blocker's id.
    void showMonitoringConnection(qint64 id) override { shown << id; }
    // Keeps the last lend state, so a test can check that the session grids are lent during a read
    // and given back after it.
    void lendSessionGrids(bool l) override { lent = l; }
    QList<qint64> shown;
    bool lent = false;
};

// Parses ISO-8601 text and converts it to UTC, so the fixed instants below and the "now" of
// answerText_data are compared in one time base.
QDateTime at(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

// An answer naming a holder, for the formatting cases to vary.
TOldestActive holder() {
    // Worked numbers: oldestActive 1200 and nextTransaction 3400 give the 2200 gap of gapLine. A
    // start at 08:00:00 against now 10:05:13 gives "2 h 05 min 13 s", and isolation 1 is written
    // as the snapshot isolation.
    TOldestActive a;
    a.oldestActive = 1200;
    a.nextTransaction = 3400;
    a.attachmentId = 57;
    a.transactionStart = at("2026-12-15T08:00:00Z");
    a.attachedAt = at("2026-12-15T07:30:00Z");
    a.isolation = 1;
    a.user = QStringLiteral("USER_12");
    a.fullName = kFullName;
    a.station = kStation;
    a.remoteAddress = QStringLiteral("127.0.0.1/46096");
    a.remoteProcess = QStringLiteral("/usr/bin/app");
    a.remotePid = 4321;
    // Fields are id, state, start, transaction and text. Statement 7 is in state 2, in transaction
    // 1200, the oldest active, so it is said to be "dans la transaction qui bloque", and its
    // two-line text is printed indented line by line. Statement 8 has no start and no transaction
    // and is printed as "inactive" with no date.
    a.statements = {{7, 2, at("2026-12-15T08:00:05Z"), 1200, QStringLiteral("select *\nfrom clients")},
                    {8, 0, QDateTime(), std::nullopt, QStringLiteral("update stock set n = ?")}};
    return a;
}

} // namespace

// The scratch database and the site user are made once in initTestCase and shared by every test
// below. Each test ends or releases the transactions it opens, so the next one starts from a quiet
// database.
class TstOldestActive : public QObject {
    Q_OBJECT
    std::unique_ptr<TScratchDb> scratch_;
    // Temporary server user whose id is the one inserted in securite, so its attachments resolve
    // to kFullName.
    std::unique_ptr<TTempUser> user_;

    // Each insert counts as one committed transaction, moving the next transaction number past any
    // held one; namesTheHolderThenMovesOn counts on three of them in its gap check.
    void commitSomeTransactions(int n) {
        for (int i = 0; i < n; ++i)
            scratch_->exec(QStringLiteral("insert into t values (%1)").arg(i));
    }

private slots:
    // Station 2 maps the loopback address to kStation, and station 1 is a second address that must
    // not be chosen. The securite row gives knownUserId its full name, and table t takes the
    // commits.
    void initTestCase() {
        scratch_ = std::make_unique<TScratchDb>(
            QStringLiteral("oldestactive"),
            QStringList{QStringLiteral("create table station (id_station integer not null primary key, "
                                       "nomstation varchar(30), adresseip varchar(50))"),
                        QStringLiteral("create table securite (id_securite integer not null primary key, "
                                       "utilisateur varchar(30), nomcomplet varchar(80))"),
                        QStringLiteral("create table t (a integer)"),
                        QStringLiteral("insert into station values (1, 'AUTRE', '10.0.0.11')"),
                        QStringLiteral("insert into station values (2, '%1', '127.0.0.1')").arg(kStation),
                        QStringLiteral("insert into securite values (%1, 'ctesteur', '%2')")
                            .arg(knownUserId())
                            .arg(kFullName)});
        // Made after the database because TTempUser is built on it.
        user_ = std::make_unique<TTempUser>(*scratch_, knownUserId());
    }
    void cleanupTestCase() {
        user_.reset();
        scratch_.reset();
    }

    void namesTheHolderThenMovesOn() {
        // The blocker starts before the commits, so its transaction is older than all of them and
        // stays the oldest active.
        auto blocker = std::make_unique<TBlocker>(*scratch_, *user_);
        commitSomeTransactions(3);
        TShell shell(scratch_->connectionString());

        // The session's read transaction is passed in so the answer can tell whether the oldest
        // one is the console's own read.
        const TOldestActive a = findOldestActive(shell.db, &shell.read);
        QCOMPARE(a.oldestActive, blocker->transaction());
        QVERIFY(a.hasAttachment());
        QVERIFY(!a.ownConnection);
        QVERIFY(!a.consoleRead);
        QCOMPARE(a.attachmentId, blocker->id());
        QCOMPARE(a.user, user_->name);
        QCOMPARE(a.fullName, kFullName);
        QCOMPARE(a.station, kStation); // the address comes with the client's port
        QVERIFY2(a.remoteAddress.startsWith(QLatin1String("127.0.0.1/")), qPrintable(a.remoteAddress));
        QCOMPARE(a.isolation, 1);
        QVERIFY(!a.readOnly);
        // Gap worked out: the blocker's transaction, three later commits and this read's
        // transaction put next transaction at least 4 past it.
        QVERIFY2(a.gap() >= 4, qPrintable(QString::number(a.gap()))); // three commits and this read
        QVERIFY(a.transactionStart.isValid() && a.readAt.isValid());
        QVERIFY(a.transactionStart <= a.readAt);
        const auto held = std::find_if(a.statements.begin(), a.statements.end(),
                                       [](const TBlockingStatement& s) { return s.text == kBlockerSql; });
        QVERIFY(held != a.statements.end());
        QCOMPARE(held->transactionId, std::optional<qint64>(blocker->transaction()));
        // The server reports state 2 for this statement because it was opened and fetched once,
        // never to the end.
        QCOMPARE(held->state, 2); // stalled: opened, not fetched to the end

        // The session's read transaction is left as it was: a job may not end it under the grids.
        QVERIFY(shell.read.active());

        // Once the blocker commits and one more transaction commits, the oldest active must be
        // newer than the blocker's.
        blocker->commit();
        commitSomeTransactions(1);
        const TOldestActive b = findOldestActive(shell.db, &shell.read);
        const QString bText = quiBloqueLines(b, b.readAt).join(u'\n');
        QVERIFY2(b.oldestActive > a.oldestActive, qPrintable(bText));
        // Before Firebird 4 the expected answer is the read itself with no attachment; from 4 on,
        // the console's read is named as holding the oldest snapshot.
        if (shell.db.serverVersion().major < 4) {
            // Nothing else is active on the scratch database: the console's read transaction (read
            // only, read committed) starts committed, so the oldest active is this read.
            QVERIFY2(b.thisRead, qPrintable(bText));
            QVERIFY(!b.hasAttachment());
            QVERIFY(!b.oldestSnapshot);
        } else {
            // Firebird 4: that read transaction, started while the blocker was active, now holds
            // back the oldest snapshot without counting as active; it is the one named.
            QVERIFY2(b.oldestSnapshot && *b.oldestSnapshot < b.oldestActive, qPrintable(bText));
            QVERIFY2(b.consoleRead, qPrintable(bText));
            QVERIFY(bText.contains(QLatin1String("Oldest snapshot")));
        }
    }

    // A read-only read-committed transaction of a site user, opened before a write transaction
    // that has since ended: Firebird 3 does not count it; Firebird 4 keeps the oldest snapshot
    // behind it, and the answer names it with its connection.
    void readOnlyReadCommittedHolder() {
        // The writer starts first, and the read-only transaction below opens while it is still
        // active; the writer then commits, so only the read-only one can keep an old snapshot.
        auto writer = std::make_unique<TBlocker>(*scratch_, *user_);
        Firebird::IAttachment* att = monitoringtest::attachAs(*scratch_, *user_);
        // TPB for a read-only, read-committed, record_version, no-wait transaction. On Firebird 4
        // the answer still reports isolation 4, read consistency.
        const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                     isc_tpb_rec_version, isc_tpb_nowait};
        fbapi::Status st;
        Firebird::ITransaction* ro = att->startTransaction(&st, sizeof tpb, tpb);
        st.check();
        // Both ids are read inside ro, so they are the transaction and attachment the answer
        // should name on Firebird 4.
        const qint64 roId =
            monitoringtest::queryIntIn(att, ro,
                                       QStringLiteral("select cast(current_transaction as bigint) "
                                                      "from rdb$database"));
        const qint64 roAtt =
            monitoringtest::queryIntIn(att, ro,
                                       QStringLiteral("select cast(current_connection as bigint) "
                                                      "from rdb$database"));
        writer->commit();
        commitSomeTransactions(3);
        TShell shell(scratch_->connectionString());
        shell.read.rollback(); // the console's own read is not the one looked for here
        // Called without a read transaction, so the console's read plays no part in the answer.
        const TOldestActive a = findOldestActive(shell.db);
        const QString text = quiBloqueLines(a, a.readAt).join(u'\n');
        if (shell.db.serverVersion().major < 4) {
            QVERIFY2(!a.oldestSnapshot, qPrintable(text));
            // Firebird 3 does not count the read-only read-committed transaction, so its
            // attachment must not be the one named.
            QVERIFY2(a.attachmentId != roAtt, qPrintable(text));
        } else {
            QVERIFY2(a.oldestSnapshot, qPrintable(text));
            QCOMPARE(a.holderTransaction, roId);
            QCOMPARE(a.attachmentId, roAtt);
            QVERIFY(a.readOnly);
            QCOMPARE(a.isolation, 4); // read consistency, the server's default for read committed
            QCOMPARE(a.fullName, kFullName);
            QVERIFY2(text.contains(QStringLiteral("Transaction %1,").arg(roId)), qPrintable(text));
            QVERIFY(text.contains(QLatin1String("read_consistency")));
        }
        // Ends the read-only transaction and drops its attachment, so later tests do not see it as
        // a holder.
        monitoringtest::releaseAttachment(att, ro);
    }

    // The console's own read transaction, when it is the oldest, is named as such.
    void consoleReadIsNamed() {
        // With the session read rolled back, the snapshot read started next is older than the two
        // commits that follow, so it becomes the oldest.
        TShell shell(scratch_->connectionString());
        // A snapshot read transaction of the session, older than anything the test starts next.
        shell.read.rollback();
        db::TTransaction snapshotRead(
            &shell.db, {QStringLiteral("read"), QStringLiteral("nowait"), QStringLiteral("concurrency")});
        snapshotRead.start();
        commitSomeTransactions(2);
        // Passing snapshotRead as the session's read is what lets the answer set consoleRead and
        // ownConnection.
        const TOldestActive a = findOldestActive(shell.db, &snapshotRead);
        QVERIFY2(a.consoleRead, qPrintable(quiBloqueLines(a, a.readAt).join(u'\n')));
        QVERIFY(a.ownConnection);
        QVERIFY(quiBloqueLines(a, a.readAt)
                    .join(u'\n')
                    .contains(QLatin1String("transaction de lecture de cette console")));
        // Committed so the snapshot does not hold back the tests that follow.
        snapshotRead.commit();
    }

    // Worked cases: -5 is clamped to "0 s"; 3600 gives "1 h 00 min 00 s", every smaller unit
    // padded to two digits once a larger one is shown; 3*86400+2*3600+5*60+13 = 266713 gives "3 j
    // 02 h 05 min 13 s". A lone seconds value stays unpadded.
    void ages_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << QStringLiteral("0 s");
        QTest::newRow("clock behind") << qint64(-5) << QStringLiteral("0 s");
        QTest::newRow("seconds") << qint64(13) << QStringLiteral("13 s");
        QTest::newRow("one minute") << qint64(60) << QStringLiteral("1 min 00 s");
        QTest::newRow("minutes") << qint64(5 * 60 + 3) << QStringLiteral("5 min 03 s");
        QTest::newRow("hours") << qint64(2 * 3600 + 5 * 60 + 13) << QStringLiteral("2 h 05 min 13 s");
        QTest::newRow("exact hour") << qint64(3600) << QStringLiteral("1 h 00 min 00 s");
        QTest::newRow("days") << qint64(3 * 86400 + 2 * 3600 + 5 * 60 + 13)
                              << QStringLiteral("3 j 02 h 05 min 13 s");
    }
    // Checks each age string from ages_data exactly.
    void ages() {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(ageText(seconds), text);
    }

    // Each row gives an answer, the instant it is judged at, lines that must appear whole, and
    // texts that must appear nowhere in the joined lines.
    void answerText_data() {
        QTest::addColumn<TOldestActive>("answer");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        // Fixed "now", so every "depuis" duration below is computed from known instants.
        const QDateTime now = at("2026-12-15T10:05:13Z");
        const QString gapLine =
            QStringLiteral("Oldest active : 1200    Next transaction : 3400    Écart : 2200 transactions");

        QTest::newRow("holder")
            << holder() << now
            << QStringList{gapLine,
                           QStringLiteral(
                               "Transaction 1200, démarrée le 2026-12-15 08:00:00, depuis 2 h 05 min 13 s"),
                           QStringLiteral("Isolation : instantané (concurrency, snapshot), lecture-écriture"),
                           QStringLiteral("Connexion 57, ouverte le 2026-12-15 07:30:00"),
                           QStringLiteral("Utilisateur : USER_12 — Camille Testeur"),
                           QStringLiteral("Poste : POSTE_TEST — adresse 127.0.0.1/46096"),
                           QStringLiteral("Processus : /usr/bin/app (pid 4321)"),
                           QStringLiteral("Requêtes de cette connexion (2) :"),
                           QStringLiteral("- Requête 7, suspendue (curseur ouvert), depuis le 2026-12-15 "
                                          "08:00:05 (2 h 05 min 08 s), dans la transaction qui bloque :"),
                           QStringLiteral("    select *"),
                           QStringLiteral("    from clients"),
                           QStringLiteral("- Requête 8, inactive :"),
                           QStringLiteral("    update stock set n = ?")}
            << QStringList{QStringLiteral("Elle appartient à la connexion de cette console elle-même.")};

        // Empty full name and station print "(inconnu)", no pid drops "(pid …)", and no statements
        // give "Aucune requête". Isolation 3 is no_record_version, and readOnly prints "lecture
        // seule". A start at 10:05:00 against 10:05:13 gives "13 s".
        TOldestActive unknown = holder();
        unknown.fullName.clear();
        unknown.station.clear();
        unknown.remotePid.reset();
        unknown.isolation = 3;
        unknown.readOnly = true;
        unknown.statements.clear();
        unknown.transactionStart = at("2026-12-15T10:05:00Z");
        QTest::newRow("outside the site tables, read committed without versions")
            << unknown << now
            << QStringList{QStringLiteral("Transaction 1200, démarrée le 2026-12-15 10:05:00, depuis 13 s"),
                           QStringLiteral("Isolation : lecture des validées, sans versions d'enregistrement "
                                          "(read committed, no_record_version), lecture seule"),
                           QStringLiteral("Utilisateur : USER_12 — (inconnu)"),
                           QStringLiteral("Poste : (inconnu) — adresse 127.0.0.1/46096"),
                           QStringLiteral("Processus : /usr/bin/app"),
                           QStringLiteral("Aucune requête sur cette connexion.")}
            << QStringList{};

        // A start on the 12th at 08:00 against the 15th at 10:05:13 gives 3 days, 2 h 05 min 13 s.
        // Isolation 2 is record_version.
        TOldestActive versions = holder();
        versions.isolation = 2;
        versions.transactionStart = at("2026-12-12T08:00:00Z");
        QTest::newRow("read committed with versions, days old")
            << versions << now
            << QStringList{QStringLiteral("Transaction 1200, démarrée le 2026-12-12 08:00:00, depuis 3 j 02 "
                                          "h 05 min 13 s"),
                           QStringLiteral("Isolation : lecture des validées, avec versions d'enregistrement "
                                          "(read committed, record_version), lecture-écriture")}
            << QStringList{};

        // Isolation 0 is written as consistency with locked tables.
        TOldestActive consistency = holder();
        consistency.isolation = 0;
        QTest::newRow("consistency")
            << consistency << now
            << QStringList{QStringLiteral(
                   "Isolation : cohérence, tables verrouillées (consistency), lecture-écriture")}
            << QStringList{};

        // Firebird 4: a read-only read-committed transaction older than the oldest active holds
        // the oldest snapshot; it is the one named, and its statement "in the blocking one".
        TOldestActive snapshot = holder();
        // The oldest snapshot, 1100, lies below oldestActive 1200, so holderTransaction 1150 is
        // the one named and "Transaction 1200" must not appear. Statement 9 runs in 1150 in state
        // 1, so it is "en cours" and "dans la transaction qui bloque"; the gap line still uses
        // 1200 and 3400.
        snapshot.oldestSnapshot = 1100;
        snapshot.holderTransaction = 1150;
        snapshot.isolation = 4;
        snapshot.readOnly = true;
        snapshot.statements = {{9, 1, at("2026-12-15T08:00:05Z"), 1150, QStringLiteral("select 1")}};
        QTest::newRow("read-only read committed holding the oldest snapshot")
            << snapshot << now
            << QStringList{gapLine,
                           QStringLiteral(
                               "Oldest snapshot : 1100, plus ancien que l'Oldest active : une "
                               "transaction en lecture seule « read committed » le retient (Firebird "
                               "4 et suivants) sans compter parmi les actives ; c'est elle qui garde "
                               "les anciennes versions."),
                           QStringLiteral(
                               "Transaction 1150, démarrée le 2026-12-15 08:00:00, depuis 2 h 05 min 13 s"),
                           QStringLiteral(
                               "Isolation : lecture des validées, lecture cohérente (read committed, "
                               "read_consistency), lecture seule"),
                           QStringLiteral(
                               "- Requête 9, en cours, depuis le 2026-12-15 08:00:05 (2 h 05 min 08 s), dans "
                               "la transaction qui bloque :")}
            << QStringList{QStringLiteral("Transaction 1200")};

        // Only the numbers and noAttachment are set, so the text must explain the missing owner
        // and never print the default connection 0.
        TOldestActive gone;
        gone.oldestActive = 1200;
        gone.nextTransaction = 3400;
        gone.noAttachment = true;
        QTest::newRow("no attachment")
            << gone << now
            << QStringList{gapLine,
                           QStringLiteral(
                               "La transaction 1200 n'appartient à aucune connexion : elle s'est terminée "
                               "depuis "
                               "que le serveur a noté ce repère, ou elle est en limbo (validation en deux "
                               "phases inachevée).")}
            << QStringList{QStringLiteral("Connexion 0, ouverte le ")};

        // Gap worked out: 3400 - 3399 = 1, printed with the plural word as the code has it.
        TOldestActive self;
        self.oldestActive = 3399;
        self.nextTransaction = 3400;
        self.thisRead = true;
        QTest::newRow("this read is the oldest")
            << self << now
            << QStringList{QStringLiteral(
                               "Oldest active : 3399    Next transaction : 3400    Écart : 1 transactions"),
                           QStringLiteral(
                               "La plus ancienne transaction active est celle de cette lecture : aucune "
                               "transaction plus ancienne n'est active, personne ne bloque.")}
            << QStringList{};

        // ownConnection together with consoleRead brings the hint that the Commit button ends the
        // transaction.
        TOldestActive console = holder();
        console.ownConnection = true;
        console.consoleRead = true;
        QTest::newRow("console's read transaction")
            << console << now
            << QStringList{QStringLiteral(
                   "C'est la transaction de lecture de cette console elle-même : « Commit "
                   "(recréer tables Monitoring) » la termine.")}
            << QStringList{};

        // ownConnection alone only says the transaction belongs to this console's connection,
        // without the Commit hint.
        TOldestActive ownOther = holder();
        ownOther.ownConnection = true;
        QTest::newRow("console's connection, another transaction")
            << ownOther << now
            << QStringList{QStringLiteral("Elle appartient à la connexion de cette console elle-même.")}
            << QStringList{
                   QStringLiteral("C'est la transaction de lecture de cette console elle-même : « Commit "
                                  "(recréer tables Monitoring) » la termine.")};
    }
    void answerText() {
        QFETCH(TOldestActive, answer);
        QFETCH(QDateTime, now);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        // Present lines must match one returned line exactly; absent texts are searched in all
        // lines joined, so they can also catch part of a line.
        const QStringList lines = quiBloqueLines(answer, now);
        for (const QString& l : present)
            QVERIFY2(lines.contains(l),
                     qPrintable(QStringLiteral("missing: ") + l + u'\n' + lines.join(u'\n')));
        for (const QString& l : absent)
            QVERIFY2(!lines.join(u'\n').contains(l), qPrintable(QStringLiteral("unexpected: ") + l));
    }

    // showQuiBloque creates the window as a child of main, not modal, and reads through a session
    // job, hence the waitIdle before the memo is checked.
    void windowShowsTheAnswerAndLeadsToMonitoring() {
        testsupport::TFakeDialogs dialogs;
        TBlocker blocker(*scratch_, *user_);
        commitSomeTransactions(1);
        TShell shell(scratch_->connectionString());
        QWidget main;
        showQuiBloque(shell, &main);
        auto* form = main.findChild<TFormQuiBloque*>();
        QVERIFY(form);
        QVERIFY(form->isVisible());
        QVERIFY(!form->isModal());
        QVERIFY(testsupport::waitIdle(shell));
        const QString text = form->MemoQuiBloque->toPlainText();
        QVERIFY2(text.contains(kFullName) && text.contains(kStation) && text.contains(kBlockerSql),
                 qPrintable(text));
        QVERIFY(form->MemoQuiBloque->isReadOnly());
        QVERIFY(form->bVoirMonitoring->isEnabled());
        form->bVoirMonitoring->click();
        // The button passes the holder's attachment id to the shell's Monitoring tab, and only
        // once.
        QCOMPARE(shell.shown, QList<qint64>{blocker.id()});

        // Opened again from elsewhere: the same window, read again.
        showQuiBloque(shell, &main);
        // A second call finds the existing child window instead of making another one.
        QCOMPARE(main.findChildren<TFormQuiBloque*>().size(), 1);
        QVERIFY(testsupport::waitIdle(shell));
        QVERIFY(dialogs.errors.isEmpty());
    }

    // Asked while another job holds the session: no wait on the window's thread, the read runs
    // once the session is free.
    void windowWaitsForTheSession() {
        // The "autre" job takes the session slot and spins until release is set, so the form's
        // read has to wait behind it.
        TShell shell(scratch_->connectionString());
        std::atomic<bool> release{false};
        const db::TJob other = shell.jobs().start(&shell.jobs(), QStringLiteral("autre"),
                                                  QString::fromLatin1(db::TJobRunner::kSession),
                                                  [&release](db::TJobContext&) {
                                                      while (!release.load())
                                                          QThread::msleep(5);
                                                  },
                                                  {});
        QVERIFY(other);
        TFormQuiBloque form(shell);
        // Returns at once; the memo says the session is busy and no answer is stored yet.
        form.bActualiserClick();
        QVERIFY(form.MemoQuiBloque->toPlainText().contains(QStringLiteral("occupée")));
        QVERIFY(!form.answer());
        release = true;
        // Once the blocking job ends, the queued read runs and fills both the answer and the memo.
        QVERIFY(QTest::qWaitFor([&] { return form.answer().has_value(); }, 30000));
        QVERIFY(form.MemoQuiBloque->toPlainText().startsWith(QLatin1String("Oldest active : ")));
    }

    // Closed (and freed) while it reads: the session's grids are given back all the same.
    void closingWhileItReadsGivesTheGridsBack() {
        testsupport::TFakeDialogs dialogs;
        TShell shell(scratch_->connectionString());
        QWidget main;
        // The read starts right away, so the session job is busy and the grids are lent when the
        // window closes.
        showQuiBloque(shell, &main);
        QPointer<TFormQuiBloque> form = main.findChild<TFormQuiBloque*>();
        QVERIFY(form);
        QVERIFY(shell.jobs().busy(QString::fromLatin1(db::TJobRunner::kSession)));
        QVERIFY(shell.lent);
        form->close();
        // Closing frees the form, which the QPointer shows by turning null; the job still ends and
        // the grids come back.
        QTRY_VERIFY(form.isNull());
        QVERIFY(testsupport::waitIdle(shell));
        QVERIFY(!shell.lent);
    }

    // A failed read is said in the window, and nothing is offered to show.
    void windowShowsAFailure() {
        TShell shell(scratch_->connectionString());
        // Ending the read and closing the database makes the next read fail.
        shell.read.commit();
        shell.db.close();
        TFormQuiBloque form(shell);
        form.bActualiserClick();
        QVERIFY(testsupport::waitIdle(shell));
        QVERIFY2(form.MemoQuiBloque->toPlainText().startsWith(QStringLiteral("La lecture a échoué :")),
                 qPrintable(form.MemoQuiBloque->toPlainText()));
        // A failed read leaves nothing to show in Monitoring, while "Actualiser" stays enabled so
        // the read can be tried again.
        QVERIFY(!form.bVoirMonitoring->isEnabled());
        QVERIFY(form.bActualiser->isEnabled());
    }
};

// Runs every private slot in order, initTestCase first and cleanupTestCase last, each data-driven
// test once per row.
QTEST_MAIN(TstOldestActive)
#include "tst_oldestactive.moc"
