#pragma once
// The table and index statistics of the DBStats tab: grids of tables, indexes and flags, and the
// comparison with a run kept earlier for the same database.
#include "maintenance/GstatReport.h"
#include "maintenance/StatFlags.h"
#include "maintenance/StatsStore.h"

#include <QWidget>

class QComboBox;
class QPushButton;
class QTabWidget;
class TRowsGrid;
namespace db {
class TJobRunner;
}

class TStatsPanel : public QWidget {
    Q_OBJECT
public:
    explicit TStatsPanel(QWidget* parent = nullptr);
    void setJobRunner(db::TJobRunner* runner);
    void setStore(TStatsStore store) { store_ = std::move(store); }
    TStatsStore& store() { return store_; }

    // Shows a report. A report the server has just written (keepText not empty) is kept in the
    // store first, so that a later run can be compared with it. gapThreshold: see headerFlags.
    // Returns where it was kept (empty when not kept).
    QString showReport(gstat::TReport report, const QByteArray& keepText, qint64 gapThreshold);
    const gstat::TReport& report() const { return report_; }
    const QVector<statflags::TFlag>& flags() const { return flags_; }
    // Compares the report shown with the run chosen in cbAvant.
    void compareWithChosen();

    QTabWidget* Pages;
    TRowsGrid* GridTables;
    TRowsGrid* GridIndex;
    TRowsGrid* GridAlertes;
    TRowsGrid* GridComparaison;
    QComboBox* cbAvant; // runs kept for the database shown, newest first
    QPushButton* bComparer;

signals:
    // A flag that offers "Qui bloque ?" was double-clicked.
    void quiBloqueRequested();

private:
    void listRuns(const QString& exceptPath);
    TStatsStore store_;
    gstat::TReport report_;
    QVector<statflags::TFlag> flags_;
};
