/*
 * Restricts grid editing to a set of field names compared in upper case, shows one named long text
 * column as a one-line preview with a plain-text tooltip, and runs edits and fetches inside the
 * error-box guard. flags and setData read the same set, so a field not in it is neither offered
 * for editing nor written.
 */
#include "commands/EventsModel.h"

#include "commands/Ops7310.h"
#include "widgets/Dialogs.h"

#include <QTextDocument>

namespace commands {

TEventsModel::TEventsModel(db::TDataset* ds, QObject* parent) : db::TDatasetModel(ds, parent) {}

// Replaces the set rather than adding to it; names are upper-cased so they match the column names
// whatever their case.
void TEventsModel::setEditableFields(const QStringList& fields) {
    editable_.clear();
    for (const QString& f : fields)
        editable_.insert(f.toUpper());
}

QVariant TEventsModel::data(const QModelIndex& index, int role) const {
    if ((role == Qt::DisplayRole || role == Qt::ToolTipRole) && !previewField_.isEmpty() &&
        fieldNameOf(index.column()).toUpper() == previewField_) {
        // The raw value is read through EditRole, so both the preview and the tooltip start from
        // the full stored text.
        const QString text = TDatasetModel::data(index, Qt::EditRole).toString();
        if (role == Qt::DisplayRole)
            return resultPreview(text, kPreviewChars);
        if (text.isEmpty())
            return {};
        // Plain text: an answer holding "<" must not be taken for markup.
        QString head = text.left(kTooltipChars);
        if (text.size() > kTooltipChars)
            head += QChar(0x2026);
        return Qt::convertFromPlainText(head, Qt::WhiteSpaceNormal);
    }
    return TDatasetModel::data(index, role);
}

Qt::ItemFlags TEventsModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = TDatasetModel::flags(index);
    if (!editable_.contains(fieldNameOf(index.column()).toUpper()))
        f &= ~Qt::ItemIsEditable;
    return f;
}

bool TEventsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Checking flags here too means a direct setData call cannot write a field the grid would not
    // edit.
    if (!(flags(index) & Qt::ItemIsEditable))
        return false;
    bool done = false;
    TDialogs::guarded(nullptr, [&] { done = TDatasetModel::setData(index, value, role); });
    return done;
}

void TEventsModel::fetchMore(const QModelIndex& parent) {
    TDialogs::guarded(nullptr, [&] { TDatasetModel::fetchMore(parent); });
}

} // namespace commands
