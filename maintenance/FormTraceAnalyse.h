#pragma once
// The trace analyser window: reads a trace output file on a job (progress, "Annuler"), then shows
// the statements grouped by their text and, for a group double-clicked, its executions (their
// rows made on a job too).
#include "maintenance/TraceAggregate.h"

#include <QWidget>

class QLabel;
class QTabWidget;
class TAppShell;
class TBusyBar;
class TRowsGrid;

class TFormTraceAnalyse : public QWidget {
    Q_OBJECT
public:
    TFormTraceAnalyse(TAppShell& shell, QWidget* parent = nullptr);
    // Reads path on a job; configText is the trace configuration that produced it (empty when
    // unknown), read for what it makes the figures miss. Returns false when the job was refused.
    bool analyse(const QString& path, const QString& configText);
    // Shows a log read already.
    void showLog(tracelog::TLog log, const QStringList& biases);
    bool running() const { return running_; }
    const tracelog::TLog& log() const { return log_; }
    const QVector<tracelog::TGroup>& groups() const { return groups_; }
    // Lists the executions of groups()[group], their rows made on a job (the group list is off
    // meanwhile). Returns false when refused (another job of the window runs, no such group).
    bool showGroup(int group);

    QLabel* lblSource;
    QLabel* lblBiais;
    TBusyBar* BusyAnalyse;
    QTabWidget* Pages;
    TRowsGrid* GridGroupes;
    TRowsGrid* GridExecutions;

private:
    struct TResult {
        tracelog::TLog log;
        QVector<tracelog::TGroup> groups;
        TRows groupRows, executionRows;
    };
    void showResult(TResult r, const QStringList& biases);
    TAppShell& shell_;
    tracelog::TLog log_;
    QVector<tracelog::TGroup> groups_;
    bool running_ = false;
};
