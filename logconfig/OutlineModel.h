#pragma once
// The configuration tree of the AppLogger tab: nodes with a text and an optional image. The nodes
// live in one array, so that a configuration of thousands of stations is built and dropped without
// an object per node, and a whole rebuild reaches the view as a single reset.
#include <QAbstractItemModel>
#include <QIcon>
#include <QList>
#include <QVarLengthArray>
#include <vector>

class TOutlineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // Role holding a node's image index (no value when the node has no image).
    static constexpr int ImageIndexRole = Qt::UserRole + 1;

    explicit TOutlineModel(QObject* parent = nullptr);

    // The pictures that image indexes refer to.
    void setImages(const QList<QIcon>& images) { images_ = images; }

    // Between these, nodes are added without signals and the view sees one reset at the end.
    void beginRebuild(qsizetype expectedNodes = 0);
    void endRebuild();
    void clear();

    // Appends a node as the last child of parent (an invalid parent: a top-level node).
    QModelIndex addNode(const QModelIndex& parent, const QString& text, int image = -1);
    // Same with the text prefix + value: the value is shared with its source, not copied.
    QModelIndex addNode(const QModelIndex& parent, QLatin1String prefix, const QString& value,
                        int image = -1);
    void setImage(const QModelIndex& node, int image);
    void setText(const QModelIndex& node, const QString& text);
    // Removes a node and everything below it. Its slots stay unused until the next rebuild.
    void removeNode(const QModelIndex& node);
    int imageIndex(const QModelIndex& node) const;
    qsizetype nodeCount() const { return qsizetype(nodes_.size()); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    // Most nodes have a handful of children: those fit in the node itself.
    using TChildren = QVarLengthArray<int, 6>;
    struct TNode {
        QLatin1String prefix;
        QString text;
        int parent = -1; // -1 for a top-level node
        int row = 0;
        int image = -1;
        TChildren children;
    };
    const TChildren& childrenOf(const QModelIndex& parent) const {
        return parent.isValid() ? nodes_[parent.internalId()].children : topLevel_;
    }

    std::vector<TNode> nodes_;
    TChildren topLevel_;
    QList<QIcon> images_;
    bool rebuilding_ = false;
};
