// The SQL Stats tab in a real window after a run; its picture is kept as sqlstats-tab.png (in
// OPS_SCREENSHOT_DIR, or the test's working directory).
#include "monitoring/TabSQLStats.h"
#include "tests/monitoring/tst_sqlstats_shell.h"
#include "widgets/BusyBar.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>

namespace {
// Maps w's top-left corner into ancestor's coordinates and keeps w's size, so widgets nested in
// different layouts compare in one frame; w must lie inside ancestor.
QRect placeIn(QWidget* w, QWidget* ancestor) {
    return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size());
}
} // namespace

class TstSqlStatsScreen : public QObject {
    Q_OBJECT
private slots:
    void filledReportOnScreen() {
        // The scratch database gets 500 clients, each with one order of montant i × 1.5, every
        // third client in Lyon: ids 3, 6, …, 498, so the first query below counts 166 rows and the
        // second returns ids 10 to 40, 31 rows.
        testsupport::TScratchDb db(
            QStringLiteral("sqlstatsscreen"),
            {QStringLiteral("create table client (id integer not null primary key, nom "
                            "varchar(30), ville varchar(30))"),
             QStringLiteral("create table commande (id integer not null primary key, "
                            "id_client integer references client (id), montant numeric(10,2))"),
             QStringLiteral("execute block as declare i integer = 1; begin while (i <= 500) do "
                            "begin insert into client values (:i, 'Client ' || :i, "
                            "iif(mod(:i, 3) = 0, 'Lyon', 'Paris')); insert into commande "
                            "values (:i, :i, :i * 1.5); i = i + 1; end end")});
        // Error boxes land in dialogs.errors instead of opening, so a failed run neither blocks on
        // a modal box nor goes unnoticed after the loop.
        testsupport::TFakeDialogs dialogs;
        TSqlStatsShell shell(db.connectionString());
        QTabWidget window;
        window.setWindowTitle(QStringLiteral("Configuration des logiciels"));
        // addTab gives the window ownership of both pages; the placeholder puts SQL Stats second,
        // so setCurrentWidget below really switches pages.
        auto* tab = new TTabSQLStats(shell);
        window.addTab(new QWidget, QStringLiteral("DBRepair"));
        window.addTab(tab, QStringLiteral("SQL Stats"));
        window.resize(723, 480);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.setCurrentWidget(tab);

        for (const QString& sql :
             {QStringLiteral(
                  "select count(*), sum(m.montant) from client c join commande m on m.id_client = c.id "
                  "where c.ville = 'Lyon'"),
              QStringLiteral(
                  "select c.nom, m.montant from client c join commande m on m.id_client = c.id where "
                  "c.id between 10 and 40 order by c.nom")}) {
            tab->MemoSQL->setPlainText(sql);
            tab->bSQLExecute->click();
            // Execution is asynchronous: the macro keeps processing events and polls until the tab
            // is idle, for up to 60 s, before the next statement is typed.
            QTRY_VERIFY_WITH_TIMEOUT(!tab->running(), 60000);
        }
        QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join(QLatin1Char('|'))));
        // The report must name the CLIENT table as the tab writes it, two spaces before the name
        // and a spaced colon after it.
        QVERIFY(tab->MemoSQLResults->toPlainText().contains(QStringLiteral("  CLIENT : ")));
        QVERIFY(tab->LabelCallTime->text().endsWith(QStringLiteral("ms")));

        // The statement across the top, the button under it at the left with the labels to its
        // right, the report filling the rest and growing with the window.
        QCOMPARE(tab->MemoSQL->height(), 129);
        const QRect memo = placeIn(tab->MemoSQL, tab), button = placeIn(tab->bSQLExecute, tab),
                    report = placeIn(tab->MemoSQLResults, tab);
        // The button sits below the statement, its left edge at most 12 px right of the
        // statement's.
        QVERIFY(button.top() >= memo.bottom() && button.left() <= memo.left() + 12);
        QLabel* previous = nullptr;
        // The labels must run left to right in this order, each starting right of the one before,
        // the first right of the button, and each overlapping the button's row vertically.
        for (QLabel* l : {tab->Label13, tab->LabelCallTime, tab->Label12, tab->LabelReads, tab->Label15,
                          tab->labelFetches}) {
            const QRect r = placeIn(l, tab);
            QVERIFY2(l->isVisible() &&
                         r.left() > (previous ? placeIn(previous, tab).right() : button.right()),
                     qPrintable(l->objectName()));
            QVERIFY2(r.top() < button.bottom() && r.bottom() > button.top(), qPrintable(l->objectName()));
            previous = l;
        }
        QVERIFY(report.top() >= button.bottom() && tab->rect().contains(report));
        // A window 120 px taller must give a taller report; QTRY waits for the layout pass, and
        // the window then goes back to 480 for the picture.
        const int reportHeight = report.height();
        window.resize(723, 600);
        QTRY_VERIFY(tab->MemoSQLResults->height() > reportHeight);
        window.resize(723, 480);

        QTest::qWait(50);
        const QImage shot = window.grab().toImage();
        QVERIFY(!shot.isNull());
        const QString out = qEnvironmentVariable("OPS_SCREENSHOT_DIR", QDir::currentPath());
        QVERIFY(shot.save(QDir(out).filePath(QStringLiteral("sqlstats-tab.png"))));
    }

    // A statement that runs long: the tab says what runs and for how long, "Annuler" beside the
    // button, and the window answers meanwhile.
    void runningStatementOnScreen() {
        // No tables are needed: four cross joins of the system table rdb$fields make a count that
        // keeps the server busy for seconds.
        testsupport::TScratchDb db(QStringLiteral("sqlstatsrunning"));
        testsupport::TFakeDialogs dialogs;
        TSqlStatsShell shell(db.connectionString());
        QTabWidget window;
        window.setWindowTitle(QStringLiteral("Configuration des logiciels"));
        auto* tab = new TTabSQLStats(shell);
        window.addTab(new QWidget, QStringLiteral("DBRepair"));
        window.addTab(tab, QStringLiteral("SQL Stats"));
        window.resize(723, 480);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.setCurrentWidget(tab);
        tab->MemoSQL->setPlainText(QStringLiteral("select count(*) from rdb$fields a cross join rdb$fields b "
                                                  "cross join rdb$fields c cross join rdb$fields d"));
        tab->bSQLExecute->click();
        // After 2.3 s the elapsed time shown must read a whole number of seconds from 2 to 9.
        QTest::qWait(2300);
        QVERIFY(tab->running());
        QVERIFY(!tab->bSQLExecute->isEnabled() && tab->bAnnulerSQL->isEnabled());
        QVERIFY(tab->BusySQL->isVisible());
        QVERIFY2(QRegularExpression(QStringLiteral("^Exécution… [2-9] s$"))
                     .match(tab->BusySQL->lblTravail->text())
                     .hasMatch(),
                 qPrintable(tab->BusySQL->lblTravail->text()));
        const QImage shot = window.grab().toImage();
        const QString out = qEnvironmentVariable("OPS_SCREENSHOT_DIR", QDir::currentPath());
        QVERIFY(shot.save(QDir(out).filePath(QStringLiteral("sqlstats-running.png"))));
        // Cancelling must end the run within 5 s, hide the busy bar and raise no error dialog.
        tab->bAnnulerSQL->click();
        QTRY_VERIFY_WITH_TIMEOUT(!tab->running(), 5000);
        QVERIFY(!tab->BusySQL->isVisible());
        QVERIFY(dialogs.errors.isEmpty());
    }
};

QTEST_MAIN(TstSqlStatsScreen)
#include "tst_sqlstats_screen.moc"
