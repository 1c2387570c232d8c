#include "widgets/NorvaleDBGrid.h"

#include "db/DatasetModel.h"
#include "widgets/Dialogs.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QWheelEvent>

namespace norvalegrid {

namespace {
int halfDown(int v) {
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}
} // namespace

TTitleLayout titleLayout(const QRect& title, bool lines) {
    const int l = title.x(), t = title.y(), r = title.x() + title.width(), b = title.y() + title.height();
    if (lines)
        return {l + 1, t + 1, r - 1, b - 1, 1};
    return {l, t, r, b, 2};
}

int captionLeft(int left, int right, int w, Qt::Alignment align, int offset, int reserve) {
    if (align & Qt::AlignRight)
        return right - w - 3 - reserve;
    if (align & Qt::AlignHCenter)
        return left + halfDown(right - reserve - left) - halfDown(w);
    return left + offset;
}

QPolygon sortMarker(const QRect& title, bool ascending) {
    const int l = title.x(), t = title.y(), r = l + title.width(), b = t + title.height();
    Q_UNUSED(l);
    if (ascending)
        return QPolygon({QPoint(r - 12, b - 6), QPoint(r - 8, t + 5), QPoint(r - 4, b - 6)});
    return QPolygon({QPoint(r - 12, t + 5), QPoint(r - 8, b - 6), QPoint(r - 4, t + 5)});
}

} // namespace norvalegrid

TNorvaleDBGridTitle::TNorvaleDBGridTitle(TNorvaleDBGrid* grid)
    : QHeaderView(Qt::Horizontal, grid), grid_(grid) {
    setSectionsClickable(true);
    setHighlightSections(false);
}

void TNorvaleDBGridTitle::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    grid_->drawTitleCell(painter, rect, logicalIndex);
}

TNorvaleDBGrid::TNorvaleDBGrid(QWidget* parent) : QTableView(parent) {
    setHorizontalHeader(new TNorvaleDBGridTitle(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &TNorvaleDBGrid::TitleClick);
}

void TNorvaleDBGrid::setModel(QAbstractItemModel* model) {
    disconnect(datasetConn_);
    disconnect(reorderConn_);
    disconnect(selectionConn_);
    disconnect(openedConn_);
    QTableView::setModel(model);
    if (auto* ds = dataset()) {
        datasetConn_ =
            connect(ds, &db::TDataset::currentChanged, this, &TNorvaleDBGrid::datasetCurrentChanged);
        reorderConn_ = connect(ds, &db::TDataset::reordered, this, &TNorvaleDBGrid::datasetReordered);
        openedConn_ = connect(ds, &db::TDataset::opened, this, &TNorvaleDBGrid::datasetOpened);
    }
    if (selectionModel())
        selectionConn_ = connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                                 &TNorvaleDBGrid::viewCurrentRowChanged);
}

db::TDatasetModel* TNorvaleDBGrid::datasetModel() const {
    return qobject_cast<db::TDatasetModel*>(model());
}

db::TDataset* TNorvaleDBGrid::dataset() const {
    auto* m = datasetModel();
    return m ? m->dataset() : nullptr;
}

void TNorvaleDBGrid::setSortIndex(int index) {
    if (index == sortIndex_)
        return;
    sortIndex_ = index;
    horizontalHeader()->viewport()->update();
}

void TNorvaleDBGrid::setSortAscending(bool ascending) {
    if (ascending == sortAscending_)
        return;
    sortAscending_ = ascending;
    horizontalHeader()->viewport()->update();
}

void TNorvaleDBGrid::TitleClick(int column) {
    if (fetchJob_) {
        // The rest is being read: the last title clicked is answered as soon as the rows are there.
        pending_ = {column, false, false};
        return;
    }
    emit titleClicked(column);
    db::TDataset* ds = dataset();
    if (!ds || !ds->active())
        return;
    TDialogs::guarded(this, [&] { sortByTitle(column); });
}

void TNorvaleDBGrid::sortByTitle(int column) {
    db::TDataset* ds = dataset();
    const QString field = datasetModel()->fieldNameOf(column);
    const int fieldIndex = ds->fieldIndexOrThrow(field);
    const bool before = sortAscending_;
    setSortAscending(column == sortIndex_ ? !sortAscending_ : true);
    bool doSortLocal = ds->allFetched();
    if (onChangeSort_)
        onChangeSort_(this, field, !sortAscending_, doSortLocal);
    else
        doSortLocal = true;
    if (!doSortLocal) {
        setSortIndex(column);
        return;
    }
    if (ds->allFetched() || !runner_) {
        ds->sortLocal(fieldIndex, sortAscending_);
        setSortIndex(column);
        return;
    }
    // The rest of the set comes first, read off the window's thread; the sort follows.
    pending_ = {column, true, sortAscending_};
    setSortAscending(before); // the marker tells the rows' order: not sorted yet
    fetchRest();
    if (!fetchJob_)
        pending_ = {}; // refused (the resource is busy): nothing waits
}

void TNorvaleDBGrid::fetchRest() {
    db::TDataset* ds = dataset();
    // Lent to a session job (queued before the lending): the job may be closing the set; the
    // set is announced again when it is given back, which asks anew.
    if (const db::TDatasetModel* m = datasetModel(); m && m->lent())
        return;
    if (fetchJob_ || !runner_ || !ds || !ds->active() || ds->allFetched() || ds->fetching())
        return;
    // The job gets shared copies of the rows shown, for the sort keys, never the set's own rows:
    // the window keeps showing (and may change) them while it reads.
    auto shown = std::make_shared<db::TDataset::TShown>(ds->lendRest());
    fetchJob_ = runner_->start(
        this, QStringLiteral("Lecture des lignes restantes…"), resource_,
        [ds, shown](db::TJobContext& ctx) {
            auto fetched = std::make_shared<db::TDataset::TFetched>(ds->fetchRemaining(
                [&ctx](qint64 n) {
                    ctx.setStatus(QStringLiteral("Lecture des lignes restantes : %1").arg(n));
                    return !ctx.cancelled();
                },
                *shown));
            ctx.post([ds, fetched] { ds->appendFetched(std::move(*fetched)); });
        },
        [this, ds](std::exception_ptr error) {
            const bool cancelled = fetchJob_ && fetchJob_->cancelled();
            fetchJob_.reset();
            ds->endFetch(); // the cursor is the set's again (when the job ended before handing back)
            const TPendingSort pending = std::exchange(pending_, TPendingSort{});
            if (error) {
                TDialogs::guarded(this, [&] { std::rethrow_exception(error); });
                return;
            }
            if (cancelled || pending.column < 0 || !ds->active() || !ds->allFetched())
                return;
            if (!pending.decided) {
                TitleClick(pending.column);
            } else {
                // The click's direction was decided (and its handler asked) when it came.
                TDialogs::guarded(this, [&] {
                    ds->sortLocal(ds->fieldIndexOrThrow(datasetModel()->fieldNameOf(pending.column)),
                                  pending.ascending);
                    setSortAscending(pending.ascending);
                    setSortIndex(pending.column);
                });
            }
            scrollTo(currentIndex());
        });
    if (fetchJob_)
        emit jobStarted(fetchJob_);
    else
        ds->endFetch(); // refused
}

void TNorvaleDBGrid::datasetOpened() {
    // A set opened with rows left to read: after the first screenful is shown, the rest is read
    // on a job with its sort keys, so that a title click finds the rows there.
    if (runner_ && backgroundFetch_)
        QMetaObject::invokeMethod(this, &TNorvaleDBGrid::fetchRest, Qt::QueuedConnection);
}

void TNorvaleDBGrid::drawTitleCell(QPainter* p, const QRect& rect, int column) const {
    const QAbstractItemModel* m = model();
    if (!m || column < 0 || column >= m->columnCount()) {
        p->fillRect(rect, p->brush());
        return;
    }
    const QPalette& pal = palette();
    p->fillRect(rect, pal.color(QPalette::Button));
    const bool lines = showGrid();
    const norvalegrid::TTitleLayout lay = norvalegrid::titleLayout(rect, lines);
    const int reserve = column == sortIndex_ ? norvalegrid::kSortReserve : 0;
    const QString caption = m->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    const QVariant alignValue = m->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole);
    const Qt::Alignment align =
        QStyle::visualAlignment(layoutDirection(), alignValue.isValid() ? Qt::Alignment(alignValue.toInt())
                                                                        : Qt::Alignment(Qt::AlignLeft));
    const QFont font = horizontalHeader()->font();
    const QFontMetrics fm(font);
    const int x = norvalegrid::captionLeft(lay.left, lay.right, fm.horizontalAdvance(caption), align,
                                           lay.offset, reserve);
    const int y = lay.top + lay.offset;
    p->save();
    p->setFont(font);
    p->setPen(pal.color(QPalette::ButtonText));
    p->setClipRect(QRect(lay.left, lay.top, lay.right - lay.left, lay.bottom - lay.top));
    p->drawText(QPoint(x, y + fm.ascent()), caption);
    p->restore();
    if (column == sortIndex_) {
        p->save();
        const QColor shadow = pal.color(QPalette::Dark);
        p->setRenderHint(QPainter::Antialiasing, false);
        p->setPen(shadow);
        p->setBrush(shadow);
        p->drawPolygon(norvalegrid::sortMarker(rect, sortAscending_));
        p->restore();
    }
    if (lines) {
        // Raised inner edge: shadow along the bottom and right, highlight along the top and left.
        p->save();
        p->setPen(pal.color(QPalette::Dark));
        p->drawLine(rect.bottomLeft(), rect.bottomRight());
        p->drawLine(rect.topRight(), rect.bottomRight());
        p->setPen(pal.color(QPalette::Light));
        p->drawLine(rect.topLeft(), rect.topRight() - QPoint(1, 0));
        p->drawLine(rect.topLeft(), rect.bottomLeft() - QPoint(0, 1));
        p->restore();
    }
}

void TNorvaleDBGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::RightButton) {
        QTableView::mousePressEvent(event);
        emit mouseDown(event->button(), event->modifiers(), event->position().toPoint());
        return;
    }
    // The row under the pointer becomes current; the selection follows the rule below only.
    const QModelIndex idx = indexAt(event->position().toPoint());
    if (idx.isValid() && selectionModel())
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
    emit mouseDown(event->button(), event->modifiers(), event->position().toPoint());
    event->accept();
    const QModelIndex cur = currentIndex();
    if (!cur.isValid() || !selectionModel())
        return;
    const QModelIndex rowIndex = model()->index(cur.row(), 0);
    if (selectionModel()->isRowSelected(cur.row(), {}))
        return;
    if (!(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)))
        selectionModel()->clearSelection();
    selectionModel()->select(rowIndex, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TNorvaleDBGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void TNorvaleDBGrid::wheelEvent(QWheelEvent* event) {
    event->ignore();
}

void TNorvaleDBGrid::datasetCurrentChanged(int row) {
    if (row < 0 || !model() || row >= model()->rowCount())
        return;
    const int col = std::max(0, currentIndex().column());
    if (currentIndex().row() != row)
        selectionModel()->setCurrentIndex(model()->index(row, col), QItemSelectionModel::NoUpdate);
}

void TNorvaleDBGrid::datasetReordered() {
    // The highlighted positions now hold other rows: the highlight goes to the current row, which
    // the sort kept current, so that the context menu acts on what is shown highlighted.
    db::TDataset* ds = dataset();
    const int row = ds ? ds->currentRow() : -1;
    if (!selectionModel() || row < 0 || row >= model()->rowCount())
        return;
    const QModelIndex idx = model()->index(row, std::max(0, currentIndex().column()));
    selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
    selectionModel()->select(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TNorvaleDBGrid::viewCurrentRowChanged(const QModelIndex& current) {
    db::TDataset* ds = dataset();
    if (ds && current.isValid() && ds->active() && current.row() != ds->currentRow())
        TDialogs::guarded(this, [&] { ds->setCurrentRow(current.row()); });
}
