#pragma once
#include <QWidget>

class TAppShell;

class TTabFBTrace : public QWidget {
    Q_OBJECT
public:
    explicit TTabFBTrace(TAppShell& shell, QWidget* parent = nullptr);

private:
    TAppShell& shell_;
};
