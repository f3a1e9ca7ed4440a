#pragma once

// The grid view's bookkeeping without the widget: the grid shape for a frame, cell frames
// and hit tests, the visible range, the placed cells and the reuse queues, the selection and
// the hover mark. What touches the screen or the data source goes through a host.

#include "app/controls/WQCollectionViewCellBase.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// A run of indexes, location to location + length - 1.
struct CollectionGridRange {
    long location = 0;
    long length = 0;

    long end() const { return location + length; }
    bool contains(long index) const { return index >= location && index < end(); }
    friend bool operator==(const CollectionGridRange &, const CollectionGridRange &) = default;
};

class CollectionGridHost {
public:
    virtual ~CollectionGridHost() = default;
    virtual unsigned long gridNumberOfCells() = 0;
    virtual std::unique_ptr<WQCollectionViewCellBase> gridCellForIndex(long index) = 0;
    // Puts a cell into the grid with its frame, and takes it out again.
    virtual void gridAttachCell(WQCollectionViewCellBase *cell, const QRectF &frame) = 0;
    virtual void gridDetachCell(WQCollectionViewCellBase *cell) = 0;
    virtual void gridDidSelect(long index) = 0;
    virtual void gridDidDeselect(long index) = 0;
    virtual bool gridAnswersDoubleClick() = 0;
    virtual void gridDidDoubleClick(long index) = 0;
    // Seconds on a monotonic clock, and the platform's double-click interval in seconds.
    virtual double gridNow() = 0;
    virtual double gridDoubleClickInterval() = 0;
};

class CollectionGridModel {
public:
    using Cell = WQCollectionViewCellBase;
    static constexpr long NotFound = std::numeric_limits<long>::max();
    static constexpr unsigned long Automatic = std::numeric_limits<unsigned long>::max();
    static constexpr int LeftArrowKeyCode = 123;
    static constexpr int RightArrowKeyCode = 124;
    static constexpr int DownArrowKeyCode = 125;
    static constexpr int UpArrowKeyCode = 126;

    explicit CollectionGridModel(CollectionGridHost &host);
    ~CollectionGridModel();
    CollectionGridModel(const CollectionGridModel &) = delete;
    CollectionGridModel &operator=(const CollectionGridModel &) = delete;

    QSizeF cellSize() const { return cellSize_; }
    void setCellSize(const QSizeF &size) { cellSize_ = size; }
    unsigned long desiredNumberOfColumns() const { return desiredColumns_; }
    void setDesiredNumberOfColumns(unsigned long count) { desiredColumns_ = count; }
    unsigned long desiredNumberOfRows() const { return desiredRows_; }
    void setDesiredNumberOfRows(unsigned long count) { desiredRows_ = count; }
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }

    unsigned long numberOfColumns() const { return columns_; }
    unsigned long numberOfRows() const { return rows_; }
    unsigned long numberOfCells() const { return cells_; }

    // Computes the shape for a frame of frameSize and answers the grid's new size; fillHeight
    // is the height of the enclosing scroll view's bounds, which the grid never falls short of.
    // A cell size that is not positive, or a fixed column count of 0, gives no columns and no
    // rows.
    QSizeF layout(const QSizeF &frameSize, std::optional<double> fillHeight = std::nullopt);

    CollectionGridRange visibleRange(const QRectF &visibleRect) const;
    QRectF rectForCellAtIndex(long index) const;
    QPointF positionOfCellAtIndex(long index) const;
    long indexOfCellAtPosition(const QPointF &position) const;
    long indexOfCellAtPoint(const QPointF &point, const QSizeF &bounds) const;
    std::set<long> indexesOfCellsInRect(const QRectF &rect) const;

    // Reload: discards every cell, placed and parked, empties the selection without telling
    // anyone and asks the host for the count.
    void reload();
    void removeInvisibleCells(const CollectionGridRange &range);
    void addMissingCells(const CollectionGridRange &range);
    void queueCell(Cell *cell);
    std::unique_ptr<Cell> dequeueReusableCell(const QString &identifier);
    Cell *cellAtIndex(long index) const;
    const std::map<long, std::unique_ptr<Cell>> &visibleCells() const { return visible_; }
    std::vector<Cell *> reusableCells(const QString &identifier) const;

    const std::set<long> &selection() const { return selection_; }
    void selectCellAtIndex(long index);
    void selectCellsAtIndexes(const std::set<long> &indexes);
    void deselectCellAtIndex(long index);
    void deselectCellsAtIndexes(const std::set<long> &indexes);
    void deselectAllCells();
    // The end of a click, for the double-click test.
    void setLastSelection(double time) { lastSelection_ = time; }

    long lastHoverCellIndex() const { return lastHover_; }
    void hoverOverCellAtIndex(long index);
    void hoverOutOfCellAtIndex(long index);
    void hoverOutOfLastCell();

    // Where an arrow key moves the selection (NotFound when off the grid); nothing for
    // other keys or an empty selection.
    std::optional<long> arrowTarget(int keyCode) const;

private:
    CollectionGridHost &host_;
    QSizeF cellSize_{40.0, 40.0};
    unsigned long desiredColumns_ = Automatic;
    unsigned long desiredRows_ = Automatic;
    unsigned long columns_ = 0;
    unsigned long rows_ = 0;
    unsigned long cells_ = 0;
    bool allowsSelection_ = true;
    bool allowsMultipleSelection_ = false;
    std::map<long, std::unique_ptr<Cell>> visible_;
    std::map<QString, std::vector<std::unique_ptr<Cell>>> queues_;
    std::set<long> selection_;
    long lastHover_ = -1;
    double lastSelection_ = 0.0;
    double lastDoubleClick_ = 0.0;
};
