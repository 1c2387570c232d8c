#pragma once
// Asks for the Firebird administrator's user name and password when the environment gives
// none. The password field is masked and the password is kept in memory only.
#include "db/AdminSettings.h"

namespace TCredentialsDialog {
// Fills *settings; false when the user cancelled.
bool ask(db::TAdminSettings* settings);
} // namespace TCredentialsDialog
