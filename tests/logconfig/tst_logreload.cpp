// After a save, the reload command goes to the stations and applications that changed, with the
// row values of the Events tab's "Ajouter Commande", and other attachments see it at once.
#include "commands/Ops7310.h"
#include "logconfig/TabAppLogger.h"
#include "tests/commands/EventsFixture.h"
#include "tests/logconfig/FileHelpers.h"

#include <QComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <memory>

using testsupport::TScratchDb;

namespace {
const QString kRows =
    QStringLiteral("select todo, commande, id_station, application from ops7310 order by id_ops7310");
}

// One scratch database serves every test: initTestCase creates it once with the two stations, and
// init empties ops7310 before each test so row counts only see that test's posts.
class TestLogReload : public QObject {
    Q_OBJECT
    std::unique_ptr<TScratchDb> s_;

private slots:
    void initTestCase() {
        QStringList ddl = eventstest::schema();
        // Stations 12 and 14 are the ids the assertions check: POSTE-ACCUEIL for the edited sample
        // logger, POSTE-COMPTABILITÉ for the whole-station target.
        ddl << QStringLiteral("insert into station (id_station, nomstation) values (12, 'POSTE-ACCUEIL')")
            << QStringLiteral(
                   "insert into station (id_station, nomstation) values (14, 'POSTE-COMPTABILITÉ')");
        s_ = std::make_unique<TScratchDb>(QStringLiteral("logreload"), ddl);
    }
    void init() { s_->exec(QStringLiteral("delete from ops7310")); }

    // An edited logger of the sample: one command for its station and application.
    void postedAfterSave() {
        // The sample is copied into a temporary directory so that saving rewrites the copy and
        // never the demo file; owner read and write are set so the tab can rewrite the copy.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("AppLogger.xml"));
        QVERIFY(QFile::copy(QStringLiteral(OPS_SOURCE_DIR "/demo/AppLogger.xml"), path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        eventstest::TShell shell(*s_);
        testsupport::TFakeDialogs dialogs;
        TTabAppLogger tab(shell);
        dialogs.fileAnswers.push_back(path);
        tab.bLoadClick();

        // POSTE-ACCUEIL / Facturation / Logger1 to detailed trace.
        const QModelIndex logger =
            tab.outline().index(0, 0, tab.outline().index(0, 0, tab.outline().index(0, 0)));
        auto* tree = tab.findChild<QTreeView*>(QStringLiteral("OvcOutline"));
        tree->setCurrentIndex(logger);
        tab.OvcOutlineClick();
        auto* level = tab.findChild<QComboBox*>(QStringLiteral("cboNiveauMax"));
        // Entry 5 of cboNiveauMax is the detailed-trace level. setCurrentIndex alone does not emit
        // activated, which Qt sends only on user interaction, so the test emits it itself.
        level->setCurrentIndex(5);
        emit level->activated(5);
        // Save asks for confirmation before posting, and this queued yes answers that question.
        dialogs.confirmAnswers.push_back(true);
        QVERIFY(tab.Save());
        // The command is posted from a job, so the rows are read only after no job is running.
        QTRY_VERIFY(shell.jobs().runningCount() == 0); // posted on a job
        QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join(u'\n')));
        QVERIFY2(dialogs.confirmations.last().contains(QStringLiteral("POSTE-ACCUEIL / Facturation")),
                 qPrintable(dialogs.confirmations.last()));
        // One changed logger gives exactly one posted command and one message.
        QCOMPARE(dialogs.messages,
                 QStringList{QStringLiteral("1 commande « Recharger paramètres du AppLogger » postée.")});

        const auto rows = eventstest::committedRows(*s_, kRows);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toString(), QStringLiteral("O"));
        QCOMPARE(rows[0][1].toString(), QStringLiteral("ReloadLogger"));
        QCOMPARE(rows[0][2].toInt(), 12);
        QCOMPARE(rows[0][3].toString(), QStringLiteral("Facturation"));
    }

    // The posting itself: a whole station, a station known twice, a station the base does not know.
    void targets() {
        eventstest::TShell shell(*s_);
        // Two ids share the name DOUBLE. They are deleted again right after posting, so the table
        // keeps only stations 12 and 14.
        s_->exec(QStringLiteral("insert into station (id_station, nomstation) values (15, 'DOUBLE')"));
        s_->exec(QStringLiteral("insert into station (id_station, nomstation) values (16, 'DOUBLE')"));
        const commands::TPostedCommands posted =
            commands::postCommandForTargets(shell.db, shell.write, QStringLiteral("ReloadLogger"),
                                            {{QStringLiteral("POSTE-COMPTABILITÉ"), QString()},
                                             {QStringLiteral("DOUBLE"), QStringLiteral("Stocks")},
                                             {QStringLiteral("INCONNU"), QStringLiteral("Planning")}});
        s_->exec(QStringLiteral("delete from station where id_station in (15, 16)"));
        // 3 posted: one row for POSTE-COMPTABILITÉ and one for each of DOUBLE's two ids. INCONNU
        // adds no row and is reported instead.
        QCOMPARE(posted.posted, 3);
        QCOMPARE(posted.unknownStations, QStringList{QStringLiteral("INCONNU")});
        const auto rows = eventstest::committedRows(*s_, kRows);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0][2].toInt(), 14);
        // An empty application in the target gives a null application column.
        QVERIFY(rows[0][3].isNull()); // every application of the station
        // The two DOUBLE rows may come in either id order. Their sum, 15 + 16 = 31, proves both
        // ids got a row without fixing the order.
        QCOMPARE(rows[1][2].toInt() + rows[2][2].toInt(), 31);
        QCOMPARE(rows[2][3].toString(), QStringLiteral("Stocks"));
    }
};

QTEST_MAIN(TestLogReload)
#include "tst_logreload.moc"
