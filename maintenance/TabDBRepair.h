#pragma once
// The DBRepair tab: a numbered repair sequence on a working copy of the database, driven
// through the server's tools, their output streamed into the repair log. Every step is checked
// first (never the live database, nobody else on the copy, room on the disk, distinct files),
// one step runs at a time, and the column beside the buttons shows how each last ended.
#include "maintenance/RepairCommands.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include "db/Jobs.h"
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class TAppShell;
class TLogView;
class TBusyBar;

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
    // The outcome column: the last outcome of the button on the same row.
    QLabel* lblCopie;
    QLabel* lblCheck;
    QLabel* lblMend;
    QLabel* lblGbak;
    QLabel* lblRestore;
    QLabel* lblSweep;
    // The copy's progress, with "Annuler".
    TBusyBar* BusyCopie;
    bool busy() const { return busy_; }

private:
    // The settings file's server part: the tools address that port of this machine.
    QString serverPart() const;
    // A row of the sequence: its button, its caption and its outcome.
    struct TStepRow {
        QPushButton* button;
        QLabel* outcome;
        QString caption;
    };
    enum TRow { RowCopie, RowCheck, RowMend, RowGbak, RowRestore, RowSweep, RowCount };

    void bCopieClick();
    void bCheckClick();
    void bMendClick();
    void bGbakClick();
    void bRestoreClick();
    void bSweepClick();

    void runStep(TRepairStep step);
    // The checks before a tool step; false when the step must not run (said in the log).
    bool stepAllowed(TRepairStep step, const TRepairPaths& paths);
    void refuse(const QString& text);
    // The names under which the session's database is known here.
    QStringList liveNames() const;
    // gbak's -Y status file: the previous one kept as ".old", the new one shown after the run.
    void keepOldStatusFile(const QString& statusFile);
    void showStatusFile(const QString& statusFile);
    // A successful restore takes its final name; returns the name the file has now.
    QString finishRestore(const QString& restoring, const QString& finalPath);

    void beginRun(TRow row);
    void endRun(TRow row, const QString& outcome);
    void showElapsed();
    void resetOutcomes();
    static TRow rowOf(TRepairStep step);

    TAppShell& shell_;
    QString programDir_;
    TStepRow rows_[RowCount];
    bool busy_ = false;
    TRow running_ = RowCopie;
    QElapsedTimer elapsed_;
    QTimer tick_;
    db::TJob copyJob_;
};
