#pragma once
// The table model behind the two grids of the Events tab: only the named fields can be edited,
// an answer text column shows the beginning of its text, and a failure of the result set while
// the grid edits or fetches goes to the default error box instead of through the event loop.
#include "db/DatasetModel.h"

#include <QSet>

namespace commands {

class TEventsModel : public db::TDatasetModel {
    Q_OBJECT
public:
    // Characters of an answer text shown in its cell, and in its tooltip.
    static constexpr int kPreviewChars = 100;
    static constexpr int kTooltipChars = 2000;

    explicit TEventsModel(db::TDataset* ds, QObject* parent = nullptr);

    // Fields the grid may edit (upper case); none by default.
    void setEditableFields(const QStringList& fields);
    // A long text field whose cell shows its beginning; the whole text is read elsewhere.
    void setPreviewField(const QString& field) { previewField_ = field.toUpper(); }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    void fetchMore(const QModelIndex& parent) override;

private:
    QSet<QString> editable_;
    QString previewField_;
};

} // namespace commands
