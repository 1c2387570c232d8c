#pragma once
// Where the administrator's credentials come from, and what happens when the server refuses
// them. ISC_USER/ISC_PASSWORD win; otherwise a password remembered in the desktop's keyring for
// this server and user; otherwise the login dialog. A refused password that came from the keyring
// is removed from it, and one that came from the keyring or the dialog is asked again before the
// next connection attempt (the user name kept).
#include "app/SecretStore.h"
#include "db/AdminSettings.h"

#include <QString>
#include <functional>

class QSettings;

// What the login dialog shows and what it gives back.
struct TLoginRequest {
    QString userName;                  // in and out
    QString password;                  // out
    bool remember = false;             // out: "Mémoriser le mot de passe"
    bool rememberAvailable = false;    // in: a secret service can be reached
    QString rememberUnavailableReason; // in: French, the box's tooltip when it is disabled
    QString notice;                    // in: French, why it asks (empty at the first start)
};

class TLoginSession {
public:
    enum class TOrigin { None, Environment, Keyring, Dialog, Cancelled };
    // ask shows the dialog; false when the user cancelled. memory keeps the last user name whose
    // password was remembered (never the password).
    using TAsk = std::function<bool(TLoginRequest&)>;
    TLoginSession(TSecretStore& store, QSettings& memory, TAsk ask);

    // At start. envUser and envPassword are ISC_USER and ISC_PASSWORD; server is the server part
    // of the database name (empty for a local database). False when the user cancelled.
    bool start(const QString& envUser, const QString& envPassword, const QString& server);

    const db::TAdminSettings& settings() const { return settings_; }
    TOrigin origin() const { return origin_; }

    // Before the activation connects, on the window's thread: after a refusal, asks again and
    // updates *admin.
    // False when the user cancelled (or had cancelled): do not connect.
    bool beforeConnect(db::TAdminSettings* admin);
    // The activation ended, connected or not, with this error (or none): credentials that
    // connected are remembered when the user asked for it; a refused login is forgotten and
    // asked again. True when it will be asked again: the caller connects again at once, before
    // saying anything of the failure.
    bool activationEnded(bool connected, std::exception_ptr error);
    // The dialog was cancelled (at start or after a refusal).
    bool cancelled() const { return origin_ == TOrigin::Cancelled; }

    // The keyring entry of a user on a server.
    static QString keyFor(const QString& server, const QString& user);

private:
    bool askUser(const QString& notice);
    void loginAccepted();
    void loginRefused();

    TSecretStore& store_;
    QSettings& memory_;
    TAsk ask_;
    QString server_;
    db::TAdminSettings settings_;
    TOrigin origin_ = TOrigin::None;
    bool remember_ = false; // the user checked "Mémoriser le mot de passe" for these credentials
    bool askAgain_ = false;
};
