#pragma once
// The Monitoring tab's actions on a row (cancel its statement, cut its connection, show the
// connection's statements, trace the connection), each asked first where it can damage; who
// blocks the oldest transaction; and the CSV export of the grid as shown. None acts from a
// recorded snapshot. An action acts on the ids of the row the menu was opened on, read when it
// opened: a timed refresh meanwhile may reload, resort or drop rows.
#include "monitoring/RowTarget.h"

#include <QObject>

class QAction;
class QMenu;
class QPushButton;
class QWidget;
class TAppShell;
class TBusyBar;
class TNorvaleDBGrid;

namespace db {
class TDataset;
class TDatasetModel;
} // namespace db

namespace monitoring {

class TMonitoringRefresh;
class TMonitoringViews;

class TRowActions : public QObject {
    Q_OBJECT
public:
    // The tab's controls this part drives.
    struct TWidgets {
        QMenu* menu = nullptr; // the grid's context menu
        QAction* cancelStatement = nullptr;
        QAction* cutConnection = nullptr;
        QAction* showStatements = nullptr;
        QAction* trace = nullptr;
        QAction* exportMenu = nullptr;
        QPushButton* exportButton = nullptr;
        QPushButton* whoBlocks = nullptr;
        TNorvaleDBGrid* grid = nullptr;
        db::TDataset* dataset = nullptr;
        db::TDatasetModel* model = nullptr;
        TBusyBar* busy = nullptr;
    };
    // Rows are read and the session's jobs run through views; the trace reads where refresh
    // says, and the export's note is said on its snapshot line.
    TRowActions(TAppShell& shell, QWidget* host, const TWidgets& w, TMonitoringViews& views,
                TMonitoringRefresh& refresh);

    // Reads the current row as the target of the next action and enables the context menu's
    // entries from it.
    void enableForRow();
    // The target the next action acts on (read from the current row when no menu chose one).
    const TRowTarget& target() const { return target_; }
    void cancelStatement();
    void cutConnection();
    void showStatements();
    // Starts a trace session on the current row's connection (shown in a window of its own).
    void trace();
    // Says why when a session job holds the grid's set.
    void exportCsv();
    // Where the export's file dialog opens: the folder of the last export, else the user's
    // documents folder. Kept in the settings under exportFolderKey().
    static QString exportFolderKey();
    static QString exportFolder();
    // Who holds the oldest active transaction (a window of its own).
    void whoBlocks();

signals:
    // The connection's statements were chosen: read that view.
    void viewWanted();

private:
    // The target chosen by the menu, or the current row's when none was; used once.
    TRowTarget takeTarget();
    void exportRows();
    bool confirmAndDelete(const QString& question, const QString& sql, const QString& done);

    TAppShell& shell_;
    QWidget* host_;
    TWidgets w_;
    TMonitoringViews& views_;
    TMonitoringRefresh& refresh_;
    TRowTarget target_;
};

} // namespace monitoring
