#pragma once
// The DBRepair tab: a numbered repair sequence on a working copy of the database, driven
// through the server's tools, their output streamed into the repair log.
#include "maintenance/RepairCommands.h"

#include <QWidget>

class QLineEdit;
class QPushButton;
class TAppShell;
class TLogView;

class TTabDBRepair : public QWidget {
    Q_OBJECT
public:
    explicit TTabDBRepair(TAppShell& shell, QWidget* parent = nullptr);

    // One time-stamped line at the end of the repair log.
    void LogRepairStep(const QString& text);

    // Where the gbak logs go; programDirectory() unless set.
    void setProgramDirectory(const QString& dir) { programDir_ = dir; }

    QPushButton* bCopie;
    QLineEdit* eCopieBD;
    QPushButton* bCheck;
    QPushButton* bMend;
    QPushButton* bGbak;
    QPushButton* bRestore;
    QPushButton* bSweep;
    TLogView* MemoDBRepair;

private:
    void bCopieClick();
    void runStep(TRepairStep step);
    TAppShell& shell_;
    QString programDir_;
};
