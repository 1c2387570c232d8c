#pragma once
// A sortable grid of plain rows (statistics, flags, trace statements) with "Exporter en CSV…".
// Numbers sort as numbers: the proxy compares the raw values, the view shows them formatted.
#include "maintenance/StatsRows.h"

#include <QAbstractTableModel>
#include <QWidget>

class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
namespace db {
class TJobRunner;
}

class TRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    void setRows(TRows rows);
    const TRows& rows() const { return rows_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    // The text a cell shows: decimals with a comma, nothing for a missing value.
    static QString cellText(const QVariant& v);

private:
    TRows rows_;
};

class TRowsGrid : public QWidget {
    Q_OBJECT
public:
    // filePrefix names the proposed CSV file ("tables" gives "tables-yyyyMMdd-HHmmss.csv").
    TRowsGrid(QString filePrefix, QWidget* parent = nullptr);
    // Where the export runs; without a runner it writes at once (tests of the grid alone).
    void setJobRunner(db::TJobRunner* runner) { runner_ = runner; }
    void setRows(TRows rows);
    const TRows& rows() const { return model_->rows(); }
    // Titles and cell texts in the order shown (sorted, columns as moved).
    void shownCells(QStringList& titles, QVector<QStringList>& rows) const;
    void exportCsv();
    // The row of rows() at a row of the view.
    int sourceRow(int viewRow) const;

    QTableView* view;
    QPushButton* bExporter;
    QLabel* lblInfo;

signals:
    // A row was double-clicked; row is its index in rows().
    void rowActivated(int row);

private:
    QString prefix_;
    TRowsModel* model_;
    QSortFilterProxyModel* proxy_;
    db::TJobRunner* runner_ = nullptr;
};
