// The Events tab against the real server: posting commands, the pending list and its answers,
// direct changes in the command grid, and the lists closed by the read transaction's end.
#include "EventsFixture.h"
#include "commands/EventsModel.h"
#include "commands/FormTexteResultat.h"
#include "commands/Ops7310.h"
#include "commands/TabEvents.h"
#include "db/DatasetModel.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <memory>

using eventstest::committedRows;
using eventstest::TShell;
using testsupport::TFakeDialogs;
using testsupport::TScratchDb;

namespace {

const QString kCommands = QStringLiteral("select todo, commande, id_station, application, id_ops7310, "
                                         "creationdh from ops7310 order by id_ops7310");

// A long answer: 1024 lines of 100 characters each.
QString longAnswer() {
    // Each line is the 13-character prefix (for i = 7, "Ligne 0007 : "), then 86 x's and a
    // newline, which makes 100 characters and 102400 in all. longAnswerInsert must build exactly
    // this text, or the comparisons with the answer window fail.
    QString t;
    for (int i = 1; i <= 1024; ++i)
        t += QStringLiteral("Ligne %1 : ").arg(i, 4, 10, QLatin1Char('0')) + QString(86, QLatin1Char('x')) +
             QLatin1Char('\n');
    return t;
}
// The same text built by the server (a statement is too short to carry it as a literal); lines
// are gathered 64 at a time, since growing a blob line by line takes the server many seconds.
QString longAnswerInsert(int idCommand) {
    return QStringLiteral(
               "execute block as declare t blob sub_type text = ''; declare c varchar(8000); "
               "declare i integer = 1; begin while (i <= 1024) do begin c = ''; "
               "while (c = '' or mod(i - 1, 64) <> 0) do begin c = c || 'Ligne ' || lpad(i, 4, '0') || "
               "' : ' || rpad('', 86, 'x') || ascii_char(10); i = i + 1; end t = t || c; end "
               "insert into ops7310resultat (id_ops7310, id_station, application, coderesultat, "
               "texteresultat) values (%1, 4, 'SUIVI', 0, :t); end")
        .arg(idCommand);
}

// Members are built in declaration order, so the shell exists before the tab is given it. The
// destructor destroys the tab before the shell.
struct TTab {
    TShell shell;
    std::unique_ptr<TTabEvents> tab;
    explicit TTab(const TScratchDb& s) : shell(s), tab(std::make_unique<TTabEvents>(shell)) {}
    ~TTab() { tab.reset(); }
    db::TDataset& commands() { return *tab->IBDatasetOps7310; }
    db::TDataset& answers() { return *tab->IBOps7310Resultat; }
    // Moving the current index of the grid's model is what moves the dataset's current row in the
    // tests below. Leaving a row this way posts its pending edit.
    void moveGridTo(int row) { tab->DBGridOps7310->setCurrentIndex(tab->dsOps7310->index(row, 2)); }
};

} // namespace

class TstTabEvents : public QObject {
    Q_OBJECT
    std::unique_ptr<TScratchDb> s_;

private slots:
    // The check constraint makes the server refuse any command whose application is REFUS.
    // refusedInsertStaysInInsertState and refusedGridChangeKeepsTheRow rely on it.
    void initTestCase() {
        QStringList ddl = eventstest::schema();
        // A rule of the database that refuses some inserts.
        ddl << QStringLiteral("alter table ops7310 add constraint cmd_refusee check (application is null or "
                              "application <> 'REFUS')");
        // One scratch database serves the whole test case; only its rows are cleared between
        // tests.
        s_ = std::make_unique<TScratchDb>(QStringLiteral("tabevents"), ddl);
    }
    void cleanupTestCase() { s_.reset(); }
    void init() {
        // Runs before every test and every data row, so keys and counts never carry over.
        s_->exec({QStringLiteral("delete from ops7310resultat"), QStringLiteral("delete from ops7310")});
    }

    // command is the cbEvents index, with -1 meaning nothing chosen. code, idStation and app are
    // the expected commande, id_station and application values, and a null QVariant means the
    // column must be null.
    void addCommand_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("station"); // entry chosen; empty: none chosen
        QTest::addColumn<QString>("application");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QVariant>("idStation");
        QTest::addColumn<QVariant>("app");
        // Sixty characters, while the stored application keeps only the first 50, as the third row
        // expects.
        const QString sixty = QStringLiteral("0123456789").repeated(6);
        QTest::newRow("forms to all") << 2 << QStringLiteral("Toutes") << QString()
                                      << QStringLiteral("ListeForms") << QVariant() << QVariant();
        QTest::newRow("close SUIVI on POSTE1")
            << 3 << QStringLiteral("POSTE1=12") << QStringLiteral("SUIVI") << QStringLiteral("Close")
            << QVariant(12) << QVariant(QStringLiteral("SUIVI"));
        QTest::newRow("no station chosen, long name")
            << 0 << QString() << sixty << QStringLiteral("ReloadLogger") << QVariant()
            << QVariant(sixty.left(50));
        // With no command chosen the tab shows a message, and the empty code tells the test to
        // expect no row at all.
        QTest::newRow("no command chosen") << -1 << QStringLiteral("POSTE1=12") << QStringLiteral("SUIVI")
                                           << QString() << QVariant() << QVariant();
    }
    void addCommand() {
        QFETCH(int, command);
        QFETCH(QString, station);
        QFETCH(QString, application);
        QFETCH(QString, code);
        QFETCH(QVariant, idStation);
        QFETCH(QVariant, app);
        // The fake dialogs record errors, messages and confirmations instead of showing them.
        TFakeDialogs dialogs;
        TTab t(*s_);
        t.tab->OpenLists();
        eventstest::fillStations(t.tab->cbStation,
                                 {QStringLiteral("POSTE1=12"), QStringLiteral("POSTE2=13")});
        // An empty station leaves the combo as fillStations left it.
        if (!station.isEmpty())
            t.tab->cbStation->setCurrentText(station);
        t.tab->cbEvents->setCurrentIndex(command);
        t.tab->eNomApplication->setText(application);
        t.tab->bAjoutCommande->click();

        // No row gives an error, not even the unavailable choice, which goes to messages instead.
        QCOMPARE(dialogs.errors, QStringList());
        const auto rows = committedRows(*s_, kCommands);
        if (code.isEmpty()) {
            QCOMPARE(dialogs.messages, QStringList{QStringLiteral("Erreur : Choix non disponible")});
            QCOMPARE(rows.size(), 0);
            QCOMPARE(t.commands().rowCount(), 0);
            return;
        }
        QCOMPARE(dialogs.messages, QStringList());
        // Committed: another attachment sees exactly the row.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toString(), QStringLiteral("O"));
        QCOMPARE(rows[0][1].toString(), code);
        // Nullness is compared on its own because a null integer reads back as 0 through toInt.
        QCOMPARE(rows[0][2].isNull(), idStation.isNull());
        if (!idStation.isNull())
            QCOMPARE(rows[0][2].toInt(), idStation.toInt());
        QCOMPARE(rows[0][3].isNull(), app.isNull());
        // A null QVariant gives an empty string here, so this line also holds when app is null.
        QCOMPARE(rows[0][3].toString(), app.toString());
        // The grid shows the new row with the key and time the database gave it.
        QCOMPARE(t.commands().state(), db::TDataset::State::Browse);
        QCOMPARE(t.commands().rowCount(), 1);
        // The key shown in the grid is the one the server gave, read back before the commit and
        // equal to the committed one.
        QCOMPARE(t.commands().currentValue(QStringLiteral("ID_OPS7310")).toInt(), rows[0][4].toInt());
        QVERIFY(!t.commands().currentValue(QStringLiteral("CREATIONDH")).isNull());
        QCOMPARE(t.tab->DBGridOps7310->currentIndex().row(), 0);
        // The write transaction stays open for the next change.
        QVERIFY(t.shell.IBTRWrite().active());
    }

    void gridsShowTheirColumns() {
        // A fixed creation time with seconds lets the display format be checked below.
        s_->exec(QStringLiteral("insert into ops7310 (todo, commande, creationdh) values ('O', 'Close', "
                                "'2024-03-05 14:07:59')"));
        TTab t(*s_);
        t.tab->OpenLists();
        struct TCol {
            QTableView* grid;
            int col;
            const char* title;
            int width;
        };
        // A width of -1 means the width of that column is not checked.
        const TCol cols[] = {
            {t.tab->DBGridOps7310, 0, "#", -1},
            {t.tab->DBGridOps7310, 1, "ToDo", 40},
            {t.tab->DBGridOps7310, 2, "Commande", 124},
            {t.tab->DBGridOps7310, 3, "Application", 101},
            {t.tab->DBGridOps7310, 4, "#Station", 51},
            {t.tab->DBGridOps7310, 5, "DH Création", 127},
            {t.tab->DBGridResultat, 0, "#", 46},
            {t.tab->DBGridResultat, 1, "# Station", 50},
            {t.tab->DBGridResultat, 2, "Application", 88},
            {t.tab->DBGridResultat, 3, "Code", -1},
            {t.tab->DBGridResultat, 4, "Résultat", 147},
            {t.tab->DBGridResultat, 5, "DH Création", 108},
        };
        QCOMPARE(t.tab->DBGridOps7310->model()->columnCount(), 6);
        QCOMPARE(t.tab->DBGridResultat->model()->columnCount(), 6);
        for (const TCol& c : cols) {
            QCOMPARE(c.grid->model()->headerData(c.col, Qt::Horizontal).toString(),
                     QString::fromUtf8(c.title));
            // Widths hold after the opening reset the models.
            if (c.width > 0)
                QCOMPARE(c.grid->horizontalHeader()->sectionSize(c.col), c.width);
        }
        // The grid shows the creation time to the minute: 14:07:59 appears as 14:07.
        QCOMPARE(t.tab->dsOps7310->index(0, 5).data().toString(), QStringLiteral("2024-03-05 14:07"));
        QCOMPARE(t.tab->DBGridOps7310->height(), 97);
        // Only the four written columns can be edited; answers not at all.
        const bool editable[] = {false, true, true, true, true, false};
        for (int c = 0; c < 6; ++c)
            QCOMPARE(bool(t.tab->dsOps7310->flags(t.tab->dsOps7310->index(0, c)) & Qt::ItemIsEditable),
                     editable[c]);
    }

    // Command 1 has two answers, a short one and the 102400-character one, and command 2 has one
    // answer for station 5 with code 1.
    void answersFollowTheCurrentCommand() {
        s_->exec(
            {QStringLiteral("insert into ops7310 (id_ops7310, todo, commande) values (1, 'O', 'ListeForms')"),
             QStringLiteral("insert into ops7310 (id_ops7310, todo, commande) values (2, 'O', 'TRActives')"),
             QStringLiteral(
                 "insert into ops7310resultat (id_ops7310, id_station, coderesultat, texteresultat) "
                 "values (1, 3, 0, 'FormPrincipale')"),
             longAnswerInsert(1),
             QStringLiteral(
                 "insert into ops7310resultat (id_ops7310, id_station, coderesultat, texteresultat) "
                 "values (2, 5, 1, 'Aucune')")});
        TFakeDialogs dialogs;
        TTab t(*s_);
        // The tester is attached before OpenLists, so the resets made while opening are checked
        // too.
        QAbstractItemModelTester tester(t.tab->dsOps7310Resultat,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        t.tab->OpenLists();
        // The first command, id 1, is current after opening, so both of its answers are listed.
        QCOMPARE(t.commands().rowCount(), 2);
        QCOMPARE(t.answers().rowCount(), 2);
        for (int r = 0; r < 2; ++r)
            QCOMPARE(
                t.answers().value(r, t.answers().fieldIndexOrThrow(QStringLiteral("ID_OPS7310"))).toInt(), 1);

        // The long answer: its cell shows the beginning, the whole text is in its window.
        const int textCol = 4;
        // The long answer is found by its length because the test does not fix the order of the
        // two answers.
        int longRow = -1;
        for (int r = 0; r < 2; ++r)
            if (t.answers()
                    .value(r, t.answers().fieldIndexOrThrow(QStringLiteral("TEXTERESULTAT")))
                    .toString()
                    .size() > 100)
                longRow = r;
        QVERIFY(longRow >= 0);
        const QModelIndex cell = t.tab->dsOps7310Resultat->index(longRow, textCol);
        const QString expected = longAnswer();
        // The cell shows the first kPreviewChars characters, with newlines turned into spaces,
        // followed by an ellipsis.
        QCOMPARE(cell.data().toString(), expected.left(commands::TEventsModel::kPreviewChars)
                                                 .replace(QLatin1Char('\n'), QLatin1Char(' ')) +
                                             QStringLiteral("…"));
        QVERIFY(cell.data(Qt::ToolTipRole).toString().contains(QStringLiteral("Ligne 0001 : xxx")));
        // 1 - longRow is the other of the two rows.
        QCOMPARE(t.tab->dsOps7310Resultat->index(1 - longRow, textCol).data().toString(),
                 QStringLiteral("FormPrincipale"));
        // Activating the long cell opens FormTexteResultat with the full text, not the preview.
        emit t.tab->DBGridResultat->activated(cell);
        QVERIFY(t.tab->FormTexteResultat);
        QCOMPARE(t.tab->FormTexteResultat->MemoResultat->toPlainText().size(), expected.size());
        QCOMPARE(t.tab->FormTexteResultat->MemoResultat->toPlainText(), expected);

        // Moving in the command grid reads the answers of the new current command.
        t.moveGridTo(1);
        QCOMPARE(t.commands().currentRow(), 1);
        QCOMPARE(t.answers().rowCount(), 1);
        QCOMPARE(t.tab->dsOps7310Resultat->index(0, textCol).data().toString(), QStringLiteral("Aucune"));
        QCOMPARE(t.tab->dsOps7310Resultat->index(0, 1).data().toString(), QStringLiteral("5"));
        t.moveGridTo(0);
        QCOMPARE(t.answers().rowCount(), 2);
        QCOMPARE(dialogs.errors, QStringList());
    }

    void changedTodoDisappearsAtNextRead() {
        s_->exec(
            {QStringLiteral("insert into ops7310 (id_ops7310, todo, commande) values (1, 'O', 'ListeForms')"),
             QStringLiteral("insert into ops7310 (id_ops7310, todo, commande) values (2, 'O', 'Close')"),
             QStringLiteral("insert into ops7310 (id_ops7310, todo, commande) values (3, 'N', 'Close')")});
        TTab t(*s_);
        t.tab->OpenLists();
        QCOMPARE(t.commands().rowCount(), 2);
        // An application marks command 1 done.
        s_->exec(QStringLiteral("update ops7310 set todo = 'X' where id_ops7310 = 1"));
        // OpenLists on lists already open does not read them again, so the row marked done is
        // still shown.
        t.tab->OpenLists(); // open lists stay untouched
        QCOMPARE(t.commands().rowCount(), 2);
        // Ending the read transaction closes the lists; the next activation reads them again.
        t.shell.IBTransaction().commit();
        QVERIFY(!t.commands().active() && !t.answers().active());
        QCOMPARE(t.tab->dsOps7310->rowCount(), 0);
        // The new read shows only command 2, the one still marked O.
        t.tab->OpenLists();
        QCOMPARE(t.commands().rowCount(), 1);
        QCOMPARE(t.commands().currentValue(QStringLiteral("ID_OPS7310")).toInt(), 2);
    }

    // The one posting function: each row learns the key and time the database gave it before
    // the commit (a grid marks it written then), and all rows are committed together.
    void postCommandGivesKeysBeforeTheCommit() {
        // The callback receives each row's index and its posted key and time. The count of
        // committed rows taken inside it is 0 both times, which shows it runs before the one
        // commit for both rows.
        TShell shell(*s_);
        // The first row goes to the Toutes entry with no application. The second gives station 12
        // and application SUIVI, which are checked in the committed row.
        const QList<commands::TNewCommand> rows{
            commands::newCommand(QStringLiteral("Close"), QStringLiteral("Toutes"), {}),
            commands::newCommand(QStringLiteral("TRActives"), QStringLiteral("POSTE1=12"),
                                 QStringLiteral("SUIVI"))};
        QList<qsizetype> seen;
        QList<QVariant> keys;
        QList<qsizetype> committedWhenSeen;
        commands::postCommand(shell.db, shell.write, rows,
                              [&](qsizetype row, const commands::TPostedRow& posted) {
                                  seen << row;
                                  keys << posted.id;
                                  QVERIFY(posted.creation.toDateTime().isValid());
                                  committedWhenSeen << committedRows(*s_, kCommands).size();
                              });
        QCOMPARE(seen, (QList<qsizetype>{0, 1}));
        QCOMPARE(committedWhenSeen, (QList<qsizetype>{0, 0}));
        const auto committed = committedRows(*s_, kCommands);
        QCOMPARE(committed.size(), 2);
        QCOMPARE(committed[0][4], keys[0]);
        QCOMPARE(committed[1][4], keys[1]);
        QCOMPARE(committed[1][1].toString(), QStringLiteral("TRActives"));
        QCOMPARE(committed[1][2].toInt(), 12);
        QCOMPARE(committed[1][3].toString(), QStringLiteral("SUIVI"));
        // The commit retains the transaction, so the write transaction stays active afterwards.
        QVERIFY(shell.write.active()); // committed retaining
    }

    // cbEvents index 3 is the Close command. The REFUS application breaks the constraint, so
    // posting fails.
    void refusedInsertStaysInInsertState() {
        TFakeDialogs dialogs;
        TTab t(*s_);
        t.tab->OpenLists();
        eventstest::fillStations(t.tab->cbStation, {});
        t.tab->cbEvents->setCurrentIndex(3);
        t.tab->eNomApplication->setText(QStringLiteral("REFUS"));
        t.tab->bAjoutCommande->click();
        // The single error names the refused constraint. The dataset keeps its unposted row in
        // Insert state, and nothing is committed.
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY2(dialogs.errors[0].contains(QStringLiteral("CMD_REFUSEE")), qPrintable(dialogs.errors[0]));
        QCOMPARE(t.commands().state(), db::TDataset::State::Insert);
        QCOMPARE(t.commands().rowCount(), 1);
        QCOMPARE(committedRows(*s_, kCommands).size(), 0);
        // Escape in the grid gives the row up; a good command then goes through.
        QTest::keyClick(t.tab->DBGridOps7310, Qt::Key_Escape);
        QCOMPARE(t.commands().state(), db::TDataset::State::Browse);
        QCOMPARE(t.commands().rowCount(), 0);
        t.tab->eNomApplication->setText(QStringLiteral("SUIVI"));
        t.tab->bAjoutCommande->click();
        QCOMPARE(dialogs.errors.size(), 1);
        QCOMPARE(committedRows(*s_, kCommands).size(), 1);
    }

    void closedListsRefuseNewCommands_data() {
        QTest::addColumn<bool>("reconnect");
        QTest::newRow("never opened") << false;
        QTest::newRow("closed by a reconnection") << true;
    }
    // Adding a command needs open lists, whether they were never opened or were closed by a
    // reconnection.
    void closedListsRefuseNewCommands() {
        QFETCH(bool, reconnect);
        TFakeDialogs dialogs;
        TTab t(*s_);
        if (reconnect) {
            t.tab->OpenLists();
            // Closing and reopening the database closes both datasets, and they are not reopened
            // on their own.
            t.shell.IBDatabase().close();
            t.shell.IBDatabase().open();
            QVERIFY(!t.commands().active() && !t.answers().active());
        }
        // Index 2 is ListeForms. The refusal names the lists as closed and writes nothing.
        t.tab->cbEvents->setCurrentIndex(2);
        t.tab->bAjoutCommande->click();
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY2(dialogs.errors[0].contains(QStringLiteral("fermé")), qPrintable(dialogs.errors[0]));
        QCOMPARE(committedRows(*s_, kCommands).size(), 0);
        // The next activation opens them again and the command goes through.
        t.tab->OpenLists();
        t.tab->bAjoutCommande->click();
        QCOMPARE(dialogs.errors.size(), 1);
        QCOMPARE(committedRows(*s_, kCommands).size(), 1);
    }

    // The applications poll the table: every change posted from the grid is committed at once.
    void gridChangesReachTheApplicationsAtOnce() {
        s_->exec(
            {QStringLiteral("insert into ops7310 (id_ops7310, todo, commande) values (1, 'O', 'ListeForms')"),
             QStringLiteral("insert into ops7310 (id_ops7310, todo, commande) values (2, 'O', 'Close')")});
        TFakeDialogs dialogs;
        TTab t(*s_);
        QAbstractItemModelTester tester(t.tab->dsOps7310,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        t.tab->OpenLists();
        auto* m = t.tab->dsOps7310;
        // Edit row 0; leaving the row posts it and commits it.
        QVERIFY(m->setData(m->index(0, 3), QStringLiteral("SUIVI")));
        QVERIFY(m->setData(m->index(0, 4), 9));
        QVERIFY(!m->setData(m->index(0, 0), 77)); // the key is not editable
        QCOMPARE(t.commands().state(), db::TDataset::State::Edit);
        // Row 0 of the committed rows is command 1, still unchanged in the database.
        QVERIFY(committedRows(*s_, kCommands)[0][3].isNull()); // not before it is posted
        t.moveGridTo(1);
        QCOMPARE(t.commands().state(), db::TDataset::State::Browse);
        auto rows = committedRows(*s_, kCommands);
        QCOMPARE(rows[0][3].toString(), QStringLiteral("SUIVI"));
        QCOMPARE(rows[0][2].toInt(), 9);

        // Ctrl+Delete asks first; "&Non" keeps the row, "&Oui" deletes it for everyone.
        QTest::keyClick(t.tab->DBGridOps7310, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(dialogs.confirmations, QStringList{QStringLiteral("Supprimer l'enregistrement ?")});
        QCOMPARE(t.commands().rowCount(), 2);
        QCOMPARE(committedRows(*s_, kCommands).size(), 2);
        dialogs.confirmAnswers.push_back(true);
        // The queued yes lets the delete go through and be committed, leaving only command 1.
        QTest::keyClick(t.tab->DBGridOps7310, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(t.commands().rowCount(), 1);
        rows = committedRows(*s_, kCommands);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][4].toInt(), 1); // the close command is gone, the other stays

        // Insert adds a row; Enter posts it.
        QTest::keyClick(t.tab->DBGridOps7310, Qt::Key_Insert);
        QCOMPARE(t.commands().state(), db::TDataset::State::Insert);
        QCOMPARE(t.tab->DBGridOps7310->currentIndex().row(), 1);
        QVERIFY(m->setData(m->index(1, 1), QStringLiteral("O")));
        QVERIFY(m->setData(m->index(1, 2), QStringLiteral("TRActives")));
        // The empty text becomes a null application, as the check on the committed row confirms.
        QVERIFY(m->setData(m->index(1, 3), QString())); // empty text stored as null
        QTest::keyClick(t.tab->DBGridOps7310, Qt::Key_Return);
        QCOMPARE(t.commands().state(), db::TDataset::State::Browse);
        QCOMPARE(dialogs.errors, QStringList());
        rows = committedRows(*s_, kCommands);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[1][1].toString(), QStringLiteral("TRActives"));
        QVERIFY(rows[1][3].isNull());
        // creationdh is not set through the grid, so its value comes from the trigger.
        QVERIFY(!rows[1][5].isNull()); // creation time from the trigger
        // Retaining: the write transaction and the lists stay as they were.
        QVERIFY(t.shell.IBTRWrite().active());
        QVERIFY(t.commands().active());
    }

    // Deleting is visible: a button and the grid's menu entry with its key, each asking first.
    void deleteFromButtonAndMenu() {
        s_->exec(
            {QStringLiteral("insert into ops7310 (id_ops7310, todo, commande) values (1, 'O', 'ListeForms')"),
             QStringLiteral("insert into ops7310 (id_ops7310, todo, commande) values (2, 'O', 'Close')")});
        TFakeDialogs dialogs;
        TTab t(*s_);
        t.tab->OpenLists();
        // The button text shows the shortcut.
        QCOMPARE(t.tab->bSupprimerCommande->text(), QStringLiteral("Supprimer la commande (Ctrl+Suppr)"));
        QMenu menu;
        // menuDeleteAction adds the entry to the menu it is given. The entry carries Ctrl+Delete
        // and shows it in the menu.
        QAction* entry = t.tab->menuDeleteAction(&menu);
        QCOMPARE(entry->text(), QStringLiteral("Supprimer la commande"));
        QCOMPARE(entry->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Delete));
        QVERIFY(entry->isShortcutVisibleInContextMenu());
        QVERIFY(entry->isEnabled());

        // Row 1 is command 2. The first click has no answer queued and keeps it, and the second
        // click deletes it.
        t.moveGridTo(1);
        t.tab->bSupprimerCommande->click(); // "&Non": kept
        QCOMPARE(dialogs.confirmations, QStringList{QStringLiteral("Supprimer l'enregistrement ?")});
        QCOMPARE(committedRows(*s_, kCommands).size(), 2);
        dialogs.confirmAnswers.push_back(true);
        t.tab->bSupprimerCommande->click();
        QCOMPARE(committedRows(*s_, kCommands).size(), 1);
        dialogs.confirmAnswers.push_back(true);
        // The yes queued here is never used, because the entry does nothing outside the grid's
        // menu.
        entry->trigger(); // not connected outside the grid's menu: nothing happens
        QCOMPARE(committedRows(*s_, kCommands).size(), 1);
    }

    void refusedGridChangeKeepsTheRow() {
        s_->exec(
            {QStringLiteral("insert into ops7310 (id_ops7310, todo, commande) values (1, 'O', 'ListeForms')"),
             QStringLiteral("insert into ops7310 (id_ops7310, todo, commande) values (2, 'O', 'Close')")});
        TFakeDialogs dialogs;
        TTab t(*s_);
        t.tab->OpenLists();
        auto* m = t.tab->dsOps7310;
        t.moveGridTo(0);
        // REFUS in the application column is accepted in memory; the server refuses it only when
        // the row is posted.
        QVERIFY(m->setData(m->index(0, 3), QStringLiteral("REFUS")));
        // Leaving the row fails: the error is shown and the grid stays on the changed row.
        t.moveGridTo(1);
        QCOMPARE(dialogs.errors.size(), 1);
        QCOMPARE(t.commands().currentRow(), 0);
        QCOMPARE(t.tab->DBGridOps7310->currentIndex().row(), 0);
        QCOMPARE(t.commands().state(), db::TDataset::State::Edit);
        // Escape drops the edit, and the application goes back to its stored null.
        QTest::keyClick(t.tab->DBGridOps7310, Qt::Key_Escape);
        QVERIFY(t.commands().currentValue(QStringLiteral("APPLICATION")).isNull());
    }
};

QTEST_MAIN(TstTabEvents)
#include "tst_tabevents.moc"
