#pragma once
// A Qt table model over a TDataset for the grids.
#include "db/Dataset.h"

#include <QAbstractTableModel>
#include <functional>

namespace db {

class TDatasetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        QString field;      // dataset field name
        QString title;      // header text; the field name when empty
        int width = -1;     // pixels, -1 for the view's choice
        QString dateFormat; // QDateTime format for timestamps, e.g. "yyyy-MM-dd HH:mm"
        int maxChars = 0;   // longer texts are cut in the cell (whole text in the tooltip)
    };
    // Text of a value instead of displayText (a number of seconds shown as a duration, say).
    using Format = std::function<QString(const QVariant&)>;

    explicit TDatasetModel(TDataset* ds, QObject* parent = nullptr);
    TDataset* dataset() const { return ds_; }
    // Shown columns; empty shows every field under the server's names.
    void setColumns(QVector<Column> cols);
    const QVector<Column>& columnsShown() const { return cols_; }
    // Without explicit columns: adjusts each column made from a field (its title) whenever the
    // set's fields change, and gives the text of its values (none: displayText). The header's
    // tooltip names the field when the title differs.
    void setColumnDecorator(std::function<Format(int field, Column&)> decorate);
    // Dataset field index of a model column (-1 when the field is missing).
    int fieldOf(int modelColumn) const;
    QString fieldNameOf(int modelColumn) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // While a job works on the dataset from another thread, the model shows no rows and the
    // dataset's signals are held back; lend(false) shows the dataset as the job left it.
    void lend(bool lent);
    bool lent() const { return lent_; }

    // The whole text of a cell (not cut to maxChars), for any row of the dataset, also one the
    // views have not been shown yet.
    QString fullText(int row, int modelColumn) const;

    // Text shown for a value (also used by callers that print rows).
    static QString displayText(const QVariant& v, const QString& dateFormat = {});

private:
    void rebuildFieldMap();
    QString cellText(int modelColumn, const QVariant& v) const;
    std::function<Format(int field, Column&)> decorate_;
    QVector<Format> formats_; // by model column
    TDataset* ds_;
    QVector<Column> cols_;
    QVector<int> fieldMap_;
    bool explicitColumns_ = false;
    int shown_ = 0; // rows announced to the views
    bool inserting_ = false;
    bool lent_ = false;
};

} // namespace db
