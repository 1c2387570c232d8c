// The Monitoring tab in daily use, against the real server: French column titles and a duration
// column counted to the snapshot, the connection list read with each view (a filter on a
// connection that has left is said), the export in the user's locale and folder, and what the
// commit says. Each through the session and through the timed refresh where both read.
#include "db/Dataset.h"
#include "db/DatasetModel.h"
#include "monitoring/MonitoringActions.h"
#include "monitoring/MonitoringColumns.h"
#include "monitoring/MonitoringSql.h"
#include "monitoring/TabMonitoring.h"
#include "tests/monitoring/MonitoringFixture.h"
#include "tests/support/TestShells.h"
#include "widgets/NorvaleDBGrid.h"
#include "widgets/NorvaleForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace db;
using namespace monitoring;
using namespace monitoringtest;

namespace {

// Each test builds one fixture: a shell on the scratch database, the tab over that shell, and fake
// dialogs that collect errors and answer prompts. The shell is declared before the tab, so it is
// built first and the tab can be given it.
struct TFixture {
    testsupport::TDbShell shell;
    TTabMonitoring tab{shell};
    testsupport::TFakeDialogs dialogs;
    // When true, show() reads each view through the timed refresh; when false, it reads through
    // the session's change handler.
    bool refreshing = false;

    TFixture(const TScratchDb& s, bool refresh) : shell(s.connectionString()), refreshing(refresh) {}
    // Turns the timed refresh off if a test left it on, then waits for the shell to go idle before
    // the members are destroyed.
    ~TFixture() {
        if (tab.cbActualiser->isChecked())
            tab.cbActualiser->click();
        idle();
    }
    // QVERIFY here only leaves idle(), but the failure is still recorded against the running test.
    void idle() { QVERIFY(testsupport::waitIdle(shell)); }
    // Shows the view as the administrator gets it: read through the session, or by the refresh.
    void show(int view) {
        tab.cboCommandeMonitoring->setCurrentIndex(view);
        if (refreshing) {
            // The spy is created before the read starts, so a snapshotTaken emitted at once is not
            // missed.
            QSignalSpy taken(&tab, &TTabMonitoring::snapshotTaken);
            // If the refresh is already on, refreshNow(true) asks for a read now. Otherwise
            // clicking the box turns the refresh on, and that takes a first snapshot.
            if (tab.cbActualiser->isChecked())
                QVERIFY(tab.refreshNow(true));
            else
                tab.cbActualiser->click();
            // If no snapshot arrives within 15 s, the failure message shows the status label,
            // which says why.
            QVERIFY2(taken.wait(15000), qPrintable(tab.lblInstantane->text()));
        } else {
            // The session path calls the view handler directly after the index change.
            tab.cboCommandeMonitoringChange();
        }
        idle();
    }
    // A new snapshot of the same view.
    void again() {
        // Through the session, the views keep the read transaction's snapshot. The commit is
        // needed so the next read sees a newer one. The timed refresh reads afresh on its own.
        if (!refreshing) {
            tab.bCommitClick();
            idle();
        }
        show(tab.cboCommandeMonitoring->currentIndex());
    }
    // Searches the model's columns by field name, ignoring case, and returns -1 when there is
    // none. This is a model column, which can differ from the dataset's field index.
    int modelColumn(const QString& field) const {
        for (int c = 0; c < tab.dsMonitoring->columnCount(); ++c)
            if (tab.dsMonitoring->fieldNameOf(c).compare(field, Qt::CaseInsensitive) == 0)
                return c;
        return -1;
    }
    // Returns a dataset row, not a view row. It gives -1 when the attachment column is missing or
    // no row matches.
    int rowOf(qint64 attachment) const {
        const TDataset* ds = tab.IBMonitoring;
        const int c = ds->fieldIndex(QStringLiteral("MON$ATTACHMENT_ID"));
        for (int r = 0; c >= 0 && r < ds->rowCount(); ++r)
            if (ds->value(r, c).toLongLong() == attachment)
                return r;
        return -1;
    }
};

} // namespace

class TstMonitoringDaily : public QObject {
    Q_OBJECT
    std::unique_ptr<TScratchDb> scratch_;
    // Two temporary users on the scratch database: known_ is made from knownUserId(), other_ from
    // unknownUserId().
    std::unique_ptr<TTempUser> known_, other_;

private slots:
    void initTestCase() {
        scratch_ = std::make_unique<TScratchDb>(QStringLiteral("monitoringdaily"), siteTables());
        known_ = std::make_unique<TTempUser>(*scratch_, knownUserId());
        other_ = std::make_unique<TTempUser>(*scratch_, unknownUserId());
    }
    // The users are removed before the database they were created on.
    void cleanupTestCase() {
        known_.reset();
        other_.reset();
        scratch_.reset();
    }

    // Each view is read both ways. start names the field the duration column counts from.
    void titlesAndDurations_data() {
        QTest::addColumn<int>("view");
        QTest::addColumn<bool>("refreshing");
        QTest::addColumn<QString>("start");
        QTest::newRow("transactions, session") << int(ViewAllTransactions) << false << "DHTRANSACTION";
        QTest::newRow("transactions, refresh") << int(ViewAllTransactions) << true << "DHTRANSACTION";
        QTest::newRow("requêtes, session") << int(ViewRunningStatements) << false << "MON$TIMESTAMP";
        QTest::newRow("requêtes, refresh") << int(ViewRunningStatements) << true << "MON$TIMESTAMP";
    }
    void titlesAndDurations() {
        QFETCH(int, view);
        QFETCH(bool, refreshing);
        QFETCH(QString, start);
        TFixture f(*scratch_, refreshing);
        TOtherAttachment a(*scratch_, *known_);
        QElapsedTimer since;
        since.start();
        std::unique_ptr<TRunningStatement> running;
        // Only the running-statements view needs a statement in progress. For transactions, one
        // query leaves the attachment holding a transaction.
        if (view == ViewRunningStatements)
            running = std::make_unique<TRunningStatement>(*scratch_, a);
        else
            QCOMPARE(a.queryInt(QStringLiteral("select cast(1 as bigint) from rdb$database")), qint64(1));
        // Waiting 2.2 s makes sure the duration reaches at least 2 seconds before the snapshot.
        QTest::qWait(2200);
        f.show(view);
        QCOMPARE(f.dialogs.errors, QStringList());
        const int row = f.rowOf(a.id());
        QVERIFY(row >= 0);
        // French titles; the server's name in the tooltip.
        const int att = f.modelColumn(QStringLiteral("MON$ATTACHMENT_ID"));
        QCOMPARE(f.tab.dsMonitoring->headerData(att, Qt::Horizontal).toString(),
                 QStringLiteral("N° connexion"));
        QCOMPARE(f.tab.dsMonitoring->headerData(att, Qt::Horizontal, Qt::ToolTipRole).toString(),
                 QStringLiteral("MON$ATTACHMENT_ID"));
        const int name = f.modelColumn(QStringLiteral("NOMCOMPLET"));
        // The "Poste" column sits just after NOMCOMPLET.
        QCOMPARE(f.tab.dsMonitoring->headerData(name + 1, Qt::Horizontal).toString(),
                 QStringLiteral("Poste"));
        // No title may keep the server's raw MON$ name.
        for (int c = 0; c < f.tab.dsMonitoring->columnCount(); ++c)
            QVERIFY2(!f.tab.dsMonitoring->headerData(c, Qt::Horizontal)
                          .toString()
                          .startsWith(QStringLiteral("MON$")),
                     qPrintable(f.tab.dsMonitoring->headerData(c, Qt::Horizontal).toString()));
        // The duration just after the start it counts from, up to the snapshot.
        const int duration = f.modelColumn(QString::fromLatin1(kDurationColumn));
        QCOMPARE(duration, f.modelColumn(start) + 1);
        QCOMPARE(f.tab.dsMonitoring->headerData(duration, Qt::Horizontal).toString(),
                 QStringLiteral("Durée"));
        const qint64 seconds =
            f.tab.IBMonitoring->value(row, f.tab.dsMonitoring->fieldOf(duration)).toLongLong();
        // The upper bound allows for truncation: with 2350 ms elapsed, 2350/1000 = 2, so up to 3
        // seconds is accepted.
        QVERIFY2(seconds >= 2 && seconds <= since.elapsed() / 1000 + 1, qPrintable(QString::number(seconds)));
        const QString shown = f.tab.dsMonitoring->index(row, duration).data().toString();
        // The duration is under a minute here, so 3 seconds shows as "0:00:03".
        QCOMPARE(shown, QStringLiteral("0:00:%1").arg(seconds, 2, 10, QLatin1Char('0')));
        // Sorted as numbers.
        f.tab.NorvaleDBGrid1->TitleClick(duration);
        QCOMPARE(f.tab.NorvaleDBGrid1->SortIndex(), duration);
        QVector<qint64> values;
        for (int r = 0; r < f.tab.IBMonitoring->rowCount(); ++r)
            values << f.tab.IBMonitoring->value(r, f.tab.dsMonitoring->fieldOf(duration)).toLongLong();
        // Either direction is accepted, because one title click's direction is not asserted.
        QVERIFY(std::is_sorted(values.begin(), values.end()) ||
                std::is_sorted(values.rbegin(), values.rend()));
    }

    // Null gives empty text. 11265 s gives "3:07:45", with the hours unpadded. 176400 s is 2 days
    // and 1 hour, which gives "2 j 01:00:00" with the hours padded.
    void durationText_data() {
        QTest::addColumn<QVariant>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("nul") << QVariant() << QString();
        QTest::newRow("secondes") << QVariant(qint64(5)) << "0:00:05";
        QTest::newRow("heures") << QVariant(qint64(3 * 3600 + 7 * 60 + 45)) << "3:07:45";
        QTest::newRow("jours") << QVariant(qint64(2 * 86400 + 3600)) << "2 j 01:00:00";
    }
    void durationText() {
        QFETCH(QVariant, seconds);
        QFETCH(QString, text);
        QCOMPARE(monitoring::durationText(seconds), text);
    }

    void connectionThatLeftIsSaid_data() {
        QTest::addColumn<bool>("refreshing");
        QTest::newRow("session") << false;
        QTest::newRow("refresh") << true;
    }
    void connectionThatLeftIsSaid() {
        QFETCH(bool, refreshing);
        TFixture f(*scratch_, refreshing);
        TOtherAttachment a(*scratch_, *known_);
        // b is held in a pointer so its attachment can be closed partway through the test.
        auto b = std::make_unique<TOtherAttachment>(*scratch_, *other_);
        const qint64 bId = b->id();
        QCOMPARE(a.queryInt(QStringLiteral("select cast(1 as bigint) from rdb$database")), qint64(1));
        QCOMPARE(b->queryInt(QStringLiteral("select cast(1 as bigint) from rdb$database")), qint64(1));
        // The list follows the view, idle connections included.
        f.show(ViewAllTransactions);
        QComboBox* cb = f.tab.cbConnexions;
        int entry = -1;
        // Entry 0 is "Toutes", so the search starts at 1. If the id appears twice, the last match
        // wins.
        for (int i = 1; i < cb->count(); ++i)
            if (entryName(cb->itemText(i)) == QString::number(bId))
                entry = i;
        QVERIFY(entry > 0);
        cb->setCurrentIndex(entry);
        // Under the refresh, changing the filter yields a new snapshot, so the test waits for its
        // signal.
        if (refreshing) {
            QSignalSpy taken(&f.tab, &TTabMonitoring::snapshotTaken);
            f.tab.cbConnexionsChange();
            QVERIFY(taken.wait(15000));
        } else {
            f.tab.cbConnexionsChange();
        }
        f.idle();
        QVERIFY(f.rowOf(bId) >= 0);
        QVERIFY(!f.tab.lblInstantane->text().contains(QStringLiteral("n'est plus ouverte")));
        b.reset(); // b leaves
        f.again();
        // b has left, so the filtered snapshot has no rows. The entry is kept and marked "=?
        // (partie)", and the label names the connection.
        QCOMPARE(f.tab.IBMonitoring->rowCount(), 0);
        QCOMPARE(cb->currentText(), QStringLiteral("%1=? (partie)").arg(bId));
        QVERIFY2(f.tab.lblInstantane->text().contains(
                     QStringLiteral("la connexion %1 n'est plus ouverte").arg(bId)),
                 qPrintable(f.tab.lblInstantane->text()));
        // "Toutes": nothing more to say.
        cb->setCurrentIndex(0);
        f.again();
        QVERIFY(f.rowOf(a.id()) >= 0);
        QVERIFY2(!f.tab.lblInstantane->text().contains(QStringLiteral("n'est plus ouverte")),
                 qPrintable(f.tab.lblInstantane->text()));
        // With no filter, the rebuilt list no longer offers b.
        for (int i = 1; i < cb->count(); ++i)
            QVERIFY(entryName(cb->itemText(i)) != QString::number(bId));
    }

    void exportFollowsTheLocale_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<bool>("bom");
        QTest::newRow("français") << QLocale(QLocale::French, QLocale::France) << ";" << true;
        QTest::newRow("anglais") << QLocale(QLocale::English, QLocale::UnitedStates) << "," << false;
    }
    void exportFollowsTheLocale() {
        QFETCH(QLocale, locale);
        QFETCH(QString, separator);
        QFETCH(bool, bom);
        // The guard puts the previous default locale back even when a check fails early.
        const QLocale before;
        QLocale::setDefault(locale);
        const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
        // Removing the stored folder makes exportFolder fall back to the documents location.
        TNorvaleForm::openStore()->remove(TRowActions::exportFolderKey());
        // No export yet: the user's documents folder, there even when it was not.
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QDir(documents).removeRecursively();
        // The check after it shows that exportFolder makes that folder exist again after it was
        // deleted.
        QCOMPARE(TRowActions::exportFolder(), documents);
        QVERIFY(QFileInfo(documents).isDir());

        TFixture f(*scratch_, false);
        TOtherAttachment a(*scratch_, *known_);
        QCOMPARE(a.queryInt(QStringLiteral("select cast(1 as bigint) from rdb$database")), qint64(1));
        f.show(ViewAllTransactions);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("transactions.csv"));
        // The fake file dialog answers the save prompt with this path.
        f.dialogs.fileAnswers = {path};
        f.tab.bExporterClick();
        f.idle();
        QCOMPARE(f.dialogs.errors, QStringList());
        QVERIFY2(f.tab.lblInstantane->text().contains(QStringLiteral(" dans ") + path),
                 qPrintable(f.tab.lblInstantane->text()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        // Only the French case expects the UTF-8 byte-order mark. It is stripped before the titles
        // are read.
        QCOMPARE(bytes.startsWith("\xEF\xBB\xBF"), bom);
        if (bom)
            bytes.remove(0, 3);
        // The first line, up to CRLF, is the row of titles.
        const QString first = QString::fromUtf8(bytes.left(bytes.indexOf("\r\n")));
        QStringList titles;
        for (int c = 0; c < f.tab.dsMonitoring->columnCount(); ++c)
            titles << f.tab.dsMonitoring->headerData(c, Qt::Horizontal).toString();
        // The titles are joined with the locale's separator: ";" for French, "," for English.
        QCOMPARE(first, titles.join(separator));
        // The next export opens where this one was written.
        QCOMPARE(TRowActions::exportFolder(), dir.path());
    }

    // A commit ends the read transaction. It closes the grid's set and clears the snapshot time,
    // and the label gives the commit time.
    void commitSaysWhatItDid() {
        TFixture f(*scratch_, false);
        f.show(ViewAllTransactions);
        f.tab.bCommitClick();
        f.idle();
        QVERIFY2(f.tab.lblInstantane->text().contains(QRegularExpression(
                     QStringLiteral("^Commit fait à \\d\\d:\\d\\d:\\d\\d : la prochaine vue "
                                    "choisie lit un nouvel instantané\\.$"))),
                 qPrintable(f.tab.lblInstantane->text()));
        QVERIFY(!f.tab.IBMonitoring->active());
        QVERIFY(!f.tab.snapshotTakenAt().isValid());
    }
};

// QTEST_MAIN supplies main() and runs every private slot in declaration order.
QTEST_MAIN(TstMonitoringDaily)
#include "tst_monitoring_daily.moc"
