#pragma once
// Where a remembered password lives: the desktop's secret service (through QtKeychain), never a
// file of ours. TSecretStore is what the login logic needs; TKeychainStore is the real one.
#include <QDBusConnection>
#include <QString>
#include <optional>

class TSecretStore {
public:
    virtual ~TSecretStore() = default;
    // False, with a French reason, when no secret service can be reached.
    virtual bool available(QString* whyNot = nullptr) const = 0;
    // The secret stored under key; nothing when there is none or it cannot be read.
    virtual std::optional<QString> read(const QString& key) = 0;
    // False, with the service's message, when it could not be stored or removed.
    virtual bool write(const QString& key, const QString& secret, QString* error = nullptr) = 0;
    virtual bool remove(const QString& key, QString* error = nullptr) = 0;
};

class TKeychainStore : public TSecretStore {
public:
    // service names the entries of this program in the keyring. The session bus is reached at
    // the store's first use, not here: a start with the password in the environment never
    // touches D-Bus (with no bus running, libdbus starts a bus launcher before answering).
    explicit TKeychainStore(QString service = QStringLiteral("Ops7310"));
    // Another bus to look for the secret service on (tests).
    explicit TKeychainStore(QDBusConnection bus, QString service = QStringLiteral("Ops7310"));
    bool available(QString* whyNot = nullptr) const override;
    std::optional<QString> read(const QString& key) override;
    bool write(const QString& key, const QString& secret, QString* error = nullptr) override;
    bool remove(const QString& key, QString* error = nullptr) override;

private:
    const QDBusConnection& bus() const;
    mutable std::optional<QDBusConnection> bus_;
    QString service_;
};
