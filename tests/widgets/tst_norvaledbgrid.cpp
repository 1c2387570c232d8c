// The sortable grid over a real result set: title clicks and the sort handler, the title's
// layout and marker, right-click selection and the ignored wheel.
#include "db/DatasetModel.h"
#include "db/DatasetSort.h"
#include "db/Global_FIB.h"
#include "db/Jobs.h"
#include "tests/support/TestSupport.h"
#include "widgets/NorvaleDBGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace db;
using testsupport::TScratchDb;

namespace {
// Set above the dataset's first batch so the set is not fully fetched after open; titleClicks
// checks this before clicking.
constexpr int kRows = 600; // more than the dataset's first batch
// Row count of table p, read in the background test.
constexpr int kPeople = 1500;

// Connects with the scratch database's connection string. The ISO8859_1 character set and the
// admin credentials replace any earlier parameters before open().
void openConnection(TDatabase& db, const TScratchDb& s) {
    const TAdminSettings a = testsupport::admin();
    db.setDatabaseName(s.connectionString());
    db.params() = {QStringLiteral("lc_ctype=ISO8859_1"), QStringLiteral("user_name=") + a.userName,
                   QStringLiteral("password=") + a.password};
    db.open();
}

// Clicks the middle of the column's title. sectionViewportPosition accounts for horizontal
// scrolling, so the point stays on the section.
void clickTitleOf(TNorvaleDBGrid& grid, int col) {
    QHeaderView* h = grid.horizontalHeader();
    const QPoint p(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, p);
}

// A connection, a read transaction, the table's rows in id order, and a grid showing them.
struct TGridFixture {
    // The members are built in declaration order and destroyed in reverse. The transaction needs
    // the database, the dataset needs both, and the model needs the dataset.
    TDatabase db;
    TTransaction tr{&db, TTransaction::paramSet(true, true)};
    TDataset ds{&db, &tr};
    TDatasetModel model{&ds};
    TNorvaleDBGrid grid;

    // The query orders by id, so before any sort the dataset's rows run in id order; tests compare
    // against that.
    explicit TGridFixture(const TScratchDb& s) {
        openConnection(db, s);
        ds.setSelectSQL(QStringLiteral("select id, name, amount from t order by id"));
        ds.open();
        grid.setModel(&model);
        grid.resize(500, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
    }
    // Takes the model off the grid before the connection closes; the members are then destroyed in
    // reverse order.
    ~TGridFixture() {
        grid.setModel(nullptr);
        db.close();
    }
    void clickTitle(int col) { clickTitleOf(grid, col); }
    // x 20 falls in the first column; y is the middle of the row in viewport coordinates.
    QPoint rowPoint(int row) const {
        return QPoint(20, grid.rowViewportPosition(row) + grid.rowHeight(row) / 2);
    }
    // Sorted because the selection model gives rows in no set order.
    QList<int> selectedRows() const {
        QList<int> rows;
        for (const QModelIndex& i : grid.selectionModel()->selectedRows())
            rows << i.row();
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // Ids of the first n rows in the dataset's current order.
    QList<int> firstIds(int n) const {
        QList<int> ids;
        for (int r = 0; r < n; ++r)
            ids << ds.value(r, 0).toInt();
        return ids;
    }
    // Whether every row is in order by the column (nulls first ascending).
    bool ordered(int col, bool ascending) const {
        for (int r = 1; r < ds.rowCount(); ++r) {
            const QVariant a = ds.value(r - 1, col), b = ds.value(r, col);
            if (a.isNull() || b.isNull()) {
                if (ascending ? (!a.isNull() && b.isNull()) : (a.isNull() && !b.isNull()))
                    return false;
                continue;
            }
            const int c = QVariant::compare(a, b) == QPartialOrdering::Less      ? -1
                          : QVariant::compare(a, b) == QPartialOrdering::Greater ? 1
                                                                                 : 0;
            if (ascending ? c > 0 : c < 0)
                return false;
        }
        return true;
    }
};

// The ids 1 to n, which is the order the select gives before any sort.
QList<int> idRange(int n) {
    QList<int> ids;
    for (int i = 1; i <= n; ++i)
        ids << i;
    return ids;
}
} // namespace

// scratch_ holds one scratch database, built once and shared by every test.
class TstNorvaleDBGrid : public QObject {
    Q_OBJECT
    std::unique_ptr<TScratchDb> scratch_;

private slots:
    // In table t, id i gets the name 'N' followed by mod(i*7, 601) padded to four digits, or null
    // when i is a multiple of 50. Its amount is mod(i*37, 100)/4.0. For example, i = 1 gives N0007
    // and 9.25.
    void initTestCase() {
        // Names and amounts out of id order, with a null name every 50 rows.
        scratch_ = std::make_unique<TScratchDb>(
            QStringLiteral("grid"),
            QStringList{
                QStringLiteral("create table t (id integer primary key, name varchar(20), amount "
                               "numeric(9,2))"),
                QStringLiteral("execute block as declare i integer = 1; begin while (i <= %1) do begin "
                               "insert into t values (:i, iif(mod(:i, 50) = 0, null, 'N' || "
                               "lpad(mod(:i * 7, 601), 4, '0')), mod(:i * 37, 100) / 4.0); i = i + 1; "
                               "end end")
                    .arg(kRows),
                // First names with accents and capitals, out of id order.
                QStringLiteral("create table p (id integer primary key, prenom varchar(30))"),
                QStringLiteral("execute block as declare i integer = 1; begin while (i <= %1) do begin "
                               "insert into p values (:i, decode(mod(:i * 31, 10), 0, 'Élodie', 1, 'émile', "
                               "2, 'Zoé', 3, 'Gaëlle', 4, 'Noël', 5, 'Jérôme', 6, 'eric', 7, 'Ève', 8, "
                               "'Agnès', 'Cécile') || ' ' || mod(:i * 7919, 101)); i = i + 1; end end")
                    .arg(kPeople)});
    }
    // Dropping the scratch database after the last test.
    void cleanupTestCase() { scratch_.reset(); }

    // Rows give the columns clicked in order, the direction held before the first click, and the
    // sort column and direction expected after the last click.
    void titleClicks_data() {
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<bool>("initialAscending");
        QTest::addColumn<int>("sortIndex");
        QTest::addColumn<bool>("ascending");
        QTest::newRow("first click ascending") << QList<int>{1} << false << 1 << true;
        QTest::newRow("first click ascending whatever held before") << QList<int>{1} << true << 1 << true;
        QTest::newRow("second click descending") << QList<int>{1, 1} << false << 1 << false;
        QTest::newRow("third click ascending again") << QList<int>{1, 1, 1} << false << 1 << true;
        QTest::newRow("another column starts ascending") << QList<int>{1, 1, 2} << false << 2 << true;
        // Moving to another column restarts at ascending, so returning to column 1 after 2 is
        // ascending again.
        QTest::newRow("back to the first column") << QList<int>{1, 2, 1} << false << 1 << true;
    }
    // With no sort handler, a click fetches the rest of the rows and sorts the dataset locally.
    // All 600 rows must end up in order, with the grid's current row kept on the dataset's.
    void titleClicks() {
        QFETCH(QList<int>, clicks);
        QFETCH(bool, initialAscending);
        QFETCH(int, sortIndex);
        QFETCH(bool, ascending);
        TGridFixture f(*scratch_);
        QVERIFY(!f.ds.allFetched()); // without a handler the rest is fetched before sorting
        f.grid.setSortAscending(initialAscending);
        QSignalSpy titleSpy(&f.grid, &TNorvaleDBGrid::titleClicked);
        for (int c : clicks)
            f.clickTitle(c);
        QCOMPARE(titleSpy.size(), clicks.size());
        QCOMPARE(f.grid.SortIndex(), sortIndex);
        QCOMPARE(f.grid.SortAscending(), ascending);
        QVERIFY(f.ds.allFetched());
        QCOMPARE(f.ds.rowCount(), kRows);
        QCOMPARE(f.model.rowCount(), kRows);
        QVERIFY(f.ordered(sortIndex, ascending));
        // The grid's current row is still the dataset's.
        QCOMPARE(f.grid.currentIndex().row(), f.ds.currentRow());
    }

    // The context menu acts on the highlighted row: after a sort it must be the current one.
    void highlightFollowsTheCurrentRowThroughASort_data() {
        QTest::addColumn<int>("column");
        QTest::newRow("by name") << 1;
        QTest::newRow("by amount") << 2;
    }
    // Selects row 3, which holds id 4 in id order. After each sort the same id must still be
    // current and be the only highlighted row, wherever it moved.
    void highlightFollowsTheCurrentRowThroughASort() {
        QFETCH(int, column);
        TGridFixture f(*scratch_);
        QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, f.rowPoint(3));
        QCOMPARE(f.ds.currentRow(), 3);
        QCOMPARE(f.selectedRows(), QList<int>{3});
        const int id = f.ds.currentValue(0).toInt();
        f.clickTitle(column);
        QVERIFY(f.ds.currentRow() != 3);
        QCOMPARE(f.ds.currentValue(0).toInt(), id);
        QCOMPARE(f.grid.currentIndex().row(), f.ds.currentRow());
        QCOMPARE(f.selectedRows(), QList<int>{f.ds.currentRow()});
        f.clickTitle(column); // and back, descending
        QCOMPARE(f.ds.currentValue(0).toInt(), id);
        QCOMPARE(f.selectedRows(), QList<int>{f.ds.currentRow()});
    }

    // Rows give what the handler does, whether every row was fetched before the clicks, and
    // whether the data should end up sorted.
    void changeSortHandler_data() {
        QTest::addColumn<QString>("handler"); // "set false", "keep"
        QTest::addColumn<bool>("fetchFirst");
        QTest::addColumn<bool>("sorted");
        QTest::newRow("handler sorts itself") << QStringLiteral("set false") << true << false;
        QTest::newRow("handler keeps, all fetched") << QStringLiteral("keep") << true << true;
        // With rows still pending, the handler receives doSortLocal as false, so nothing is sorted
        // even though the handler keeps the flag.
        QTest::newRow("handler keeps, rows pending") << QStringLiteral("keep") << false << false;
    }
    // The handler is called once per click with the field name in capitals and the direction;
    // doSortLocal comes in true only when every row was already fetched.
    void changeSortHandler() {
        QFETCH(QString, handler);
        QFETCH(bool, fetchFirst);
        QFETCH(bool, sorted);
        TGridFixture f(*scratch_);
        if (fetchFirst)
            f.ds.fetchAll();
        struct Call {
            QString field;
            bool descending, doSortLocal;
        };
        QList<Call> calls;
        f.grid.setOnChangeSort(
            [&](TNorvaleDBGrid* sender, const QString& field, bool descending, bool& local) {
                QCOMPARE(sender, &f.grid);
                calls.push_back({field, descending, local});
                if (handler == QLatin1String("set false"))
                    local = false;
            });
        f.clickTitle(1);
        f.clickTitle(1);
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[0].field, QStringLiteral("NAME"));
        QCOMPARE(calls[0].descending, false);
        QCOMPARE(calls[1].descending, true);
        QCOMPARE(calls[0].doSortLocal, fetchFirst);
        QCOMPARE(f.grid.SortIndex(), 1); // the marker moves even when nothing was sorted here
        QCOMPARE(f.grid.SortAscending(), false);
        if (sorted)
            QVERIFY(f.ordered(1, false));
        else
            QCOMPARE(f.firstIds(f.ds.rowCount()), idRange(f.ds.rowCount()));
    }

    // A grid with a job runner reads the rest of its set on a job once the first rows are shown
    // (or when a title is clicked, the background read off), with the text columns' sort keys:
    // meanwhile it shows the first rows and nothing else reads the cursor; a title clicked during
    // the read is sorted when the rows are there. The order is the one a sort made on the
    // window's thread gives, accents folded.
    void backgroundReadThenSort_data() {
        // Rows give whether the title is clicked after the background read, during it, or as the
        // start of the read.
        QTest::addColumn<QString>("click");
        QTest::newRow("after the read") << QStringLiteral("after");
        QTest::newRow("during the read") << QStringLiteral("during");
        QTest::newRow("the click starts the read") << QStringLiteral("starts");
    }
    // A job runner reads the rest of p while the grid shows the first batch. The result is
    // compared row by row with a copy sorted on this thread, in both directions.
    void backgroundReadThenSort() {
        QFETCH(QString, click);
        TDatabase db;
        openConnection(db, *scratch_);
        TTransaction tr{&db, TTransaction::paramSet(true, true)};
        db::TJobRunner runner;
        TDataset ds{&db, &tr};
        TDatasetModel model{&ds};
        TNorvaleDBGrid grid;
        grid.setModel(&model);
        grid.setJobRunner(&runner, QString::fromLatin1(db::TJobRunner::kSession));
        // For the "starts" row the background read is off, so only the title click begins it.
        grid.setBackgroundFetch(click != QLatin1String("starts"));
        grid.resize(500, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // The dataset is opened after the grid is shown with its runner, so the grid sees the
        // first rows arrive.
        ds.setSelectSQL(QStringLiteral("select id, prenom from p order by id"));
        ds.open();
        QVERIFY(!ds.allFetched());
        // Taken before the background read adds rows.
        const int firstBatch = ds.rowCount();
        if (click == QLatin1String("after")) {
            // Spins the event loop until the job has read every row.
            QTRY_VERIFY(ds.allFetched());
            QVERIFY(!grid.fetchingRest());
            QCOMPARE(model.rowCount(), kPeople);
        } else if (click == QLatin1String("during")) {
            // The queued start runs; the job's end waits for the event loop.
            QCoreApplication::sendPostedEvents(&grid, QEvent::MetaCall);
            QVERIFY(grid.fetchingRest());
            QCOMPARE(model.rowCount(), firstBatch);
            // While the job holds the cursor, the model offers nothing more and a direct fetchMore
            // throws TDbError.
            QVERIFY(!model.canFetchMore({}));
            QVERIFY_THROWS_EXCEPTION(TDbError, ds.fetchMore(10));
        } else {
            // With the background read off, handling the pending events starts no job.
            QCoreApplication::processEvents();
            QVERIFY(!grid.fetchingRest());
        }
        clickTitleOf(grid, 1);
        // When rows are still pending, the sort waits for the job and the marker stays off until
        // then.
        if (click != QLatin1String("after")) {
            QCOMPARE(grid.SortIndex(), -1); // no marker over rows not yet sorted
            QVERIFY(grid.fetchingRest());
            QTRY_VERIFY(!grid.fetchingRest());
        }
        QCOMPARE(grid.SortIndex(), 1);
        QVERIFY(grid.SortAscending());
        QCOMPARE(ds.rowCount(), kPeople);
        QCOMPARE(model.rowCount(), kPeople);
        // The reference: the same rows read and sorted on the window's thread, keys made there.
        TDataset ref{&db, &tr};
        ref.setSelectSQL(ds.selectSQL());
        ref.open();
        for (const bool ascending : {true, false}) {
            // The second pass clicks again to turn the grid descending before comparing.
            if (!ascending)
                clickTitleOf(grid, 1);
            QCOMPARE(grid.SortAscending(), ascending);
            ref.sortLocal(1, ascending);
            for (int r = 0; r < kPeople; ++r)
                QVERIFY2(ds.value(r, 0) == ref.value(r, 0), qPrintable(QString::number(r)));
            for (int r = 1; r < kPeople; ++r) {
                // Neighbours must be in collated order for the current direction.
                const int c = compareCollated(ds.value(r - 1, 1).toString(), ds.value(r, 1).toString());
                QVERIFY2(ascending ? c <= 0 : c >= 0, qPrintable(QString::number(r)));
            }
        }
        // Accents and capitals folded: "Agnès" first, "émile", "eric" and "Ève" together after "Élodie".
        QVERIFY(ds.value(kPeople - 1, 1).toString().startsWith(QStringLiteral("Agnès ")));
        QStringList order;
        // Walking backwards reads the descending result as ascending. Consecutive rows with the
        // same first name collapse into one entry.
        for (int r = kPeople - 1; r >= 0; --r) {
            const QString first = ds.value(r, 1).toString().section(QLatin1Char(' '), 0, 0);
            if (order.isEmpty() || order.back() != first)
                order << first;
        }
        QCOMPARE(order.size(), 10); // each name in one run: no accent split a name's rows
        QVERIFY(order.indexOf(QStringLiteral("Élodie")) < order.indexOf(QStringLiteral("émile")));
        QVERIFY(order.indexOf(QStringLiteral("Cécile")) < order.indexOf(QStringLiteral("Élodie")));
        QVERIFY(order.indexOf(QStringLiteral("Noël")) < order.indexOf(QStringLiteral("Zoé")));
        grid.setModel(nullptr);
    }

    // An unknown field and a closed dataset must both leave the sort as it was.
    void clicksThatDoNotSort() {
        TGridFixture f(*scratch_);
        testsupport::TFakeDialogs dialogs;
        // A column whose field the dataset does not have: the layer's error, nothing changes.
        f.model.setColumns(
            {{QStringLiteral("ID"), {}, -1, {}, 0}, {QStringLiteral("MISSING"), {}, -1, {}, 0}});
        f.clickTitle(0);
        f.clickTitle(1);
        QCOMPARE(dialogs.errors, QStringList{QStringLiteral("Field 'MISSING' not found")});
        QCOMPARE(f.grid.SortIndex(), 0);
        QCOMPARE(f.grid.SortAscending(), true);
        // A closed dataset: only the ordinary notification.
        QSignalSpy titleSpy(&f.grid, &TNorvaleDBGrid::titleClicked);
        // On a closed dataset the click still emits titleClicked, but it sorts nothing and reports
        // no new error.
        f.ds.close();
        f.clickTitle(0);
        QCOMPARE(titleSpy.size(), 1);
        QCOMPARE(f.grid.SortIndex(), 0);
        QCOMPARE(f.grid.SortAscending(), true);
        QCOMPARE(dialogs.errors.size(), 1);
    }

    // Columns are the alignment, the text offset, the space reserved for the marker, and the
    // expected left edge of a 30-wide caption in [10, 110).
    void captionLeft_data() {
        QTest::addColumn<int>("align");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("reserve");
        QTest::addColumn<int>("left");
        // Text rectangle [10, 110), caption 30 wide.
        QTest::newRow("left, lines") << int(Qt::AlignLeft) << 1 << 13 << 11;
        QTest::newRow("left, no lines") << int(Qt::AlignLeft) << 2 << 0 << 12;
        // Right-aligned, the caption ends 3 pixels before the edge: 110 minus 30 minus 3 gives 77.
        QTest::newRow("right, unsorted") << int(Qt::AlignRight) << 1 << 0 << 110 - 30 - 3;
        QTest::newRow("right, sorted ends 16 before the edge")
            << int(Qt::AlignRight) << 1 << 13 << 110 - 16 - 30;
        QTest::newRow("centre, unsorted") << int(Qt::AlignHCenter) << 1 << 0 << 10 + 50 - 15;
        // The 13 reserved pixels leave 87. Half of that rounds down to 43, so the caption starts
        // at 10 + 43 - 15 = 38.
        QTest::newRow("centre, sorted: centred in the rest")
            << int(Qt::AlignHCenter) << 1 << 13 << 10 + 43 - 15;
    }
    void captionLeft() {
        QFETCH(int, align);
        QFETCH(int, offset);
        QFETCH(int, reserve);
        QFETCH(int, left);
        QCOMPARE(norvalegrid::captionLeft(10, 110, 30, Qt::Alignment(align), offset, reserve), left);
    }

    // Checks captionLeft's rounding, titleLayout's insets and the sort marker's points on fixed
    // rectangles.
    void layoutAndMarkerPoints() {
        // Both halvings round down, also for a caption wider than its rectangle.
        QCOMPARE(norvalegrid::captionLeft(0, 21, 31, Qt::AlignHCenter, 1, 0), 10 - 15);
        // The width 10 minus 13 is -3, and halving it rounds down to -2. C++ integer division
        // would give -1.
        QCOMPARE(norvalegrid::captionLeft(0, 10, 31, Qt::AlignHCenter, 1, 13), -2 - 15);
        // With lines the rectangle shrinks by one pixel on each side and the offset is 1; without
        // lines the offset is 2, so the text starts at x 102 either way.
        const QRect title(100, 0, 80, 20); // right edge 180, bottom 20
        const norvalegrid::TTitleLayout lines = norvalegrid::titleLayout(title, true);
        const norvalegrid::TTitleLayout plain = norvalegrid::titleLayout(title, false);
        QCOMPARE(QList<int>({lines.left, lines.top, lines.right, lines.bottom, lines.offset}),
                 QList<int>({101, 1, 179, 19, 1}));
        QCOMPARE(QList<int>({plain.left, plain.top, plain.right, plain.bottom, plain.offset}),
                 QList<int>({100, 0, 180, 20, 2}));
        QCOMPARE(lines.left + lines.offset, plain.left + plain.offset);
        // Ascending gives a triangle pointing up, with its base at y 14 and its tip at y 5,
        // centred 8 pixels left of the right edge (172). Descending flips it.
        QCOMPARE(norvalegrid::sortMarker(title, true),
                 QPolygon({QPoint(168, 14), QPoint(172, 5), QPoint(176, 14)}));
        QCOMPARE(norvalegrid::sortMarker(title, false),
                 QPolygon({QPoint(168, 5), QPoint(172, 14), QPoint(176, 5)}));
    }

    // Grabs the header's pixels and looks for the palette's Dark colour inside and outside the
    // marker triangle, as the column and direction change.
    void markerIsDrawnInTheTitle() {
        TGridFixture f(*scratch_);
        f.grid.setShowGrid(true);
        QHeaderView* h = f.grid.horizontalHeader();
        const QRgb shadow = f.grid.palette().color(QPalette::Dark).rgb();
        const auto sectionRect = [&](int col) {
            return QRect(h->sectionViewportPosition(col), 0, h->sectionSize(col), h->viewport()->height());
        };
        // Each call grabs the whole viewport again, so it sees the header as repainted after the
        // last click.
        const auto pixel = [&](const QPoint& p) { return h->viewport()->grab().toImage().pixel(p); };
        const QRect r = sectionRect(2);
        const int right = r.x() + r.width(), bottom = r.height();
        // Inside the triangle near its base, and just beyond its tip.
        const QPoint nearBaseUp(right - 8, bottom - 8), beyondTipUp(right - 8, 3);
        QVERIFY(pixel(nearBaseUp) != shadow);
        f.clickTitle(2);
        QCOMPARE(pixel(nearBaseUp), shadow);
        QVERIFY(pixel(beyondTipUp) != shadow);
        f.clickTitle(2); // turns down: the base is now at the top
        QCOMPARE(pixel(QPoint(right - 8, 7)), shadow);
        QVERIFY(pixel(QPoint(right - 8, bottom - 3)) != shadow);
        f.clickTitle(0); // the marker moves to the other column
        QVERIFY(pixel(QPoint(right - 8, 7)) != shadow);
        const QRect r0 = sectionRect(0);
        QCOMPARE(pixel(QPoint(r0.x() + r0.width() - 8, bottom - 8)), shadow);
    }

    // Rows give the rows selected beforehand, the row right-clicked, the modifiers held, and the
    // selection expected after the click.
    void rightClickSelection_data() {
        QTest::addColumn<QList<int>>("selectedBefore");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QList<int>>("selectedAfter");
        QTest::newRow("unselected row") << QList<int>{2} << 5 << int(Qt::NoModifier) << QList<int>{5};
        QTest::newRow("nothing selected") << QList<int>{} << 3 << int(Qt::NoModifier) << QList<int>{3};
        QTest::newRow("ctrl adds") << QList<int>{2} << 5 << int(Qt::ControlModifier) << QList<int>{2, 5};
        QTest::newRow("shift adds") << QList<int>{2} << 5 << int(Qt::ShiftModifier) << QList<int>{2, 5};
        // Right-clicking a row that is already selected keeps the whole selection.
        QTest::newRow("selected row keeps the selection")
            << QList<int>{2, 5} << 5 << int(Qt::NoModifier) << QList<int>{2, 5};
    }
    // In every row, the right click emits mouseDown once and moves the dataset's current row to
    // the clicked row.
    void rightClickSelection() {
        QFETCH(QList<int>, selectedBefore);
        QFETCH(int, row);
        QFETCH(int, modifiers);
        QFETCH(QList<int>, selectedAfter);
        TGridFixture f(*scratch_);
        for (int r : selectedBefore)
            f.grid.selectionModel()->select(f.model.index(r, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QSignalSpy downSpy(&f.grid, &TNorvaleDBGrid::mouseDown);
        QTest::mouseClick(f.grid.viewport(), Qt::RightButton, Qt::KeyboardModifiers(modifiers),
                          f.rowPoint(row));
        QCOMPARE(f.selectedRows(), selectedAfter);
        QCOMPARE(f.ds.currentRow(), row);
        QCOMPARE(downSpy.size(), 1);
    }

    // A wheel turn of -360 in angle units (three 120-unit steps) is sent straight to the viewport.
    // The grid must leave it unaccepted, without moving the current row or scrolling.
    void wheelLeavesTheCurrentRow() {
        TGridFixture f(*scratch_);
        f.ds.setCurrentRow(3);
        QCOMPARE(f.grid.currentIndex().row(), 3);
        const QPoint pos = f.rowPoint(1);
        QWheelEvent wheel(pos, f.grid.viewport()->mapToGlobal(pos), QPoint(), QPoint(0, -360), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(f.grid.viewport(), &wheel);
        QVERIFY(!wheel.isAccepted());
        QCOMPARE(f.ds.currentRow(), 3);
        QCOMPARE(f.grid.verticalScrollBar()->value(), 0);
    }
};

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TstNorvaleDBGrid)
#include "tst_norvaledbgrid.moc"
