#pragma once
#include <QWidget>

class QComboBox;
class TAppShell;

class TTabEvents : public QWidget {
    Q_OBJECT
public:
    explicit TTabEvents(TAppShell& shell, QWidget* parent = nullptr);

    // Activation step 4.1: opens the command list and the answer list; open lists stay untouched.
    void OpenLists();
    // The station list, rebuilt by the main window at every activation.
    QComboBox* cbStation = nullptr;

private:
    TAppShell& shell_;
};
