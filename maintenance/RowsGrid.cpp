/*
 * Shows a TRows table in a sortable, read-only grid and exports what the grid shows to CSV.
 * TRowsModel hands out formatted text for display and the raw QVariant under Qt::UserRole. The
 * QSortFilterProxyModel sorts on that raw value, so numbers order numerically while showing with a
 * decimal comma. TRowsGrid owns model, proxy and view; callers replace the data through setRows
 * and map view rows back to rows() with sourceRow. Export reads the visible order, then writes
 * either at once or through a job runner when setJobRunner was called.
 */
#include "maintenance/RowsGrid.h"

#include "db/Jobs.h"
#include "monitoring/CsvExport.h"
#include "widgets/Dialogs.h"

#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

void TRowsModel::setRows(TRows rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int TRowsModel::rowCount(const QModelIndex& parent) const {
    // A flat table: an index with a valid parent has no children.
    return parent.isValid() ? 0 : int(rows_.rows.size());
}

int TRowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.titles.size());
}

// Only QMetaType::Double is reformatted: 3.14159 shows as "3,14". Integers and other types go
// through toString unchanged.
QString TRowsModel::cellText(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return {};
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'f', 2).replace(u'.', u',');
    return v.toString();
}

QVariant TRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.rows.size())
        return {};
    const QVector<QVariant>& row = rows_.rows[index.row()];
    // A row shorter than the titles yields an invalid value, which shows as an empty,
    // right-aligned cell.
    const QVariant v = index.column() < row.size() ? row[index.column()] : QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return cellText(v);
    case Qt::ToolTipRole:
        // Only text cells get a tooltip, since setRows caps column width and long text may be cut.
        return v.typeId() == QMetaType::QString ? v : QVariant();
    case Qt::UserRole:
        return v;
    case Qt::TextAlignmentRole:
        // Any non-string value, including an empty cell, is right-aligned like a number.
        return v.typeId() == QMetaType::QString ? QVariant(int(Qt::AlignLeft | Qt::AlignVCenter))
                                                : QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
    default:
        return {};
    }
}

QVariant TRowsModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section < rows_.titles.size())
        return rows_.titles[section];
    return QAbstractTableModel::headerData(section, o, role);
}

TRowsGrid::TRowsGrid(QString filePrefix, QWidget* parent) : QWidget(parent), prefix_(std::move(filePrefix)) {
    model_ = new TRowsModel(this);
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(model_);
    // Sorting compares the raw values from data(Qt::UserRole), not the formatted text, where
    // "10,00" would sort before "9,00".
    proxy_->setSortRole(Qt::UserRole);
    view = new QTableView(this);
    view->setModel(proxy_);
    view->setSortingEnabled(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->horizontalHeader()->setSectionsMovable(true);
    view->verticalHeader()->hide();
    view->setWordWrap(false);
    view->horizontalHeader()->setStretchLastSection(true);
    view->horizontalHeader()->setResizeContentsPrecision(200);
    // Column -1 leaves the proxy unsorted, so rows keep the order of rows() until a header is
    // clicked.
    view->sortByColumn(-1, Qt::AscendingOrder); // report order until a title is clicked
    bExporter = new QPushButton(QStringLiteral("Exporter en CSV…"), this);
    lblInfo = new QLabel(this);
    lblInfo->setWordWrap(true);
    auto* top = new QHBoxLayout;
    top->addWidget(lblInfo, 1);
    top->addWidget(bExporter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(view, 1);
    connect(bExporter, &QPushButton::clicked, this,
            [this] { TDialogs::guarded(this, [&] { exportCsv(); }); });
    connect(view, &QTableView::doubleClicked, this,
            [this](const QModelIndex& i) { emit rowActivated(proxy_->mapToSource(i).row()); });
}

void TRowsGrid::setRows(TRows rows) {
    model_->setRows(std::move(rows));
    // Export is possible only when there is at least one row.
    bExporter->setEnabled(model_->rowCount() > 0);
    // Widths from the first rows (the header samples them), long texts cut: the tooltip has them whole.
    view->resizeColumnsToContents();
    // Each column is then capped at 360 pixels; a column already narrower keeps its fitted width.
    for (int c = 0; c < model_->columnCount(); ++c)
        view->setColumnWidth(c, std::min(view->columnWidth(c), 360));
}

int TRowsGrid::sourceRow(int viewRow) const {
    // Column 0 serves only to build a proxy index for the row; the result is the row of rows().
    return proxy_->mapToSource(proxy_->index(viewRow, 0)).row();
}

void TRowsGrid::shownCells(QStringList& titles, QVector<QStringList>& rows) const {
    const QHeaderView& h = *view->horizontalHeader();
    QVector<int> columns;
    // Walks visual positions so columns the user dragged come out in their on-screen order; hidden
    // sections are skipped.
    for (int v = 0; v < h.count(); ++v) {
        const int logical = h.logicalIndex(v);
        if (!h.isSectionHidden(logical))
            columns << logical;
    }
    titles.clear();
    for (int c : columns)
        titles << model_->rows().titles.value(c);
    rows.clear();
    rows.reserve(proxy_->rowCount());
    // Rows follow the proxy's current sort, and each cell uses cellText so the file matches what
    // is displayed.
    for (int r = 0; r < proxy_->rowCount(); ++r) {
        const QVector<QVariant>& src = model_->rows().rows[sourceRow(r)];
        QStringList cells;
        cells.reserve(columns.size());
        for (int c : columns)
            cells << TRowsModel::cellText(src.value(c));
        rows.push_back(std::move(cells));
    }
}

void TRowsGrid::exportCsv() {
    // Proposes a file in the Documents folder named from the prefix and the current time, e.g.
    // "tables-20240101-093000.csv" for prefix "tables".
    const QString proposed =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            .filePath(
                QStringLiteral("%1-%2.csv")
                    .arg(prefix_, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    const QString path = TDialogs::saveFile(this, QStringLiteral("Exporter la grille en CSV"), proposed,
                                            QStringLiteral("Fichiers CSV (*.csv);;Tous les fichiers (*)"));
    // An empty path means the dialog was cancelled; nothing is written.
    if (path.isEmpty())
        return;
    // The cells are copied out on this thread before any job starts. The shared pointers let the
    // job lambda own the data, so a later setRows does not change what is written.
    auto titles = std::make_shared<QStringList>();
    auto rows = std::make_shared<QVector<QStringList>>();
    shownCells(*titles, *rows);
    if (!runner_) {
        monitoring::writeCsvFile(path, *titles, *rows);
        lblInfo->setText(QStringLiteral("Exporté dans ") + path);
        return;
    }
    const db::TJob job = runner_->start(
        this, QStringLiteral("Export CSV…"), QString(),
        [path, titles, rows](db::TJobContext&) { monitoring::writeCsvFile(path, *titles, *rows); },
        [this, path](std::exception_ptr error) {
            if (error)
                TDialogs::guarded(this, [&] { std::rethrow_exception(error); });
            else
                lblInfo->setText(QStringLiteral("Exporté dans ") + path);
        });
    Q_UNUSED(job);
}
