// Command-line parameters, the station name under various sessions, and the network walk.
#include "station/Global_Computer.h"
#include "station/Global_Utils.h"
#include "tests/station/FakeNetBrowser.h"

#include <QTest>

using namespace station;
using testsupport::TFakeNetBrowser;

// Each test hands its own station context or fake browser to the functions under test.
class TestStation : public QObject {
    Q_OBJECT
private slots:
    void paramValue_data();
    void paramValue();
    void stationName_data();
    void stationName();
    void sessionInfoOutsideRemoteSession();
    void netWalk_data();
    void netWalk();
    void netWalkSkipsUnreadableContainers();
};

// Names match in any case and whole ("X" does not find "XY=1"), the value is everything after the
// first '=', the first matching argument wins, and the program name at index 0 is never a
// parameter.
void TestStation::paramValue_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("value");
    const QStringList xy{QStringLiteral("prog"), QStringLiteral("X"), QStringLiteral("Y=1")};
    QTest::newRow("bare-name-any-case") << xy << QStringLiteral("x") << true << QString();
    QTest::newRow("name-value") << xy << QStringLiteral("Y") << true << QStringLiteral("1");
    QTest::newRow("missing-keeps-output") << xy << QStringLiteral("Z") << false << QStringLiteral("avant");
    QTest::newRow("split-at-first-equals") << QStringList{QStringLiteral("prog"), QStringLiteral("a=b=c")}
                                           << QStringLiteral("a") << true << QStringLiteral("b=c");
    QTest::newRow("first-of-two-wins")
        << QStringList{QStringLiteral("prog"), QStringLiteral("n=1"), QStringLiteral("N=2")}
        << QStringLiteral("n") << true << QStringLiteral("1");
    QTest::newRow("empty-value") << QStringList{QStringLiteral("prog"), QStringLiteral("v=")}
                                 << QStringLiteral("V") << true << QString();
    QTest::newRow("program-name-is-no-parameter")
        << QStringList{QStringLiteral("X")} << QStringLiteral("X") << false << QStringLiteral("avant");
    QTest::newRow("prefix-is-not-a-match") << QStringList{QStringLiteral("prog"), QStringLiteral("XY=1")}
                                           << QStringLiteral("X") << false << QStringLiteral("avant");
}

void TestStation::paramValue() {
    QFETCH(QStringList, args);
    QFETCH(QString, name);
    QFETCH(bool, found);
    QFETCH(QString, value);
    // The output starts as "avant" so a miss that leaves it alone is told apart from a hit that
    // sets it empty, as the bare-name and empty-value rows expect.
    QString out = QStringLiteral("avant");
    QCOMPARE(GetParamValue(args, name, out), found);
    QCOMPARE(out, value);
    // ParamExists must agree with GetParamValue's result on every row.
    QCOMPARE(ParamExists(args, name), found);
}

// Local sessions give the host cut to 18 characters ("abcdefghijklmnopqr" from the 26 letters);
// remote ones give "TS_" plus the trimmed client name cut to 16, so "ABCDEFGHIJKLMNOPQ" becomes
// "TS_ABCDEFGHIJKLMNOP".
void TestStation::stationName_data() {
    QTest::addColumn<QStringList>("env");  // NAME=value pairs
    QTest::addColumn<QStringList>("args"); // after the program name
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("useClientName");
    QTest::addColumn<bool>("usePrefix");
    QTest::addColumn<QString>("expected");

    const QString host = QStringLiteral("POSTE12");
    const QStringList xrdp{QStringLiteral("XRDP_SESSION=1"), QStringLiteral("CLIENTNAME=PC-ACCUEIL")};
    QTest::newRow("local") << QStringList{} << QStringList{} << host << true << true << host;
    // CLIENTNAME alone does not make a remote session: without a session marker the host name
    // stays.
    QTest::newRow("local-client-name-ignored") << QStringList{QStringLiteral("CLIENTNAME=PC-ACCUEIL")}
                                               << QStringList{} << host << true << true << host;
    QTest::newRow("long-host-name-cut")
        << QStringList{} << QStringList{} << QStringLiteral("abcdefghijklmnopqrstuvwxyz") << true << true
        << QStringLiteral("abcdefghijklmnopqr");
    QTest::newRow("xrdp-client") << xrdp << QStringList{} << host << true << true
                                 << QStringLiteral("TS_PC-ACCUEIL");
    QTest::newRow("client-name-17-chars")
        << QStringList{QStringLiteral("XRDP_SESSION=1"), QStringLiteral("CLIENTNAME=ABCDEFGHIJKLMNOPQ")}
        << QStringList{} << host << true << true << QStringLiteral("TS_ABCDEFGHIJKLMNOP");
    QTest::newRow("client-name-trimmed")
        << QStringList{QStringLiteral("XRDP_SESSION=1"), QStringLiteral("CLIENTNAME= PC7\t")} << QStringList{}
        << host << true << true << QStringLiteral("TS_PC7");
    QTest::newRow("no-client-name") << QStringList{QStringLiteral("XRDP_SESSION=1")} << QStringList{} << host
                                    << true << true << QStringLiteral("TS_");
    // Over SSH the client is the first field of SSH_CONNECTION, but only with DISPLAY set; without
    // it the session counts as local.
    QTest::newRow("ssh-with-display")
        << QStringList{QStringLiteral("SSH_CONNECTION=10.1.2.3 50000 10.0.0.1 22"),
                       QStringLiteral("DISPLAY=localhost:10.0")}
        << QStringList{} << host << true << true << QStringLiteral("TS_10.1.2.3");
    QTest::newRow("ssh-without-display-is-local")
        << QStringList{QStringLiteral("SSH_CONNECTION=10.1.2.3 50000 10.0.0.1 22")} << QStringList{} << host
        << true << true << host;
    // Under X2Go the client address comes from the first field of SSH_CLIENT.
    QTest::newRow("x2go-ssh-client") << QStringList{QStringLiteral("X2GO_SESSION=u-50-1"),
                                                    QStringLiteral("SSH_CLIENT=192.168.0.9 4000 22")}
                                     << QStringList{} << host << true << true
                                     << QStringLiteral("TS_192.168.0.9");
    // usePrefix false drops "TS_", useClientName false keeps the host even in a remote session,
    // and the NEPASUTILISERPREFIXTS_ argument, in any case and with any value, turns the client
    // name off.
    QTest::newRow("no-prefix") << xrdp << QStringList{} << host << true << false
                               << QStringLiteral("PC-ACCUEIL");
    QTest::newRow("prefix-without-client-name") << xrdp << QStringList{} << host << false << true << host;
    QTest::newRow("param-turns-client-off")
        << xrdp << QStringList{QStringLiteral("NEPASUTILISERPREFIXTS_")} << host << true << true << host;
    QTest::newRow("param-any-case-any-value")
        << xrdp << QStringList{QStringLiteral("nePasUtiliserPrefixTS_=non")} << host << true << true << host;
}

void TestStation::stationName() {
    QFETCH(QStringList, env);
    QFETCH(QStringList, args);
    QFETCH(QString, host);
    QFETCH(bool, useClientName);
    QFETCH(bool, usePrefix);
    QFETCH(QString, expected);
    TStationContext c;
    // The program name comes first, as in a real command line, so the rows' args are parameters
    // only.
    c.arguments = QStringList{QStringLiteral("Ops7310")} + args;
    c.hostName = host;
    // Each pair splits at its first '=': the name before it, the rest kept whole, so the spaces of
    // SSH_CONNECTION survive.
    for (const QString& pair : env)
        c.environment.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    const QString name = GetStationName(useClientName, usePrefix, c);
    QCOMPARE(name, expected);
    // Whatever the case the name must fit StationNameMaxLength, including the 19-character
    // "TS_ABCDEFGHIJKLMNOP".
    QVERIFY(name.size() <= StationNameMaxLength);
}

// With CLIENTNAME and USER set but no session marker, client name and session text are empty;
// XRDP_SESSION=1 then makes the same context remote and WTSUserName reads USER.
void TestStation::sessionInfoOutsideRemoteSession() {
    TStationContext c;
    c.hostName = QStringLiteral("POSTE12");
    c.environment.insert(QStringLiteral("CLIENTNAME"), QStringLiteral("PC-ACCUEIL"));
    c.environment.insert(QStringLiteral("USER"), QStringLiteral("marie"));
    QVERIFY(!IsRemoteSession(c));
    QCOMPARE(GetClientName(c), QString());
    QCOMPARE(GetSessionInfoText(WTSUserName, c), QString());

    c.environment.insert(QStringLiteral("XRDP_SESSION"), QStringLiteral("1"));
    QVERIFY(IsRemoteSession(c));
    QCOMPARE(GetSessionInfoText(WTSUserName, c), QStringLiteral("marie"));
    QCOMPARE(GetSessionInfoText(WTSSessionId, c), QString()); // not a text item
}

// Servers listed B, A, C must come out in that order, unsorted, after the preset first line, which
// shows the walk appends; two runs append the list twice, a domain filter yields only SITE, and
// display type 0 lists every entry depth first, each server followed by its share.
void TestStation::netWalk_data() {
    QTest::addColumn<int>("displayType");
    QTest::addColumn<int>("runs");
    QTest::addColumn<QStringList>("expected");
    const QStringList servers{QStringLiteral("\\\\SRV-B"), QStringLiteral("\\\\SRV-A"),
                              QStringLiteral("\\\\SRV-C")};
    const QString start = QStringLiteral("MemoComputerNames");
    QTest::newRow("servers-in-listed-order")
        << RESOURCEDISPLAYTYPE_SERVER << 1 << (QStringList{start} + servers);
    QTest::newRow("twice-appends-twice")
        << RESOURCEDISPLAYTYPE_SERVER << 2 << (QStringList{start} + servers + servers);
    QTest::newRow("domains-only") << RESOURCEDISPLAYTYPE_DOMAIN << 1
                                  << QStringList{start, QStringLiteral("SITE")};
    QTest::newRow("every-entry-depth-first") << 0 << 1
                                             << QStringList{start,
                                                            QStringLiteral("Réseau Windows"),
                                                            QStringLiteral("SITE"),
                                                            QStringLiteral("\\\\SRV-B"),
                                                            QStringLiteral("\\\\SRV-B\\Partage"),
                                                            QStringLiteral("\\\\SRV-A"),
                                                            QStringLiteral("\\\\SRV-A\\Partage"),
                                                            QStringLiteral("\\\\SRV-C"),
                                                            QStringLiteral("\\\\SRV-C\\Partage")};
}

void TestStation::netWalk() {
    QFETCH(int, displayType);
    QFETCH(int, runs);
    QFETCH(QStringList, expected);
    TFakeNetBrowser net = TFakeNetBrowser::domainWithServers(
        {QStringLiteral("\\\\SRV-B"), QStringLiteral("\\\\SRV-A"), QStringLiteral("\\\\SRV-C")});
    QStringList lines{QStringLiteral("MemoComputerNames")};
    // Each walk reads six containers, the root, "Réseau Windows", "SITE" and the three servers,
    // hence runs × 6 in the count below.
    for (int i = 0; i < runs; ++i)
        GetNetResourceNames(net, RESOURCETYPE_DISK, displayType, lines);
    QCOMPARE(lines, expected);
    // Each container is read once per walk, shares never.
    QCOMPARE(net.reads.size(), runs * 6);
}

// A server whose container cannot be read and one whose container is empty are both still listed,
// since server names come from the domain's entries; the walk goes on past them.
void TestStation::netWalkSkipsUnreadableContainers() {
    TFakeNetBrowser net = TFakeNetBrowser::domainWithServers({QStringLiteral("\\\\SRV-A")});
    net.tree.remove(QStringLiteral("\\\\SRV-A")); // a server that does not answer
    net.tree[QStringLiteral("SITE")].push_back(
        TFakeNetBrowser::container(RESOURCEDISPLAYTYPE_SERVER, QStringLiteral("\\\\SRV-D")));
    net.tree[QStringLiteral("\\\\SRV-D")] = {}; // an empty container reads as a failure
    QStringList lines;
    GetNetResourceNames(net, RESOURCETYPE_DISK, RESOURCEDISPLAYTYPE_SERVER, lines);
    QCOMPARE(lines, (QStringList{QStringLiteral("\\\\SRV-A"), QStringLiteral("\\\\SRV-D")}));

    // entries starts with one element so the test sees a failed read clear it rather than leave
    // stale entries.
    std::vector<TNetResource> entries{TNetResource{}};
    TFakeNetBrowser empty;
    QVERIFY(!EnumNetContainer(empty, RESOURCETYPE_DISK, nullptr, entries));
    QVERIFY(entries.empty());
    lines.clear();
    // With no root entry at all, the walk adds nothing.
    GetNetResourceNames(empty, RESOURCETYPE_DISK, 0, lines);
    QVERIFY(lines.isEmpty());
}

// No widgets are made, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(TestStation)
#include "tst_station.moc"
