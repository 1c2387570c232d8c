#include "app/SignalQuit.h"

#include "db/FbApi.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int pipeFds[2] = {-1, -1};
std::atomic<int> received{0};
std::function<void()>& action() {
    static std::function<void()> a;
    return a;
}

void notify(int sig) {
    received.store(sig);
    const char c = 1;
    // Only async-signal-safe work here: the event loop does the rest.
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &c, 1);
}

void onSignal(int sig) {
    notify(sig);
}

// Called by the client library before it shuts down; non-zero refuses. A shutdown asked by a
// signal is refused and handed to the window's thread, which closes the connections itself.
int confirmShutdown(const int reason, const int, void*) {
    if (reason != fb_shutrsn_signal)
        return 0;
    if (received.load() == 0)
        notify(SIGTERM);
    return 1;
}
} // namespace

void TSignalQuit::setAction(std::function<void()> a) {
    action() = std::move(a);
}

int TSignalQuit::lastSignal() {
    return received.load();
}

void TSignalQuit::install() {
    QObject* app = QCoreApplication::instance();
    if (pipeFds[0] < 0 && app) {
        if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        auto* notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, app);
        QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
            char buf[16];
            while (::read(pipeFds[0], buf, sizeof buf) > 0) {
            }
            if (action())
                action()();
            else
                QCoreApplication::quit();
        });
        db::fbapi::setShutdownConfirmation(confirmShutdown);
    }
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}
