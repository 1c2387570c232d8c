#pragma once
#include <QWidget>

class TAppShell;

class TTabDBRepair : public QWidget {
    Q_OBJECT
public:
    explicit TTabDBRepair(TAppShell& shell, QWidget* parent = nullptr);

private:
    TAppShell& shell_;
};
