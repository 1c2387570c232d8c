#pragma once
// What the tabs reach through the main window: the shared database objects and the
// administrator settings. The main window implements it; tests may provide their own.
#include "db/Global_FIB.h"

class TServerLocation;

class TAppShell {
public:
    virtual ~TAppShell() = default;
    virtual db::TDatabase& IBDatabase() = 0;
    virtual db::TTransaction& IBTransaction() = 0;
    virtual db::TTransaction& IBTRWrite() = 0;
    virtual const db::TAdminSettings& adminSettings() const = 0;
    // The text of the header field eFichierFDB (the session's database name).
    virtual QString databaseNameShown() const = 0;
    // Server base location and tool directory, refreshed at every activation.
    virtual TServerLocation& serverLocation() = 0;
};
