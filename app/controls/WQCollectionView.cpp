/*
 * Shows the cells a data source supplies and turns mouse, keys and scrolling into selection, hover
 * and layout. The model works out sizes, ranges and selection and owns the cells; it calls back
 * through the grid...() methods for counts, cells, times and delegate messages. Changes of data or
 * layout lead to updateLayout(), which resizes the view, moves placed cells, parks those out of
 * range and adds missing ones, while scrolling does just the last two. inLayout_ marks the view's
 * own resizing, so that resizeEvent() does not lay out again.
 */
#include "app/controls/WQCollectionView.h"

#include "platform/animation/Animation.h"
#include "platform/animation/AnimationClock.h"

#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <cmath>
#include <vector>

// Moves the placed cells from where they are to their frames, all in one animation. A cell
// parked meanwhile drops out.
class CollectionCellMoveAnimation final : public platform::Animation {
public:
    struct Move {
        QPointer<WQCollectionViewCellBase> cell;
        long index;
        QRect from;
        QRect to;
    };

    void setMoves(std::vector<Move> moves) { moves_ = std::move(moves); }

    void forget(const WQCollectionViewCellBase *cell)
    {
        std::erase_if(moves_, [cell](const Move &move) { return move.cell == cell; });
    }

    void setCurrentProgress(float progress) override
    {
        platform::Animation::setCurrentProgress(progress);
        const double t = std::clamp(static_cast<double>(progress), 0.0, 1.0);
        for (const Move &move : moves_) {
            // A deleted cell, or one reused for another index since, is left alone: moving it
            // would pull it away from its new place.
            if (!move.cell || move.cell->index() != move.index)
                continue;
            // Halfway from 0 to 45 is 22.5, which rounds to 23; at t = 1 the result is the target
            // itself.
            auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
            move.cell->setGeometry(mix(move.from.x(), move.to.x()), mix(move.from.y(), move.to.y()),
                                   mix(move.from.width(), move.to.width()), mix(move.from.height(), move.to.height()));
        }
    }

private:
    std::vector<Move> moves_;
};

namespace {

// A size in points as a widget size, kept within what a widget can be.
QSize widgetSize(const QSizeF &size)
{
    // NaN, infinite and negative sides become 0. Others round up, and the 1e-9 keeps a tiny
    // calculation error from adding a pixel: 80.0000000001 gives 80, 80.5 gives 81.
    auto clampSide = [](double v) {
        if (!std::isfinite(v) || v <= 0.0)
            return 0;
        return static_cast<int>(std::min(std::ceil(v - 1e-9), static_cast<double>(QWIDGETSIZE_MAX)));
    };
    return QSize(clampSide(size.width()), clampSide(size.height()));
}

QRect cellFrame(const QRectF &frame)
{
    return frame.toRect();
}

} // namespace

int WQCollectionView::arrowKeyCode(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Left:
        return LeftArrowKeyCode;
    case Qt::Key_Right:
        return RightArrowKeyCode;
    case Qt::Key_Down:
        return DownArrowKeyCode;
    case Qt::Key_Up:
        return UpArrowKeyCode;
    default:
        return -1;
    }
}

WQCollectionView::WQCollectionView(QWidget *parent)
    : QWidget(parent)
{
    setupCollectionView();
}

WQCollectionView::WQCollectionView(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    // Qt holds back the resize event of a widget not shown yet, so resizeEvent() does not run
    // before model_ exists.
    setGeometry(frame);
    setupCollectionView();
}

WQCollectionView::~WQCollectionView()
{
    // The cells are owned by the model, not by Qt's parent chain: delete them first.
    moveAnimation_.reset();
    model_.reset();
}

// The model and the animation come first because the reload uses both; the scroll area comes
// before the first layout, which reads the viewport's height. With no data source yet this load
// finds 0 cells, so setting one calls for another reloadData().
void WQCollectionView::setupCollectionView()
{
    model_ = std::make_unique<CollectionGridModel>(static_cast<CollectionGridHost &>(*this));
    moveAnimation_ = std::make_unique<CollectionCellMoveAnimation>();
    moveAnimation_->setDuration(ReorderDuration);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    followScrollArea();
    reloadData();
}

void WQCollectionView::setCellSize(const QSizeF &size)
{
    model_->setCellSize(size);
    updateLayout(false);
}

void WQCollectionView::setDesiredNumberOfColumns(unsigned long count)
{
    model_->setDesiredNumberOfColumns(count);
    updateLayout();
}

void WQCollectionView::setDesiredNumberOfRows(unsigned long count)
{
    model_->setDesiredNumberOfRows(count);
    updateLayout();
}

void WQCollectionView::setFrame(const QRect &frame)
{
    inLayout_ = true;
    setGeometry(frame);
    inLayout_ = false;
    updateLayout(false);
}

void WQCollectionView::reloadData()
{
    // Between beginChanges() and commitChanges() a reload is only noted; commitChanges() then does
    // one, however many were asked for.
    if (updatingData_) {
        calledReloadData_ = true;
        return;
    }
    moveAnimation_->stopAnimation();
    model_->reload();
    updateLayout();
    addMissingCells();
}

// A flag, not a count: with nested calls the first commitChanges() ends the changes. Until then
// the setters change the model but not the layout.
void WQCollectionView::beginChanges()
{
    updatingData_ = true;
}

void WQCollectionView::commitChanges()
{
    // Cleared first, since reloadData() and updateLayout() both hold back while it is set.
    updatingData_ = false;
    if (calledReloadData_)
        reloadData();
    else
        updateLayout();
    calledReloadData_ = false;
}

std::unique_ptr<WQCollectionViewCellBase> WQCollectionView::dequeueReusableCellWithIdentifier(const QString &identifier)
{
    return model_->dequeueReusableCell(identifier);
}

std::map<long, WQCollectionViewCellBase *> WQCollectionView::visibleCells() const
{
    std::map<long, WQCollectionViewCellBase *> cells;
    for (const auto &[index, cell] : model_->visibleCells())
        cells.emplace(index, cell.get());
    return cells;
}

// Gives the model the grid's size and, inside a scroll area, the viewport's height, then takes on
// the size it returns. Missing cells are added last, straight at their final frames, so they take
// no part in the animated move.
void WQCollectionView::updateLayout(bool animated)
{
    if (updatingData_)
        return;
    std::optional<double> fill;
    if (viewport_)
        fill = viewport_->height();
    const QSize newSize = widgetSize(model_->layout(QSizeF(size()), fill));
    inLayout_ = true;
    resize(newSize);
    inLayout_ = false;
    reorderCellsAnimated(animated);
    removeInvisibleCells();
    addMissingCells();
}

QRectF WQCollectionView::visibleRect() const
{
    // mapFrom() needs an ancestor, hence the parent test. For a grid of 200 x 400 scrolled by 80
    // in a viewport of 200 x 100, the viewport's corner maps to (0, 80) and the result is (0, 80,
    // 200, 100).
    if (viewport_ && parentWidget() == viewport_)
        return QRectF(QRect(mapFrom(viewport_, QPoint(0, 0)), viewport_->size()) & rect());
    return QRectF(rect());
}

void WQCollectionView::reorderCellsAnimated(bool animated)
{
    moveAnimation_->stopAnimation();
    if (!animated) {
        for (const auto &[index, cell] : model_->visibleCells())
            cell->setGeometry(cellFrame(rectForCellAtIndex(index)));
        return;
    }
    // The starting frames are read after the stop, so a cell caught in an earlier move goes on
    // from where it stands. Cells already in place are left out.
    std::vector<CollectionCellMoveAnimation::Move> moves;
    for (const auto &[index, cell] : model_->visibleCells()) {
        const QRect to = cellFrame(rectForCellAtIndex(index));
        if (cell->geometry() != to)
            moves.push_back({cell.get(), index, cell->geometry(), to});
    }
    if (moves.empty())
        return;
    moveAnimation_->setMoves(std::move(moves));
    moveAnimation_->startAnimation();
}

void WQCollectionView::removeInvisibleCells()
{
    model_->removeInvisibleCells(visibleRange());
}

void WQCollectionView::addMissingCells()
{
    model_->addMissingCells(visibleRange());
}

void WQCollectionView::scrollViewDidScroll()
{
    // Parks first, so that the data source can dequeue the cells that just left for the ones
    // coming in.
    removeInvisibleCells();
    addMissingCells();
    update();
}

QAbstractScrollArea *WQCollectionView::enclosingScrollArea() const
{
    QWidget *viewport = parentWidget();
    auto *area = viewport ? qobject_cast<QAbstractScrollArea *>(viewport->parentWidget()) : nullptr;
    return area && area->viewport() == viewport ? area : nullptr;
}

void WQCollectionView::followScrollArea()
{
    QAbstractScrollArea *area = enclosingScrollArea();
    // Returning for the same area keeps the scroll bars from being connected twice.
    if (area == scrollArea_)
        return;
    if (viewport_)
        viewport_->removeEventFilter(this);
    if (scrollArea_) {
        disconnect(scrollArea_->verticalScrollBar(), nullptr, this, nullptr);
        disconnect(scrollArea_->horizontalScrollBar(), nullptr, this, nullptr);
    }
    scrollArea_ = area;
    viewport_ = area ? area->viewport() : nullptr;
    if (!area)
        return;
    viewport_->installEventFilter(this);
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &WQCollectionView::scrollViewDidScroll);
    connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, this, &WQCollectionView::scrollViewDidScroll);
}

bool WQCollectionView::event(QEvent *event)
{
    // QScrollArea::setWidget() reparents the grid into the viewport, which is how the grid learns
    // of its area.
    if (event->type() == QEvent::ParentChange)
        followScrollArea();
    return QWidget::event(event);
}

bool WQCollectionView::eventFilter(QObject *watched, QEvent *event)
{
    // A larger viewport can show more rows while the grid keeps its size, and then no
    // resizeEvent() of the grid would make their cells.
    if (event->type() == QEvent::Resize && viewport_ && watched == viewport_.data())
        scrollViewDidScroll();
    return QWidget::eventFilter(watched, event);
}

void WQCollectionView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A frame change from outside lays the grid out again, as setFrame() does.
    if (!inLayout_)
        updateLayout(false);
}

long WQCollectionView::indexUnderMouse(const QMouseEvent *event) const
{
    return indexOfCellAtPoint(event->position());
}

void WQCollectionView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        mouseDown(event);
    else
        QWidget::mousePressEvent(event);
}

void WQCollectionView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt turns the second press of a double click into this event; it is a mouse down here.
    if (event->button() == Qt::LeftButton)
        mouseDown(event);
    else
        QWidget::mouseDoubleClickEvent(event);
}

void WQCollectionView::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        mouseDragged(event);
    else
        mouseMoved(event);
}

void WQCollectionView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        mouseUp(event);
    else
        QWidget::mouseReleaseEvent(event);
}

void WQCollectionView::enterEvent(QEnterEvent *event)
{
    mouseEntered(event);
}

void WQCollectionView::leaveEvent(QEvent *event)
{
    mouseExited(event);
}

void WQCollectionView::keyPressEvent(QKeyEvent *event)
{
    keyDown(event);
}

void WQCollectionView::mouseDown(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    selectCellAtIndex(indexUnderMouse(event));
}

void WQCollectionView::mouseDragged(QMouseEvent *event)
{
    selectCellAtIndex(indexUnderMouse(event));
    // ensureVisible() belongs to QScrollArea, not to its base class. Margins of 0 scroll just far
    // enough to show the pointer, and scrolling goes on only with further mouse moves, as no timer
    // repeats it.
    if (auto *area = qobject_cast<QScrollArea *>(scrollArea_.data())) {
        const QPointF p = event->position();
        if (!visibleRect().contains(p))
            area->ensureVisible(static_cast<int>(p.x()), static_cast<int>(p.y()), 0, 0);
    }
}

void WQCollectionView::mouseUp(QMouseEvent *event)
{
    selectCellAtIndex(indexUnderMouse(event));
    if (unselectOnMouseUp_)
        deselectAllCells();
    model_->setLastSelection(gridNow());
}

void WQCollectionView::mouseMoved(QMouseEvent *event)
{
    hoverOverCellAtIndex(indexUnderMouse(event));
    // Passed on, as the platform does with moves.
    event->ignore();
}

void WQCollectionView::mouseEntered(QEvent *event)
{
    // Names QWidget's handler, because the grid's own enterEvent() would call back here without
    // end.
    QWidget::enterEvent(static_cast<QEnterEvent *>(event));
}

void WQCollectionView::mouseExited(QEvent *)
{
    hoverOutOfLastCell();
}

void WQCollectionView::keyDown(QKeyEvent *event)
{
    // Taken either way: not passed on.
    event->accept();
    if (model_->selection().empty())
        return;
    const int code = arrowKeyCode(event->key());
    if (code >= 0) {
        // Worked out before the selection is cleared, as the move starts from it. Without a target
        // NotFound is passed, and the old selection is already gone.
        const std::optional<long> target = model_->arrowTarget(code);
        deselectAllCells();
        selectCellAtIndex(target.value_or(NotFound));
        return;
    }
    // A copy, since the delegate may change the selection in keyEvent() while the loop runs. It
    // may also be unset there, so delegate_ is tested on each round.
    const std::set<long> selected = model_->selection();
    for (long index : selected)
        if (delegate_)
            delegate_->keyEvent(this, event, index);
}

unsigned long WQCollectionView::gridNumberOfCells()
{
    return dataSource_ ? dataSource_->numberOfCellsInCollectionView(this) : 0;
}

std::unique_ptr<WQCollectionViewCellBase> WQCollectionView::gridCellForIndex(long index)
{
    return dataSource_ ? dataSource_->cellForIndex(this, index) : nullptr;
}

void WQCollectionView::gridAttachCell(WQCollectionViewCellBase *cell, const QRectF &frame)
{
    // Cells pass the clicks they ignore on to the grid.
    cell->setParent(this);
    cell->setGeometry(cellFrame(frame));
    // setParent() hides a widget, so a reused cell has to be shown again.
    cell->show();
}

// The cell leaves the animation first, or the next step could still move it while parked. Without
// a parent it is not deleted as a child of the grid and belongs to the model alone.
void WQCollectionView::gridDetachCell(WQCollectionViewCellBase *cell)
{
    moveAnimation_->forget(cell);
    cell->hide();
    cell->setParent(nullptr);
}

void WQCollectionView::gridDidSelect(long index)
{
    if (delegate_)
        delegate_->didSelectCellAtIndex(this, index);
}

void WQCollectionView::gridDidDeselect(long index)
{
    if (delegate_)
        delegate_->didDeselectCellAtIndex(this, index);
}

bool WQCollectionView::gridAnswersDoubleClick()
{
    return delegate_ && delegate_->answersDoubleClick();
}

void WQCollectionView::gridDidDoubleClick(long index)
{
    if (delegate_)
        delegate_->didDoubleClickedCellAtIndex(this, index);
}

double WQCollectionView::gridNow()
{
    return platform::AnimationClock::current().now();
}

double WQCollectionView::gridDoubleClickInterval()
{
    // Qt gives milliseconds: 400 becomes 0.4 seconds, where an integer division would give 0.
    return QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
}
