// Firebird 4's new types through the console's session: the attach's bind makes the server hand
// them back in forms the decoder knows, each with its exact text as a grid shows it.
#include "db/DatasetModel.h"
#include "db/Global_FIB.h"
#include "tests/support/TestSupport.h"

#include <QTest>

using namespace db;
using testsupport::TScratchDb;

namespace {
// The first column of the first row, as the grids show it.
QString gridText(TDatabase& d, const QString& sql) {
    // Each call runs in its own transaction, started and committed here, so the helper can be
    // called many times on one attachment. Only the first column of the row that execQuery leaves
    // current is read. The query is closed before the commit.
    TTransaction tr(&d, TTransaction::paramSet(true, true));
    tr.start();
    TQuery q(&d, &tr, sql);
    q.execQuery();
    // The format string shapes only date-time values. Other values come back as displayText
    // renders them; a boolean comparison reads as "true", and several data rows below rely on
    // that.
    const QString text = TDatasetModel::displayText(q.value(0), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    q.close();
    tr.commit();
    return text;
}

// The parameter lines are set before open, because they are what the attach sends. The extra lines
// go after the character set and the credentials, so a test can add an item of its own to the same
// parameters.
void openAsAdmin(TDatabase& d, const TScratchDb& s, const QStringList& extra = {}) {
    const TAdminSettings a = testsupport::admin();
    d.setDatabaseName(s.connectionString());
    d.params() = QStringList{QStringLiteral("lc_ctype=ISO8859_1"), QStringLiteral("user_name=") + a.userName,
                             QStringLiteral("password=") + a.password} +
                 extra;
    d.open();
}
} // namespace

class TstNewTypes : public QObject {
    Q_OBJECT
private slots:
    // The version comes from the attachment itself. It is checked against the engine's own context
    // variable through an ordinary query, and it is cleared again when the attachment closes.
    void versionIsReadAtAttach() {
        TScratchDb s(QStringLiteral("version"));
        TDatabase d;
        openAsAdmin(d, s);
        const TServerVersion& v = d.serverVersion();
        // Firebird 3 is the oldest server these tests accept. If the check fails, the raw version
        // text is shown.
        QVERIFY2(v.major >= 3, qPrintable(v.text));
        QVERIFY(v.display().startsWith(QStringLiteral("Firebird %1.").arg(v.major)));
        // The engine agrees with what the attachment said.
        const QString engine =
            gridText(d, QStringLiteral("select rdb$get_context('SYSTEM', 'ENGINE_VERSION') "
                                       "from rdb$database"));
        // ENGINE_VERSION reads as major.minor.release, so major 4, minor 0 and release 2 must give
        // the text 4.0.2.
        QCOMPARE(engine, QStringLiteral("%1.%2.%3").arg(v.major).arg(v.minor).arg(v.release));
        d.close();
        // Closing forgets the version: its text stays empty until the next attach.
        QVERIFY(d.serverVersion().text.isEmpty());
    }

    // Each row gives an expression selected from rdb$database, the exact grid text expected and
    // the oldest major version that has the type. Rows for a newer type are skipped on an older
    // server.
    void newTypesKeepTheirText_data() {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("since"); // the first server version that has the type
        // current_timestamp changes on every read, so it is checked through a comparison whose
        // boolean result reads as true.
        QTest::newRow("current_timestamp is readable") << "extract(year from current_timestamp) > 2000"
                                                       << "true" << 3;
        QTest::newRow("timestamp") << "cast('2026-12-15 10:11:12.3450' as timestamp)"
                                   << "2026-12-15 10:11:12.345" << 3;
        QTest::newRow("timestamp without time zone")
            << "cast('2026-12-15 10:11:12.3450' as timestamp without time zone)"
            << "2026-12-15 10:11:12.345" << 4;
        // The zoned value is moved to the session's zone and made plain, and it must still equal
        // the zoned value. Comparing rather than printing keeps the row independent of the
        // server's zone.
        QTest::newRow("timestamp with time zone, in the session's zone")
            << "cast(cast('2026-12-15 10:11:12.3450 +02:00' as timestamp with time zone) at time zone "
               "rdb$get_context('SYSTEM', 'SESSION_TIMEZONE') as timestamp without time zone) = "
               "cast('2026-12-15 10:11:12.3450 +02:00' as timestamp with time zone)"
            << "true" << 4;
        QTest::newRow("time with time zone") << "cast('10:11:12.5 +00:00' as time with time zone) = "
                                                "cast('10:11:12.5 +00:00' as time with time zone)"
                                             << "true" << 4;
        // Twenty digits lie above the largest BIGINT, about 9.2 * 10^18, so this text survives
        // only if INT128 is decoded exactly.
        QTest::newRow("INT128 beyond BIGINT") << "cast(12345678901234567890 as int128)"
                                              << "12345678901234567890" << 4;
        QTest::newRow("INT128 negative") << "cast(-170141183460469231731687303715884105727 as int128)"
                                         << "-170141183460469231731687303715884105727" << 4;
        // The scale is kept: -1.25 at scale 4 reads with four decimals, as -1.2500.
        QTest::newRow("NUMERIC(38,4)") << "cast(-1.25 as numeric(38,4))"
                                       << "-1.2500" << 4;
        // Each addend is 9223372036854775807 hundredths, the largest BIGINT. Their sum is
        // 18446744073709551614 hundredths, which no 64-bit integer holds, so the text is exact
        // only if the scaled INT128 keeps every digit.
        QTest::newRow("NUMERIC(38,2) sum beyond BIGINT")
            << "cast(92233720368547758.07 as numeric(38,2)) + cast(92233720368547758.07 as numeric(38,2))"
            << "184467440737095516.14" << 4;
        QTest::newRow("DECFLOAT(16)") << "cast(1.5 as decfloat(16))"
                                      << "1.5" << 4;
        // Thirty-four digits are DECFLOAT(34)'s full precision, and they must come back with no
        // rounding and no exponent.
        QTest::newRow("DECFLOAT(34)") << "cast('1234567890123456789012345678901234' as decfloat(34))"
                                      << "1234567890123456789012345678901234" << 4;
    }
    void newTypesKeepTheirText() {
        QFETCH(QString, expression);
        QFETCH(QString, text);
        QFETCH(int, since);
        TScratchDb s(QStringLiteral("newtypes"));
        TDatabase d;
        openAsAdmin(d, s);
        // The version is known only after the attach, so a row that is skipped still creates its
        // scratch database and opens it first.
        if (d.serverVersion().major < since)
            QSKIP("Firebird 3 has no time zone, INT128 or DECFLOAT types");
        QCOMPARE(gridText(d, QStringLiteral("select ") + expression + QStringLiteral(" from rdb$database")),
                 text);
    }

    // Zones-as-text is left off here, so zoned columns and server-computed timestamps must all
    // arrive as QDateTime values rather than as text.
    void timeZoneValuesComeAsPlainOnes() {
        TScratchDb s(QStringLiteral("tzcolumns"));
        TDatabase d;
        openAsAdmin(d, s);
        if (d.serverVersion().major < 4)
            QSKIP("Firebird 3 has no time zone types");
        s.exec(QStringLiteral("create table t (a timestamp with time zone, b time with time zone)"));
        s.exec(QStringLiteral("insert into t values ('2026-12-15 10:11:12.345 UTC', '10:11:12.345 UTC')"));
        TTransaction tr(&d, TTransaction::paramSet(true, true));
        tr.start();
        // Read in UTC so that the expected texts hold whatever the server's own zone.
        TQuery q(&d, &tr,
                 QStringLiteral("select a at time zone 'UTC', b at time zone 'UTC', current_timestamp, "
                                "mon$timestamp from t cross join mon$attachments where mon$attachment_id = "
                                "current_connection"));
        q.execQuery();
        const QString fmt = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
        QCOMPARE(q.value(0).typeId(), QMetaType::QDateTime);
        // Only the first eight characters are compared, so neither the fraction nor whatever
        // follows the time matters.
        QCOMPARE(TDatasetModel::displayText(q.value(1), fmt).left(8), QStringLiteral("10:11:12"));
        // current_timestamp and the monitoring table's mon$timestamp come from the server itself,
        // and they must be read as QDateTime too.
        QCOMPARE(q.value(2).typeId(), QMetaType::QDateTime);
        QCOMPARE(q.value(3).typeId(), QMetaType::QDateTime);
        q.close();
        tr.commit();
    }

    // Where the statement's own values are shown, a time zone value keeps its zone; the other
    // types read as in every other session.
    void zonesAsTextKeepTheirZone_data() {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("text");
        QTest::newRow("named zone")
            << "cast('2026-12-15 10:11:12.345 Europe/Paris' as timestamp with time zone)"
            << "2026-12-15 10:11:12.3450 Europe/Paris";
        QTest::newRow("offset") << "cast('2026-06-01 00:00:00 -03:30' as timestamp with time zone)"
                                << "2026-06-01 00:00:00.0000 -03:30";
        QTest::newRow("time with time zone") << "cast('10:11:12.5 +02:00' as time with time zone)"
                                             << "10:11:12.5000 +02:00";
        QTest::newRow("plain timestamp unchanged") << "cast('2026-12-15 10:11:12.3450' as timestamp)"
                                                   << "2026-12-15 10:11:12.345";
        QTest::newRow("INT128 still exact") << "cast(12345678901234567890 as int128)"
                                            << "12345678901234567890";
    }
    void zonesAsTextKeepTheirZone() {
        QFETCH(QString, expression);
        QFETCH(QString, text);
        TScratchDb s(QStringLiteral("zonetext"));
        TDatabase d;
        // The option is set before open, so the attach already carries it. The rows show that
        // zoned values keep four fraction digits and their zone, while plain types read as in any
        // other session.
        d.setZonesAsText(true);
        openAsAdmin(d, s);
        if (d.serverVersion().major < 4)
            QSKIP("Firebird 3 has no time zone types");
        QCOMPARE(gridText(d, QStringLiteral("select ") + expression + QStringLiteral(" from rdb$database")),
                 text);
    }

    void settingsFileBindLineKeepsTheConsoleReadable() {
        // A site's own bind line is sent too; the console's binds come last and still hold.
        TScratchDb s(QStringLiteral("ownbind"));
        TDatabase d;
        // The site's set_bind item travels with the other parameters. Timestamps must still start
        // with a year of this century, and a decfloat must still read as 0.1.
        openAsAdmin(d, s, {QStringLiteral("set_bind=decfloat to double precision; time zone to native")});
        QVERIFY(d.connected()); // Firebird 3 ignores the item
        QVERIFY(gridText(d, QStringLiteral("select current_timestamp from rdb$database"))
                    .startsWith(QLatin1String("20")));
        if (d.serverVersion().major >= 4)
            QCOMPARE(gridText(d, QStringLiteral("select cast(0.1 as decfloat(34)) from rdb$database")),
                     QStringLiteral("0.1"));
    }
};

QTEST_GUILESS_MAIN(TstNewTypes)
#include "tst_newtypes.moc"
