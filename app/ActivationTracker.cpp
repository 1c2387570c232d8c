#include "app/ActivationTracker.h"

TActivationTracker::TActivationTracker(std::function<QWindow*()> mainWindow, std::function<void()> activate)
    : mainWindow_(std::move(mainWindow)), activate_(std::move(activate)) {}

bool TActivationTracker::isPopup(const QWindow* w) {
    // Qt::ToolTip and Qt::SplashScreen carry the Popup bits too.
    return (int(w->type()) & int(Qt::Popup)) == int(Qt::Popup);
}

void TActivationTracker::focusWindowChanged(QWindow* now) {
    // nullptr: the focus left the program (another application, or between two windows).
    // A popup is part of the window it opened from: passing through it changes nothing.
    if (!now || isPopup(now))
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
