#pragma once
// Asks for the Firebird administrator's user name and password when neither the environment nor
// the keyring gives them. The password field is masked; "Mémoriser le mot de passe" (off by
// default) asks to keep it in the desktop's keyring, and is disabled, with the reason as its
// tooltip, when no secret service can be reached.
#include "app/LoginSession.h"

class QWidget;

namespace TCredentialsDialog {
// Fills request's user name, password and remember flag; false when the user cancelled.
bool ask(TLoginRequest& request, QWidget* parent = nullptr);
} // namespace TCredentialsDialog
