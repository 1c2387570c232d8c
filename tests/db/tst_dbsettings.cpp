// Settings file parsing, application title and parameter blocks: no server needed.
#include "db/Global_FIB.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>

using namespace db;

class TstDbSettings : public QObject {
    Q_OBJECT
private slots:
    void title_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("windows name") << "C:/prog/OPS7310.EXE"
                                      << "Ops7310";
        // Only the part before the first dot is kept.
        QTest::newRow("two dots") << "/opt/x/Ops7310.tar.gz"
                                  << "Ops7310";
        QTest::newRow("lower") << "/usr/bin/ops7310"
                               << "ops7310";
    }
    void title() {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(applicationTitle(path), title);
    }

    void parse_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("params");
        // Across these rows, the first line never reaches params, whether or not it names the
        // database. The name itself is taken from any line whose key is DatabaseName, in any case.
        QTest::newRow("crlf, comment, blank line")
            << QByteArray("DatabaseName=srv:D:\\data\\base.fdb\r\n# "
                          "comment\r\n\r\nuser_name=APP\r\nlc_ctype=WIN1252\r\n")
            << "srv:D:\\data\\base.fdb" << QStringList{"user_name=APP", "lc_ctype=WIN1252"};
        // Lines may end with a lone CR. Indented comments are dropped, and the blanks before a
        // parameter are kept.
        QTest::newRow("cr only, indented comment, leading blanks kept")
            << QByteArray("databasename=/x.fdb\r   # note\r  lc_ctype=WIN1252\r") << "/x.fdb"
            << QStringList{"  lc_ctype=WIN1252"};
        // Here the name line is the second line, so it also stays among the parameters.
        QTest::newRow("name line later is also a parameter")
            << QByteArray("lc_ctype=UTF8\nDatabaseName=/y.fdb\n") << "/y.fdb"
            << QStringList{"DatabaseName=/y.fdb"};
        // The first line "x=1" is not a parameter either, and the name stays empty.
        QTest::newRow("no name line")
            << QByteArray("x=1\nlc_ctype=UTF8") << "" << QStringList{"lc_ctype=UTF8"};
        // With a blank before "=", the key no longer matches, so no name is found.
        QTest::newRow("blanks around the name do not count")
            << QByteArray("DatabaseName =/z.fdb\n") << "" << QStringList{};
        QTest::newRow("value keeps blanks")
            << QByteArray("DatabaseName= /a b.fdb \n") << " /a b.fdb " << QStringList{};
        QTest::newRow("line without equal sign")
            << QByteArray("DatabaseName=/q.fdb\nnonsense\n") << "/q.fdb" << QStringList{"nonsense"};
        // The content has an embedded zero byte, and its length of 9 is given so the bytes after
        // it are kept.
        QTest::newRow("binary") << QByteArray("\x01\x02\xff\xfe\n\x00\x03=\x04", 9) << "" << QStringList{};
    }
    void parse() {
        QFETCH(QByteArray, content);
        QFETCH(QString, name);
        QFETCH(QStringList, params);
        const TDatabaseSettings s = parseDatabaseSettings(content);
        QCOMPARE(s.databaseName, name);
        // For the binary row only the name is checked; its params are not compared.
        if (QByteArray(QTest::currentDataTag()) != "binary")
            QCOMPARE(s.params, params);
    }

    void dpbRefusesUnknownNames_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("ok");
        // Names are accepted in any case, with or without the isc_dpb_ prefix, and with a leading
        // blank.
        QTest::newRow("known, any case and prefix")
            << QStringList{"USER_NAME=a", "isc_dpb_password=b", "Lc_Ctype=UTF8", " sql_role_name=R"} << true;
        QTest::newRow("repeated") << QStringList{"user_name=a", "user_name=b"} << true;
        QTest::newRow("number item") << QStringList{"num_buffers=100"} << true;
        // An item that takes a number refuses text that is not a number.
        QTest::newRow("number item with text") << QStringList{"num_buffers=many"} << false;
        // DatabaseName belongs to the settings file, not to the parameter block, so it is refused.
        QTest::newRow("unknown") << QStringList{"DatabaseName=/x.fdb"} << false;
        QTest::newRow("no equal sign") << QStringList{"garbage"} << false;
    }
    void dpbRefusesUnknownNames() {
        QFETCH(QStringList, lines);
        QFETCH(bool, ok);
        bool built = true;
        try {
            buildDpb(lines);
        } catch (const TDbError&) {
            built = false;
        }
        QCOMPARE(built, ok);
    }

    void dpbSendsEveryRepeatedItemInOrder() {
        const QByteArray dpb = buildDpb({"user_name=AAA", "lc_ctype=X", "user_name=BBB"});
        // Both user_name values must appear, in the order given. a > 0 because the block's first
        // byte comes before any item.
        const qsizetype a = dpb.indexOf("AAA"), x = dpb.indexOf('X'), b = dpb.indexOf("BBB");
        QVERIFY(a > 0 && x > a && b > x);
    }

    void settingsFileChoice() {
        QTemporaryDir dir;
        auto write = [&](const char* file, const QByteArray& content) {
            QFile f(dir.path() + QLatin1Char('/') + QLatin1String(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        };
        TGlobalFIB& fib = TGlobalFIB::Instance();
        fib.setSettingsDirectory(dir.path());
        fib.setApplicationTitle(QStringLiteral("Ops7310"));
        TDatabase d;
        try {
            fib.LoadDatabaseSettings(d);
            QFAIL("no file must fail");
        } catch (const TDbError& e) {
            QCOMPARE(e.message(),
                     QStringLiteral("Le fichier \"%1/DatabaseOps7310.ini\" est inexistant.").arg(dir.path()));
        }
        // With only the generic Database.ini present, that file is used.
        write("Database.ini", "DatabaseName=/generic.fdb\n");
        fib.LoadDatabaseSettings(d);
        QCOMPARE(d.databaseName(), QStringLiteral("/generic.fdb"));
        // Once the title-specific file exists, it is chosen over Database.ini. Its lines are added
        // after the preset user_name line.
        write("DatabaseOps7310.ini", "DatabaseName=/own.fdb\nlc_ctype=UTF8\n");
        TDatabase d2;
        d2.params() << QStringLiteral("user_name=ADMIN");
        fib.LoadDatabaseSettings(d2);
        QCOMPARE(d2.databaseName(), QStringLiteral("/own.fdb"));
        QCOMPARE(d2.params(), (QStringList{"user_name=ADMIN", "lc_ctype=UTF8"}));
        // A file far larger than any settings file is refused, not read.
        write("DatabaseOps7310.ini", QByteArray(3 * 1024 * 1024, 'x'));
        QVERIFY_THROWS_EXCEPTION(TDbError, fib.LoadDatabaseSettings(d2));
        // The shared instance is pointed away from the directory that is about to be deleted, so
        // later tests do not read it.
        fib.setSettingsDirectory({});
    }

    // What can be planted where the settings file is expected is refused at once, in French:
    // a named pipe would otherwise block every activation, /dev/zero never end.
    void hostileSettingsFiles_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("named-pipe") << int(testsupport::THostile::Fifo)
                                    << QStringLiteral("est un tube nommé");
        QTest::newRow("link-to-dev-zero")
            << int(testsupport::THostile::LinkToDevZero) << QStringLiteral("est un périphérique");
        QTest::newRow("directory") << int(testsupport::THostile::Directory)
                                   << QStringLiteral("est un répertoire");
        QTest::newRow("oversize") << int(testsupport::THostile::Oversize)
                                  << QStringLiteral("plus que les 1 Mio admis pour un fichier de connexion");
    }
    void hostileSettingsFiles() {
        QFETCH(int, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QString why;
        // The size given is one byte over the 1 Mio limit named in the oversize message. Every
        // kind is planted under the title-specific name.
        QVERIFY2(testsupport::makeHostileFile(dir.filePath(QStringLiteral("DatabaseOps7310.ini")),
                                              testsupport::THostile(kind), 1024 * 1024 + 1, &why),
                 qPrintable(why));
        TGlobalFIB& fib = TGlobalFIB::Instance();
        fib.setSettingsDirectory(dir.path());
        fib.setApplicationTitle(QStringLiteral("Ops7310"));
        TDatabase d;
        QString error;
        try {
            fib.LoadDatabaseSettings(d);
        } catch (const TDbError& e) {
            error = e.message();
        }
        // The directory is reset before the check, because a failing QVERIFY2 returns at once and
        // would otherwise leave the shared instance pointing at a deleted directory.
        fib.setSettingsDirectory({});
        QVERIFY2(error.contains(message), qPrintable(error));
    }

    void paramValueTakesTheFirstLine() {
        TDatabase d;
        d.params() = {"user_name=SYSDBA", "isc_dpb_user_name=APP", "sql_role_name=R1"};
        // The first user_name line wins, so the later isc_dpb_user_name=APP is never returned.
        QCOMPARE(d.paramValue(QStringLiteral("user_name")), QStringLiteral("SYSDBA"));
        // The name is matched without regard to case. A name with no line gives an empty string.
        QCOMPARE(d.paramValue(QStringLiteral("SQL_ROLE_NAME")), QStringLiteral("R1"));
        QCOMPARE(d.paramValue(QStringLiteral("password")), QString());
    }

    void infoParsing() {
        // reads = 5 (len 4, value 300), fetches = 7 (len 2, value 0x0102), end
        const QByteArray a("\x05\x04\x00\x2c\x01\x00\x00\x07\x02\x00\x02\x01\x01", 13);
        const auto m = parseInfoCounters(a);
        QCOMPARE(m.at(5), 300);
        QCOMPARE(m.at(7), 0x0102);
        // read_idx_count (24): relation 128 -> 12, relation 1 -> 3
        const QByteArray t("\x18\x0c\x00\x80\x00\x0c\x00\x00\x00\x01\x00\x03\x00\x00\x00\x01", 16);
        const auto c = parseTableCounts(t, 24);
        QCOMPARE(c.at(128), 12);
        QCOMPARE(c.at(1), 3);
        QVERIFY(parseTableCounts(t, 23).empty());
        // truncated answers never read past the end
        QVERIFY(parseTableCounts(t.left(7), 24).empty());
    }

    void sessionBind_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("bind");
        // kSessionBind is the layer's own bind text, which must always end up last.
        const QString ours = QString::fromLatin1(kSessionBind);
        QTest::newRow("none in the file") << QStringList{"user_name=A"} << ours;
        // The file's set_bind values are joined into one line with "; ", followed by the layer's
        // own text.
        QTest::newRow("the file's own first, ours last")
            << QStringList{"set_bind=boolean to char;", "user_name=A"} << "boolean to char; " + ours;
        // The prefixed name and the blanks around "=" are accepted, and the empty value is
        // dropped.
        QTest::newRow("two lines, prefixed name, empty one dropped")
            << QStringList{"isc_dpb_set_bind = decfloat to double precision", "SET_BIND=", "set_bind=x"}
            << "decfloat to double precision; x; " + ours;
    }
    void sessionBind() {
        QFETCH(QStringList, lines);
        QFETCH(QString, bind);
        const QStringList out = withSessionBind(lines);
        // Exactly one set_bind line may remain, and it must be the last line.
        QCOMPARE(out.filter(QStringLiteral("set_bind"), Qt::CaseInsensitive),
                 QStringList{QStringLiteral("set_bind=") + bind});
        QCOMPARE(out.last(), QStringLiteral("set_bind=") + bind);
        // One item 93 in the block, with the text.
        const QByteArray dpb = buildDpb(out);
        const QByteArray text = bind.toUtf8();
        const qsizetype at = dpb.indexOf(text);
        QVERIFY(at >= 2);
        // The two bytes before the text must be the item code 93 and the text's length in one
        // byte.
        QCOMPARE(int(uchar(dpb.at(at - 2))), 93);
        QCOMPARE(int(uchar(dpb.at(at - 1))), int(text.size()));
    }

    void serverVersion_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("display");
        QTest::addColumn<int>("major");
        // Builds an answer as: a code byte, the body length in one byte followed by a zero byte,
        // the body, and a closing byte 1. The body is a count followed by each text behind its
        // one-byte length.
        const auto item = [](const QList<QByteArray>& texts) {
            QByteArray body(1, char(texts.size()));
            for (const QByteArray& t : texts)
                body += char(t.size()) + t;
            return QByteArray(1, char(103)) + char(body.size()) + char(0) + body + char(1);
        };
        // Only the first text is used: "LI-V4.0.5.3140 Firebird 4.0" gives the name plus three
        // version parts, "Firebird 4.0.5", and major 4.
        QTest::newRow("Firebird 4 through a Firebird 3 client")
            << item({"LI-V4.0.5.3140 Firebird 4.0", "LI-V3.0.11.33637 Firebird 3.0/tcp (h)/P15:C"})
            << "Firebird 4.0.5" << 4;
        QTest::newRow("Firebird 3") << item({"LI-V3.0.11.33637 Firebird 3.0"}) << "Firebird 3.0.11" << 3;
        // A text not in the expected form is shown unchanged, with major 0.
        QTest::newRow("another form kept as it is") << item({"Something 9"}) << "Something 9" << 0;
        // The count claims two texts but only one fits in the item, so the result is an empty
        // display and major 0.
        QTest::newRow("count beyond the item") << QByteArray("\x67\x02\x00\x01\x09\x01", 6) << "" << 0;
    }
    void serverVersion() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, display);
        QFETCH(int, major);
        const TServerVersion v = parseServerVersion(answer);
        QCOMPARE(v.display(), display);
        QCOMPARE(v.major, major);
    }
};

QTEST_GUILESS_MAIN(TstDbSettings)
#include "tst_dbsettings.moc"
