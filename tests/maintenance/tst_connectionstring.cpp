// The one reader of connection strings: every form the client library accepts, split into the
// parts the session, the services, the tools and the guards use; and the services manager and
// another path reached in the same spelling.
#include "db/ConnectionString.h"
#include "maintenance/ServerLocation.h"

#include <QTest>

using db::TTransport;

// Checks the connection string reader against a table of spellings, each row naming a string and
// the transport, host, port, path, classic server part and services manager name expected from it.
// Each row is read through parseConnectionString, serviceManagerFor and SplitDatabaseName, and the
// last two must agree with the first on server part and path. A row's name rebuilt with its own
// path must parse back to an equal value. A separate check caps the path SplitDatabaseName returns
// at 255 characters.
class TstConnectionString : public QObject {
    Q_OBJECT
private slots:
    void parts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("transport");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("server"); // the classic server part
        QTest::addColumn<QString>("services");
        // Transports travel through the table as ints, and parts compares them as
        // int(c.transport), so the enum type needs no test metatype.
        const int local = int(TTransport::Local), tcp = int(TTransport::Tcp), xnet = int(TTransport::Xnet),
                  wnet = int(TTransport::Wnet);
        // Expected for every name that yields no host, including the inet forms below that name
        // none.
        const QString lsm = QStringLiteral("localhost:service_mgr");
        // Returns the row so the chained << values fill the columns in the order declared above:
        // name, transport, host, port, path, server, services.
        auto row = [](const char* n) -> QTestData& { return QTest::newRow(n); };
        row("path") << "/data/x.fdb" << local << ""
                    << ""
                    << "/data/x.fdb"
                    << "" << lsm;
        row("alias") << "employee" << local << ""
                     << ""
                     << "employee"
                     << "" << lsm;
        // A colon after a dot or slash does not split off a host: the whole string stays a local
        // path.
        row("relative with a colon") << "./a:b.fdb" << local << ""
                                     << ""
                                     << "./a:b.fdb"
                                     << "" << lsm;
        row("absolute with a colon") << "/data/a:b.fdb" << local << ""
                                     << ""
                                     << "/data/a:b.fdb"
                                     << "" << lsm;
        row("host") << "srv:/data/x.fdb" << tcp << "srv"
                    << ""
                    << "/data/x.fdb"
                    << "srv"
                    << "srv:service_mgr";
        // The port follows a slash, and the server part keeps it in that spelling,
        // "localhost/3051".
        row("host and port") << "localhost/3051:/srv/fb4/x.fdb" << tcp << "localhost"
                             << "3051"
                             << "/srv/fb4/x.fdb"
                             << "localhost/3051"
                             << "localhost/3051:service_mgr";
        // The port column may hold a service name such as gds_db, not only digits.
        row("host and service") << "srv/gds_db:alias" << tcp << "srv"
                                << "gds_db"
                                << "alias"
                                << "srv/gds_db"
                                << "srv/gds_db:service_mgr";
        // Only the first colon after the host part splits, so the drive letter's colon stays in
        // the path.
        row("host and a Windows path") << "srv/3050:D:\\data\\x.fdb" << tcp << "srv"
                                       << "3050"
                                       << "D:\\data\\x.fdb"
                                       << "srv/3050"
                                       << "srv/3050:service_mgr";
        // Brackets are stripped from the host but kept in the server part, since the address holds
        // colons itself.
        row("IPv6") << "[::1]:/data/x.fdb" << tcp << "::1"
                    << ""
                    << "/data/x.fdb"
                    << "[::1]"
                    << "[::1]:service_mgr";
        row("IPv6 and port") << "[fe80::1]/3051:/data/x.fdb" << tcp << "fe80::1"
                             << "3051"
                             << "/data/x.fdb"
                             << "[fe80::1]/3051"
                             << "[fe80::1]/3051:service_mgr";
        row("IPv4 in brackets") << "[127.0.0.1]/3050:/d/x.fdb" << tcp << "127.0.0.1"
                                << "3050"
                                << "/d/x.fdb"
                                << "127.0.0.1/3050"
                                << "127.0.0.1/3050:service_mgr";
        row("inet, absolute path") << "inet://localhost//var/lib/x.fdb" << tcp << "localhost"
                                   << ""
                                   << "/var/lib/x.fdb"
                                   << "localhost"
                                   << "inet://localhost/service_mgr";
        row("inet, relative path") << "INET://srv/alias" << tcp << "srv"
                                   << ""
                                   << "alias"
                                   << "srv"
                                   << "inet://srv/service_mgr";
        // The URL's ":3051" becomes "/3051" in the classic server part, while the services name
        // keeps the colon.
        row("inet with port") << "inet://srv:3051//d/x.fdb" << tcp << "srv"
                              << "3051"
                              << "/d/x.fdb"
                              << "srv/3051"
                              << "inet://srv:3051/service_mgr";
        // Transport is Tcp, yet with no host the server part is empty and the services name falls
        // back to lsm.
        row("inet without host") << "inet:///d/x.fdb" << tcp << ""
                                 << ""
                                 << "/d/x.fdb"
                                 << "" << lsm;
        row("inet, alias only") << "inet://employee" << tcp << ""
                                << ""
                                << "employee"
                                << "" << lsm;
        row("inet4") << "inet4://127.0.0.1:3050//d/x.fdb" << tcp << "127.0.0.1"
                     << "3050"
                     << "/d/x.fdb"
                     << "127.0.0.1/3050"
                     << "inet4://127.0.0.1:3050/service_mgr";
        row("inet6") << "inet6://[::1]:3051//d/x.fdb" << tcp << "::1"
                     << "3051"
                     << "/d/x.fdb"
                     << "[::1]/3051"
                     << "inet6://[::1]:3051/service_mgr";
        row("xnet") << "xnet://C:\\data\\x.fdb" << xnet << ""
                    << ""
                    << "C:\\data\\x.fdb"
                    << "xnet://"
                    << "xnet://service_mgr";
        // A single letter before the colon is a drive, not a host, so the name stays local.
        row("drive letter") << "C:\\data\\x.fdb" << local << ""
                            << ""
                            << "C:\\data\\x.fdb"
                            << "" << lsm;
        row("drive letter, slashes") << "d:/data/x.fdb" << local << ""
                                     << ""
                                     << "d:/data/x.fdb"
                                     << "" << lsm;
        row("named pipe") << "\\\\srv\\d:\\x.fdb" << wnet << "srv"
                          << ""
                          << "d:\\x.fdb"
                          << "\\\\srv"
                          << "\\\\srv\\service_mgr";
        row("wnet") << "wnet://srv/d:\\x.fdb" << wnet << "srv"
                    << ""
                    << "d:\\x.fdb"
                    << "\\\\srv"
                    << "wnet://srv/service_mgr";
        // An empty name still yields a local transport and the localhost services manager.
        row("empty") << "" << local << ""
                     << ""
                     << ""
                     << "" << lsm;
    }
    void parts() {
        QFETCH(QString, name);
        QFETCH(int, transport);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, path);
        QFETCH(QString, server);
        QFETCH(QString, services);
        const db::TConnectionString c = db::parseConnectionString(name);
        QCOMPARE(int(c.transport), transport);
        QCOMPARE(c.host, host);
        QCOMPARE(c.port, port);
        QCOMPARE(c.path, path);
        QCOMPARE(c.serverPart(), server);
        // serviceManagerFor takes the raw name, not the parsed value, so it is checked as a reader
        // of its own.
        QCOMPARE(serviceManagerFor(name), services);
        // The reader used by everything that splits a name agrees.
        const TDatabaseNameParts parts = SplitDatabaseName(name);
        QCOMPARE(parts.server, server);
        QCOMPARE(parts.path, path);
        // Spelling the same path again gives back a name read alike.
        QCOMPARE(db::parseConnectionString(c.withPath(c.path)), c);
    }

    // The path part is cut where the services manager's parameters end.
    void longPathCut() {
        // The path here is "/" plus 300 letters, 301 characters, which must come back cut to 255.
        const QString name = QStringLiteral("srv:/") + QString(300, u'a');
        QCOMPARE(SplitDatabaseName(name).path.size(), 255);
    }
};

// Runs the tests under a core application; no widgets or display are needed.
QTEST_GUILESS_MAIN(TstConnectionString)
#include "tst_connectionstring.moc"
