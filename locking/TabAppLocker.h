#pragma once
#include <QWidget>

class TAppShell;

class TTabAppLocker : public QWidget {
    Q_OBJECT
public:
    explicit TTabAppLocker(TAppShell& shell, QWidget* parent = nullptr);

private:
    TAppShell& shell_;
};
