#pragma once
// TNorvaleDBGrid: a grid over a TDatasetModel whose title click sorts the dataset's rows in
// memory (ascending first, then alternating), whose sorted column carries a triangle in its
// title, whose right click also selects the row under the pointer (so that a context menu acts
// on it), and which ignores the mouse wheel. The grid's current row is the dataset's.
//
// Titles are painted straight into the header: Qt's backing store already double-buffers
// every paint and colours are not dithered, so no shared off-screen bitmap (and no count of
// live grids) is needed.
#include "db/Jobs.h"
#include <QHeaderView>
#include <QPolygon>

#include <QTableView>
#include <functional>

namespace db {
class TDataset;
class TDatasetModel;
} // namespace db

class TNorvaleDBGrid;

// Raised before a sort is applied: descending is the new direction; doSortLocal holds on entry
// whether the dataset has fetched all its rows, and a handler that sorts the data itself (for
// instance by querying again with another order) sets it to false.
using TChangeSortEvent =
    std::function<void(TNorvaleDBGrid* sender, const QString& fieldName, bool descending, bool& doSortLocal)>;

// Title layout as plain functions. Rectangles follow the edge convention of the drawing code:
// right = x + width and bottom = y + height (one past the last pixel).
namespace norvalegrid {
constexpr int kSortReserve = 13;

struct TTitleLayout {
    int left, top, right, bottom; // text rectangle
    int offset;                   // caption offset from the text rectangle's left and top
};
// With both row and column lines the text rectangle is the title shrunk by 1 on every side
// and the offset 1; otherwise the title itself and offset 2: the caption starts 2 pixels in.
TTitleLayout titleLayout(const QRect& title, bool lines);
// Left position of a caption of width w in the text rectangle [left, right), with the reserve
// kept free at the right for the sort marker (0 when the column is not the sorted one).
int captionLeft(int left, int right, int w, Qt::Alignment align, int offset, int reserve);
// The sort marker's three points for the whole title cell.
QPolygon sortMarker(const QRect& title, bool ascending);
} // namespace norvalegrid

class TNorvaleDBGridTitle : public QHeaderView {
    Q_OBJECT
public:
    explicit TNorvaleDBGridTitle(TNorvaleDBGrid* grid);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    TNorvaleDBGrid* grid_;
};

class TNorvaleDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TNorvaleDBGrid(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    // The dataset model shown, or null when the model is of another kind.
    db::TDatasetModel* datasetModel() const;
    db::TDataset* dataset() const;

    int SortIndex() const { return sortIndex_; }
    void setSortIndex(int index);
    bool SortAscending() const { return sortAscending_; }
    void setSortAscending(bool ascending);
    void setOnChangeSort(TChangeSortEvent handler) { onChangeSort_ = std::move(handler); }

    // Where the rest of a set not fully fetched is read: a job holding resource, started once the
    // set's first rows are shown (background fetch, on by default) or by a title click; a title
    // clicked while it runs is sorted when the rows are there. Without a runner the rest is read
    // at once when a title is clicked (tests of the grid alone).
    void setJobRunner(db::TJobRunner* runner, const QString& resource) {
        runner_ = runner;
        resource_ = resource;
    }
    bool fetchingRest() const { return fetchJob_ != nullptr; }
    // Off: the rest is read only when a title is clicked.
    void setBackgroundFetch(bool on) { backgroundFetch_ = on; }

    // The title click of a column: what a left click released over a title does.
    void TitleClick(int column);

    // Draws one title cell (the header calls it for every section).
    void drawTitleCell(QPainter* painter, const QRect& rect, int column) const;

signals:
    // The ordinary title-click notification, raised before any sorting.
    void titleClicked(int column);
    // A job started by the grid (the read of the rest of the set).
    void jobStarted(const db::TJob& job);
    // The ordinary mouse-down notification.
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint& pos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void sortByTitle(int column);
    void fetchRest();
    void datasetOpened();
    void datasetCurrentChanged(int row);
    void datasetReordered();
    void viewCurrentRowChanged(const QModelIndex& current);

    int sortIndex_ = -1;
    bool sortAscending_ = false;
    TChangeSortEvent onChangeSort_;
    db::TJobRunner* runner_ = nullptr;
    QString resource_;
    db::TJob fetchJob_;
    // The title to sort once the rest is read: decided when the click started the read itself
    // (direction and handler already settled), otherwise a click that came during the read.
    struct TPendingSort {
        int column = -1;
        bool decided = false;
        bool ascending = true;
    };
    TPendingSort pending_;
    bool backgroundFetch_ = true;
    QMetaObject::Connection datasetConn_;
    QMetaObject::Connection reorderConn_;
    QMetaObject::Connection selectionConn_;
    QMetaObject::Connection openedConn_;
};
