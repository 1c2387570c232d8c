#pragma once
// Decides when the main window's activation sequence runs: at the first activation, and each
// time the focus comes back to the main window from another window of the program (a dialog,
// a message box, the calendar, a file dialog). Coming back from another application does not
// count, nor does coming back from a popup (a drop-down list, a menu, a tooltip): the activation
// rebuilds the station list, and a popup closing must not lose the station just chosen in it.
#include <QObject>
#include <QWindow>
#include <functional>

class TActivationTracker : public QObject {
    Q_OBJECT
public:
    // mainWindow() returns the main window's QWindow (created lazily by Qt).
    TActivationTracker(std::function<QWindow*()> mainWindow, std::function<void()> activate);
    // Follows QGuiApplication::focusWindowChanged.
    void focusWindowChanged(QWindow* now);
    // Popups, tooltips and splash windows: they belong to the window they open from.
    static bool isPopup(const QWindow* w);
    // The first activation already ran (the window ran it when first shown: without a window
    // manager, or when another program keeps the focus, the window may never be focused).
    void firstActivationDone() { first_ = false; }

private:
    std::function<QWindow*()> mainWindow_;
    std::function<void()> activate_;
    bool lastWasOther_ = false; // the last window of ours that had the focus was not the main one
    bool first_ = true;
};
