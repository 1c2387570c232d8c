#pragma once
// The SQL Stats tab's view of the main window in tests: a connection set up as the main window
// sets up its own (preset lines, then the settings file read again at every attach).
#include "tests/support/TestSupport.h"
#include "widgets/AppShell.h"

#include <QTemporaryDir>
#include <stdexcept>

class TSqlStatsShell final : public TAppShell {
public:
    explicit TSqlStatsShell(const QString& databaseName) {
        auto& fib = db::TGlobalFIB::Instance();
        fib.setSettingsDirectory(dir.path());
        fib.setApplicationTitle(QStringLiteral("Ops7310"));
        writeSettings(databaseName);
        database.setBeforeConnect([this](db::TDatabase& d) {
            d.params() = {QStringLiteral("lc_ctype=ISO8859_1"), QStringLiteral("user_name=") + admin.userName,
                          QStringLiteral("password=") + admin.password};
            db::TGlobalFIB::Instance().LoadDatabaseSettings(d);
        });
        database.setDefaultTransaction(&read);
        fib.Connect(database);
    }
    void writeSettings(const QString& databaseName) {
        testsupport::writeSettingsFile(dir.path(), databaseName);
    }

    db::TDatabase& IBDatabase() override { return database; }
    db::TTransaction& IBTransaction() override { return read; }
    db::TTransaction& IBTRWrite() override { return write; }
    const db::TAdminSettings& adminSettings() const override { return admin; }
    QString databaseNameShown() const override { return database.databaseName(); }
    TServerLocation& serverLocation() override {
        throw std::logic_error("the SQL bench does not locate the server");
    }

    QTemporaryDir dir;
    db::TAdminSettings admin = testsupport::admin();
    db::TDatabase database;
    db::TTransaction read{&database, db::TTransaction::paramSet(true, true)};
    db::TTransaction write{&database, db::TTransaction::paramSet(false, true)};
};
