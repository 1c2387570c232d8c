#pragma once
// The AppLogger tab needs no database: a shell whose every service fails if it is ever asked.
#include "app/AppShell.h"

#include <stdexcept>

class TNullShell final : public TAppShell {
public:
    db::TDatabase& IBDatabase() override { fail(); }
    db::TTransaction& IBTransaction() override { fail(); }
    db::TTransaction& IBTRWrite() override { fail(); }
    const db::TAdminSettings& adminSettings() const override { fail(); }
    QString databaseNameShown() const override { fail(); }
    TServerLocation& serverLocation() override { fail(); }

private:
    [[noreturn]] static void fail() { throw std::logic_error("the AppLogger tab must not use the database"); }
};
