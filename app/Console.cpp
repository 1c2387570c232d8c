#include "app/Console.h"

#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/CredentialsDialog.h"
#include "app/FormAppLogger.h"
#include "app/LoginSession.h"
#include "app/SignalQuit.h"
#include "db/Jobs.h"
#include "maintenance/ServerLocation.h"

#include <QDialog>
#include <QDir>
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

// A signal before the window: the login dialog (or any box) is refused and the loops quit.
void endBeforeWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
            d->reject();
    QCoreApplication::quit();
}

} // namespace

int runConsole(int argc, char** argv, const TConsoleHooks& hooks) {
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
    // The activation moves the current directory to the server's; a crash after the end would
    // leave its core file there.
    const QString startDirectory = QDir::currentPath();
    // Before the login dialog: a signal there ends the program as well, with status 0.
    TSignalQuit::install();
    TSignalQuit::setAction(endBeforeWindow);
    if (hooks.started)
        hooks.started();
    TKeychainStore keyring;
    QSettings memory(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ops7310"),
                     QStringLiteral("Ops7310"));
    TLoginSession login(keyring, memory, [](TLoginRequest& r) { return TCredentialsDialog::ask(r); });
    if (!login.start(envUser, envPassword, settingsServer()) || TSignalQuit::lastSignal() != 0)
        return 0;
    // A job that does not stop within the end's bounds: the program leaves quietly. A run driven
    // by a test (the signal tests, the random run) keeps status 70 there, so that such an end
    // fails it rather than passing as a clean exit (see TJobRunner::abandon).
    if (!hooks.started && !hooks.shown)
        db::TJobRunner::setAbandonAction(&db::TJobRunner::abandonToExit);
    int status = 0;
    {
        TFormAppLogger form(login.settings());
        form.setLoginSession(&login);
        TSignalQuit::setAction([&form] { form.endBySignal(); });
        QObject::connect(&form, &TFormAppLogger::ended, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        form.show();
        if (hooks.shown)
            hooks.shown(form);
        status = app.exec();
        // Signals now only repeat what is under way.
        TSignalQuit::setAction([] {});
        QDir::setCurrent(startDirectory);
    } // the jobs stopped and the connection closed, both within their bounds
    memory.sync();
    // A connect left behind at the end (the bench's, cancelled) still runs in the client
    // library: its exit handlers must not run under it.
    if (!db::waitAbandonedCalls(2000)) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
