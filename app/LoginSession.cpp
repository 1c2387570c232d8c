/*
 * Chooses the administrator's credentials and reacts to the server's answer. start takes them from
 * the environment, from the keyring entry for user@server, or from the dialog. After each
 * activation, activationEnded stores dialog credentials when asked, or on a refusal removes a
 * keyring entry and sets askAgain_. beforeConnect then consumes askAgain_ by asking again before
 * the next connection.
 */
#include "app/LoginSession.h"

#include "db/Global_FIB.h"
#include "widgets/Dialogs.h"

#include <QSettings>

namespace {
const QString kUserKey = QStringLiteral("Connexion/Utilisateur");
} // namespace

TLoginSession::TLoginSession(TSecretStore& store, QSettings& memory, TAsk ask)
    : store_(store), memory_(memory), ask_(std::move(ask)) {}

// keyFor("", "SYSDBA") gives "SYSDBA@(local)"; keyFor("srv", "bob") gives "bob@srv".
QString TLoginSession::keyFor(const QString& server, const QString& user) {
    return user + QLatin1Char('@') + (server.isEmpty() ? QStringLiteral("(local)") : server);
}

bool TLoginSession::start(const QString& envUser, const QString& envPassword, const QString& server) {
    server_ = server;
    // The user name comes from the environment, else the last one remembered, else SYSDBA.
    settings_.userName =
        !envUser.isEmpty() ? envUser : memory_.value(kUserKey, QStringLiteral("SYSDBA")).toString();
    if (!envPassword.isEmpty()) {
        settings_.password = envPassword;
        origin_ = TOrigin::Environment;
        return true;
    }
    // An empty stored password counts as none and falls through to the dialog.
    if (const auto stored = store_.read(keyFor(server_, settings_.userName)); stored && !stored->isEmpty()) {
        settings_.password = *stored;
        origin_ = TOrigin::Keyring;
        return true;
    }
    return askUser(QString());
}

bool TLoginSession::askUser(const QString& notice) {
    TLoginRequest request;
    request.userName = settings_.userName;
    request.rememberAvailable = store_.available(&request.rememberUnavailableReason);
    request.notice = notice;
    if (!ask_(request)) {
        origin_ = TOrigin::Cancelled;
        return false;
    }
    const QString user = request.userName.trimmed();
    // A blank user name falls back to SYSDBA.
    settings_.userName = user.isEmpty() ? QStringLiteral("SYSDBA") : user;
    settings_.password = request.password;
    // Remember is honoured only when the store was reachable when the dialog was shown.
    remember_ = request.remember && request.rememberAvailable;
    origin_ = TOrigin::Dialog;
    return true;
}

bool TLoginSession::beforeConnect(db::TAdminSettings* admin) {
    if (origin_ == TOrigin::Cancelled)
        return false;
    if (askAgain_) {
        askAgain_ = false;
        if (!askUser(QStringLiteral("Le serveur a refusé l'utilisateur ou le mot de passe.")))
            return false;
        *admin = settings_; // only when they changed: jobs may be reading them otherwise
    }
    return true;
}

bool TLoginSession::activationEnded(bool connected, std::exception_ptr error) {
    if (connected) {
        loginAccepted();
        return false;
    }
    // Not connected and no error: nothing to learn, no new attempt.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const db::TConnectError& e) {
        if (e.loginRefused())
            loginRefused();
    } catch (...) {
    }
    return askAgain_;
}

void TLoginSession::loginAccepted() {
    if (origin_ != TOrigin::Dialog || !remember_)
        return;
    // Cleared before writing, so a failed write is not tried again at later activations.
    remember_ = false; // stored once
    QString error;
    if (store_.write(keyFor(server_, settings_.userName), settings_.password, &error))
        memory_.setValue(kUserKey, settings_.userName);
    else
        TDialogs::message(
            nullptr, QStringLiteral("Le mot de passe n'a pas pu être mémorisé dans le trousseau : ") + error);
}

void TLoginSession::loginRefused() {
    if (origin_ == TOrigin::Keyring) {
        QString error;
        if (!store_.remove(keyFor(server_, settings_.userName), &error))
            TDialogs::message(
                nullptr,
                QStringLiteral("Le mot de passe refusé n'a pas pu être retiré du trousseau : ") + error);
    }
    // Environment credentials are never asked again, so a refused ISC_PASSWORD just fails.
    if (origin_ == TOrigin::Keyring || origin_ == TOrigin::Dialog)
        askAgain_ = true;
}
