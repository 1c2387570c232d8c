#pragma once
// SIGINT and SIGTERM close the console as closing its window would: the connection is closed and
// its transactions committed. The client library installs handlers of its own for these signals
// when it first attaches, which would leave the window running with its connections shut down,
// so ours are installed again after each attach.
namespace TSignalQuit {
// Sets up the notifier once (owned by the application object) and (re)installs the handlers.
void install();
} // namespace TSignalQuit
