#pragma once
// Stand-ins for the main window as the tabs see it (TAppShell).
#include "tests/support/TestSupport.h"
#include "widgets/AppShell.h"

#include <QTest>
#include <stdexcept>

namespace testsupport {

// Waits until the jobs the tabs started through the shell have ended (their results shown).
inline bool waitIdle(TAppShell& shell, int timeoutMs = 60000) {
    return QTest::qWaitFor([&] { return shell.jobs().runningCount() == 0; }, timeoutMs);
}

// The preset connection lines of the main window for the administrator.
inline QStringList presetLines(const db::TAdminSettings& a) {
    return {QStringLiteral("lc_ctype=ISO8859_1"), QStringLiteral("user_name=") + a.userName,
            QStringLiteral("password=") + a.password};
}

// The window's database objects over a real connection, open and with the reader started.
class TDbShell : public TAppShell {
public:
    explicit TDbShell(const QString& connectionString) {
        db.setDatabaseName(connectionString);
        db.params() = presetLines(admin);
        db.setDefaultTransaction(&read);
        db.open();
        read.start();
    }
    ~TDbShell() override { db.close(); }
    db::TDatabase& IBDatabase() override { return db; }
    db::TTransaction& IBTransaction() override { return read; }
    db::TTransaction& IBTRWrite() override { return write; }
    const db::TAdminSettings& adminSettings() const override { return admin; }
    QString databaseNameShown() const override { return db.databaseName(); }
    TServerLocation& serverLocation() override { throw std::logic_error("this test has no server location"); }

    db::TAdminSettings admin = testsupport::admin();
    db::TDatabase db;
    db::TTransaction read{&db, db::TTransaction::paramSet(true, true)};
    db::TTransaction write{&db, db::TTransaction::paramSet(false, true)};
};

// For tabs that use no database object: every service fails if it is ever asked for.
class TNullShell final : public TAppShell {
public:
    db::TDatabase& IBDatabase() override { fail(); }
    db::TTransaction& IBTransaction() override { fail(); }
    db::TTransaction& IBTRWrite() override { fail(); }
    const db::TAdminSettings& adminSettings() const override { fail(); }
    QString databaseNameShown() const override { fail(); }
    TServerLocation& serverLocation() override { fail(); }

private:
    [[noreturn]] static void fail() { throw std::logic_error("this tab must not use the database objects"); }
};

} // namespace testsupport
