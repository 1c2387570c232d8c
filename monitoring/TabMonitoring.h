#pragma once
#include <QWidget>

class TAppShell;

class TTabMonitoring : public QWidget {
    Q_OBJECT
public:
    explicit TTabMonitoring(TAppShell& shell, QWidget* parent = nullptr);

private:
    TAppShell& shell_;
};
