// Command codes, the values of a new command row and the answer text shown in a cell.
#include "commands/Ops7310.h"
#include "db/FbError.h"

#include <QTest>

using namespace commands;

class TstOps7310 : public QObject {
    Q_OBJECT
private slots:
    // Indices 0 to 3 map to an item text and a command code. Index -1 (no selection) and 4 (past
    // the four items) give no code at all.
    void codes_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("code");
        QTest::newRow("reload") << 0 << QStringLiteral("Recharger paramètres du AppLogger")
                                << QStringLiteral("ReloadLogger");
        QTest::newRow("transactions")
            << 1 << QStringLiteral("Liste des transactions actives") << QStringLiteral("TRActives");
        QTest::newRow("forms") << 2 << QStringLiteral("Liste des forms") << QStringLiteral("ListeForms");
        QTest::newRow("close") << 3 << QStringLiteral("Fermeture de l'application")
                               << QStringLiteral("Close");
        QTest::newRow("none selected") << -1 << QString() << QString();
        QTest::newRow("past the end") << 4 << QString() << QString();
    }
    void codes() {
        QFETCH(int, index);
        QFETCH(QString, item);
        QFETCH(QString, code);
        QCOMPARE(eventItemTexts().size(), 4);
        // Rows with no item text skip this check, since at() with -1 or 4 would be outside the
        // list.
        if (!item.isEmpty())
            QCOMPARE(eventItemTexts().at(index), item);
        QCOMPARE(commandCode(index), code);
        QCOMPARE(commandCode(index).isEmpty(), code.isEmpty());
    }

    // A station entry "name=id" gives the number after the last '=': "A=B=7" gives 7. Only the
    // exact text "Toutes" or an empty entry leaves the station null, since "Toutes=3" still gives
    // 3. An empty application stays null, and a longer one is cut to 50 characters ("60 characters
    // cut to 50") with its blanks kept.
    void newCommandValues_data() {
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("application");
        QTest::addColumn<QVariant>("idStation");
        QTest::addColumn<QVariant>("app");
        const QString sixty = QStringLiteral("ABCDEFGHIJ").repeated(6);
        QTest::newRow("all stations, no application")
            << QStringLiteral("Toutes") << QString() << QVariant() << QVariant();
        QTest::newRow("one station") << QStringLiteral("POSTE1=12") << QStringLiteral("SUIVI") << QVariant(12)
                                     << QVariant(QStringLiteral("SUIVI"));
        QTest::newRow("no selection")
            << QString() << QStringLiteral("x") << QVariant() << QVariant(QStringLiteral("x"));
        QTest::newRow("60 characters cut to 50")
            << QString() << sixty << QVariant() << QVariant(sixty.left(50));
        QTest::newRow("blanks kept as typed")
            << QString() << QStringLiteral(" a ") << QVariant() << QVariant(QStringLiteral(" a "));
        QTest::newRow("station name holding =")
            << QStringLiteral("A=B=7") << QString() << QVariant(7) << QVariant();
        QTest::newRow("station named Toutes")
            << QStringLiteral("Toutes=3") << QString() << QVariant(3) << QVariant();
    }
    void newCommandValues() {
        QFETCH(QString, station);
        QFETCH(QString, application);
        QFETCH(QVariant, idStation);
        QFETCH(QVariant, app);
        const TNewCommand c = newCommand(QStringLiteral("Close"), station, application);
        // Every new command is marked "O" and carries the code passed in, whatever the station and
        // application.
        QCOMPARE(c.todo, QStringLiteral("O"));
        QCOMPARE(c.commande, QStringLiteral("Close"));
        // The null state is checked apart from the value: rows with no station or application
        // require a null variant.
        QCOMPARE(c.idStation.isNull(), idStation.isNull());
        QCOMPARE(c.idStation, idStation);
        QCOMPARE(c.application.isNull(), app.isNull());
        QCOMPARE(c.application, app);
    }

    void stationWithoutId() {
        // An entry whose part after '=' is not a number raises db::TDbError instead of giving a
        // station id.
        QVERIFY_THROWS_EXCEPTION(db::TDbError, stationIdFor(QStringLiteral("POSTE1=douze")));
    }

    // Text up to max characters is shown as is. Longer text keeps max characters and gains an
    // ellipsis: 11 characters with max 10 give 10 plus "…". CR LF, LF and tab each become one
    // space, and null stays null.
    void preview_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("shown");
        QTest::newRow("short") << QStringLiteral("OK") << 10 << QStringLiteral("OK");
        QTest::newRow("exactly max") << QStringLiteral("0123456789") << 10 << QStringLiteral("0123456789");
        QTest::newRow("longer") << QStringLiteral("0123456789A") << 10 << QStringLiteral("0123456789…");
        QTest::newRow("line breaks") << QStringLiteral("a\r\nb\nc\td") << 10 << QStringLiteral("a b c d");
        QTest::newRow("null") << QString() << 10 << QString();
    }
    void preview() {
        QFETCH(QString, text);
        QFETCH(int, max);
        QFETCH(QString, shown);
        QCOMPARE(resultPreview(text, max), shown);
    }
};

// No application object is created: only plain functions are tested here.
QTEST_APPLESS_MAIN(TstOps7310)
#include "tst_ops7310.moc"
