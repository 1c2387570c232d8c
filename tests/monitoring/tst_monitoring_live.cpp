// The Monitoring tab beyond its five views, against the real server with attachments made by the
// test: the timed refresh (a cancelled statement leaves the next snapshot; sort, filter and
// current row survive), the details of a row, the CSV export read back by another reader, and
// what waits while a session job holds the grid.
#include "db/DatasetModel.h"
#include "db/FbError.h"
#include "monitoring/CsvExport.h"
#include "monitoring/MonitoringHistory.h"
#include "monitoring/MonitoringSql.h"
#include "monitoring/TabMonitoring.h"
#include "tests/monitoring/MonitoringFixture.h"
#include "tests/support/TestShells.h"
#include "widgets/NorvaleDBGrid.h"
#include "widgets/NorvaleForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>

using namespace db;
using namespace monitoring;
using namespace monitoringtest;

namespace {

// Reads back a CSV file with Python's csv module: rows of cells.
QVector<QStringList> readWithPython(const QString& path) {
    QProcess py;
    py.start(QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import csv, json, sys\n"
                             "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                             "    print(json.dumps(list(csv.reader(f))))\n"),
              path});
    if (!py.waitForFinished(30000) || py.exitCode() != 0) {
        qWarning("python3: %s", py.readAllStandardError().constData());
        return {};
    }
    QVector<QStringList> rows;
    for (const QJsonValue& r : QJsonDocument::fromJson(py.readAllStandardOutput()).array()) {
        QStringList cells;
        for (const QJsonValue& c : r.toArray())
            cells << c.toString();
        rows << cells;
    }
    return rows;
}

// Records what the tab asks the window to trace.
struct TTracingShell : testsupport::TDbShell {
    using TDbShell::TDbShell;
    QList<QPair<qint64, QString>> traced;
    void traceConnection(qint64 id, const QString& file) override { traced << qMakePair(id, file); }
};

// The refresh records into a file of the test's own, forgotten at the end.
struct TOwnHistory {
    explicit TOwnHistory(const QString& path) {
        TNorvaleForm::openStore()->setValue(TTabMonitoring::historyPathKey(), path);
    }
    ~TOwnHistory() { TNorvaleForm::openStore()->remove(TTabMonitoring::historyPathKey()); }
};

struct TFixture {
    TTracingShell shell;
    TTabMonitoring tab{shell};
    testsupport::TFakeDialogs dialogs;

    explicit TFixture(const TScratchDb& s) : shell(s.connectionString()) {}
    ~TFixture() {
        if (tab.cbActualiser->isChecked())
            tab.cbActualiser->click();
        idle();
    }
    void idle() { QVERIFY(testsupport::waitIdle(shell)); }
    void choose(int view) {
        tab.cboCommandeMonitoring->setCurrentIndex(view);
        tab.cboCommandeMonitoringChange();
        idle();
    }
    // Turns the refresh on (which takes a first snapshot) and waits for it.
    void refreshOn() {
        QSignalSpy taken(&tab, &TTabMonitoring::snapshotTaken);
        tab.cbActualiser->click();
        QVERIFY(tab.cbActualiser->isChecked());
        QVERIFY(taken.wait(15000));
        idle();
    }
    void refresh() {
        QSignalSpy taken(&tab, &TTabMonitoring::snapshotTaken);
        QVERIFY(tab.refreshNow());
        QVERIFY2(taken.wait(15000), qPrintable(tab.lblInstantane->text()));
        idle();
    }
    QVector<qint64> column(const QString& name) const {
        QVector<qint64> out;
        const TDataset* ds = tab.IBMonitoring;
        const int c = ds->fieldIndex(name);
        for (int r = 0; c >= 0 && r < ds->rowCount(); ++r)
            out << ds->value(r, c).toLongLong();
        return out;
    }
    int rowOf(qint64 attachment) const {
        return int(column(QStringLiteral("MON$ATTACHMENT_ID")).indexOf(attachment));
    }
};

// A session job of the test's own that holds the session (and so the grid's set) until it goes.
class THeldSession {
public:
    THeldSession(TAppShell& shell, QObject* owner) {
        auto release = release_;
        job_ = shell.jobs().start(owner, QStringLiteral("Tenue de la session"),
                                  QString::fromLatin1(TJobRunner::kSession),
                                  [release](TJobContext&) {
                                      while (!*release)
                                          QThread::msleep(5);
                                  },
                                  {});
    }
    ~THeldSession() { *release_ = true; }
    bool started() const { return bool(job_); }

private:
    std::shared_ptr<std::atomic<bool>> release_ = std::make_shared<std::atomic<bool>>(false);
    TJob job_;
};

} // namespace

class TstMonitoringLive : public QObject {
    Q_OBJECT
    std::unique_ptr<TScratchDb> scratch_;
    std::unique_ptr<TTempUser> known_, other_;

private slots:
    void initTestCase() {
        scratch_ = std::make_unique<TScratchDb>(QStringLiteral("monitoringlive"), siteTables());
        known_ = std::make_unique<TTempUser>(*scratch_, knownUserId());
        other_ = std::make_unique<TTempUser>(*scratch_, unknownUserId());
    }
    void cleanupTestCase() {
        known_.reset();
        other_.reset();
        scratch_.reset();
    }

    // Without refresh the views read the read transaction's snapshot: its time stays until the
    // commit renews it.
    void snapshotTimeFollowsTheReadTransaction() {
        TFixture f(*scratch_);
        QCOMPARE(f.tab.lblInstantane->text(), QStringLiteral("Instantané : -"));
        f.choose(ViewAllTransactions);
        const QDateTime first = f.tab.snapshotTakenAt();
        QVERIFY(first.isValid());
        QCOMPARE(f.tab.lblInstantane->text(),
                 QStringLiteral("Instantané : ") + first.toString(QStringLiteral("HH:mm:ss")));
        QTest::qWait(1100);
        f.choose(ViewAllStatements);
        QCOMPARE(f.tab.snapshotTakenAt(), first);
        f.tab.bCommitClick();
        f.idle();
        f.choose(ViewAllStatements);
        QVERIFY(f.tab.snapshotTakenAt() > first);
    }

    void refreshDropsACancelledStatement() {
        TFixture f(*scratch_);
        TOtherAttachment victim(*scratch_, *known_);
        auto running = std::make_unique<TRunningStatement>(*scratch_, victim);
        f.tab.cboCommandeMonitoring->setCurrentIndex(ViewRunningStatements);
        f.refreshOn();
        // The first timed read says its time; the fetches need a read before it on the attachment.
        QVERIFY2(f.tab.lblInstantane->text().contains(QRegularExpression(QStringLiteral(
                     "^Instantané : \\d\\d:\\d\\d:\\d\\d \\(coût : [\\d\\x{202F}\\x{00A0}]+ ms\\)$"))),
                 qPrintable(f.tab.lblInstantane->text()));
        QVERIFY2(f.rowOf(victim.id()) >= 0, "the running statement is not in the snapshot");
        // The interval's help says what this server's last read cost per hundred rows.
        QVERIFY2(f.tab.seIntervalle->toolTip().contains(QStringLiteral("Dernière actualisation : ")),
                 qPrintable(f.tab.seIntervalle->toolTip()));
        // The console's own connection is never listed, whichever attachment read the view.
        QCOMPARE(f.rowOf(f.shell.db.attachmentId()), -1);
        // Cancelled from the grid while the refresh runs.
        f.tab.IBMonitoring->setCurrentRow(f.rowOf(victim.id()));
        f.dialogs.confirmAnswers = {true};
        f.tab.AnnulerlarequteSQL1Click();
        f.idle();
        QCOMPARE(f.dialogs.errors, QStringList());
        QCOMPARE(running->waitResult(), kCancelled);
        // The application goes on; its client library frees the cancelled statement with its next
        // call (until then the server lists it as running).
        QCOMPARE(victim.queryInt(QStringLiteral("select cast(1 as bigint) from rdb$database")), qint64(1));
        f.refresh();
        QCOMPARE(f.rowOf(victim.id()), -1);
        // From the second read on, the line also says what a read fetched.
        const QRegularExpressionMatch cost =
            QRegularExpression(
                QStringLiteral("^Instantané : \\d\\d:\\d\\d:\\d\\d \\(coût : [\\d\\x{202F}\\x{00A0}]+ ms, "
                               "([\\d\\x{202F}\\x{00A0}]+) fetches\\)$"))
                .match(f.tab.lblInstantane->text());
        QVERIFY2(cost.hasMatch(), qPrintable(f.tab.lblInstantane->text()));
        QVERIFY(cost.captured(1).remove(QRegularExpression(QStringLiteral("\\D"))).toLongLong() > 0);
        // The setting is remembered.
        QCOMPARE(TNorvaleForm::openStore()->value(TTabMonitoring::refreshKey()).toBool(), true);
    }

    // A "Max SQL" the server refuses: one box for the user's choice, no box at every tick.
    void refusedViewIsSaidOnce() {
        TFixture f(*scratch_);
        f.tab.layout()->activate();
        const int narrowest = f.tab.minimumSizeHint().width();
        f.tab.cboCommandeMonitoring->setCurrentIndex(ViewAllTransactions);
        f.refreshOn();
        QVERIFY(f.tab.IBMonitoring->active());
        f.tab.seLongueurSQL->setValue(100000);
        f.tab.cboCommandeMonitoring->setCurrentIndex(ViewAllStatements);
        f.tab.cboCommandeMonitoringChange();
        QCOMPARE(f.dialogs.errors.size(), 1);
        // No rows of the view shown before under the refused one.
        QVERIFY(!f.tab.IBMonitoring->active());
        QVERIFY(!f.tab.refreshNow());
        QVERIFY(!f.tab.refreshNow());
        QCOMPARE(f.dialogs.errors.size(), 1);
        QVERIFY2(f.tab.lblInstantane->text().contains(QStringLiteral("actualisation impossible : ") +
                                                      f.dialogs.errors.first()),
                 qPrintable(f.tab.lblInstantane->text()));
        // The long reason does not widen the window.
        f.tab.layout()->activate();
        QCOMPARE(f.tab.minimumSizeHint().width(), narrowest);
        f.tab.seLongueurSQL->setValue(4096);
        f.refresh();
        QVERIFY(!f.tab.lblInstantane->text().contains(QStringLiteral("impossible")));
    }

    void sortFilterAndCurrentRowSurvive() {
        TFixture f(*scratch_);
        TOtherAttachment a(*scratch_, *known_), b(*scratch_, *other_);
        // Each holds its transaction open: view 1 lists them.
        QCOMPARE(a.queryInt(QStringLiteral("select cast(1 as bigint) from rdb$database")), qint64(1));
        QCOMPARE(b.queryInt(QStringLiteral("select cast(1 as bigint) from rdb$database")), qint64(1));
        f.tab.cboCommandeMonitoring->setCurrentIndex(ViewAllTransactions);
        f.refreshOn();
        QVERIFY(f.rowOf(a.id()) >= 0 && f.rowOf(b.id()) >= 0);
        // Sorted on the transaction id, descending (two clicks on its title), a's row current.
        const int idColumn = f.tab.IBMonitoring->fieldIndexOrThrow(QStringLiteral("MON$TRANSACTION_ID"));
        f.tab.NorvaleDBGrid1->TitleClick(idColumn);
        f.tab.NorvaleDBGrid1->TitleClick(idColumn);
        QVERIFY(!f.tab.NorvaleDBGrid1->SortAscending());
        f.tab.IBMonitoring->setCurrentRow(f.rowOf(a.id()));
        const qint64 currentTransaction = f.tab.IBMonitoring->currentValue(idColumn).toLongLong();
        // A new transaction elsewhere changes the snapshot's rows.
        TOtherAttachment c(*scratch_, *other_);
        f.refresh();
        QVector<qint64> ids = f.column(QStringLiteral("MON$TRANSACTION_ID"));
        QVERIFY(std::is_sorted(ids.rbegin(), ids.rend()));
        QCOMPARE(f.tab.NorvaleDBGrid1->SortIndex(), idColumn);
        QCOMPARE(f.tab.IBMonitoring->currentValue(idColumn).toLongLong(), currentTransaction);
        QCOMPARE(f.tab.NorvaleDBGrid1->currentIndex().row(), f.tab.IBMonitoring->currentRow());

        // The connection filter: b only, and still b after a refresh.
        f.tab.cbConnexions->addItem(unknownConnectionEntry(b.id()));
        f.tab.cbConnexions->setCurrentIndex(f.tab.cbConnexions->count() - 1);
        QSignalSpy taken(&f.tab, &TTabMonitoring::snapshotTaken);
        f.tab.cbConnexionsChange();
        QVERIFY(taken.wait(15000));
        f.idle();
        for (int pass = 0; pass < 2; ++pass) {
            const QVector<qint64> atts = f.column(QStringLiteral("MON$ATTACHMENT_ID"));
            QVERIFY(!atts.isEmpty());
            QVERIFY2(std::all_of(atts.begin(), atts.end(), [&](qint64 id) { return id == b.id(); }),
                     qPrintable(QString::number(atts.first())));
            f.refresh();
        }
    }

    // Where "Qui bloque ?" leads: that connection's transactions, on a new snapshot.
    void showOneConnection() {
        TFixture f(*scratch_);
        f.choose(ViewAllTransactions); // an older snapshot, taken before the connection existed
        TOtherAttachment a(*scratch_, *known_);
        QCOMPARE(a.queryInt(QStringLiteral("select cast(1 as bigint) from rdb$database")), qint64(1));
        f.tab.showConnection(a.id());
        f.idle();
        QCOMPARE(f.tab.cboCommandeMonitoring->currentIndex(), int(ViewAllTransactions));
        QCOMPARE(entryName(f.tab.cbConnexions->currentText()), QString::number(a.id()));
        const QVector<qint64> atts = f.column(QStringLiteral("MON$ATTACHMENT_ID"));
        QVERIFY(!atts.isEmpty());
        QVERIFY(std::all_of(atts.begin(), atts.end(), [&](qint64 id) { return id == a.id(); }));
    }

    // The trace of a row's connection names the database file the server opened.
    void traceTheRowsConnection() {
        for (const bool refreshing : {false, true}) {
            TFixture f(*scratch_);
            TOtherAttachment a(*scratch_, *known_);
            QCOMPARE(a.queryInt(QStringLiteral("select cast(1 as bigint) from rdb$database")), qint64(1));
            f.tab.cboCommandeMonitoring->setCurrentIndex(ViewAllTransactions);
            if (refreshing)
                f.refreshOn();
            else
                f.choose(ViewAllTransactions);
            f.tab.IBMonitoring->setCurrentRow(f.rowOf(a.id()));
            f.tab.PopupMenuMonitoringPopup();
            QVERIFY(f.tab.Tracerconnexion1->isEnabled());
            f.tab.Tracerconnexion1->trigger();
            f.idle();
            QCOMPARE(f.dialogs.errors, QStringList());
            QCOMPARE(f.shell.traced.size(), 1);
            QCOMPARE(f.shell.traced.first().first, a.id());
            QCOMPARE(f.shell.traced.first().second, scratch_->path());
        }
    }

    void detailsOfARunningStatement() {
        scratch_->exec(QStringLiteral("create table lue (id integer, v varchar(20))"));
        scratch_->exec(QStringLiteral("insert into lue values (1, 'a')"));
        scratch_->exec(QStringLiteral("insert into lue values (2, 'b')"));
        scratch_->exec(QStringLiteral("grant select on lue to public"));
        // Reads the table over and over until cancelled; long enough to be cut by a small Max SQL.
        const QString sql =
            QStringLiteral(
                "execute block as declare n bigint; declare i bigint = 0; begin while (i < 4000000000) "
                "do begin select count(*) from lue into :n; i = i + 1; end end /* ") +
            QString(600, QLatin1Char('x')) + QStringLiteral(" */");
        const bool fb4 = scratch_->serverVersion().major >= 4;
        for (const bool refreshing : {false, true}) {
            TFixture f(*scratch_);
            TOtherAttachment worker(*scratch_, *known_);
            TRunningStatement running(*scratch_, worker, sql);
            QTest::qWait(300); // some reads counted
            f.tab.cboCommandeMonitoring->setCurrentIndex(ViewRunningStatements);
            if (refreshing)
                f.refreshOn();
            else
                f.choose(ViewRunningStatements);
            const int r = f.rowOf(worker.id());
            QVERIFY2(r >= 0, qPrintable(QString::number(f.tab.IBMonitoring->rowCount())));
            QSignalSpy shown(&f.tab, &TTabMonitoring::detailsShown);
            f.tab.IBMonitoring->setCurrentRow(r);
            QVERIFY(shown.wait(15000));
            // The whole text, beyond the grid's cut.
            QCOMPARE(f.tab.MemoDetailSQL->toPlainText(), sql);
            const QString stats = f.tab.MemoDetailStats->toPlainText();
            const QRegularExpressionMatch m =
                QRegularExpression(
                    QStringLiteral("Requête — enregistrements : ([\\d\\x{202f}\\x{a0} ]+) lectures "
                                   "séquentielles"))
                    .match(stats);
            QVERIFY2(m.hasMatch(), qPrintable(stats));
            QVERIFY2(m.captured(1).remove(QRegularExpression(QStringLiteral("\\D"))).toLongLong() > 0,
                     qPrintable(stats));
            QVERIFY2(stats.contains(QStringLiteral("Connexion %1 (%2").arg(worker.id()).arg(known_->name)),
                     qPrintable(stats));
            QVERIFY(stats.contains(QStringLiteral("démarrée depuis")));
            // Firebird 4 also says the timeouts and the wire (the test's client asks no encryption
            // and no compression); Firebird 3 has no such columns.
            QCOMPARE(stats.contains(QStringLiteral("Connexion — délais : requêtes aucun, inactivité aucun ; "
                                                   "réseau : ")),
                     fb4);
            QCOMPARE(stats.contains(QStringLiteral("Requête — délai : aucun")), fb4);
            // A Max SQL below the text's length cuts it, and says so.
            f.tab.seLongueurSQL->setValue(512);
            f.tab.IBMonitoring->setCurrentRow(-1);
            f.tab.IBMonitoring->setCurrentRow(r);
            QVERIFY(shown.wait(15000));
            QCOMPARE(f.tab.MemoDetailSQL->toPlainText(), sql.left(512));
            QVERIFY(f.tab.MemoDetailStats->toPlainText().contains(QStringLiteral("coupé à 512")));
        }
    }

    void historyShowsTheRecordedMoment() {
        QTemporaryDir dir;
        const TOwnHistory history(dir.filePath(QStringLiteral("h.sqlite")));
        TFixture f(*scratch_);
        TOtherAttachment a(*scratch_, *known_);
        QCOMPARE(a.queryInt(QStringLiteral("select cast(1 as bigint) from rdb$database")), qint64(1));
        f.tab.cboCommandeMonitoring->setCurrentIndex(ViewAllTransactions);
        f.refreshOn();
        const QDateTime first = f.tab.snapshotTakenAt();
        QTest::qWait(1100);
        f.refresh();
        const QDateTime second = f.tab.snapshotTakenAt();
        const int secondRows = f.tab.IBMonitoring->rowCount();
        QTest::qWait(1100);
        auto b = std::make_unique<TOtherAttachment>(*scratch_, *other_); // the third differs
        QCOMPARE(b->queryInt(QStringLiteral("select cast(1 as bigint) from rdb$database")), qint64(1));
        f.refresh();
        const QDateTime third = f.tab.snapshotTakenAt();
        QVERIFY(first < second && second < third);
        QVERIFY(f.tab.historyWriter() && f.tab.historyWriter()->flush());

        QSignalSpy shown(&f.tab, &TTabMonitoring::historyShown);
        f.tab.showHistory(second.addMSecs((second.msecsTo(third)) / 2));
        QVERIFY(shown.wait(15000));
        QCOMPARE(f.dialogs.errors, QStringList());
        QVERIFY(f.tab.showingHistory());
        QVERIFY(f.tab.lblHistorique->isVisible() || !f.tab.isVisible());
        QVERIFY2(f.tab.lblHistorique->text().contains(second.toString(QStringLiteral("HH:mm:ss"))),
                 qPrintable(f.tab.lblHistorique->text()));
        QVERIFY(f.tab.lblHistorique->text().contains(QStringLiteral("lecture seule")));
        QCOMPARE(f.tab.IBMonitoring->rowCount(), secondRows);
        QVERIFY(f.rowOf(a.id()) >= 0 && f.rowOf(b->id()) < 0);
        // Read-only: nothing acts on the server from a recorded row.
        f.tab.IBMonitoring->setCurrentRow(f.rowOf(a.id()));
        f.tab.PopupMenuMonitoringPopup();
        QVERIFY(!f.tab.Couperlaconnexion1->isEnabled() && !f.tab.AnnulerlarequteSQL1->isEnabled());
        QVERIFY(!f.tab.bCommit->isEnabled());
        // A refresh meanwhile records, and leaves the history on screen.
        f.refresh();
        QVERIFY(f.tab.showingHistory());
        QCOMPARE(f.tab.IBMonitoring->rowCount(), secondRows);

        // Before the first snapshot: said, nothing changes.
        f.tab.showHistory(first.addSecs(-60));
        QVERIFY(shown.wait(15000));
        QCOMPARE(f.dialogs.messages.size(), 1);
        QVERIFY2(f.dialogs.messages.first().startsWith(QStringLiteral("Aucun instantané n'est enregistré")),
                 qPrintable(f.dialogs.messages.first()));

        QSignalSpy taken(&f.tab, &TTabMonitoring::snapshotTaken);
        f.tab.bRetourDirect->click();
        QVERIFY(taken.wait(15000));
        f.idle();
        QVERIFY(!f.tab.showingHistory());
        QVERIFY(f.rowOf(b->id()) >= 0);
    }

    // While a session job holds the grid's set (it may be reopening it on its thread), nothing
    // else touches it: "Exporter…" says why it does not run, the snapshot "Historique" found and
    // the rows of a timed refresh wait for the job's end, and that end leaves the history shown.
    void sessionJobHoldsTheGrid() {
        QTemporaryDir dir;
        const TOwnHistory history(dir.filePath(QStringLiteral("h.sqlite")));
        TFixture f(*scratch_);
        TOtherAttachment a(*scratch_, *known_);
        QCOMPARE(a.queryInt(QStringLiteral("select cast(1 as bigint) from rdb$database")), qint64(1));
        f.tab.cboCommandeMonitoring->setCurrentIndex(ViewAllTransactions);
        f.refreshOn(); // recorded: a's attachment only
        const QDateTime recorded = f.tab.snapshotTakenAt();
        QVERIFY(f.tab.historyWriter() && f.tab.historyWriter()->flush());
        f.tab.cbActualiser->click();
        f.idle();
        QTest::qWait(1100);
        TOtherAttachment b(*scratch_, *other_);
        QCOMPARE(b.queryInt(QStringLiteral("select cast(1 as bigint) from rdb$database")), qint64(1));
        f.choose(ViewAllTransactions); // live, through the session: b's attachment too
        QVERIFY(f.rowOf(a.id()) >= 0 && f.rowOf(b.id()) >= 0);
        const QDateTime liveAt = f.tab.snapshotTakenAt();

        QSignalSpy taken(&f.tab, &TTabMonitoring::snapshotTaken);
        QSignalSpy shown(&f.tab, &TTabMonitoring::historyShown);
        {
            THeldSession held(f.shell, &f.tab);
            QVERIFY(held.started());
            const QString csv = dir.filePath(QStringLiteral("grille.csv"));
            f.dialogs.fileAnswers = {csv};
            f.tab.bExporterClick();
            QCOMPARE(f.dialogs.messages, QStringList{QStringLiteral(
                                             "Une autre opération utilise la connexion : réessayez dans un "
                                             "instant.")});
            QCOMPARE(f.dialogs.fileAnswers.size(), size_t(1)); // no file was asked for
            QVERIFY(!QFile::exists(csv));

            // A timed snapshot read on the tab's own attachment meanwhile.
            f.tab.cbActualiser->click();
            QVERIFY(QTest::qWaitFor([&] { return f.shell.jobs().runningCount() == 1; }, 15000));
            QCOMPARE(taken.count(), 0);
            QCOMPARE(f.tab.snapshotTakenAt(), liveAt);
            // The recorded moment found meanwhile.
            f.tab.showHistory(recorded.addMSecs(500));
            QVERIFY(QTest::qWaitFor([&] { return f.shell.jobs().runningCount() == 1; }, 15000));
            QCOMPARE(shown.count(), 0);
            QVERIFY(!f.tab.showingHistory());
            QVERIFY(f.rowOf(b.id()) >= 0);
        }
        QVERIFY(shown.wait(15000));
        f.idle();
        QCOMPARE(f.dialogs.errors, QStringList());
        QVERIFY(f.tab.showingHistory());
        QVERIFY(f.tab.lblHistorique->text().contains(QStringLiteral("lecture seule")));
        // The recorded rows, not the live ones the refresh read while the job ran.
        QVERIFY(f.rowOf(a.id()) >= 0 && f.rowOf(b.id()) < 0);
        QCOMPARE(taken.count(), 0);

        // Back to live while the session is held: the recorded rows stay until the job's end,
        // then the refresh shows the live ones.
        {
            THeldSession held(f.shell, &f.tab);
            f.tab.bRetourDirect->click();
            QVERIFY(!f.tab.showingHistory());
            QVERIFY(f.tab.IBMonitoring->active());
        }
        QVERIFY(taken.wait(15000));
        f.idle();
        QVERIFY(f.rowOf(b.id()) >= 0);
    }

    void unusableHistoryLeavesTheLiveView_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("locked");
        QTest::newRow("corrupt") << QByteArray(8192, '\x5a') << false;
        QTest::newRow("locked by another program") << QByteArray() << true;
    }
    void unusableHistoryLeavesTheLiveView() {
        QFETCH(QByteArray, content);
        QFETCH(bool, locked);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("h.sqlite"));
        std::unique_ptr<THistoryStore> holder;
        std::unique_ptr<QProcess> locker;
        if (locked) {
            // Another program holds the file exclusively while the console runs.
            {
                THistoryStore make(path, kDefaultHistoryCapBytes);
                make.open();
            }
            locker = std::make_unique<QProcess>();
            locker->start(QStringLiteral("python3"),
                          {QStringLiteral("-c"),
                           QStringLiteral("import sqlite3, sys, time\n"
                                          "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                          "c.execute('pragma locking_mode=exclusive')\n"
                                          "c.execute('begin exclusive')\n"
                                          "print('locked', flush=True)\n"
                                          "time.sleep(60)\n"),
                           path});
            QVERIFY(locker->waitForReadyRead(15000));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const TOwnHistory history(path);
        const auto unset = qScopeGuard([&] {
            if (locker) {
                locker->kill();
                locker->waitForFinished();
            }
        });
        TFixture f(*scratch_);
        f.tab.cboCommandeMonitoring->setCurrentIndex(ViewAllTransactions);
        f.refreshOn();
        QVERIFY(QTest::qWaitFor(
            [&] { return f.tab.lblInstantane->text().contains(QStringLiteral("historique")); }, 15000));
        QVERIFY2(
            f.tab.lblInstantane->text().contains(QStringLiteral("historique non enregistré : L'historique")),
            qPrintable(f.tab.lblInstantane->text()));
        // The live view goes on.
        const QDateTime before = f.tab.snapshotTakenAt();
        QTest::qWait(1100);
        f.refresh();
        QVERIFY(f.tab.snapshotTakenAt() > before);
        QVERIFY(f.tab.IBMonitoring->active());
        // Asking for a moment says why in French.
        QSignalSpy shown(&f.tab, &TTabMonitoring::historyShown);
        f.tab.bHistorique->click();
        QVERIFY(shown.wait(15000));
        QCOMPARE(f.dialogs.errors.size(), 1);
        QVERIFY2(f.dialogs.errors.first().startsWith(QStringLiteral("L'historique")),
                 qPrintable(f.dialogs.errors.first()));
        QVERIFY(!f.tab.showingHistory());
        // The file is left as it was.
        if (!locked) {
            QFile again(path);
            QVERIFY(again.open(QIODevice::ReadOnly));
            QCOMPARE(again.readAll(), content);
        }
    }

    void csvRoundTrip() {
        const QStringList header{QStringLiteral("Nom, complet"), QStringLiteral("Texte \"SQL\""),
                                 QStringLiteral("Formule")};
        const QVector<QStringList> rows{
            {QStringLiteral("a,b"), QStringLiteral("il dit \"oui\""), QStringLiteral("=1+1")},
            {QStringLiteral("ligne 1\nligne 2"), QStringLiteral("retour\r\nchariot"),
             QStringLiteral("=HYPERLINK(\"x\")")},
            {QStringLiteral("Ελληνικά 日本語 Ünïcødé"), QString(), QStringLiteral(" espaces ")},
            {QStringLiteral("\""), QStringLiteral(","), QStringLiteral("\"\"")},
        };
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("grille.csv"));
        writeCsvFile(path, header, rows,
                     TCsvFormat{QLatin1Char(','), false, false}); // the setting turned off
        QCOMPARE(QFile::permissions(path),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QVector<QStringList> expected{header};
        expected += rows;
        QCOMPARE(readWithPython(path), expected);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().startsWith("\"Nom, complet\",\"Texte \"\"SQL\"\"\",Formule\r\n"));

        // A file that cannot be written leaves nothing behind and says why in French.
        const QString missing = dir.filePath(QStringLiteral("absent/grille.csv"));
        try {
            writeCsvFile(missing, header, rows);
            QFAIL("written into a missing directory");
        } catch (const TDbError& e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("L'export CSV n'a pas été écrit")),
                     qPrintable(e.message()));
        }
        QVERIFY(!QFile::exists(missing));
    }

    // Cells a spreadsheet would run (a client sets MON$REMOTE_PROCESS to anything) are written
    // with a leading apostrophe by default; numbers and other texts stay as they are.
    void csvFormulasNeutralised_data() {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("written");
        QTest::newRow("equals") << "=HYPERLINK(\"http://x\")"
                                << "'=HYPERLINK(\"http://x\")";
        QTest::newRow("plus") << "+cmd|' /C calc'!A0"
                              << "'+cmd|' /C calc'!A0";
        QTest::newRow("minus") << "-2+3"
                               << "'-2+3";
        QTest::newRow("at") << "@SUM(A1)"
                            << "'@SUM(A1)";
        QTest::newRow("tab") << "\t=1"
                             << "'\t=1";
        QTest::newRow("negative number") << "-12"
                                         << "-12";
        QTest::newRow("signed decimal") << "+3,5"
                                        << "+3,5";
        QTest::newRow("plain text") << "isql"
                                    << "isql";
        QTest::newRow("equals inside") << "a=b"
                                       << "a=b";
        QTest::newRow("empty") << ""
                               << "";
    }
    void csvFormulasNeutralised() {
        QFETCH(QString, cell);
        QFETCH(QString, written);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f.csv"));
        writeCsvFile(path, {QStringLiteral("c")}, {{cell}}, TCsvFormat{});
        QCOMPARE(readWithPython(path), (QVector<QStringList>{{QStringLiteral("c")}, {written}}));
        writeCsvFile(path, {QStringLiteral("c")}, {{cell}}, TCsvFormat{QLatin1Char(','), false, false});
        QCOMPARE(readWithPython(path), (QVector<QStringList>{{QStringLiteral("c")}, {cell}}));
    }

    void exportTheGridAsShown() {
        // Commas where the decimal mark is a point (the French form: tst_monitoring_daily).
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
        TFixture f(*scratch_);
        TOtherAttachment a(*scratch_, *known_), b(*scratch_, *other_);
        QCOMPARE(a.queryInt(QStringLiteral("select cast(1 as bigint) from rdb$database")), qint64(1));
        QCOMPARE(b.queryInt(QStringLiteral("select cast(1 as bigint) from rdb$database")), qint64(1));
        f.choose(ViewAllTransactions);
        QVERIFY(f.tab.IBMonitoring->rowCount() >= 2);
        // Sorted on the attachment id (the last column) ascending, then that column moved first.
        const int last = f.tab.dsMonitoring->columnCount() - 1;
        QCOMPARE(f.tab.dsMonitoring->headerData(last, Qt::Horizontal).toString(),
                 QStringLiteral("N° connexion"));
        QCOMPARE(f.tab.dsMonitoring->headerData(last, Qt::Horizontal, Qt::ToolTipRole).toString(),
                 QStringLiteral("MON$ATTACHMENT_ID"));
        f.tab.NorvaleDBGrid1->TitleClick(last);
        QVERIFY(f.tab.NorvaleDBGrid1->SortAscending());
        QHeaderView* h = f.tab.NorvaleDBGrid1->horizontalHeader();
        h->moveSection(h->visualIndex(last), 0);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("connexions.csv"));
        f.dialogs.fileAnswers = {path};
        f.tab.bExporterClick();
        f.idle();
        QCOMPARE(f.dialogs.errors, QStringList());
        QCOMPARE(f.tab.lblInstantane->text(),
                 QStringLiteral("%1 ligne(s) exportée(s) dans %2 (séparateur « , »).")
                     .arg(f.tab.IBMonitoring->rowCount())
                     .arg(path));
        const QVector<QStringList> csv = readWithPython(path);
        QCOMPARE(csv.size(), f.tab.IBMonitoring->rowCount() + 1);
        QCOMPARE(csv.first().first(), QStringLiteral("N° connexion"));
        QCOMPARE(csv.first().at(1), f.tab.dsMonitoring->headerData(0, Qt::Horizontal).toString());
        QVector<qint64> ids;
        for (qsizetype r = 1; r < csv.size(); ++r)
            ids << csv[r].first().toLongLong();
        QVERIFY(std::is_sorted(ids.begin(), ids.end()));
        QVERIFY(ids.contains(a.id()) && ids.contains(b.id()));
    }
};

QTEST_MAIN(TstMonitoringLive)
#include "tst_monitoring_live.moc"
