#pragma once
// The program from its command line to its end, shared by main() and the test driver that
// starts it in a chosen state: options, login, the window, and the end on a close or a signal.
#include <functional>

class TFormAppLogger;

struct TConsoleHooks {
    std::function<void()> started;              // the application object exists, before login
    std::function<void(TFormAppLogger&)> shown; // the window has been shown
};

// The test driver brings the program into a chosen state through the hooks.
int runConsole(int argc, char** argv, const TConsoleHooks& hooks = {});
