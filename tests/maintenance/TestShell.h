#pragma once
// The main window as the maintenance tabs see it: a session on a database name, the
// administrator settings and the server location.
#include "maintenance/ServerLocation.h"
#include "widgets/AppShell.h"

class TTestShell final : public TAppShell {
public:
    explicit TTestShell(db::TAdminSettings a)
        : admin(std::move(a)), location(admin), read(&database, db::TTransaction::paramSet(true, true)),
          write(&database, db::TTransaction::paramSet(false, true)) {}

    db::TAdminSettings admin;
    TServerLocation location;
    db::TDatabase database;
    db::TTransaction read, write;
    QString databaseName;

    db::TDatabase& IBDatabase() override { return database; }
    db::TTransaction& IBTransaction() override { return read; }
    db::TTransaction& IBTRWrite() override { return write; }
    const db::TAdminSettings& adminSettings() const override { return admin; }
    QString databaseNameShown() const override { return databaseName; }
    TServerLocation& serverLocation() override { return location; }
};
