#pragma once
#include <QWidget>

class TAppShell;

class TTabDBStats : public QWidget {
    Q_OBJECT
public:
    explicit TTabDBStats(TAppShell& shell, QWidget* parent = nullptr);

private:
    TAppShell& shell_;
};
