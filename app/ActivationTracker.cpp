#include "app/ActivationTracker.h"

TActivationTracker::TActivationTracker(std::function<QWindow*()> mainWindow, std::function<void()> activate)
    : mainWindow_(std::move(mainWindow)), activate_(std::move(activate)) {}

void TActivationTracker::focusWindowChanged(QWindow* now) {
    // nullptr: the focus left the program (another application, or between two windows).
    if (!now)
        return;
    QWindow* main = mainWindow_();
    const bool fromOwnWindow = lastWasOther_;
    lastWasOther_ = now != main;
    if (now != main)
        return;
    if (first_ || fromOwnWindow) {
        first_ = false;
        activate_();
    }
}
