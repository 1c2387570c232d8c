#pragma once
#include <QWidget>

class TAppShell;

class TTabSQLStats : public QWidget {
    Q_OBJECT
public:
    explicit TTabSQLStats(TAppShell& shell, QWidget* parent = nullptr);

private:
    TAppShell& shell_;
};
