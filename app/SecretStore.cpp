/*
 * Stores, reads and deletes named secrets in the desktop's secret service through QtKeychain jobs,
 * each run to completion in a local event loop by runJob. The session bus is opened on first use
 * by bus() and cached in bus_, unless the constructor was given a bus. available looks on that bus
 * for a secret service that is running or can be activated. read checks this first, while write
 * and remove start their jobs directly.
 */
#include "app/SecretStore.h"

#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace {

// Runs a keychain job to its end. The jobs answer through D-Bus, so the caller's thread must
// process events meanwhile; the unlock prompt of a locked keyring may also show during the wait.
void runJob(QKeychain::Job& job) {
    // The job lives on the caller's stack, so it must not delete itself once it finishes.
    job.setAutoDelete(false);
    job.setInsecureFallback(false); // never a plain file when the service is missing
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    // Excluding user input keeps clicks and keys away from the windows during the wait, while
    // D-Bus replies and timers still run.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

bool serviceOnBus(const QDBusConnection& bus, const QString& name) {
    QDBusConnectionInterface* iface = bus.interface();
    if (!iface)
        return false;
    if (iface->isServiceRegistered(name))
        return true;
    // A service the bus can start on demand counts as present; an invalid reply counts as absent.
    const QDBusReply<QStringList> activatable = iface->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(name);
}

} // namespace

TKeychainStore::TKeychainStore(QString service) : service_(std::move(service)) {}

TKeychainStore::TKeychainStore(QDBusConnection bus, QString service)
    : bus_(std::move(bus)), service_(std::move(service)) {}

const QDBusConnection& TKeychainStore::bus() const {
    // Reached only on first use, and only when no bus was given to the constructor.
    if (!bus_)
        bus_ = QDBusConnection::sessionBus();
    return *bus_;
}

bool TKeychainStore::available(QString* whyNot) const {
    QString why;
    if (!bus().isConnected())
        why = QStringLiteral(
            "Pas de bus de session D-Bus : le trousseau du bureau est hors d'atteinte, le mot de "
            "passe ne peut pas être mémorisé.");
    else if (!serviceOnBus(bus(), QStringLiteral("org.freedesktop.secrets")) &&
             !serviceOnBus(bus(), QStringLiteral("org.kde.kwalletd5")))
        why = QStringLiteral(
            "Aucun service de secrets (trousseau GNOME, KWallet) sur le bus de session : le mot "
            "de passe ne peut pas être mémorisé.");
    if (whyNot)
        *whyNot = why;
    return why.isEmpty();
}

std::optional<QString> TKeychainStore::read(const QString& key) {
    // With no service, the result is the same as a missing entry and no job starts.
    if (!available())
        return std::nullopt;
    QKeychain::ReadPasswordJob job(service_);
    job.setKey(key);
    runJob(job);
    if (job.error() != QKeychain::NoError)
        return std::nullopt;
    return job.textData();
}

bool TKeychainStore::write(const QString& key, const QString& secret, QString* error) {
    QKeychain::WritePasswordJob job(service_);
    job.setKey(key);
    job.setTextData(secret);
    runJob(job);
    if (error)
        *error = job.errorString();
    return job.error() == QKeychain::NoError;
}

bool TKeychainStore::remove(const QString& key, QString* error) {
    QKeychain::DeletePasswordJob job(service_);
    job.setKey(key);
    runJob(job);
    if (error)
        *error = job.errorString();
    // Removing a key that was never stored counts as success.
    return job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
}
