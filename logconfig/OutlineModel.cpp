/*
 * Keeps every tree node in one vector, addressed by its position there, which each model index
 * carries as its internal id. Each node stores its parent's id and its own row, so parent() needs
 * no search, and it lists its children's ids in order. Nodes are only appended as a parent's last
 * child, and removal only unlinks a node from its parent, so ids stay valid. Between beginRebuild
 * and endRebuild, adds send no row signals and the view gets one reset.
 */
#include "logconfig/OutlineModel.h"

TOutlineModel::TOutlineModel(QObject* parent) : QAbstractItemModel(parent) {}

void TOutlineModel::beginRebuild(qsizetype expectedNodes) {
    beginResetModel();
    rebuilding_ = true;
    nodes_.clear();
    topLevel_.clear();
    // Reserving for the expected count avoids regrowth while thousands of nodes are appended.
    nodes_.reserve(size_t(expectedNodes));
}

void TOutlineModel::endRebuild() {
    rebuilding_ = false;
    endResetModel();
}

void TOutlineModel::clear() {
    beginRebuild();
    // Give the memory of a large tree back rather than keep it for the next read.
    std::vector<TNode>().swap(nodes_);
    topLevel_ = TChildren();
    endRebuild();
}

QModelIndex TOutlineModel::addNode(const QModelIndex& parent, const QString& text, int image) {
    return addNode(parent, QLatin1String(), text, image);
}

QModelIndex TOutlineModel::addNode(const QModelIndex& parent, QLatin1String prefix, const QString& value,
                                   int image) {
    // The new node's id is its future position in nodes_, and its row is the parent's current
    // child count: adding to a parent with three children gives row 3.
    const int id = int(nodes_.size());
    const int row = int(childrenOf(parent).size());
    if (!rebuilding_)
        beginInsertRows(parent, row, row);
    nodes_.push_back(TNode{prefix, value, parent.isValid() ? int(parent.internalId()) : -1, row, image, {}});
    if (parent.isValid())
        nodes_[parent.internalId()].children.append(id);
    else
        topLevel_.append(id);
    if (!rebuilding_)
        endInsertRows();
    return createIndex(row, 0, quintptr(id));
}

void TOutlineModel::setImage(const QModelIndex& node, int image) {
    nodes_[node.internalId()].image = image;
    if (!rebuilding_)
        emit dataChanged(node, node, {Qt::DecorationRole, ImageIndexRole});
}

void TOutlineModel::setText(const QModelIndex& node, const QString& text) {
    TNode& n = nodes_[node.internalId()];
    // A node added with a prefix always differs here, so setting its full text clears the prefix
    // and stores the text whole.
    if (n.prefix.isEmpty() && n.text == text)
        return;
    n.prefix = QLatin1String();
    n.text = text;
    emit dataChanged(node, node, {Qt::DisplayRole});
}

void TOutlineModel::removeNode(const QModelIndex& node) {
    const QModelIndex parent = node.parent();
    const int row = node.row();
    beginRemoveRows(parent, row, row);
    TChildren& siblings = parent.isValid() ? nodes_[parent.internalId()].children : topLevel_;
    siblings.remove(row);
    // Later siblings move up one row, so their stored rows are renumbered to keep parent() right.
    // The removed node and its subtree stay in nodes_.
    for (qsizetype i = row; i < siblings.size(); ++i)
        nodes_[size_t(siblings[i])].row = int(i);
    endRemoveRows();
}

int TOutlineModel::imageIndex(const QModelIndex& node) const {
    return node.isValid() ? nodes_[node.internalId()].image : -1;
}

QModelIndex TOutlineModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0 || (parent.isValid() && parent.column() != 0))
        return {};
    const TChildren& children = childrenOf(parent);
    if (row >= children.size())
        return {};
    return createIndex(row, 0, quintptr(children[row]));
}

QModelIndex TOutlineModel::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return {};
    const int p = nodes_[child.internalId()].parent;
    return p < 0 ? QModelIndex() : createIndex(nodes_[size_t(p)].row, 0, quintptr(p));
}

int TOutlineModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0)
        return 0;
    return int(childrenOf(parent).size());
}

int TOutlineModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool TOutlineModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QVariant TOutlineModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const TNode& node = nodes_[index.internalId()];
    switch (role) {
    case Qt::DisplayRole:
        return node.prefix.isEmpty() ? node.text : node.prefix + node.text;
    case Qt::DecorationRole:
        // An image index outside the icon list gives no decoration, though ImageIndexRole still
        // reports it.
        return node.image >= 0 && node.image < images_.size() ? QVariant(images_[node.image]) : QVariant();
    case ImageIndexRole:
        return node.image >= 0 ? QVariant(node.image) : QVariant();
    default:
        return {};
    }
}
