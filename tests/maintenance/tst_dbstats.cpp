// The DBStats tab against the real server: every report line appended, the marked lines at
// the top in reverse order with the later click above, errors shown and earlier lines kept; the
// gap between Next transaction and Oldest active read from the report, and the bar it raises.
#include "TestShell.h"
#include "maintenance/Global_File.h"
#include "maintenance/HeaderStats.h"
#include "maintenance/LogView.h"
#include "maintenance/TabDBStats.h"
#include "monitoring/FormQuiBloque.h"
#include "tests/support/TestSupport.h"

#include "widgets/NorvaleForm.h"
#include <QLabel>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using testsupport::TFakeDialogs;

namespace {
bool isTimeLine(const QString& l) {
    return l.startsWith(QLatin1String("Gstat "));
}
} // namespace

class TstDBStats : public QObject {
    Q_OBJECT

    static void connectAs(TTestShell& shell, const QString& databaseName) {
        shell.databaseName = databaseName;
        shell.database.params() = {QStringLiteral("user_name=") + shell.admin.userName,
                                   QStringLiteral("password=") + shell.admin.password};
    }

    QTemporaryDir settingsDir_;

private slots:
    void initTestCase() {
        // The gap threshold is read from the user's settings: a store of the test's own.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir_.path());
    }

    void transactionGap_data() {
        QTest::addColumn<QStringList>("report");
        QTest::addColumn<qint64>("threshold");
        QTest::addColumn<qint64>("alert"); // -1: none
        const QString oldest = QStringLiteral("\tOldest active\t\t1000");
        const QString next = QStringLiteral("\tNext transaction\t2001");
        const QStringList header{QStringLiteral("Database header page information:"),
                                 QStringLiteral("\tOldest transaction\t5"),
                                 oldest,
                                 QStringLiteral("\tOldest snapshot\t\t7"),
                                 next,
                                 QString()};
        QTest::newRow("above") << header << qint64(1000) << qint64(1001);
        QTest::newRow("at") << header << qint64(1001) << qint64(-1);
        QTest::newRow("below") << header << qint64(5000) << qint64(-1);
        QTest::newRow("next line first")
            << QStringList{next, QStringLiteral("\tOldest transaction\t5"), oldest} << qint64(0)
            << qint64(1001);
        QTest::newRow("blanks instead of tabs")
            << QStringList{QStringLiteral("  Oldest active   10 "), QStringLiteral(" Next transaction 20")}
            << qint64(9) << qint64(10);
        QTest::newRow("oldest active missing") << QStringList{QStringLiteral("\tOldest transaction\t5"),
                                                              QStringLiteral("\tOldest snapshot\t\t7"), next}
                                               << qint64(0) << qint64(-1);
        QTest::newRow("next transaction missing") << QStringList{oldest} << qint64(0) << qint64(-1);
        QTest::newRow("empty report") << QStringList{} << qint64(0) << qint64(-1);
        QTest::newRow("no number") << QStringList{QStringLiteral("\tOldest active\t\tnone"), next}
                                   << qint64(0) << qint64(-1);
        QTest::newRow("other letter case")
            << QStringList{QStringLiteral("\toldest active\t1"), next} << qint64(0) << qint64(-1);
    }
    void transactionGap() {
        QFETCH(QStringList, report);
        QFETCH(qint64, threshold);
        QFETCH(qint64, alert);
        const std::optional<qint64> gap = transactionGapAlert(parseHeaderTransactions(report), threshold);
        QCOMPARE(gap.value_or(-1), alert);
    }

    // The bar follows each report against the threshold of the settings, and opens the window.
    void gapBar() {
        TFakeDialogs dialogs;
        testsupport::TScratchDb base(QStringLiteral("mtgap"));
        TTestShell shell(testsupport::admin());
        connectAs(shell, base.connectionString());
        QWidget main;
        auto* tab = new TTabDBStats(shell, &main);
        const auto getStats = [&](const QVariant& threshold) {
            TNorvaleForm::openStore()->setValue(QStringLiteral("Ops7310/SeuilEcartTransactions"), threshold);
            tab->bGetStats->click();
            QVERIFY(QTest::qWaitFor([&] { return shell.jobs().runningCount() == 0; }, 60000));
            QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join(u'\n')));
        };
        getStats(-1); // any gap is above
        QVERIFY(!tab->PanelEcart->isHidden());
        const THeaderTransactions t = parseHeaderTransactions(tab->MemoStats->lines());
        QVERIFY(t.oldestActive && t.nextTransaction);
        QCOMPARE(tab->lblEcart->text(), QStringLiteral("Écart de %1 transactions entre Next transaction et "
                                                       "Oldest active")
                                            .arg(*t.nextTransaction - *t.oldestActive));
        tab->bQuiBloque->click();
        auto* form = main.findChild<TFormQuiBloque*>();
        QVERIFY(form && form->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return shell.jobs().runningCount() == 0; }, 60000));
        form->close();

        getStats(1000000); // the next report is below: the bar goes
        QVERIFY(tab->PanelEcart->isHidden());
        getStats(QStringLiteral("beaucoup")); // not a number: the default, far above a fresh database's gap
        QVERIFY(tab->PanelEcart->isHidden());
    }

    void twoClicks() {
        TFakeDialogs dialogs;
        testsupport::TScratchDb base(QStringLiteral("mtstats"));
        TTestShell shell(testsupport::admin());
        connectAs(shell, base.connectionString());
        TTabDBStats tab(shell);

        tab.bGetStats->click();
        QVERIFY(QTest::qWaitFor([&] { return shell.jobs().runningCount() == 0; }, 60000));
        base.exec(QStringLiteral("create table moves_next_transaction (a integer)"));
        tab.bGetStats->click();
        QVERIFY(QTest::qWaitFor([&] { return shell.jobs().runningCount() == 0; }, 60000));
        QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join(u'\n')));

        const QStringList lines = tab.MemoStats->lines();
        // The header report as the server's own statistics service prints it through this
        // machine's services tool, for comparison (fbstat -h host:path opens the file itself,
        // which Debian 12's fbstat cannot do for another server version's database). The tool
        // ends each line with a space where the service gives none.
        TStringLineList tool;
        TCommandLine fbsvcmgr{
            QStringLiteral("fbsvcmgr"),
            {serviceManagerName(SplitDatabaseName(base.connectionString()).server),
             QStringLiteral("action_db_stats"), QStringLiteral("dbname"), base.path(),
             QStringLiteral("sts_hdr_pages")},
            {},
            shell.admin.childEnvironment(QProcessEnvironment::systemEnvironment().toStringList())};
        RunCmdLine(fbsvcmgr, QString(), &tool);
        QStringList expected;
        for (QString l : tool.lines) {
            if (l.endsWith(u' '))
                l.chop(1);
            if (!isTimeLine(l))
                expected << l;
        }
        while (!expected.isEmpty() && expected.last().isEmpty())
            expected.removeLast();
        // The header of the server's own on-disk structure: ODS 12 for Firebird 3, 13 for 4 and 5.
        const int major = base.serverVersion().major;
        const QString ods = QStringLiteral("\tODS version\t\t%1.").arg(major >= 4 ? 13 : 12);
        QVERIFY2(std::any_of(expected.begin(), expected.end(),
                             [&](const QString& l) { return l.startsWith(ods); }),
                 qPrintable(expected.join(u'\n')));

        // Four marked lines, then two whole reports each ending with the empty end line.
        QVERIFY(lines.size() > 4);
        const QStringList top = lines.mid(0, 4);
        for (const QString& l : top)
            QVERIFY2(l.startsWith(QLatin1String("======>")), qPrintable(l));
        QVERIFY(top[0].startsWith(QLatin1String("======>Next transaction\t")));
        QVERIFY(top[1].startsWith(QLatin1String("======>Oldest active\t")));
        QVERIFY(top[2].startsWith(QLatin1String("======>Next transaction\t")));
        QVERIFY(top[3].startsWith(QLatin1String("======>Oldest active\t")));
        QVERIFY2(top[0] != top[2], "the second click sees a later next transaction");

        const QStringList reports = lines.mid(4);
        const qsizetype half = reports.size() / 2;
        QCOMPARE(reports.size(), 2 * half);
        for (const QStringList& report : {reports.mid(0, half), reports.mid(half)}) {
            QCOMPARE(report.last(), QString());
            QVERIFY(report.contains(QStringLiteral("Database header page information:")));
            QStringList noTimes;
            for (const QString& l : report.mid(0, report.size() - 1))
                if (!isTimeLine(l))
                    noTimes << l;
            while (!noTimes.isEmpty() && noTimes.last().isEmpty())
                noTimes.removeLast();
            QVERIFY(std::any_of(noTimes.begin(), noTimes.end(),
                                [&](const QString& l) { return l.startsWith(ods); }));
            QCOMPARE(noTimes.size(), expected.size());
            for (qsizetype i = 0; i < noTimes.size(); ++i)
                if (!noTimes[i].contains(QLatin1String("transaction")) &&
                    !noTimes[i].contains(QLatin1String("Oldest")) &&
                    !noTimes[i].contains(QLatin1String("Next attachment")) &&
                    !noTimes[i].contains(QLatin1String("Generation")))
                    QCOMPARE(noTimes[i], expected[i]);
        }
        // The report line itself is appended unchanged, leading tab included.
        QVERIFY(reports.first(half).contains(QStringLiteral("\tOldest active\t\t") +
                                             top[3].mid(QStringLiteral("======>Oldest active\t\t").size())));
    }

    void failures_data() {
        QTest::addColumn<QString>("databaseName");
        QTest::newRow("nothing after the colon") << QStringLiteral("localhost:");
        QTest::newRow("no database name") << QString();
        QTest::newRow("server unreachable") << QStringLiteral("127.0.0.1/1:/var/lib/none.fdb");
        QTest::newRow("database missing") << QStringLiteral("localhost:/nonexistent/none.fdb");
    }
    void failures() {
        QFETCH(QString, databaseName);
        TFakeDialogs dialogs;
        TTestShell shell(testsupport::admin());
        connectAs(shell, databaseName);
        TTabDBStats tab(shell);
        tab.MemoStats->addLine(QStringLiteral("earlier"));
        tab.bGetStats->click();
        QVERIFY(QTest::qWaitFor([&] { return shell.jobs().runningCount() == 0; }, 60000));
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY(!tab.MemoStats->lines().isEmpty());
        QCOMPARE(tab.MemoStats->lines().first(), QStringLiteral("earlier"));
        // Nothing is added before the action started; no marked line in any case.
        for (const QString& l : tab.MemoStats->lines())
            QVERIFY(!l.startsWith(QLatin1String("======>")));
        // The next click starts afresh, with the same outcome.
        tab.bGetStats->click();
        QVERIFY(QTest::qWaitFor([&] { return shell.jobs().runningCount() == 0; }, 60000));
        QCOMPARE(dialogs.errors.size(), 2);
    }
};

QTEST_MAIN(TstDBStats)
#include "tst_dbstats.moc"
