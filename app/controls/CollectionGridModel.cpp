/*
 * Works out the geometry of a scrolling grid and keeps live cell objects only for the rows near
 * the visible rectangle, while selection and hover are remembered by index. reload takes the count
 * from the host, layout turns it into columns and rows, and visibleRange turns a scroll position
 * into an index range. removeInvisibleCells and addMissingCells then bring the live cells in line
 * with that range, the host attaching and detaching them. Columns and rows are stored by layout,
 * so it has to run after a change of count, cell size or frame before positions or ranges are
 * asked for.
 */
#include "app/controls/CollectionGridModel.h"

#include <algorithm>
#include <cmath>

namespace {

// Far enough back that no time measured on the monotonic clock is within an interval of it.
constexpr double Never = -std::numeric_limits<double>::infinity();

// Counts and indexes never reach NotFound.
constexpr double LongLimit = 9.0e18;

// Rejects NaN and infinity as well as zero and negatives, so a size that passes can be used as a
// divisor.
bool positive(double v)
{
    return std::isfinite(v) && v > 0.0;
}

bool finitePoint(const QPointF &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// A floored quotient as a count, or nothing when it is not finite or too large to hold.
std::optional<unsigned long> toCount(double value)
{
    // The limit lies just below the largest 64-bit signed value; casting a double beyond the
    // integer's range would be undefined behaviour.
    if (!std::isfinite(value) || value >= LongLimit)
        return std::nullopt;
    return value <= 0.0 ? 0UL : static_cast<unsigned long>(value);
}

} // namespace

CollectionGridModel::CollectionGridModel(CollectionGridHost &host)
    : host_(host), lastSelection_(Never), lastDoubleClick_(Never)
{
}

CollectionGridModel::~CollectionGridModel() = default;

// Returns the size the grid needs and stores its shape. With automatic columns and rows, a width
// of 350, cells 100 by 80 and 10 cells, floor(3.5) gives 3 columns, ceil(10 / 3) gives 4 rows, and
// the height is 320. An unusable cell size gives no columns, no rows and no height of its own.
QSizeF CollectionGridModel::layout(const QSizeF &frameSize, std::optional<double> fillHeight)
{
    const bool validCells = positive(cellSize_.width()) && positive(cellSize_.height());
    double width = frameSize.width();
    if (!validCells) {
        columns_ = 0;
    } else if (desiredColumns_ == Automatic) {
        // In single precision, as the shape has always been computed; a width beyond it is one column.
        const bool fits = std::fabs(width) <= std::numeric_limits<float>::max()
                          && cellSize_.width() <= std::numeric_limits<float>::max()
                          && static_cast<float>(cellSize_.width()) > 0.0f;
        const float quotient = fits ? std::floor(static_cast<float>(width) / static_cast<float>(cellSize_.width()))
                                    : std::numeric_limits<float>::infinity();
        // A frame narrower than one cell still gets one column, which also keeps the row division
        // below away from zero.
        columns_ = std::max(toCount(quotient).value_or(0UL), 1UL);
    } else {
        // A fixed column count sets the width from the cells and ignores the frame's width.
        columns_ = std::min<unsigned long>(desiredColumns_, static_cast<unsigned long>(LongLimit));
        width = static_cast<double>(columns_) * cellSize_.width();
    }

    if (!validCells || columns_ == 0)
        rows_ = 0;
    else if (desiredRows_ == Automatic)
        rows_ = toCount(std::ceil(static_cast<float>(cells_) / static_cast<float>(columns_))).value_or(0UL);
    else
        rows_ = std::min<unsigned long>(desiredRows_, static_cast<unsigned long>(LongLimit));

    double height = validCells ? static_cast<double>(rows_) * cellSize_.height() : 0.0;
    // fillHeight only ever raises the height; content taller than it keeps its own.
    if (fillHeight && std::isfinite(*fillHeight))
        height = std::max(height, *fillHeight);
    return QSizeF(width, height);
}

// Widens the visible rectangle by about one row on each side and returns whole rows, clipped to
// the cell count. With 3 columns, rows 100 high, y 250 and height 300, top is 150 and bottom 650,
// so the range starts at index 3 and ends before 18, or earlier if there are fewer cells.
CollectionGridRange CollectionGridModel::visibleRange(const QRectF &visibleRect) const
{
    const double h = cellSize_.height();
    if (columns_ == 0 || !positive(h) || !std::isfinite(visibleRect.y()) || !std::isfinite(visibleRect.height()))
        return {};
    // Clamped at the first row, so a rectangle scrolled above the content does not give a negative
    // index.
    const double top = std::max(0.0, visibleRect.y() - h);
    const double bottom = top + visibleRect.height() + 2.0 * h;
    const double columns = static_cast<double>(columns_);
    const double first = std::floor(top / h) * columns;
    const double end = std::min(std::floor(bottom / h) * columns, static_cast<double>(cells_));
    if (!std::isfinite(first) || !std::isfinite(end) || end <= first)
        return {};
    const long location = static_cast<long>(first);
    return {location, static_cast<long>(end) - location};
}

// Cells fill row by row: with 3 columns, index 7 is column 1 of row 2, so cells of 100 by 80 put
// it at (100, 160). An index outside the grid gives a null rectangle.
QRectF CollectionGridModel::rectForCellAtIndex(long index) const
{
    if (index < 0 || static_cast<unsigned long>(index) >= cells_ || columns_ == 0)
        return {};
    const long columns = static_cast<long>(columns_);
    return QRectF(static_cast<double>(index % columns) * cellSize_.width(),
                  static_cast<double>(index / columns) * cellSize_.height(), cellSize_.width(), cellSize_.height());
}

// Column and row as x and y. An invalid index gives (0, 0), which is also the answer for cell 0,
// so a caller that must tell them apart checks the index first.
QPointF CollectionGridModel::positionOfCellAtIndex(long index) const
{
    if (index < 0 || static_cast<unsigned long>(index) >= cells_ || columns_ == 0)
        return {};
    const long columns = static_cast<long>(columns_);
    return QPointF(static_cast<double>(index % columns), static_cast<double>(index / columns));
}

long CollectionGridModel::indexOfCellAtPosition(const QPointF &position) const
{
    if (!finitePoint(position) || position.x() < 0.0 || position.y() < 0.0
        || position.x() >= static_cast<double>(columns_) || position.y() >= static_cast<double>(rows_))
        return NotFound;
    const double index = std::floor(position.y()) * static_cast<double>(columns_) + std::floor(position.x());
    // The last row may be partly filled, so a position inside the grid's shape can still have no
    // cell.
    if (index >= static_cast<double>(cells_))
        return NotFound;
    return static_cast<long>(index);
}

// Points in the strip to the right of the last column are not found. The result is not compared
// with the cell count, so a point below the last cell can give an index past the end, which
// selectCellAtIndex treats as a request to clear the selection.
long CollectionGridModel::indexOfCellAtPoint(const QPointF &point, const QSizeF &bounds) const
{
    if (!finitePoint(point) || point.x() < 0.0 || point.y() < 0.0 || point.x() >= bounds.width()
        || point.y() >= bounds.height())
        return NotFound;
    if (!positive(cellSize_.width()) || !positive(cellSize_.height()))
        return NotFound;
    const double column = std::floor(point.x() / cellSize_.width());
    if (column >= static_cast<double>(columns_))
        return NotFound;
    const double index = std::floor(point.y() / cellSize_.height()) * static_cast<double>(columns_) + column;
    if (!std::isfinite(index) || index >= LongLimit)
        return NotFound;
    return static_cast<long>(index);
}

// Tests the geometry of live cells only, so cells scrolled well out of view are not reported. A
// rectangle without width or height matches nothing.
std::set<long> CollectionGridModel::indexesOfCellsInRect(const QRectF &rect) const
{
    std::set<long> indexes;
    for (const auto &[index, cell] : visible_)
        if (QRectF(cell->geometry()).intersects(rect))
            indexes.insert(index);
    return indexes;
}

void CollectionGridModel::reload()
{
    // The host lets go of each cell before clear destroys it. The selection is dropped without
    // gridDidDeselect calls.
    for (auto &[index, cell] : visible_)
        host_.gridDetachCell(cell.get());
    visible_.clear();
    queues_.clear();
    selection_.clear();
    cells_ = std::min<unsigned long>(host_.gridNumberOfCells(), static_cast<unsigned long>(LongLimit));
}

void CollectionGridModel::removeInvisibleCells(const CollectionGridRange &range)
{
    // Collected first because queueCell erases from visible_, which would invalidate the iterator
    // of a loop over it.
    std::vector<Cell *> outside;
    for (const auto &[index, cell] : visible_)
        if (!range.contains(index))
            outside.push_back(cell.get());
    for (Cell *cell : outside)
        queueCell(cell);
}

void CollectionGridModel::addMissingCells(const CollectionGridRange &range)
{
    for (long index = range.location; index < range.end(); ++index) {
        if (visible_.count(index))
            continue;
        std::unique_ptr<Cell> cell = host_.gridCellForIndex(index);
        // A host that returns no cell leaves a gap, and the index is asked for again on the next
        // call.
        if (!cell)
            continue;
        // Selection outlives the cell objects: an index selected while out of view gets its mark
        // here, when its cell is made.
        if (selection_.count(index))
            cell->setSelected(true);
        cell->setIndex(index);
        host_.gridAttachCell(cell.get(), rectForCellAtIndex(index));
        visible_[index] = std::move(cell);
    }
}

// Moves a live cell into the reuse queue for its identifier. The cell's own index is tried first,
// then a search by pointer in case the index no longer matches. A cell that is not live, or null,
// is ignored.
void CollectionGridModel::queueCell(Cell *cell)
{
    auto it = visible_.find(cell ? cell->index() : -1);
    if (it == visible_.end() || it->second.get() != cell)
        it = std::find_if(visible_.begin(), visible_.end(), [cell](const auto &entry) { return entry.second.get() == cell; });
    if (it == visible_.end())
        return;
    // Ownership is taken before the erase, which would otherwise destroy the cell still needed
    // below.
    std::unique_ptr<Cell> owned = std::move(it->second);
    visible_.erase(it);
    host_.gridDetachCell(cell);
    cell->setIndex(-1);
    queues_[cell->cellIdentifier()].push_back(std::move(owned));
}

// Hands ownership to the caller, most recently queued cell first, after prepareForReuse. Null
// means none is waiting under that identifier.
std::unique_ptr<CollectionGridModel::Cell> CollectionGridModel::dequeueReusableCell(const QString &identifier)
{
    auto it = queues_.find(identifier);
    if (it == queues_.end() || it->second.empty())
        return nullptr;
    std::unique_ptr<Cell> cell = std::move(it->second.back());
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

CollectionGridModel::Cell *CollectionGridModel::cellAtIndex(long index) const
{
    const auto it = visible_.find(index);
    return it == visible_.end() ? nullptr : it->second.get();
}

std::vector<CollectionGridModel::Cell *> CollectionGridModel::reusableCells(const QString &identifier) const
{
    std::vector<Cell *> cells;
    const auto it = queues_.find(identifier);
    if (it != queues_.end())
        for (const auto &cell : it->second)
            cells.push_back(cell.get());
    return cells;
}

// An index outside the grid clears the selection, as does any index while selection is not
// allowed.
void CollectionGridModel::selectCellAtIndex(long index)
{
    if (allowsSelection_ && index >= 0 && static_cast<unsigned long>(index) < cells_)
        selectCellsAtIndexes({index});
    else
        deselectAllCells();
}

// Replaces the selection. Going from {2, 5} to {5, 7} with multiple selection, the host hears
// gridDidDeselect for 2 and 5, then gridDidSelect for 7 only, since 5 was selected before.
void CollectionGridModel::selectCellsAtIndexes(const std::set<long> &indexes)
{
    if (!allowsSelection_)
        return;
    const std::set<long> previous = selection_;
    deselectAllCells();
    std::set<long> chosen;
    // Without multiple selection the lowest index wins, because the set is ordered.
    if (allowsMultipleSelection_)
        chosen = indexes;
    else if (!indexes.empty())
        chosen = {*indexes.begin()};
    // Stored before the loop, so a host that reads the selection during a callback sees all of it.
    selection_.insert(chosen.begin(), chosen.end());

    for (long index : chosen) {
        if (Cell *cell = cellAtIndex(index))
            cell->setSelected(true);
        if (!previous.count(index)) {
            host_.gridDidSelect(index);
        } else if (host_.gridAnswersDoubleClick()) {
            const double now = host_.gridNow();
            const double interval = host_.gridDoubleClickInterval();
            if (now - lastSelection_ <= interval && now - lastDoubleClick_ > interval) {
                lastDoubleClick_ = now;
                host_.gridDidDoubleClick(index);
            }
        }
    }
}

void CollectionGridModel::deselectCellAtIndex(long index)
{
    if (index != NotFound)
        deselectCellsAtIndexes({index});
}

// All indexes leave the selection before the first callback. Only those that were really selected
// are reported to the host.
void CollectionGridModel::deselectCellsAtIndexes(const std::set<long> &indexes)
{
    const std::set<long> previous = selection_;
    for (long index : indexes)
        selection_.erase(index);
    for (long index : indexes) {
        if (Cell *cell = cellAtIndex(index))
            cell->setSelected(false);
        if (previous.count(index))
            host_.gridDidDeselect(index);
    }
}

void CollectionGridModel::deselectAllCells()
{
    // The copy is needed: passing selection_ itself would have deselectCellsAtIndexes erase from
    // the very set it is iterating over.
    const std::set<long> all = selection_;
    deselectCellsAtIndexes(all);
}

void CollectionGridModel::hoverOverCellAtIndex(long index)
{
    if (index == lastHover_)
        return;
    // Hover is kept as an index, not a pointer, so if the old cell has been queued meanwhile the
    // lookup finds nothing instead of a stale cell.
    if (Cell *cell = cellAtIndex(lastHover_))
        cell->setHovering(false);
    if (Cell *cell = cellAtIndex(index))
        cell->setHovering(true);
    lastHover_ = index;
}

void CollectionGridModel::hoverOutOfCellAtIndex(long index)
{
    if (index == NotFound)
        return;
    if (Cell *cell = cellAtIndex(index))
        cell->setHovering(false);
}

void CollectionGridModel::hoverOutOfLastCell()
{
    if (Cell *cell = cellAtIndex(lastHover_))
        cell->setHovering(false);
    // Forgetting the index lets the next hover over the same cell count as a change.
    lastHover_ = -1;
}

// Starts from the lowest selected index. No value means an empty selection or another key;
// NotFound means an arrow with nowhere to go. With 3 columns and 8 cells, down from 4 leads to 7,
// but down from 5 would be 8 and is not found.
std::optional<long> CollectionGridModel::arrowTarget(int keyCode) const
{
    if (selection_.empty())
        return std::nullopt;
    const long base = *selection_.begin();
    const QPointF position = positionOfCellAtIndex(base);
    switch (keyCode) {
    case LeftArrowKeyCode:
        return base > 0 ? base - 1 : NotFound;
    case RightArrowKeyCode:
        return base < NotFound - 1 ? base + 1 : NotFound;
    case DownArrowKeyCode:
        return indexOfCellAtPosition(QPointF(position.x(), position.y() + 1.0));
    case UpArrowKeyCode:
        return indexOfCellAtPosition(QPointF(position.x(), position.y() - 1.0));
    default:
        return std::nullopt;
    }
}
