/*
 * Presents a TDataset as a Qt table. The column list is either explicit or built from the
 * dataset's fields, and fieldMap_ maps each model column to a dataset field index. Only the first
 * shown_ rows are visible. Dataset signals trigger model resets, row inserts, row removals and
 * dataChanged, while views pull further rows through canFetchMore/fetchMore. lend hides every row
 * and blocks the dataset's signals. setData writes through the dataset's current row.
 */
#include "db/DatasetModel.h"

#include <QDateTime>

namespace db {

// The field map and shown_ are also set at the end of the constructor, without notifications,
// because no view is attached yet.
TDatasetModel::TDatasetModel(TDataset* ds, QObject* parent) : QAbstractTableModel(parent), ds_(ds) {
    auto reset = [this] {
        inserting_ = true; // no fetching from inside the reset's notifications
        beginResetModel();
        rebuildFieldMap();
        shown_ = ds_->rowCount();
        endResetModel();
        inserting_ = false;
    };
    connect(ds_, &TDataset::opened, this, reset);
    connect(ds_, &TDataset::closed, this, reset);
    connect(ds_, &TDataset::reloaded, this, reset);
    // Persistent indexes are not remapped here; every shown cell is then marked changed, and
    // std::max keeps the bottom-right corner at 0 when there are no rows or columns.
    connect(ds_, &TDataset::reordered, this, [this] {
        emit layoutAboutToBeChanged();
        emit layoutChanged();
        emit dataChanged(index(0, 0), index(std::max(0, shown_ - 1), std::max(0, columnCount() - 1)));
    });
    auto grow = [this] {
        // A view may ask for more rows while it is told about new ones: announce them in turns.
        while (!inserting_ && ds_->rowCount() > shown_) {
            const int n = ds_->rowCount();
            inserting_ = true;
            beginInsertRows({}, shown_, n - 1);
            shown_ = n;
            endInsertRows();
            inserting_ = false;
        }
    };
    connect(ds_, &TDataset::rowsFetched, this, grow);
    connect(ds_, &TDataset::rowInserted, this, grow);
    connect(ds_, &TDataset::rowRemoved, this, [this](int r) {
        beginRemoveRows({}, r, r);
        shown_ = ds_->rowCount();
        endRemoveRows();
    });
    connect(ds_, &TDataset::rowChanged, this, [this](int r) {
        if (r >= 0 && r < shown_)
            emit dataChanged(index(r, 0), index(r, std::max(0, columnCount() - 1)));
    });
    rebuildFieldMap();
    shown_ = ds_->rowCount();
}

// Unchanged state returns early. Lending resets to zero rows before blocking signals. Unlending
// unblocks signals before announce(), so anything announce() emits reaches this model.
void TDatasetModel::lend(bool lent) {
    if (lent == lent_)
        return;
    if (lent) {
        beginResetModel();
        lent_ = true;
        shown_ = 0;
        endResetModel();
        ds_->blockSignals(true);
    } else {
        lent_ = false;
        ds_->blockSignals(false);
        ds_->announce();
    }
}

// An empty vector returns to columns built from the dataset's fields. Clearing formats_ makes
// explicit columns use displayText with their own dateFormat.
void TDatasetModel::setColumns(QVector<Column> cols) {
    beginResetModel();
    cols_ = std::move(cols);
    formats_.clear();
    explicitColumns_ = !cols_.isEmpty();
    rebuildFieldMap();
    endResetModel();
}

// The decorator is only consulted by rebuildFieldMap when there are no explicit columns.
void TDatasetModel::setColumnDecorator(std::function<Format(int field, Column&)> decorate) {
    beginResetModel();
    decorate_ = std::move(decorate);
    rebuildFieldMap();
    endResetModel();
}

// Automatic columns use the field name as both field and title, and formats_ stays parallel to
// cols_. fieldMap_ is rebuilt in either case, because the dataset's field indices may have
// changed.
void TDatasetModel::rebuildFieldMap() {
    if (!explicitColumns_) {
        cols_.clear();
        formats_.clear();
        for (int i = 0; i < ds_->columns().size(); ++i) {
            const TColumn& c = ds_->columns()[i];
            Column col{c.name, c.name, -1, {}, 0};
            formats_.push_back(decorate_ ? decorate_(i, col) : Format());
            cols_.push_back(std::move(col));
        }
    }
    fieldMap_.clear();
    for (const Column& c : cols_)
        fieldMap_.push_back(ds_->fieldIndex(c.field));
}

// An out-of-range column gives -1, the same as an unmapped field.
int TDatasetModel::fieldOf(int modelColumn) const {
    return modelColumn >= 0 && modelColumn < fieldMap_.size() ? fieldMap_[modelColumn] : -1;
}

QString TDatasetModel::fieldNameOf(int modelColumn) const {
    return modelColumn >= 0 && modelColumn < cols_.size() ? cols_[modelColumn].field : QString();
}

// Rows the dataset holds but that have not yet been announced stay hidden, so views only see what
// insert/reset notifications covered.
int TDatasetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_;
}

int TDatasetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(cols_.size());
}

// Null and invalid values give an empty text. Binary values show a fixed placeholder instead of
// their bytes.
QString TDatasetModel::displayText(const QVariant& v, const QString& dateFormat) {
    if (v.isNull() || !v.isValid())
        return {};
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return v.toDateTime().toString(dateFormat.isEmpty() ? QStringLiteral("yyyy-MM-dd HH:mm:ss")
                                                            : dateFormat);
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::QByteArray:
        return QStringLiteral("(BLOB)");
    default:
        if (isScaled(v))
            return v.value<TScaledNumber>().toString();
        return v.toString();
    }
}

// formats_ may be shorter than cols_ (it is empty for explicit columns), so a column without a
// formatter falls back to displayText. modelColumn must index cols_.
QString TDatasetModel::cellText(int modelColumn, const QVariant& v) const {
    if (modelColumn < formats_.size() && formats_[modelColumn])
        return formats_[modelColumn](v);
    return displayText(v, cols_[modelColumn].dateFormat);
}

// The row is checked against the dataset rather than shown_, so unannounced rows can be read.
QString TDatasetModel::fullText(int row, int modelColumn) const {
    const int f = fieldOf(modelColumn);
    if (f < 0 || row < 0 || row >= ds_->rowCount())
        return {};
    return cellText(modelColumn, ds_->row(row).at(f));
}

QVariant TDatasetModel::data(const QModelIndex& index, int role) const {
    // Both bounds are needed: shown_ can exceed the dataset's count during a removal or while the
    // model is lent.
    if (!index.isValid() || index.row() >= shown_ || index.row() >= ds_->rowCount())
        return {};
    const int f = fieldOf(index.column());
    if (f < 0)
        return {};
    const QVariant& v = ds_->row(index.row()).at(f);
    const Column& c = cols_[index.column()];
    switch (role) {
    case Qt::DisplayRole: {
        QString t = cellText(index.column(), v);
        // With maxChars 10, a 14-character text becomes its first 10 characters plus an ellipsis.
        if (c.maxChars > 0 && t.size() > c.maxChars)
            t = t.left(c.maxChars) + QStringLiteral("…");
        return t;
    }
    case Qt::EditRole:
        // An editor gets the exact text; the server converts it back when the row is posted.
        return isScaled(v) ? QVariant(v.value<TScaledNumber>().toString()) : v;
    case Qt::ToolTipRole:
        // The tooltip appears only when the display text was cut.
        if (c.maxChars > 0 && cellText(index.column(), v).size() > c.maxChars)
            return cellText(index.column(), v);
        return {};
    case Qt::TextAlignmentRole: {
        const int t = v.typeId();
        if (t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::Double || isScaled(v))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    default:
        return {};
    }
}

QVariant TDatasetModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < cols_.size())
        return cols_[section].title.isEmpty() ? cols_[section].field : cols_[section].title;
    if (o == Qt::Horizontal && role == Qt::ToolTipRole && section >= 0 && section < cols_.size() &&
        !cols_[section].title.isEmpty() && cols_[section].title != cols_[section].field)
        return cols_[section].field;
    if (o == Qt::Vertical && role == Qt::DisplayRole)
        return section + 1;
    return {};
}

Qt::ItemFlags TDatasetModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Only columns mapped to a dataset field are editable, and only when the dataset allows
    // modifying or inserting.
    if (index.isValid() && fieldOf(index.column()) >= 0 && (ds_->canModify() || ds_->canInsert()))
        f |= Qt::ItemIsEditable;
    return f;
}

bool TDatasetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid())
        return false;
    const int f = fieldOf(index.column());
    if (f < 0)
        return false;
    // The dataset writes values to its current row, so that row is selected first.
    ds_->setCurrentRow(index.row());
    QVariant v = value;
    if (v.typeId() == QMetaType::QString && v.toString().isEmpty())
        v = QVariant(); // an empty text is stored as null
    ds_->setCurrentValue(f, v);
    return true;
}

bool TDatasetModel::canFetchMore(const QModelIndex& parent) const {
    // Fetching is refused during an announcement, while lent, during a fetch already running, or
    // when the dataset is inactive or fully fetched.
    return !parent.isValid() && !inserting_ && !lent_ && !ds_->fetching() && ds_->active() &&
           !ds_->allFetched();
}

void TDatasetModel::fetchMore(const QModelIndex& parent) {
    if (canFetchMore(parent))
        ds_->fetchMore(256);
}

} // namespace db
