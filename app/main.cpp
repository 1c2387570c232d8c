#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/CredentialsDialog.h"
#include "app/FormAppLogger.h"
#include "app/LoginSession.h"
#include "maintenance/ServerLocation.h"

#include <QSettings>
#include <cstdio>

namespace {

// The server part of the database name in the settings file: it names the keyring entry.
QString settingsServer() {
    db::TDatabase probe;
    try {
        db::TGlobalFIB::Instance().LoadDatabaseSettings(probe);
    } catch (const std::exception&) {
        return {};
    }
    return SplitDatabaseName(probe.databaseName()).server;
}

} // namespace

int main(int argc, char** argv) {
    // Taken before any application object exists: no other thread may read the environment while
    // the credentials are removed from it. Only the server tools get them back, in theirs.
    const QString envUser = qEnvironmentVariable("ISC_USER"),
                  envPassword = qEnvironmentVariable("ISC_PASSWORD");
    (void)db::TAdminSettings::takeFromEnvironment();
    {
        // Before any window, so that --help and --version need no display.
        QCoreApplication probe(argc, argv);
        auto& fib = db::TGlobalFIB::Instance();
        const TCommandLineOutcome cl = parseCommandLine(
            QCoreApplication::arguments(), QStringLiteral(OPS_VERSION),
            fib.findSettingsFile().isEmpty() ? fib.settingsFileToWrite() : fib.findSettingsFile());
        if (!cl.run) {
            std::fputs(cl.output.toLocal8Bit().constData(), stdout);
            std::fputs(cl.errors.toLocal8Bit().constData(), stderr);
            return cl.exitCode;
        }
    }
    TApplication app(argc, argv);
    TKeychainStore keyring;
    QSettings memory(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ops7310"),
                     QStringLiteral("Ops7310"));
    TLoginSession login(keyring, memory, [](TLoginRequest& r) { return TCredentialsDialog::ask(r); });
    if (!login.start(envUser, envPassword, settingsServer()))
        return 0;
    TFormAppLogger form(login.settings());
    form.setLoginSession(&login);
    form.show();
    return app.exec();
}
