/*
 * Tests a grid of reusable cells on two levels: the layout model alone, and the widget driven by
 * synthetic mouse, hover, key and scroll input. The model tests use a host that supplies just a
 * count, so they check pure arithmetic. The widget tests use a recorder that is both data source
 * and delegate; it creates or reuses cells and logs messages, which are compared with expected
 * transcripts. Time comes from a manual clock where double clicks or animations matter, so those
 * tests advance it instead of sleeping. A changed count takes effect only after a reload, which
 * must follow it.
 */
#include "app/controls/CollectionGridModel.h"
#include "app/controls/WQCollectionView.h"
#include "platform/animation/ManualAnimationClock.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QStyleHints>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>
#include <set>

namespace {

const QString CellId = QStringLiteral("C");
// The result for no such cell. It differs from -1, which the tests expect as the index of a parked
// cell and as the hover index after the mouse has left.
constexpr long None = WQCollectionView::NotFound;

// A cell that remembers what the grid told it. Selection and hover are plain flags, while the
// hover history and the reuse counter survive preparation for reuse, so that tests can count calls
// over the life of a cell.
class FakeCell : public WQCollectionViewCellBase {
public:
    explicit FakeCell(const QString &identifier) : WQCollectionViewCellBase(identifier) {}
    void setSelected(bool selected) override { selected_ = selected; }
    void setHovering(bool hovering) override
    {
        hovering_ = hovering;
        // Repeated calls with the same value are kept too, so a redundant hover message shows up
        // as an extra entry.
        hoverCalls << hovering;
    }
    void prepareForReuse() override
    {
        selected_ = false;
        hovering_ = false;
        ++reuses;
    }
    bool selected_ = false;
    bool hovering_ = false;
    QList<bool> hoverCalls;
    int reuses = 0;
};

// Data source and delegate in one, writing down every delegate message.
class Recorder : public WQCollectionViewDataSource, public WQCollectionViewDelegate {
public:
    // The grid reads this through the data source, so changing it needs a reload to show.
    unsigned long count = 0;
    int countQueries = 0;
    int created = 0;
    bool answersDouble = true;
    // Off by default; when on, a dequeued cell is compared with the end of the parked list.
    bool checkNewestFirst = false;
    // Once false it stays false, so one check after a long run covers all the dequeues in it.
    bool newestFirstHeld = true;
    // Indexes for which the data source returns null, leaving their places empty.
    std::set<long> noCellFor;
    QStringList log;

    unsigned long numberOfCellsInCollectionView(WQCollectionView *) override
    {
        ++countQueries;
        return count;
    }
    std::unique_ptr<WQCollectionViewCellBase> cellForIndex(WQCollectionView *grid, long index) override
    {
        if (noCellFor.count(index))
            return nullptr;
        // The list has to be copied before the dequeue, which takes a cell out of it. Its last
        // entry is the cell parked most recently.
        const auto parked = grid->reusableCells(CellId);
        std::unique_ptr<WQCollectionViewCellBase> cell = grid->dequeueReusableCellWithIdentifier(CellId);
        if (checkNewestFirst && !parked.empty() && cell.get() != parked.back())
            newestFirstHeld = false;
        // Nothing was parked under this identifier, so a new cell is made and counted. The count
        // therefore measures how well reuse works.
        if (!cell) {
            ++created;
            cell = std::make_unique<FakeCell>(CellId);
        }
        return cell;
    }
    QVariant itemForIndex(WQCollectionView *, long) override { return {}; }

    void didSelectCellAtIndex(WQCollectionView *, long i) override { log << QStringLiteral("select %1").arg(i); }
    void didDeselectCellAtIndex(WQCollectionView *, long i) override { log << QStringLiteral("deselect %1").arg(i); }
    bool answersDoubleClick() const override { return answersDouble; }
    void didDoubleClickedCellAtIndex(WQCollectionView *, long i) override { log << QStringLiteral("double %1").arg(i); }
    void keyEvent(WQCollectionView *, QKeyEvent *event, long i) override
    {
        // Logs the text of the event and not its key code, so an A on cell 2 reads "key a 2".
        log << QStringLiteral("key %1 %2").arg(event->text()).arg(i);
    }
};

// A host for the model alone: no cells, no messages.
class NullHost : public CollectionGridHost {
public:
    unsigned long count = 0;
    unsigned long gridNumberOfCells() override { return count; }
    std::unique_ptr<WQCollectionViewCellBase> gridCellForIndex(long) override { return nullptr; }
    void gridAttachCell(WQCollectionViewCellBase *, const QRectF &) override {}
    void gridDetachCell(WQCollectionViewCellBase *) override {}
    void gridDidSelect(long) override {}
    void gridDidDeselect(long) override {}
    bool gridAnswersDoubleClick() override { return false; }
    void gridDidDoubleClick(long) override {}
    double gridNow() override { return 0; }
    double gridDoubleClickInterval() override { return 0.5; }
};

FakeCell *fake(WQCollectionViewCellBase *cell)
{
    // The unchecked cast holds because the recorder, the data source behind these cells, creates
    // nothing but FakeCell.
    return static_cast<FakeCell *>(cell);
}

double interval()
{
    // Qt gives milliseconds while the clock counts seconds: a setting of 500 becomes 0.5.
    return QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
}

void sendMouse(QWidget *w, QEvent::Type type, QPointF p, Qt::MouseButtons buttons)
{
    // A move is caused by no button, so the button that changed and the buttons held are separate
    // arguments. The event can live on the stack because sendEvent delivers it before returning.
    QMouseEvent e(type, p, w->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void press(QWidget *w, QPointF p)
{
    sendMouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton);
}

void release(QWidget *w, QPointF p)
{
    // The held buttons are those after the event, hence none once the left one is up.
    sendMouse(w, QEvent::MouseButtonRelease, p, Qt::NoButton);
}

void click(QWidget *w, QPointF p)
{
    press(w, p);
    release(w, p);
}

// The centre of a cell of a 40-point grid.
QPointF centre(long index, long columns)
{
    // The remainder is the column and the integer quotient the row. Cell 8 in 5 columns is column
    // 3, row 1, so its centre is (140, 60).
    return QPointF((index % columns) * 40 + 20, (index / columns) * 40 + 20);
}

// 11 cells of 40 x 40 in a grid 220 wide: 5 columns, 3 rows, a 20-point strip on the right.
struct EventGrid {
    // Members are destroyed in reverse order, so the grid goes first, while its data source and
    // clock still exist. Keep the grid last.
    Recorder rec;
    platform::ManualAnimationClock clock{100.0};
    WQCollectionView grid{QRect(0, 0, 220, 10)};
    explicit EventGrid(unsigned long count = 11)
    {
        rec.count = count;
        grid.setDataSource(&rec);
        grid.setDelegate(&rec);
        // Comes after the count and both roles are set, so that the first layout already has its
        // cells. It also raises the recorder's count of queries.
        grid.reloadData();
    }
};

} // namespace

// The shape and hit tests of the grid for a frame, with the guards for sizes of 0.
TEST(CollectionView, GeometryTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const unsigned long A = CollectionGridModel::Automatic;
    struct Row {
        const char *name;
        double width, cellW, cellH;
        unsigned long columns;
        unsigned long cells;
        unsigned long wantColumns, wantRows;
        double wantW, wantH;
    };
    // Columns are the width divided by the cell width, rounded down but at least 1: 220 / 40 gives
    // 5. Rows round up: 11 cells in 5 columns take 3, so the height is 3 x 40 = 120. Fixed columns
    // replace the width too: 3 x 40 = 120, with 4 rows for 10 cells. A cell size that is zero,
    // negative or NaN gives 0 columns, 0 rows and no height.
    const Row rows[] = {
        {"220 wide, 40-point cells", 220, 40, 40, A, 12, 5, 3, 220, 120},
        {"30 wide is still one column", 30, 40, 40, A, 3, 1, 3, 30, 120},
        {"0 cells", 220, 40, 40, A, 0, 5, 0, 220, 0},
        {"11 cells in 5 columns", 220, 40, 40, A, 11, 5, 3, 220, 120},
        {"fixed 3 columns set the width", 220, 40, 40, 3, 10, 3, 4, 120, 160},
        {"cell width 0", 220, 0, 40, A, 10, 0, 0, 220, 0},
        {"cell height 0", 220, 40, 0, A, 10, 0, 0, 220, 0},
        {"NaN cell width", 220, nan, 40, A, 10, 0, 0, 220, 0},
        {"negative cell height", 220, 40, -5, A, 10, 0, 0, 220, 0},
        {"fixed 0 columns", 220, 40, 40, 0, 10, 0, 0, 0, 0},
        {"infinite width", std::numeric_limits<double>::infinity(), 40, 40, A, 10, 1, 10,
         std::numeric_limits<double>::infinity(), 400},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        NullHost host;
        host.count = r.cells;
        CollectionGridModel model(host);
        model.setCellSize(QSizeF(r.cellW, r.cellH));
        model.setDesiredNumberOfColumns(r.columns);
        model.reload();
        // The height of 10 passed in has no effect on the result, which follows from the rows
        // alone.
        const QSizeF size = model.layout(QSizeF(r.width, 10));
        EXPECT_EQ(model.numberOfColumns(), r.wantColumns);
        EXPECT_EQ(model.numberOfRows(), r.wantRows);
        EXPECT_TRUE(size.width() == r.wantW) << size.width();
        EXPECT_EQ(size.height(), r.wantH);
        // Without columns an index cannot be split into column and row, so every lookup has to
        // give its empty result instead of dividing by 0.
        if (r.wantColumns == 0) {
            EXPECT_EQ(model.visibleRange(QRectF(0, 0, 220, 400)), CollectionGridRange{});
            EXPECT_EQ(model.indexOfCellAtPoint(QPointF(10, 10), QSizeF(220, 400)), None);
            EXPECT_EQ(model.rectForCellAtIndex(0), QRectF());
            EXPECT_EQ(model.indexOfCellAtPosition(QPointF(0, 0)), None);
        }
    }

    // Hit tests of 11 cells in 5 columns, 220 x 120.
    NullHost host;
    host.count = 11;
    CollectionGridModel model(host);
    // No cell size or column count is set, so these checks rest on the model's defaults, 40 x 40
    // cells and automatic columns.
    model.reload();
    model.layout(QSizeF(220, 0));
    const QSizeF bounds(220, 120);
    // Five columns end at x = 200, so 210 lies inside the bounds but in no column.
    EXPECT_EQ(model.indexOfCellAtPoint(QPointF(210, 10), bounds), None) << "the strip right of the last column";
    // Column 1 of row 2 gives 2 x 5 + 1 = 11, though the last cell is 10. Callers have to compare
    // the result with the count themselves.
    EXPECT_EQ(model.indexOfCellAtPoint(QPointF(60, 100), bounds), 11) << "past the last cell: not checked";
    EXPECT_EQ(model.indexOfCellAtPoint(QPointF(199.9, 119.9), bounds), 14);
    EXPECT_EQ(model.indexOfCellAtPoint(QPointF(-0.1, 5), bounds), None);
    // The lower edge is exclusive: y = 120 is already outside a height of 120, while 119.9 still
    // falls in row 2.
    EXPECT_EQ(model.indexOfCellAtPoint(QPointF(5, 120), bounds), None);
    EXPECT_EQ(model.indexOfCellAtPoint(QPointF(std::nan(""), 5), bounds), None);
    EXPECT_EQ(model.rectForCellAtIndex(7), QRectF(80, 40, 40, 40));
    // Unlike the point lookup, this one does check the count, so 11 has no rectangle.
    EXPECT_EQ(model.rectForCellAtIndex(11), QRectF());
    EXPECT_EQ(model.rectForCellAtIndex(-1), QRectF());
    EXPECT_EQ(model.rectForCellAtIndex(None), QRectF());
    // Positions are (column, row) and not points: 7 = 1 x 5 + 2.
    EXPECT_EQ(model.positionOfCellAtIndex(7), QPointF(2, 1));
    EXPECT_EQ(model.positionOfCellAtIndex(None), QPointF());
    EXPECT_EQ(model.indexOfCellAtPosition(QPointF(2, 1)), 7);
    // Column 1 of row 2 would be 11, which this lookup rejects, whereas the point lookup above
    // returns it.
    EXPECT_EQ(model.indexOfCellAtPosition(QPointF(1, 2)), None) << "the place after cell 10";
    // Without a check on the column, 0 x 5 + 5 would wrongly name cell 5, the first of the next
    // row.
    EXPECT_EQ(model.indexOfCellAtPosition(QPointF(5, 0)), None);
    EXPECT_EQ(model.indexOfCellAtPosition(QPointF(0, -1)), None);
}

TEST(CollectionView, VisibleRangeKeepsOneRowAboveAndBelow)
{
    NullHost host;
    host.count = 100;
    CollectionGridModel model(host);
    model.reload();
    model.layout(QSizeF(200, 0));
    ASSERT_EQ(model.numberOfColumns(), 5u);
    // top = 60, bottom = 340: rows 1 to 7.
    EXPECT_EQ(model.visibleRange(QRectF(0, 100, 200, 200)), (CollectionGridRange{5, 35}));
    // The range is a start and a length: 35 cells from 0 are rows 0 to 6, where the case above
    // starts one row later and ends with cell 39.
    EXPECT_EQ(model.visibleRange(QRectF(0, 0, 200, 200)), (CollectionGridRange{0, 35})) << "no row above the top";
    host.count = 30;
    // The model keeps the old count until it is told to reload.
    model.reload();
    model.layout(QSizeF(200, 0));
    // Starting at 5, only 25 of the 35 places exist, ending with cell 29.
    EXPECT_EQ(model.visibleRange(QRectF(0, 100, 200, 200)), (CollectionGridRange{5, 25})) << "clipped to the count";
    EXPECT_EQ(model.visibleRange(QRectF(0, 2000, 200, 200)), CollectionGridRange{}) << "below the last row";
    EXPECT_EQ(model.visibleRange(QRectF(0, std::nan(""), 200, 200)), CollectionGridRange{});
}

TEST(CollectionView, FillsItsScrollArea)
{
    // Declared before the scroll area so that it outlives the grid, which the area owns and
    // deletes.
    Recorder rec;
    QScrollArea area;
    area.resize(260, 300);
    auto *grid = new WQCollectionView(QRect(0, 0, 220, 10));
    grid->setDataSource(&rec);
    // Hands ownership of the grid to the area, so the test must not delete it.
    area.setWidget(grid);
    area.show();
    // Read after show(), when the viewport has its real size.
    const int viewportHeight = area.viewport()->height();
    grid->reloadData();
    EXPECT_EQ(grid->height(), viewportHeight) << "0 cells: the scroll view's height";
    EXPECT_EQ(grid->numberOfRows(), 0u);
    // The grid is tall but has no cells, so a click must find nothing to select.
    click(grid, QPointF(20, 20));
    EXPECT_TRUE(grid->selection().empty());

    rec.count = 11;
    grid->reloadData();
    EXPECT_EQ(grid->height(), viewportHeight) << "3 rows are shorter than the viewport";

    // With no scroll area to fill, the height comes from the rows alone, and the 10 given to the
    // constructor does not last.
    WQCollectionView alone(QRect(0, 0, 220, 10));
    EXPECT_EQ(alone.height(), 0) << "0 cells outside a scroll view";
}

// Scrolling a 10,000-cell grid at random keeps the placed and parked cells in order.
TEST(CollectionView, RandomScrollWalkKeepsTheInvariants)
{
    // As data source of a grid that the area owns, this has to be destroyed after the area.
    Recorder rec;
    rec.count = 10000;
    rec.checkNewestFirst = true;
    QScrollArea area;
    area.resize(240, 330);
    auto *grid = new WQCollectionView(QRect(0, 0, 200, 10));
    grid->setDataSource(&rec);
    grid->setDelegate(&rec);
    area.setWidget(grid);
    area.show();
    grid->reloadData();
    ASSERT_EQ(grid->numberOfColumns(), 5u);
    // 10000 cells in 5 columns are 2000 rows of 40 points.
    ASSERT_EQ(grid->height(), 2000 * 40);
    // The selected index has to keep its mark while its cell is parked, reused for other indexes
    // and placed again during the walk.
    grid->selectCellAtIndex(42);

    const double viewportHeight = area.viewport()->height();
    // The most cells that may be placed at once: the rows that fit, rounded up, plus one above and
    // one below. A viewport 330 high gives (9 + 2) x 5 = 55.
    const unsigned long maxLive = (static_cast<unsigned long>(std::ceil(viewportHeight / 40)) + 2) * 5;
    QScrollBar *bar = area.verticalScrollBar();
    // The fixed seed repeats the same walk on each run, so a failing step can be reproduced.
    QRandomGenerator random(7);
    for (int step = 0; step < 400; ++step) {
        // About one step in four jumps anywhere, which can replace all the cells at once. The
        // others move at most 90 points, a little over two rows, so most cells stay. The upper
        // bound of bounded() is exclusive, hence the + 1 and the 91.
        const int value = random.bounded(4) == 0 ? random.bounded(bar->maximum() + 1)
                                                  : std::clamp(bar->value() + random.bounded(-90, 91), 0, bar->maximum());
        // No events are processed between this and the checks, so the grid has to update its cells
        // within the call.
        bar->setValue(value);
        SCOPED_TRACE(QStringLiteral("step %1, y %2").arg(step).arg(value).toStdString());

        const CollectionGridRange range = grid->visibleRange();
        const auto cells = grid->visibleCells();
        ASSERT_LE(cells.size(), maxLive);
        ASSERT_EQ(static_cast<long>(cells.size()), range.length) << "every place of the range has its cell";
        for (const auto &[index, cell] : cells) {
            ASSERT_EQ(cell->parentWidget(), grid);
            ASSERT_EQ(cell->index(), index);
            ASSERT_EQ(cell->geometry(), grid->rectForCellAtIndex(index).toRect());
            ASSERT_TRUE(range.contains(index));
            // A reused cell that kept its old mark, or a cell 42 placed again without one, fails
            // here.
            ASSERT_EQ(fake(cell)->selected_, index == 42);
        }
        // A parked cell must have lost both its parent and its index, or it could still be drawn
        // or taken for a placed one.
        for (WQCollectionViewCellBase *parked : grid->reusableCells(CellId)) {
            ASSERT_EQ(parked->parentWidget(), nullptr);
            ASSERT_EQ(parked->index(), -1);
        }
    }
    EXPECT_TRUE(rec.newestFirstHeld);
    // The limit does not grow with the 400 steps: with 55 placed cells at most, 110 may be created
    // in all.
    EXPECT_LE(static_cast<unsigned long>(rec.created), 2 * maxLive) << "cells are reused, not made anew";
}

TEST(CollectionView, ReuseQueues)
{
    EventGrid g;
    EXPECT_EQ(g.grid.dequeueReusableCellWithIdentifier(QStringLiteral("never parked")), nullptr);
    WQCollectionViewCellBase *a = g.grid.cellAtIndex(2);
    WQCollectionViewCellBase *b = g.grid.cellAtIndex(5);
    // Marks the cell before parking, so that the later check proves the mark was cleared on the
    // way out of the queue.
    fake(a)->setSelected(true);
    g.grid.queueCell(a);
    g.grid.queueCell(b);
    EXPECT_EQ(g.grid.cellAtIndex(2), nullptr);
    EXPECT_EQ(a->parentWidget(), nullptr);
    EXPECT_EQ(a->index(), -1);
    // The caller now owns the cell. Both are held until the end of the test, so the grid has to
    // fill places 2 and 5 with others.
    std::unique_ptr<WQCollectionViewCellBase> first = g.grid.dequeueReusableCellWithIdentifier(CellId);
    EXPECT_EQ(first.get(), b) << "newest first";
    std::unique_ptr<WQCollectionViewCellBase> second = g.grid.dequeueReusableCellWithIdentifier(CellId);
    EXPECT_EQ(second.get(), a);
    EXPECT_FALSE(fake(a)->selected_) << "prepared for reuse";
    EXPECT_EQ(fake(a)->reuses, 1);
    EXPECT_EQ(g.grid.dequeueReusableCellWithIdentifier(CellId), nullptr);

    // A data source that gives no cell leaves the place empty and is asked again.
    g.rec.noCellFor = {4};
    g.grid.reloadData();
    EXPECT_EQ(g.grid.cellAtIndex(4), nullptr);
    EXPECT_NE(g.grid.cellAtIndex(3), nullptr);
    g.rec.noCellFor.clear();
    // Scrolling fills the gaps in the visible range without a reload, which is why place 4 is
    // asked for again here.
    g.grid.scrollViewDidScroll();
    EXPECT_NE(g.grid.cellAtIndex(4), nullptr);
    EXPECT_EQ(g.grid.cellAtIndex(2)->geometry(), QRect(80, 0, 40, 40));
}

// Clicks, double clicks and keys, against the transcript of delegate messages they give.
TEST(CollectionView, MouseTranscripts)
{
    struct Case {
        // The bar that some scripts log separates messages sent on mouse down from those sent on
        // mouse up.
        const char *name;
        std::function<void(EventGrid &)> script;
        QStringList want;
        std::set<long> selectionAfter;
    };
    // Taken from the running platform's setting, so the advances below stay on the right side of
    // the limit whatever it is.
    const double gap = interval();
    const Case cases[] = {
        {"a click selects on the way down, deselects on the way up",
         [](EventGrid &g) {
             // The message on mouse up is only a report: the selection afterwards still holds 3.
             press(&g.grid, centre(3, 5));
             g.rec.log << QStringLiteral("|");
             release(&g.grid, centre(3, 5));
         },
         {"select 3", "|", "deselect 3"}, {3}},
        {"a second click within the interval reports the double click on its mouse down",
         [gap](EventGrid &g) {
             // Pressing a selected cell again reports a deselect but no new select, followed by
             // the double click. The third click comes just a quarter of the interval later and
             // still gives no second double click, so a reported one does not start another pair.
             click(&g.grid, centre(3, 5));
             g.clock.advance(gap / 2);
             press(&g.grid, centre(3, 5));
             g.rec.log << QStringLiteral("|");
             release(&g.grid, centre(3, 5));
             g.clock.advance(gap / 4);
             click(&g.grid, centre(3, 5));
         },
         {"select 3", "deselect 3", "deselect 3", "double 3", "|", "deselect 3", "deselect 3", "deselect 3"},
         {3}},
        {"Qt's double-click event counts as the second mouse down",
         [gap](EventGrid &g) {
             click(&g.grid, centre(3, 5));
             g.clock.advance(gap / 2);
             // Qt sends this event in place of the second press, so a grid that handled only
             // presses would miss the double click.
             sendMouse(&g.grid, QEvent::MouseButtonDblClick, centre(3, 5), Qt::LeftButton);
             release(&g.grid, centre(3, 5));
         },
         {"select 3", "deselect 3", "deselect 3", "double 3", "deselect 3"}, {3}},
        {"a second click after the interval is no double click",
         [gap](EventGrid &g) {
             click(&g.grid, centre(3, 5));
             g.clock.advance(gap + 0.01);
             click(&g.grid, centre(3, 5));
         },
         {"select 3", "deselect 3", "deselect 3", "deselect 3"}, {3}},
        {"no double click for a delegate that does not answer it",
         [gap](EventGrid &g) {
             g.rec.answersDouble = false;
             click(&g.grid, centre(3, 5));
             g.clock.advance(gap / 2);
             click(&g.grid, centre(3, 5));
         },
         {"select 3", "deselect 3", "deselect 3", "deselect 3"}, {3}},
        {"another cell",
         [gap](EventGrid &g) {
             click(&g.grid, centre(3, 5));
             // The wait rules out a double click, leaving just the change of selection: 3 is
             // dropped before 8 is selected.
             g.clock.advance(gap + 0.01);
             click(&g.grid, centre(8, 5));
         },
         {"select 3", "deselect 3", "deselect 3", "select 8", "deselect 8"}, {8}},
        {"the strip right of the last column clears the selection",
         [](EventGrid &g) {
             click(&g.grid, centre(3, 5));
             // The press drops 3, and the release logs nothing because there is no cell under it.
             click(&g.grid, QPointF(210, 20));
         },
         {"select 3", "deselect 3", "deselect 3"}, {}},
        {"the empty place after the last cell clears the selection",
         [](EventGrid &g) {
             click(&g.grid, centre(3, 5));
             // Place 12 lies in row 2 within the bounds, but the 11 cells end at 10, so the index
             // has to be refused before it is selected.
             click(&g.grid, centre(12, 5));
         },
         {"select 3", "deselect 3", "deselect 3"}, {}},
        {"with selection off a click clears the selection",
         [](EventGrid &g) {
             click(&g.grid, centre(3, 5));
             // Turning selection off leaves 3 selected; it is the next press that clears it.
             g.grid.setAllowsSelection(false);
             click(&g.grid, centre(6, 5));
         },
         {"select 3", "deselect 3", "deselect 3"}, {}},
        {"unselect on mouse up",
         [](EventGrid &g) {
             // Two deselects are logged for one click: the usual report on mouse up, and the one
             // for actually emptying the selection.
             g.grid.setUnselectOnMouseUp(true);
             click(&g.grid, centre(4, 5));
         },
         {"select 4", "deselect 4", "deselect 4"}, {}},
        {"a drag selects the cell under the mouse",
         [](EventGrid &g) {
             press(&g.grid, centre(0, 5));
             // The held left button makes this a drag; the same move without it would only hover.
             sendMouse(&g.grid, QEvent::MouseMove, centre(1, 5), Qt::LeftButton);
             release(&g.grid, centre(1, 5));
         },
         {"select 0", "deselect 0", "select 1", "deselect 1"}, {1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh grid for each case, so no clock time, selection or log entry carries over to the
        // next.
        EventGrid g;
        c.script(g);
        EXPECT_EQ(g.rec.log.join(u", ").toStdString(), c.want.join(u", ").toStdString());
        EXPECT_EQ(g.grid.selection(), c.selectionAfter);
        // The marks on the cells must agree with the selection set, even where a deselect was
        // reported on mouse up.
        for (const auto &[index, cell] : g.grid.visibleCells())
            EXPECT_EQ(fake(cell)->selected_, c.selectionAfter.count(index) == 1) << "cell " << index;
    }
}

TEST(CollectionView, KeyTranscripts)
{
    struct Case {
        const char *name;
        std::set<long> selected;
        int key;
        QStringList want;
        std::set<long> selectionAfter;
    };
    // Right and left change the index by 1, down and up by the 5 columns. A target outside 0 to 10
    // still drops the old selection and selects nothing: 7 + 5 = 12, 3 - 5 = -2 and 10 + 1 = 11
    // all end empty.
    const Case cases[] = {
        {"a key with an empty selection", {}, Qt::Key_A, {}, {}},
        {"an arrow with an empty selection", {}, Qt::Key_Right, {}, {}},
        {"another key, once per selected index", {2, 7}, Qt::Key_A, {"key a 2", "key a 7"}, {2, 7}},
        {"right", {6}, Qt::Key_Right, {"deselect 6", "select 7"}, {7}},
        {"left", {6}, Qt::Key_Left, {"deselect 6", "select 5"}, {5}},
        {"down", {1}, Qt::Key_Down, {"deselect 1", "select 6"}, {6}},
        {"up", {6}, Qt::Key_Up, {"deselect 6", "select 1"}, {1}},
        {"arrows move from the lowest index", {2, 7}, Qt::Key_Right, {"deselect 2", "deselect 7", "select 3"}, {3}},
        {"left of cell 0", {0}, Qt::Key_Left, {"deselect 0"}, {}},
        {"up from the top row", {3}, Qt::Key_Up, {"deselect 3"}, {}},
        {"down from the last row", {10}, Qt::Key_Down, {"deselect 10"}, {}},
        {"down onto the empty place after the last cell", {7}, Qt::Key_Down, {"deselect 7"}, {}},
        {"right of the last cell", {10}, Qt::Key_Right, {"deselect 10"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EventGrid g;
        // Needed for the cases that start with {2, 7}, as a single selection keeps only the lowest
        // index.
        g.grid.setAllowsMultipleSelection(true);
        if (!c.selected.empty())
            g.grid.selectCellsAtIndexes(c.selected);
        // Drops the messages from setting up the selection, leaving those caused by the key.
        g.rec.log.clear();
        QKeyEvent event(QEvent::KeyPress, c.key, Qt::NoModifier, c.key == Qt::Key_A ? QStringLiteral("a") : QString());
        event.setAccepted(false);
        QApplication::sendEvent(&g.grid, &event);
        // QWidget's own key handler ignores the event, which would send it on to the parent. The
        // grid has to accept it even when nothing is selected.
        EXPECT_TRUE(event.isAccepted()) << "keys are not passed on";
        EXPECT_EQ(g.rec.log.join(u", ").toStdString(), c.want.join(u", ").toStdString());
        EXPECT_EQ(g.grid.selection(), c.selectionAfter);
    }
}

TEST(CollectionView, SelectionRequests)
{
    EventGrid g;
    g.grid.selectCellAtIndex(4);
    g.grid.selectCellAtIndex(4);
    EXPECT_EQ(g.rec.log, (QStringList{"select 4", "deselect 4"})) << "selecting again only deselects first";
    g.rec.log.clear();
    // Multiple selection is off by default, so one index survives, chosen by value and not by the
    // order given.
    g.grid.selectCellsAtIndexes({9, 2, 5});
    EXPECT_EQ(g.grid.selection(), (std::set<long>{2})) << "one cell: the lowest";
    // One below the first cell, one past the last, and the not-found value. Cell 2 is selected
    // anew each time, so an empty selection can only come from the bad request.
    for (long bad : {-1L, 11L, None}) {
        g.grid.selectCellAtIndex(2);
        g.grid.selectCellAtIndex(bad);
        EXPECT_TRUE(g.grid.selection().empty()) << bad;
    }
    g.rec.log.clear();
    g.grid.deselectCellAtIndex(None);
    g.grid.deselectCellAtIndex(3);
    EXPECT_TRUE(g.rec.log.isEmpty()) << "only selected indexes are reported";
    // Gives the reload below something to clear; without it the empty log would prove nothing.
    g.grid.selectCellAtIndex(3);
    g.rec.log.clear();
    g.grid.reloadData();
    EXPECT_TRUE(g.grid.selection().empty());
    EXPECT_TRUE(g.rec.log.isEmpty()) << "a reload empties the selection silently";
}

TEST(CollectionView, HoverMarksOneCell)
{
    EventGrid g;
    // Three moves within cell 2 must give one hover message, not three.
    for (int i = 0; i < 3; ++i)
        sendMouse(&g.grid, QEvent::MouseMove, centre(2, 5) + QPointF(i, i), Qt::NoButton);
    FakeCell *two = fake(g.grid.cellAtIndex(2));
    EXPECT_EQ(two->hoverCalls, QList<bool>{true});
    EXPECT_EQ(g.grid.lastHoverCellIndex(), 2);
    sendMouse(&g.grid, QEvent::MouseMove, QPointF(210, 5), Qt::NoButton);
    EXPECT_EQ(two->hoverCalls, (QList<bool>{true, false}));
    EXPECT_EQ(g.grid.lastHoverCellIndex(), None) << "over the strip";
    sendMouse(&g.grid, QEvent::MouseMove, centre(6, 5), Qt::NoButton);
    // Leaving the widget clears the hover mark as the strip does, but resets the index to -1 and
    // not to the not-found value.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&g.grid, &leave);
    EXPECT_EQ(fake(g.grid.cellAtIndex(6))->hoverCalls, (QList<bool>{true, false}));
    EXPECT_EQ(g.grid.lastHoverCellIndex(), -1);
}

TEST(CollectionView, ChangesAreHeldUntilCommitted)
{
    EventGrid g;
    // Constructing the grid has already queried the count, so the tally starts again from 0.
    g.rec.countQueries = 0;
    g.grid.beginChanges();
    g.rec.count = 20;
    g.grid.reloadData();
    g.grid.reloadData();
    g.grid.setDesiredNumberOfColumns(2);
    EXPECT_EQ(g.rec.countQueries, 0);
    EXPECT_EQ(g.grid.numberOfColumns(), 5u) << "no layout inside the bracket";
    // The two held reloads become one query. 20 cells in 2 columns make 10 rows, hence 80 x 400.
    g.grid.commitChanges();
    EXPECT_EQ(g.rec.countQueries, 1);
    EXPECT_EQ(g.grid.numberOfCells(), 20u);
    EXPECT_EQ(g.grid.numberOfColumns(), 2u);
    EXPECT_EQ(g.grid.size(), QSize(80, 400));

    // A bracket without a reload only lays out.
    g.grid.beginChanges();
    g.grid.setDesiredNumberOfColumns(4);
    g.grid.commitChanges();
    // Still 1 from the first bracket: the stored 20 cells are laid out again in 4 columns and 5
    // rows, without asking the data source.
    EXPECT_EQ(g.rec.countQueries, 1);
    EXPECT_EQ(g.grid.numberOfRows(), 5u);
}

TEST(CollectionView, ReorderMovesCellsTogetherInATenthOfASecond)
{
    EventGrid g(10);
    WQCollectionViewCellBase *six = g.grid.cellAtIndex(6);
    ASSERT_EQ(six->geometry(), QRect(40, 40, 40, 40));
    // Cell 6 goes from column 1, row 1 to column 0, row 3, that is from (40, 40) to (0, 120).
    g.grid.setDesiredNumberOfColumns(2);
    EXPECT_EQ(six->geometry(), QRect(40, 40, 40, 40)) << "the move starts where the cell is";
    // Half of the tenth of a second, so both coordinates are midway: x from 40 to 20, y from 40 to
    // 80.
    g.clock.advance(0.05);
    EXPECT_EQ(six->geometry(), QRect(20, 80, 40, 40)) << "halfway to (0, 120)";
    // Cell 1 is column 1 of row 0 with 5 columns and with 2, so it has no way to go.
    EXPECT_EQ(g.grid.cellAtIndex(1)->geometry(), QRect(40, 0, 40, 40)) << "already in place";
    // Brings the total to 0.11 seconds, just past the end of the move.
    g.clock.advance(0.06);
    for (const auto &[index, cell] : g.grid.visibleCells())
        EXPECT_EQ(cell->geometry(), g.grid.rectForCellAtIndex(index).toRect()) << index;

    // A cell size change lays out without animation.
    g.grid.setCellSize(QSizeF(30, 30));
    // Checked without advancing the clock: column 0, row 3 of 30-point cells is (0, 90) at once.
    EXPECT_EQ(g.grid.cellAtIndex(6)->geometry(), QRect(0, 90, 30, 30));
}
