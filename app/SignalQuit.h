#pragma once
// SIGTERM, SIGINT and SIGHUP end the console as closing its window would, without questions:
// its jobs are cancelled, its settings saved and its connection closed before the process
// returns from main() with status 0. The handler only writes to a pipe; the window's thread
// reads it and runs the action set here.
//
// The client library installs handlers of its own for SIGINT and SIGTERM at its first attach
// and would shut itself down from a thread of its own while the window still uses it (a crash
// in its shutdown thread). Its shutdown is refused for a signal (a confirmation callback) and
// the signal is handed to the window's thread instead; ours are installed again after attaches.
#include <functional>

namespace TSignalQuit {
// Sets up the notifier once (owned by the application object), registers the client library's
// confirmation callback and (re)installs the handlers.
void install();
// What a signal does (on the window's thread); by default the application's event loops quit.
void setAction(std::function<void()> action);
// The last signal received (0: none yet).
int lastSignal();
} // namespace TSignalQuit
