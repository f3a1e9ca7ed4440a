#pragma once

// The item view of a browser level: the grid (or list) of a level's items. One item is
// highlighted, drawn behind the cells; a single click or the keyboard opens it; typing selects
// by name; a truncated title shows in a bubble; a pinch (or Ctrl+wheel) changes the icon size.
// Items drag out as file URLs; files dropped on the level, on a folder item or on an
// application item go to the level, and a drag resting on a folder springs it open.

#include "app/browser/VLTDragSupport.h"
#include "app/browser/VLTItemRecord.h"
#include "app/browser/VLTTooltipView.h"
#include "app/controls/WQCollectionTooltipHost.h"
#include "app/controls/WQCollectionView.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QDrag;
class QPropertyAnimation;
class QVariantAnimation;
class VLTCollectionView;

// What the item view asks of its level besides the cells.
class VLTCollectionViewDelegate : public WQCollectionViewDelegate {
public:
    virtual void openFolder(const QString &path, const VLTItemInfo &info) = 0;
    virtual void openFile(const QString &path, const VLTItemInfo &info) = 0;
    // operationMask: bit 1 copies, else bit 2 makes links, else the files move.
    virtual void dropFiles(const QStringList &paths, const std::optional<QString> &onto, int operationMask) = 0;
    virtual void closeViewControllers(int n) = 0;
    // The level lists its folder again.
    virtual void fileModifiedAtPath(const QString &path) = 0;
    virtual void checkContentsValidity() = 0;
    virtual QString folderPath() const = 0;
    virtual bool canAcceptDroppingFile() const = 0;
    // The record shown at index; null out of range.
    virtual std::shared_ptr<VLTItemRecord> recordAtIndex(long index) const { return nullptr; }
};

// A drag over the item view, as the view keeps it between updates.
struct VLTDraggingInfo {
    QStringList paths;          // local files dragged
    bool fromThisView = false;  // dragged out of this very view
};

class VLTCollectionView : public WQCollectionView, public WQCollectionTooltipHost {
    Q_OBJECT
public:
    explicit VLTCollectionView(QWidget *parent = nullptr);
    ~VLTCollectionView() override;

    static constexpr double ListRowHeight = 21;
    static constexpr double TypeSelectWindow = 1.0;
    static constexpr double TooltipDelay = 0.5;
    static constexpr double DragUpdateInterval = 0.2;
    static constexpr double SpringDelay = 1.5;
    static constexpr double BlinkDelay = 1.25;
    static constexpr double BlinkInterval = 0.1;
    static constexpr double DragThreshold = 3;

    // Cells are drawn as grid or list rows; the highlight follows.
    bool listMode() const { return listMode_; }
    void setListMode(bool listMode);

    VLTCollectionViewDelegate *levelDelegate() const { return levelDelegate_; }
    // Also the grid's delegate.
    void setLevelDelegate(VLTCollectionViewDelegate *delegate);

    // The item's frame in the view's coordinates: the cell, as wide as the view in list mode;
    // empty out of range.
    QRectF frameForItemAtIndex(long index) const;
    // The length of the first row; 1 in list mode, 0 without items.
    long numberOfColums() const;
    long numberOfItems() const;
    std::shared_ptr<VLTItemRecord> itemAtIndex(long index) const;
    // The first item whose frame, inset by inset, holds the point; NotFound when none.
    long itemIndexAtPoint(const QPointF &point, double inset = 0) const;

    // The highlight.
    long highlightedIndex() const { return highlightedIndex_; }
    VLTHighlightView *highlightView() const { return highlightView_; }
    // Where the highlight is or is moving to.
    QRectF highlightFrame() const { return highlightFrame_; }
    // 0 while a blink hides it.
    double highlightAlpha() const { return highlightAlpha_; }
    void showHighlightFrame(const QRectF &frame, bool animated);
    void showHighlightFullFrame();
    void hideHighlightFrame();
    void sendHighlightFrameToBack();
    void highlightNext(long n);
    void highlightPrevious(long n);
    // Type-select: the first item whose name begins with text, in any case.
    void highlightWithKeywords(const QString &text);
    QString typeSelectText() const { return keyDownString_; }

    // Opens an item as a click with these modifiers would.
    void openEntry(const std::shared_ptr<VLTItemRecord> &record, Qt::KeyboardModifiers modifiers,
                   const QRectF &itemFrame);
    void checkContentsValidity();

    // The tooltip of a truncated title (WQCollectionTooltipHost).
    void setTooltipTargetFrame(const QRectF &frame) override { tooltipTargetFrame_ = frame; }
    void setTooltipTitle(const QString &title) override { tooltipTitle_ = title; }
    QRectF tooltipTargetFrame() const { return tooltipTargetFrame_; }
    QString tooltipTitle() const { return tooltipTitle_; }
    void showTooltip() override;
    void hideTooltip() override { hideTooltip(true); }
    void hideTooltipWithoutAnimation() { hideTooltip(false); }
    bool tooltipPending() const { return timers_.isActive(VLTClockTimers::Tooltip); }
    // Whether the bubble shows, and its window (null before the first tooltip).
    bool tooltipShown() const { return tooltipOpacity_ > 0; }
    QWidget *tooltipWindow() const { return tooltipWindow_.get(); }

    // A pinch: the icon size grows by magnification (0.1 is 10 %), in grid mode.
    void magnify(double magnification);

    // Drop target. point is in the view's coordinates.
    void draggingEntered(const VLTDraggingInfo &info);
    // The action the drop would take there; IgnoreAction when none.
    Qt::DropAction draggingUpdated(const QPointF &point);
    void draggingExited();
    // Prepares, performs and concludes the drop; answers whether the level took it.
    bool performDragOperation();
    void draggingEnded();
    // The level was pushed during a drag and has had no drag update yet.
    void justPushed() { justPushed_ = true; }
    bool isJustPushed() const { return justPushed_; }
    // The folder or application under the drag.
    QString droppingFolderPath() const { return droppingFolderPath_; }
    bool springPending() const { return timers_.isActive(VLTClockTimers::Spring); }
    bool blinkPending() const { return timers_.isActive(VLTClockTimers::Blink); }
    // Levels opened by springing during the current drag, over every item view.
    static int springOpenCount();

    // Drag source: the item at index dragged out; answers the operation the drop took.
    Qt::DropAction dragItemOut(long index, const QPointF &pointer);
    // The file being dragged out; none when no drag started.
    std::optional<QUrl> draggingFileURL() const { return draggingFileURL_; }

    // The view's timers (tooltip, drag updates, spring, blink) on the animation clock.
    VLTClockTimers &timers() { return timers_; }

    // Tests: the drag loop (answers the drop's action), the pointer in global coordinates and
    // the modifier keys held. Empty functions put the real ones back.
    static void setDragExecutorForTesting(std::function<Qt::DropAction(QDrag *)> executor);
    static void setCursorPositionForTesting(std::function<QPoint()> position);
    static void setModifiersForTesting(std::function<Qt::KeyboardModifiers()> modifiers);

    // Reloads since the view was made; for tests and benches.
    int reloadCount() const { return reloadCount_; }
    void reloadData();

    void mouseDown(QMouseEvent *event) override;
    void mouseDragged(QMouseEvent *event) override;
    void mouseUp(QMouseEvent *event) override;
    void mouseMoved(QMouseEvent *event) override;
    void keyDown(QKeyEvent *event) override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void rightMouseDown(const QPointF &point, const QPoint &globalPos);
    void moveHighlightTo(long index);
    void scrollFrameToVisible(const QRectF &frame);
    void typeSelect(const QString &characters);
    void openHighlighted(Qt::KeyboardModifiers modifiers);
    void showTooltipNow();
    void hideTooltip(bool animated);
    void cancelSpring();
    void checkHighlight(const QPointF &point);
    void autoscroll(const QPointF &point);
    void draggingUpdatedByTimer();
    void folderSpringWillStart(int count);
    void springOpen();
    QPointF cursorInView() const;
    static Qt::KeyboardModifiers currentModifiers();

    VLTCollectionViewDelegate *levelDelegate_ = nullptr;
    bool listMode_ = false;
    int reloadCount_ = 0;
    VLTClockTimers timers_;

    // Highlight.
    long highlightedIndex_ = NotFound;
    QPointer<VLTHighlightView> highlightView_;
    QRectF highlightFrame_;
    QPointer<QPropertyAnimation> highlightAnimation_;

    // The current press.
    bool mouseDragged_ = false;
    QPointF mouseDownLocation_;
    QPointer<QWidget> mouseDownIconView_;
    long mouseDownIndex_ = 0;
    bool dragStarted_ = false;
    std::optional<QUrl> draggingFileURL_;

    // Drop target.
    std::optional<VLTDraggingInfo> draggingInfo_;
    double lastDragUpdate_ = 0;
    double scrollRemainder_ = 0;
    bool justPushed_ = false;
    QString droppingFolderPath_;
    double highlightAlpha_ = 1;

    // Type-select.
    double lastKeyDownInterval_ = -1e9;
    QString keyDownString_;

    // Tooltip.
    QRectF tooltipTargetFrame_;
    QString tooltipTitle_;
    std::unique_ptr<QWidget> tooltipWindow_;
    VLTTooltipView *tooltipView_ = nullptr;
    double tooltipOpacity_ = 0;
    QPointer<QVariantAnimation> tooltipFade_;
};
