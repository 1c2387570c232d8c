// The Events tab in a real window, with pending commands and the answers of one of them; its
// picture is kept as events-tab.png (in OPS_SCREENSHOT_DIR, or the test's working directory).
#include "EventsFixture.h"
#include "commands/TabEvents.h"

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

class TstEventsScreen : public QObject {
    Q_OBJECT
private slots:
    void pendingCommandsAndAnswers();
};

void TstEventsScreen::pendingCommandsAndAnswers() {
    // The generator behind each trigger yields 1, 2, … on a fresh database, so the four commands
    // get ids 1 to 4. Both answers (id_ops7310 = 2) belong to the TRActives command. Three
    // commands are marked 'O' and one 'N'.
    QStringList ddl = eventstest::schema();
    ddl << QStringLiteral("insert into station values (12, 'POSTE1', null)")
        << QStringLiteral("insert into station values (13, 'ACCUEIL', null)")
        << QStringLiteral("insert into ops7310 (todo, commande, creationdh) values ('O', 'ListeForms', "
                          "'2024-06-03 09:15:00')")
        << QStringLiteral("insert into ops7310 (todo, commande, application, id_station, creationdh) values "
                          "('O', 'TRActives', 'SUIVI', 12, '2024-06-03 09:20:00')")
        << QStringLiteral(
               "insert into ops7310 (todo, commande, application, creationdh) values ('O', 'Close', "
               "'FACTURATION', '2024-06-03 09:31:00')")
        << QStringLiteral("insert into ops7310 (todo, commande, creationdh) values ('N', 'ReloadLogger', "
                          "'2024-06-02 17:00:00')")
        << QStringLiteral(
               "insert into ops7310resultat (id_ops7310, id_station, application, coderesultat, "
               "texteresultat, creationdh) values (2, 12, 'SUIVI', 0, 'Transaction 4711 active depuis "
               "09:02' || ascii_char(10) || 'Transaction 4730 active depuis 09:18', "
               "'2024-06-03 09:20:05')")
        << QStringLiteral(
               "insert into ops7310resultat (id_ops7310, id_station, application, coderesultat, "
               "texteresultat, creationdh) values (2, 13, 'SUIVI', 1, 'Aucune transaction active', "
               "'2024-06-03 09:20:07')");
    testsupport::TScratchDb s(QStringLiteral("eventsscreen"), ddl);
    testsupport::TFakeDialogs dialogs;
    eventstest::TShell shell(s);
    {
        // The window lives in this block so that it, and the tab it owns after addTab, is
        // destroyed before the shell and the scratch database it uses.
        QTabWidget window;
        window.setWindowTitle(QStringLiteral("Configuration des logiciels"));
        auto* tab = new TTabEvents(shell);
        // An empty first tab makes Events the second tab, so the picture shows it selected among
        // others.
        window.addTab(new QWidget, QStringLiteral("Lock"));
        window.addTab(tab, QStringLiteral("Events"));
        window.setCurrentWidget(tab);
        window.resize(723, 480);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        tab->OpenLists();
        // The station list is filled as activation would leave it, after OpenLists has opened the
        // grids.
        eventstest::fillStations(tab->cbStation, {QStringLiteral("ACCUEIL=13"), QStringLiteral("POSTE1=12")});
        tab->cbEvents->setCurrentIndex(2);
        tab->eNomApplication->setText(QStringLiteral("SUIVI"));
        // Only three commands are listed, so the 'N' row is left out. Two answers are expected,
        // and both stored answers are for command 2, so the selected row must lead to it.
        tab->DBGridOps7310->setCurrentIndex(tab->DBGridOps7310->model()->index(1, 2));
        QCOMPARE(tab->DBGridOps7310->model()->rowCount(), 3);
        QCOMPARE(tab->DBGridResultat->model()->rowCount(), 2);
        QVERIFY(dialogs.errors.isEmpty());

        // The grids fill the tab: the answers below the commands, both inside it.
        for (QWidget* w :
             {static_cast<QWidget*>(tab->DBGridOps7310), static_cast<QWidget*>(tab->DBGridResultat)})
            QVERIFY2(tab->rect().contains(QRect(w->mapTo(tab, QPoint()), w->size())),
                     qPrintable(w->objectName()));
        // The answer grid must start at least 97 pixels below the top of the command grid.
        QVERIFY(tab->DBGridResultat->mapTo(tab, QPoint()).y() >=
                tab->DBGridOps7310->mapTo(tab, QPoint()).y() + 97);
        QVERIFY(tab->DBGridResultat->height() > 150);

        // The short wait lets pending layout and paint events run before the window is grabbed.
        QTest::qWait(50);
        const QImage shot = window.grab().toImage();
        QVERIFY(!shot.isNull());
        // The picture goes to OPS_SCREENSHOT_DIR when set, else to the current directory.
        const QString out = qEnvironmentVariable("OPS_SCREENSHOT_DIR", QDir::currentPath());
        QVERIFY(shot.save(QDir(out).filePath(QStringLiteral("events-tab.png"))));
    }
}

QTEST_MAIN(TstEventsScreen)
#include "tst_eventsscreen.moc"
