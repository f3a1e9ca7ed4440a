#pragma once

// A grid of equal cells, row by row from the top left, that makes only the cells of the
// visible rows and of one row above and below. Cells that scroll away are parked, one queue
// per reuse identifier, and handed back to the data source for other indexes. The grid keeps
// a selection, tells its delegate about selection, deselection, double clicks and keys, marks
// the cell under the mouse and moves the selection with the arrow keys.
//
// Inside a QScrollArea the grid follows the scroll bars and the viewport's size; its
// "visible rectangle" is the part of it the viewport shows (its whole rect outside one).

#include "app/controls/CollectionGridModel.h"
#include "app/controls/WQCollectionViewCellBase.h"

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <map>
#include <memory>
#include <set>
#include <vector>

class QAbstractScrollArea;
class QEnterEvent;
class QKeyEvent;
class QMouseEvent;
class QResizeEvent;

class WQCollectionView;
class CollectionCellMoveAnimation;

class WQCollectionViewDataSource {
public:
    virtual ~WQCollectionViewDataSource() = default;
    // Asked once per reload.
    virtual unsigned long numberOfCellsInCollectionView(WQCollectionView *grid) = 0;
    // Asked for every index that becomes visible without a cell; usually a dequeued cell or a
    // new one, configured for the index. Null leaves the place empty until the next pass.
    virtual std::unique_ptr<WQCollectionViewCellBase> cellForIndex(WQCollectionView *grid, long index) = 0;
    // The model object of a cell; the grid never asks, subclasses do.
    virtual QVariant itemForIndex(WQCollectionView *grid, long index) = 0;
};

class WQCollectionViewDelegate {
public:
    virtual ~WQCollectionViewDelegate() = default;
    virtual void didSelectCellAtIndex(WQCollectionView *, long) {}
    virtual void didDeselectCellAtIndex(WQCollectionView *, long) {}
    // Sent only when answersDoubleClick() is true.
    virtual bool answersDoubleClick() const { return false; }
    virtual void didDoubleClickedCellAtIndex(WQCollectionView *, long) {}
    // A key other than the arrows, once per selected index.
    virtual void keyEvent(WQCollectionView *, QKeyEvent *, long) {}
};

class WQCollectionView : public QWidget, private CollectionGridHost {
    Q_OBJECT
public:
    static constexpr long NotFound = CollectionGridModel::NotFound;
    static constexpr unsigned long Automatic = CollectionGridModel::Automatic;
    // The cell moves of an animated reorder run this long, together.
    static constexpr double ReorderDuration = 0.1;

    // The mac key codes of the arrows the grid acts on.
    static constexpr int LeftArrowKeyCode = CollectionGridModel::LeftArrowKeyCode;
    static constexpr int RightArrowKeyCode = CollectionGridModel::RightArrowKeyCode;
    static constexpr int DownArrowKeyCode = CollectionGridModel::DownArrowKeyCode;
    static constexpr int UpArrowKeyCode = CollectionGridModel::UpArrowKeyCode;
    // 123 to 126 for Qt's arrow keys, -1 for every other key.
    static int arrowKeyCode(int qtKey);

    explicit WQCollectionView(QWidget *parent = nullptr);
    explicit WQCollectionView(const QRect &frame, QWidget *parent = nullptr);
    ~WQCollectionView() override;

    QSizeF cellSize() const { return model_->cellSize(); }
    // Lays out again without animation.
    void setCellSize(const QSizeF &size);
    unsigned long desiredNumberOfColumns() const { return model_->desiredNumberOfColumns(); }
    unsigned long desiredNumberOfRows() const { return model_->desiredNumberOfRows(); }
    // Lay out again, animated.
    void setDesiredNumberOfColumns(unsigned long count);
    void setDesiredNumberOfRows(unsigned long count);
    unsigned long numberOfColumns() const { return model_->numberOfColumns(); }
    unsigned long numberOfRows() const { return model_->numberOfRows(); }
    unsigned long numberOfCells() const { return model_->numberOfCells(); }

    // Not owned; nothing is reloaded when they are set.
    WQCollectionViewDataSource *dataSource() const { return dataSource_; }
    void setDataSource(WQCollectionViewDataSource *dataSource) { dataSource_ = dataSource; }
    WQCollectionViewDelegate *delegate() const { return delegate_; }
    void setDelegate(WQCollectionViewDelegate *delegate) { delegate_ = delegate; }

    bool allowsSelection() const { return model_->allowsSelection(); }
    void setAllowsSelection(bool allows) { model_->setAllowsSelection(allows); }
    bool allowsMultipleSelection() const { return model_->allowsMultipleSelection(); }
    void setAllowsMultipleSelection(bool allows) { model_->setAllowsMultipleSelection(allows); }
    bool unselectOnMouseUp() const { return unselectOnMouseUp_; }
    void setUnselectOnMouseUp(bool unselect) { unselectOnMouseUp_ = unselect; }

    // A copy of the selected indexes.
    std::set<long> selection() const { return model_->selection(); }
    long lastHoverCellIndex() const { return model_->lastHoverCellIndex(); }

    // Moves the grid, then lays out again without animation.
    void setFrame(const QRect &frame);

    // Data and cells.
    void reloadData();
    void beginChanges();
    void commitChanges();
    std::unique_ptr<WQCollectionViewCellBase> dequeueReusableCellWithIdentifier(const QString &identifier);
    WQCollectionViewCellBase *cellAtIndex(long index) const { return model_->cellAtIndex(index); }
    void queueCell(WQCollectionViewCellBase *cell) { model_->queueCell(cell); }
    // The cells placed in the grid, by index.
    std::map<long, WQCollectionViewCellBase *> visibleCells() const;
    // The parked cells of one identifier, oldest first.
    std::vector<WQCollectionViewCellBase *> reusableCells(const QString &identifier) const
    {
        return model_->reusableCells(identifier);
    }

    // Layout and geometry, in the grid's own coordinates (y down).
    void updateLayout(bool animated = true);
    QRectF visibleRect() const;
    CollectionGridRange visibleRange() const { return model_->visibleRange(visibleRect()); }
    QRectF rectForCellAtIndex(long index) const { return model_->rectForCellAtIndex(index); }
    QPointF positionOfCellAtIndex(long index) const { return model_->positionOfCellAtIndex(index); }
    long indexOfCellAtPosition(const QPointF &position) const { return model_->indexOfCellAtPosition(position); }
    long indexOfCellAtPoint(const QPointF &point) const { return model_->indexOfCellAtPoint(point, QSizeF(size())); }
    std::set<long> indexesOfCellsInRect(const QRectF &rect) const { return model_->indexesOfCellsInRect(rect); }
    void reorderCellsAnimated(bool animated);
    void removeInvisibleCells();
    void addMissingCells();
    void scrollViewDidScroll();
    // The scroll area the grid sits in, if any.
    QAbstractScrollArea *enclosingScrollArea() const;

    // Selection and hover.
    void selectCellAtIndex(long index) { model_->selectCellAtIndex(index); }
    void selectCellsAtIndexes(const std::set<long> &indexes) { model_->selectCellsAtIndexes(indexes); }
    void deselectCellAtIndex(long index) { model_->deselectCellAtIndex(index); }
    void deselectCellsAtIndexes(const std::set<long> &indexes) { model_->deselectCellsAtIndexes(indexes); }
    void deselectAllCells() { model_->deselectAllCells(); }
    void hoverOverCellAtIndex(long index) { model_->hoverOverCellAtIndex(index); }
    void hoverOutOfCellAtIndex(long index) { model_->hoverOutOfCellAtIndex(index); }
    void hoverOutOfLastCell() { model_->hoverOutOfLastCell(); }

    // The grid's handlers of the mouse and the keys; subclasses replace them. Locations are
    // in the grid's coordinates.
    virtual void mouseDown(QMouseEvent *event);
    virtual void mouseDragged(QMouseEvent *event);
    virtual void mouseUp(QMouseEvent *event);
    virtual void mouseMoved(QMouseEvent *event);
    virtual void mouseEntered(QEvent *event);
    virtual void mouseExited(QEvent *event);
    virtual void keyDown(QKeyEvent *event);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    CollectionGridModel &gridModel() { return *model_; }

private:
    void setupCollectionView();
    void followScrollArea();
    // Moves the mouse position into the grid's coordinates.
    long indexUnderMouse(const QMouseEvent *event) const;

    // CollectionGridHost
    unsigned long gridNumberOfCells() override;
    std::unique_ptr<WQCollectionViewCellBase> gridCellForIndex(long index) override;
    void gridAttachCell(WQCollectionViewCellBase *cell, const QRectF &frame) override;
    void gridDetachCell(WQCollectionViewCellBase *cell) override;
    void gridDidSelect(long index) override;
    void gridDidDeselect(long index) override;
    bool gridAnswersDoubleClick() override;
    void gridDidDoubleClick(long index) override;
    double gridNow() override;
    double gridDoubleClickInterval() override;

    std::unique_ptr<CollectionGridModel> model_;
    std::unique_ptr<CollectionCellMoveAnimation> moveAnimation_;
    WQCollectionViewDataSource *dataSource_ = nullptr;
    WQCollectionViewDelegate *delegate_ = nullptr;
    QPointer<QAbstractScrollArea> scrollArea_;
    // The scroll area's viewport, looked at as a plain widget: it outlives its area's own
    // destructor, when the area is no longer a scroll area.
    QPointer<QWidget> viewport_;
    bool unselectOnMouseUp_ = false;
    bool updatingData_ = false;
    bool calledReloadData_ = false;
    bool inLayout_ = false;
};
