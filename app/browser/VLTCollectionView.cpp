/*
 * Shows the items of one browser level as a grid or a list and turns mouse, key, pinch and drag
 * input into actions on them. Records come from the level delegate, and opening and dropping go
 * back to it. One highlight view marks highlightedIndex_, which keys, hover, right click and drop
 * tracking share. A drag out runs from mouseDown through mouseDragged to dragItemOut; a drag in
 * runs from draggingEntered through draggingUpdated to performDragOperation or draggingExited,
 * while timers scroll, blink and spring folders open.
 */
#include "app/browser/VLTCollectionView.h"

#include "app/browser/VLTItemMenu.h"
#include "app/browser/VLTLevelActions.h"
#include "app/browser/VLTQuickLookWindow.h"
#include "app/browser/VLTTooltipView.h"
#include "app/browser/VLTViewController.h"
#include "app/controls/WQCollectionViewCell.h"
#include "app/settings/PreferenceController.h"
#include "app/settings/RBAliasSolverWindowController.h"
#include "app/settings/SUAliases.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/workspace/FileManager.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDebug>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Shared by all views, because a drag that springs folders open passes from one level's view to
// the next. The view it finally leaves needs the total to close that many levels.
int &springOpenCounter()
{
    static int count = 0;
    return count;
}

// Empty unless a test sets it; dragItemOut then runs the real drag.
std::function<Qt::DropAction(QDrag *)> &dragExecutor()
{
    static std::function<Qt::DropAction(QDrag *)> executor;
    return executor;
}

// Replaces the pointer position in cursorInView and draggingExited, where no event supplies one.
std::function<QPoint()> &cursorPositionHook()
{
    static std::function<QPoint()> hook;
    return hook;
}

std::function<Qt::KeyboardModifiers()> &modifiersHook()
{
    static std::function<Qt::KeyboardModifiers()> hook;
    return hook;
}

const QString SavedSearchExtension = QStringLiteral("savedSearch");
// Not a file: an entry with this URL makes openEntry ask about permission instead of opening
// something.
const QString AccessDenied = QStringLiteral("accessdenied:");

// Looks at the part after the last dot, and the case of the letters counts.
bool isSavedSearchPath(const QString &path)
{
    return QFileInfo(path).suffix() == SavedSearchExtension;
}

// Local files of a drag.
QStringList localPaths(const QMimeData *data)
{
    // Web links and other non-local URLs are skipped, so a mixed drag keeps just its files. An
    // empty result makes dragEnterEvent refuse the drag.
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            paths << QFileInfo(url.toLocalFile()).absoluteFilePath();
    return paths;
}

} // namespace

VLTCollectionView::VLTCollectionView(QWidget *parent) : WQCollectionView(parent)
{
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt reports moves only while a button is down, and the list highlight could
    // not follow the pointer.
    setMouseTracking(true);
}

VLTCollectionView::~VLTCollectionView()
{
    // The tooltip is a window of its own without a Qt parent, so it has to be closed along with
    // the view.
    if (tooltipWindow_)
        tooltipWindow_->close();
}

void VLTCollectionView::setDragExecutorForTesting(std::function<Qt::DropAction(QDrag *)> executor)
{
    dragExecutor() = std::move(executor);
}

void VLTCollectionView::setCursorPositionForTesting(std::function<QPoint()> position)
{
    cursorPositionHook() = std::move(position);
}

void VLTCollectionView::setModifiersForTesting(std::function<Qt::KeyboardModifiers()> modifiers)
{
    modifiersHook() = std::move(modifiers);
}

Qt::KeyboardModifiers VLTCollectionView::currentModifiers()
{
    // Asks for the keys as they are now, not as of the last event, since drag updates also come
    // from a timer.
    return modifiersHook() ? modifiersHook()() : QGuiApplication::queryKeyboardModifiers();
}

QPointF VLTCollectionView::cursorInView() const
{
    const QPoint global = cursorPositionHook() ? cursorPositionHook()() : QCursor::pos();
    return QPointF(mapFromGlobal(global));
}

int VLTCollectionView::springOpenCount()
{
    return springOpenCounter();
}

void VLTCollectionView::setLevelDelegate(VLTCollectionViewDelegate *delegate)
{
    // Kept twice: here with its full type for opening and dropping, and in the base class as the
    // collection's delegate.
    levelDelegate_ = delegate;
    setDelegate(delegate);
}

void VLTCollectionView::setListMode(bool listMode)
{
    // Switches the mode only. Cell size and reload are left to the caller, as setFolderStackType
    // does.
    listMode_ = listMode;
    if (highlightView_)
        highlightView_->setListMode(listMode);
}

void VLTCollectionView::reloadData()
{
    ++reloadCount_;
    WQCollectionView::reloadData();
}

void VLTCollectionView::checkContentsValidity()
{
    if (levelDelegate_)
        levelDelegate_->checkContentsValidity();
}

// ---- Items -------------------------------------------------------------------------------

long VLTCollectionView::numberOfItems() const
{
    return static_cast<long>(numberOfCells());
}

std::shared_ptr<VLTItemRecord> VLTCollectionView::itemAtIndex(long index) const
{
    // A missing delegate and an index out of range both give null, so callers can test the record
    // alone.
    if (!levelDelegate_ || index < 0 || index >= numberOfItems())
        return nullptr;
    return levelDelegate_->recordAtIndex(index);
}

QRectF VLTCollectionView::frameForItemAtIndex(long index) const
{
    // A list row spans the whole view, whatever the cell's own width. A null frame stays null and
    // does not turn into a full-width one.
    QRectF frame = rectForCellAtIndex(index);
    if (listMode_ && !frame.isNull())
        frame.setWidth(width());
    return frame;
}

long VLTCollectionView::numberOfColums() const
{
    const long items = numberOfItems();
    if (items == 0)
        return 0;
    if (listMode_)
        return 1;
    // The step for the Up and Down keys: 3 items in a grid with room for 5 columns give 3, and a
    // column count of 0 is taken as 1.
    return std::min(items, static_cast<long>(std::max<unsigned long>(numberOfColumns(), 1)));
}

// The inset shrinks the item on each side: with 10, a cell from x 0 to 100 is hit only between 10
// and 90. Drop tracking uses this so that the edges of a cell still mean the level.
long VLTCollectionView::itemIndexAtPoint(const QPointF &point, double inset) const
{
    const long index = indexOfCellAtPoint(point);
    if (index < 0 || index >= numberOfItems())
        return NotFound;
    const QRectF frame = frameForItemAtIndex(index).adjusted(inset, inset, -inset, -inset);
    return frame.contains(point) ? index : NotFound;
}

// ---- Highlight ---------------------------------------------------------------------------

void VLTCollectionView::showHighlightFrame(const QRectF &frame, bool animated)
{
    if (!highlightView_) {
        highlightView_ = new VLTHighlightView(this);
        // A new highlight is placed at its target at once, so that an animation does not bring it
        // in from the corner.
        highlightView_->setGeometry(frame.toRect());
    }
    highlightView_->setFullscreenMode(false);
    highlightFrame_ = frame;
    // A running animation would keep moving the view towards its old target.
    if (highlightAnimation_)
        highlightAnimation_->stop();
    if (animated) {
        // No start value is set, so the move begins at the present geometry. The highlight view is
        // the parent, so the animation cannot outlive it.
        auto *animation = new QPropertyAnimation(highlightView_, "geometry", highlightView_);
        animation->setDuration(100);
        animation->setEndValue(frame.toRect());
        highlightAnimation_ = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        highlightView_->setGeometry(frame.toRect());
    }
    // Below the cells, so the items are drawn over it.
    highlightView_->lower();
    highlightView_->setListMode(listMode_);
    // The alpha is 0 in the dark phase of a spring blink; the highlight then stays hidden even
    // when its frame is set again.
    highlightView_->setVisible(highlightAlpha_ > 0);
    highlightView_->update();
}

// Marks the level itself as the drop target. The folder path is cleared for that reason:
// performDragOperation reads an empty path as "into this level".
void VLTCollectionView::showHighlightFullFrame()
{
    cancelSpring();
    droppingFolderPath_.clear();
    highlightedIndex_ = NotFound;
    if (levelDelegate_ && !levelDelegate_->canAcceptDroppingFile()) {
        hideHighlightFrame();
        return;
    }
    const QRectF visible = visibleRect();
    if (!highlightView_)
        highlightView_ = new VLTHighlightView(this);
    if (highlightAnimation_)
        highlightAnimation_->stop();
    // Covers only the part scrolled into view, not the full height of the content.
    highlightFrame_ = QRectF(0, visible.y(), visible.width(), visible.height());
    highlightView_->setGeometry(highlightFrame_.toRect());
    highlightView_->setFullscreenMode(true);
    highlightView_->lower();
    highlightView_->setVisible(highlightAlpha_ > 0);
    highlightView_->update();
}

void VLTCollectionView::hideHighlightFrame()
{
    if (highlightAnimation_)
        highlightAnimation_->stop();
    if (highlightView_) {
        highlightView_->hide();
        // Deleted later but forgotten now, so the next highlight builds a new view. The arrow keys
        // read the missing view as "nothing highlighted" and start again from an end.
        highlightView_->deleteLater();
        highlightView_ = nullptr;
    }
    highlightFrame_ = QRectF();
    highlightedIndex_ = NotFound;
}

void VLTCollectionView::sendHighlightFrameToBack()
{
    if (highlightView_)
        highlightView_->lower();
}

void VLTCollectionView::scrollFrameToVisible(const QRectF &frame)
{
    // Centre plus margins of half the size and one pixel: a frame of 100 by 80 gets margins of 51
    // and 41, which brings all of it into view.
    if (auto *area = qobject_cast<QScrollArea *>(enclosingScrollArea()))
        area->ensureVisible(int(frame.center().x()), int(frame.center().y()), int(frame.width() / 2 + 1),
                            int(frame.height() / 2 + 1));
}

void VLTCollectionView::moveHighlightTo(long index)
{
    highlightedIndex_ = index;
    const QRectF frame = frameForItemAtIndex(index);
    showHighlightFrame(frame, true);
    scrollFrameToVisible(frame);
    // An open preview follows the highlight, but none is opened here.
    if (VLTQuickLookWindow::isShown())
        if (auto record = itemAtIndex(index))
            VLTQuickLookWindow::show(this, record);
}

void VLTCollectionView::highlightNext(long n)
{
    const long count = numberOfItems();
    if (count == 0)
        return;
    // Without a highlight the first item is taken. A step past the end is dropped, not shortened:
    // with 10 items, a highlight at 8 and a step of 4, it stays at 8.
    if (highlightedIndex_ == NotFound || !highlightView_)
        moveHighlightTo(0);
    else if (highlightedIndex_ + n < count)
        moveHighlightTo(highlightedIndex_ + n);
}

void VLTCollectionView::highlightPrevious(long n)
{
    const long count = numberOfItems();
    if (count == 0)
        return;
    // The mirror of highlightNext: it starts at the last item, and from index 2 a step of 4 does
    // nothing.
    if (highlightedIndex_ == NotFound || !highlightView_)
        moveHighlightTo(count - 1);
    else if (highlightedIndex_ >= n)
        moveHighlightTo(highlightedIndex_ - n);
}

void VLTCollectionView::highlightWithKeywords(const QString &text)
{
    const long count = numberOfItems();
    // The first match in display order wins, and without a match the highlight stays where it is.
    for (long i = 0; i < count; ++i) {
        const auto record = itemAtIndex(i);
        if (record && record->name.startsWith(text, Qt::CaseInsensitive)) {
            moveHighlightTo(i);
            return;
        }
    }
}

// ---- Opening -----------------------------------------------------------------------------

void VLTCollectionView::openEntry(const std::shared_ptr<VLTItemRecord> &record, Qt::KeyboardModifiers modifiers,
                                  const QRectF &itemFrame)
{
    // Special entries are sorted out first, then the request to reveal, then links; only what is
    // left reaches the delegate. Each earlier case ends the method.
    if (!record || !record->url)
        return;
    const QUrl url = *record->url;
    if (url.toString() == AccessDenied) {
        const int chosen = platform::Alert::runModal({platform::localized(QStringLiteral("Not permitted")),
                                                      platform::localized(QStringLiteral("Permission Dialogue Message Smart Folder")),
                                                      {platform::localized(QStringLiteral("Yes")),
                                                       platform::localized(QStringLiteral("No"))}});
        // Button 0 is "Yes", the first of the two in the list above.
        if (chosen == 0)
            RBAliasSolverWindowController::sharedController().openWindow();
        return;
    }
    // This entry stands for the folder being shown, so that folder is opened in the file manager.
    if (RevealInFinder::isRevealInFinder(url)) {
        if (levelDelegate_)
            platform::FileManager::showFolder(levelDelegate_->folderPath());
        return;
    }
    QString path = url.toLocalFile();
    // Qt reports the Command key on the Mac as ControlModifier: with it the item is shown in its
    // folder and not opened.
    if (modifiers & Qt::ControlModifier) {
        platform::FileManager::showItem(path);
        return;
    }
    // On a saved search each entry goes through the link handling, not only the aliases.
    const bool onSavedSearch = levelDelegate_ && isSavedSearchPath(levelDelegate_->folderPath());
    if (SUAliases::isAlias(path) || onSavedSearch) {
        // This first resolve only picks the branch. A link to a plain file, or to a folder with
        // the preference on, keeps its own path; a link to a folder with the preference off, to a
        // saved search or to nothing is resolved again, and its path replaced. An empty second
        // result ends the opening.
        const QFileInfo resolved(SUAliases::aliasResolvedTest(url, nullptr, false).toLocalFile());
        const bool exists = !resolved.filePath().isEmpty() && resolved.exists();
        const bool aliasInFinder = platform::UserDefaults::standard().boolForKey(QStringLiteral("RBOpenFolderAliasInFinder"));
        if (exists && resolved.isDir() && aliasInFinder) {
            // The link itself goes to the file manager.
        } else if (exists && !resolved.isDir() && resolved.suffix() != SavedSearchExtension) {
            // A file opens through its own path.
        } else {
            const QUrl asked = SUAliases::aliasResolvedTest(url, nullptr, true);
            if (asked.isEmpty())
                return;
            path = asked.toLocalFile();
        }
    }
    if (!levelDelegate_)
        return;
    const VLTItemInfo info{record, itemFrame};
    // A link kept as it is goes to the file manager as a file, even when it leads to a folder.
    const QFileInfo opened(path);
    // Packages are directories on disk but open as files, so they are ruled out first; a saved
    // search is a file but opens as a level.
    const bool folderLike = !VLTLevelActions::isPackage(path)
                            && ((opened.isDir() && !opened.isSymLink()) || isSavedSearchPath(path));
    if (folderLike)
        levelDelegate_->openFolder(path, info);
    else
        levelDelegate_->openFile(path, info);
}

void VLTCollectionView::openHighlighted(Qt::KeyboardModifiers modifiers)
{
    // The frame is the highlight's geometry at this moment, which may still be on its way during
    // an animation.
    if (auto record = itemAtIndex(highlightedIndex_))
        openEntry(record, modifiers, highlightView_ ? QRectF(highlightView_->geometry()) : highlightFrame_);
}

// ---- Mouse -------------------------------------------------------------------------------

void VLTCollectionView::mouseDown(QMouseEvent *event)
{
    WQCollectionView::mouseDown(event);
    checkContentsValidity();
    // On the Mac Qt reports the Control key as MetaModifier, so a Control click becomes a right
    // click. It returns before any drag state is set.
    if (event->modifiers() & Qt::MetaModifier) {
        rightMouseDown(event->position(), event->globalPosition().toPoint());
        return;
    }
    // Each press starts clean. mouseDragged_ later tells mouseUp whether this was a click, and
    // dragStarted_ limits a press to one drag.
    mouseDragged_ = false;
    dragStarted_ = false;
    draggingFileURL_.reset();
    // Measured in window coordinates, as is the later distance in mouseDragged, so the two can be
    // subtracted.
    mouseDownLocation_ = event->scenePosition();
    mouseDownIconView_ = nullptr;
    const long index = itemIndexAtPoint(event->position());
    if (index != NotFound) {
        mouseDownIndex_ = index;
        if (auto *cell = dynamic_cast<WQCollectionViewCell *>(cellAtIndex(index))) {
            cell->setHighlighted(true);
            // A drag out starts only from a cell remembered here; a press beside the items leaves
            // this null, and mouseDragged stops there.
            mouseDownIconView_ = cell;
        }
    }
}

void VLTCollectionView::mouseDragged(QMouseEvent *event)
{
    WQCollectionView::mouseDragged(event);
    hideTooltip();
    if (auto *cell = dynamic_cast<WQCollectionViewCell *>(mouseDownIconView_.data()))
        cell->setHighlighted(false);
    if (!mouseDragged_) {
        // From here on the press is no click: mouseUp will not open anything.
        mouseDragged_ = true;
        const QPointF d = event->scenePosition() - mouseDownLocation_;
        if (d.x() * d.x() + d.y() * d.y() <= DragThreshold * DragThreshold)
            return;
    }
    if (dragStarted_ || !mouseDownIconView_)
        return;
    dragItemOut(mouseDownIndex_, event->position());
}

void VLTCollectionView::mouseUp(QMouseEvent *event)
{
    WQCollectionView::mouseUp(event);
    if (auto *cell = dynamic_cast<WQCollectionViewCell *>(mouseDownIconView_.data()))
        cell->setHighlighted(false);
    // Forgotten before the click is handled, because opening an entry may replace what this view
    // shows.
    mouseDownIconView_ = nullptr;
    if (mouseDragged_)
        return;
    const long index = itemIndexAtPoint(event->position());
    if (index != NotFound)
        openEntry(itemAtIndex(index), event->modifiers(), frameForItemAtIndex(index));
}

void VLTCollectionView::mouseMoved(QMouseEvent *event)
{
    // Ignored so that Qt passes the move on to the parent widget as well.
    event->ignore();
    if (!listMode_)
        return;
    // In the list the highlight follows the pointer without animation. Past the last item it stays
    // on the row it had.
    const long index = indexOfCellAtPoint(event->position());
    if (index >= 0 && index < numberOfItems()) {
        highlightedIndex_ = index;
        showHighlightFrame(frameForItemAtIndex(index), false);
    }
}

void VLTCollectionView::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    rightMouseDown(QPointF(event->pos()), event->globalPos());
}

void VLTCollectionView::rightMouseDown(const QPointF &point, const QPoint &globalPos)
{
    checkContentsValidity();
    // A tooltip still waiting for its delay would otherwise appear over the menu.
    timers_.cancel(VLTClockTimers::Tooltip);
    const long index = itemIndexAtPoint(point);
    if (index == NotFound)
        return;
    cancelSpring();
    droppingFolderPath_.clear();
    highlightedIndex_ = index;
    showHighlightFrame(frameForItemAtIndex(index), false);
    const auto record = itemAtIndex(index);
    // The entry that reveals the folder gets the highlight but no menu, as it is not a file of its
    // own.
    if (!record || (record->url && RevealInFinder::isRevealInFinder(*record->url)))
        return;
    VLTItemMenu::popUp(this, dynamic_cast<VLTViewController *>(levelDelegate_), {record}, globalPos);
}

// ---- Keys --------------------------------------------------------------------------------

void VLTCollectionView::keyDown(QKeyEvent *event)
{
    event->accept();
    checkContentsValidity();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool command = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const int key = event->key();
    // Also asks for the record, so the branches below that test this flag can use it without a
    // null check.
    const bool highlighted = highlightedIndex_ != NotFound && itemAtIndex(highlightedIndex_);

    if (key == Qt::Key_Right || (key == Qt::Key_Tab && !shift)) {
        // In the list, Right and Tab enter the highlighted item; without a highlight they fall
        // back to choosing the first row.
        if (listMode_ && highlighted)
            openHighlighted({});
        else
            highlightNext(1);
        return;
    }
    if (key == Qt::Key_Left || key == Qt::Key_Backtab || (key == Qt::Key_Tab && shift)) {
        // The counterpart of entering with Right: in the list, Left closes this level.
        if (listMode_) {
            if (levelDelegate_)
                levelDelegate_->closeViewControllers(1);
        } else {
            highlightPrevious(1);
        }
        return;
    }
    if (key == Qt::Key_Down && !command) {
        // Moves one row down in the same column: with 5 columns, from item 7 to item 12.
        highlightNext(numberOfColums());
        return;
    }
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && command && highlighted) {
        auto record = itemAtIndex(highlightedIndex_);
        if (record->url) {
            // On the heap, since the answer may come after this method has returned. The view is
            // its parent and may delete it earlier, so the callback goes through a guarded
            // pointer.
            QPointer<VLTItemMenu> menu =
                new VLTItemMenu(this, dynamic_cast<VLTViewController *>(levelDelegate_), {record}, this);
            menu->moveToTrash([menu](const QStringList &, const QStringList &) {
                if (menu)
                    menu->deleteLater();
            });
        }
        return;
    }
    if (key == Qt::Key_Up && !command) {
        highlightPrevious(numberOfColums());
        return;
    }
    if (key == Qt::Key_Space) {
        // Without an item to show, Space can still close a preview that is open.
        const auto record = itemAtIndex(highlightedIndex_);
        if (record)
            VLTQuickLookWindow::toggle(this, record);
        else if (VLTQuickLookWindow::isShown())
            VLTQuickLookWindow::close();
        return;
    }
    const bool isReturn = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (highlighted && (isReturn || (command && (key == Qt::Key_Down || key == Qt::Key_O)))) {
        // Return passes its modifiers on, so with Control held openEntry reveals the item. For the
        // shortcuts with Down and O, Control belongs to the shortcut itself and is left out, or
        // they would reveal instead of open.
        openHighlighted(isReturn ? mods : Qt::KeyboardModifiers());
        return;
    }
    if (key == Qt::Key_Up && command) {
        if (levelDelegate_)
            levelDelegate_->closeViewControllers(1);
        return;
    }
    if (command && highlighted) {
        const auto record = itemAtIndex(highlightedIndex_);
        switch (key) {
        case Qt::Key_I: {
            VLTItemMenu menu(this, dynamic_cast<VLTViewController *>(levelDelegate_), {record});
            menu.getInfo();
            return;
        }
        case Qt::Key_R:
            // Shows where a link leads; for an ordinary file the key does nothing.
            if (record->url && record->url->isLocalFile() && SUAliases::isAlias(record->url->toLocalFile())) {
                const QUrl target = SUAliases::aliasResolvedTest(*record->url, nullptr, false);
                if (!target.isEmpty())
                    platform::FileManager::showItem(target.toLocalFile());
            }
            return;
        // Taken here so that it does not fall through to the type selection below.
        case Qt::Key_W:
            return;
        case Qt::Key_Y:
            VLTQuickLookWindow::show(this, record);
            return;
        default:
            break;
        }
    }
    typeSelect(event->text());
}

void VLTCollectionView::typeSelect(const QString &characters)
{
    const double now = VLTClockTimers::now();
    // A pause longer than the window starts a new word. "d" and "o" typed quickly search for "do";
    // with a pause between them, the second key searches for "o" alone.
    if (now - lastKeyDownInterval_ > TypeSelectWindow)
        keyDownString_.clear();
    if (!characters.isEmpty()) {
        keyDownString_ += characters;
        highlightWithKeywords(keyDownString_);
    }
    // Renewed even for a key without text, so such a key also extends the time for the current
    // word.
    lastKeyDownInterval_ = now;
}

// ---- Frame, pinch ------------------------------------------------------------------------

void VLTCollectionView::resizeEvent(QResizeEvent *event)
{
    WQCollectionView::resizeEvent(event);
    cancelSpring();
    droppingFolderPath_.clear();
    // The stored frame belongs to the old layout, so the highlight and any waiting spring are
    // dropped.
    hideHighlightFrame();
    // Rows take the new width. The comparison avoids setting the same cell size again.
    if (listMode_ && cellSize() != QSizeF(width(), ListRowHeight))
        setCellSize(QSizeF(width(), ListRowHeight));
}

bool VLTCollectionView::event(QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        // Tab and Shift-Tab move through the items, not the focus chain.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyDown(key);
            return true;
        }
    }
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture)
            magnify(gesture->value());
        // Swipes and the rest do nothing here.
        event->accept();
        return true;
    }
    return WQCollectionView::event(event);
}

void VLTCollectionView::wheelEvent(QWheelEvent *event)
{
    // One wheel notch is 120 units and counts as 0.1, so it changes the icon size by a tenth.
    if (event->modifiers() & Qt::ControlModifier) {
        event->accept();
        if (event->angleDelta().y() != 0)
            magnify(event->angleDelta().y() / 120.0 * 0.1);
        return;
    }
    WQCollectionView::wheelEvent(event);
}

void VLTCollectionView::magnify(double magnification)
{
    if (!listMode_) {
        const double size = double(platform::UserDefaults::standard().integerForKey(QStringLiteral("VLTIconSize")))
                            * (1 + magnification);
        // Kept between 60 and 256: from 250 one notch up would give 275 and is cut to 256, and
        // from 64 one notch down would give 57.6 and is raised to 60.
        PreferenceController::sharedPreferenceController().setIconSize(std::clamp(size, 60.0, 256.0));
    }
    hideHighlightFrame();
    hideTooltip();
}

// ---- Tooltip -----------------------------------------------------------------------------

void VLTCollectionView::showTooltip()
{
    // The delay applies only until the bubble has been built once; after that tooltips come at
    // once.
    if (tooltipView_)
        showTooltipNow();
    else
        timers_.start(VLTClockTimers::Tooltip, TooltipDelay, [this] { showTooltipNow(); });
}

void VLTCollectionView::showTooltipNow()
{
    // A direct call also ends the wait, so the tooltip is not shown a second time.
    timers_.cancel(VLTClockTimers::Tooltip);
    // Built once and then reused, so the scroll bars are connected once as well. The window takes
    // neither focus nor mouse input and cannot get in the way of the items below it.
    if (!tooltipWindow_) {
        tooltipWindow_ = std::make_unique<QWidget>(nullptr, Qt::ToolTip | Qt::FramelessWindowHint
                                                                | Qt::WindowTransparentForInput
                                                                | Qt::WindowDoesNotAcceptFocus);
        tooltipWindow_->setAttribute(Qt::WA_TranslucentBackground);
        tooltipWindow_->setAttribute(Qt::WA_ShowWithoutActivating);
        tooltipWindow_->setAttribute(Qt::WA_TransparentForMouseEvents);
        tooltipWindow_->setGeometry(0, 0, 100, 32);
        tooltipWindow_->setWindowOpacity(0);
        tooltipView_ = new VLTTooltipView(tooltipWindow_.get());
        tooltipView_->setGeometry(0, 0, 100, 32);
        // Scrolling drops the bubble.
        if (QAbstractScrollArea *area = enclosingScrollArea()) {
            connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { hideTooltipWithoutAnimation(); });
            connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { hideTooltipWithoutAnimation(); });
        }
    }
    if (!isVisible()) {
        tooltipWindow_->setWindowOpacity(0);
        return;
    }
    tooltipView_->setTitle(tooltipTitle_);
    const QRectF t = tooltipTargetFrame_;
    // Tests one point, the lower left corner of the target: for a target at y 40 with height 80, y
    // 120 has to be visible. Scrolled out of sight, the tooltip fades away.
    if (!QRectF(t.x(), t.y() + t.height(), 1, 1).intersects(visibleRect())) {
        hideTooltip(true);
        return;
    }
    const double width = QFontMetricsF(VLTTooltipView::titleAttributes().font).horizontalAdvance(tooltipTitle_)
                         + 2 * VLTTooltipView::titleOffset();
    const QRectF local = VLTDragSupport::tooltipFrame(t, width, listMode_);
    QPointF global = QPointF(mapToGlobal(local.topLeft().toPoint()));
    if (QScreen *screen = window()->screen()) {
        const QRect visible = screen->availableGeometry();
        // Uses the available area of the screen, so the bubble is not placed past its left or
        // right side.
        global.setX(VLTDragSupport::clampToScreen(global.x(), width, visible.left(), visible.left() + visible.width()));
    }
    // A fade still running would go on lowering the opacity set below.
    if (tooltipFade_)
        tooltipFade_->stop();
    tooltipOpacity_ = 1;
    tooltipWindow_->setGeometry(QRectF(global, QSizeF(width, 32)).toRect());
    tooltipView_->setGeometry(0, 0, int(std::ceil(width)), 32);
    tooltipWindow_->show();
    tooltipWindow_->raise();
    tooltipWindow_->setWindowOpacity(1);
}

void VLTCollectionView::hideTooltip(bool animated)
{
    timers_.cancel(VLTClockTimers::Tooltip);
    // tooltipOpacity_ is the state aimed for, not the one on screen: it is already 0 during a
    // fade, so a second call does not start another.
    if (tooltipOpacity_ != 1 || !tooltipWindow_)
        return;
    if (tooltipFade_)
        tooltipFade_->stop();
    tooltipOpacity_ = 0;
    if (!animated) {
        tooltipWindow_->setWindowOpacity(0);
        return;
    }
    auto *fade = new QVariantAnimation(this);
    fade->setDuration(200);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    QWidget *window = tooltipWindow_.get();
    // The window is the context object, so the connection ends with it and the captured pointer is
    // not used afterwards.
    connect(fade, &QVariantAnimation::valueChanged, window, [window](const QVariant &v) { window->setWindowOpacity(v.toDouble()); });
    tooltipFade_ = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- Drag source -------------------------------------------------------------------------

Qt::DropAction VLTCollectionView::dragItemOut(long index, const QPointF &pointer)
{
    const auto record = itemAtIndex(index);
    if (!record || !record->url)
        return Qt::IgnoreAction;
    // Set before the drag runs, so that further moves of the same press do not start a second one.
    dragStarted_ = true;
    // This entry stands for no file of its own, so there is nothing to drag out.
    if (RevealInFinder::isRevealInFinder(*record->url)) {
        draggingFileURL_.reset();
        return Qt::IgnoreAction;
    }
    hideTooltip();
    const QUrl url = *record->url;
    // Kept for the length of the drag: performDragOperation compares it with the target to notice
    // a folder dropped onto itself.
    draggingFileURL_ = url;

    auto *data = new QMimeData;
    data->setUrls({url});
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    if (QWidget *cell = cellAtIndex(index)) {
        const QPixmap image = cell->grab();
        drag->setPixmap(image);
        const QPointF inCell = pointer - QPointF(cell->pos());
        // In the list the picture hangs centred on the pointer, 8 points down. The width counts
        // device pixels: 400 at a ratio of 2 gives 400 / 2 / 2 = 100.
        if (listMode_)
            drag->setHotSpot(QPoint(image.width() / 2 / std::max(1, int(image.devicePixelRatio())), 8));
        else
            drag->setHotSpot(inCell.toPoint());
    }

    // The drag runs its own event loop, in which levels may open or close and this view may be
    // deleted. No member may be touched before the check below.
    QPointer<VLTCollectionView> self(this);
    const Qt::DropAction action = dragExecutor() ? dragExecutor()(drag)
                                                 : drag->exec(Qt::MoveAction | Qt::CopyAction | Qt::LinkAction, Qt::MoveAction);
    // Qt disposes of a drag after exec; with the replacement in place that has to be done here.
    if (dragExecutor())
        drag->deleteLater();
    // Not a member, so it can be cleared even if the view is gone.
    springOpenCounter() = 0;
    if (!self)
        return action;
    if (action != Qt::IgnoreAction && draggingFileURL_) {
        if (action == Qt::MoveAction)
            qInfo().noquote() << "** move **";
        // The level is told about the dragged file only after an accepted drop; a cancelled drag
        // leaves it alone.
        if (levelDelegate_)
            levelDelegate_->fileModifiedAtPath(draggingFileURL_->toLocalFile());
        draggingFileURL_.reset();
    }
    return action;
}

// ---- Drop target -------------------------------------------------------------------------

void VLTCollectionView::cancelSpring()
{
    // The blink only announces the spring, so both end together.
    timers_.cancel(VLTClockTimers::Spring);
    timers_.cancel(VLTClockTimers::Blink);
}

void VLTCollectionView::draggingEntered(const VLTDraggingInfo &info)
{
    // Gives autoscroll a starting time, so that its first step does not count the time before the
    // drag came in.
    lastDragUpdate_ = VLTClockTimers::now();
    scrollRemainder_ = 0;
    // Drives the updates while the pointer rests, so scrolling and highlighting go on without move
    // events.
    timers_.start(VLTClockTimers::DragUpdate, DragUpdateInterval, [this] { draggingUpdatedByTimer(); });
    draggingInfo_ = info;
}

void VLTCollectionView::draggingUpdatedByTimer()
{
    // Armed again before the update, because draggingUpdated gives up at once when this timer is
    // not active.
    timers_.start(VLTClockTimers::DragUpdate, DragUpdateInterval, [this] { draggingUpdatedByTimer(); });
    draggingUpdated(cursorInView());
}

Qt::DropAction VLTCollectionView::draggingUpdated(const QPointF &point)
{
    justPushed_ = false;
    // After an exit, a drop or a spring the timer is off, and late move events are refused here.
    if (!draggingInfo_ || !timers_.isActive(VLTClockTimers::DragUpdate))
        return Qt::IgnoreAction;
    // Scrolls before the time is renewed, since the distance depends on the time since the last
    // update; the highlight comes last and sees the items after the scroll.
    autoscroll(point);
    lastDragUpdate_ = VLTClockTimers::now();
    checkHighlight(point);
    // An item held over its own place is no target, so it gets neither a highlight nor a drop.
    if (draggingInfo_->fromThisView && highlightedIndex_ != NotFound && highlightedIndex_ == mouseDownIndex_) {
        hideHighlightFrame();
        return Qt::IgnoreAction;
    }
    return VLTDragSupport::dropActionForModifiers(currentModifiers());
}

void VLTCollectionView::autoscroll(const QPointF &point)
{
    QAbstractScrollArea *area = enclosingScrollArea();
    if (!area)
        return;
    const double y = QPointF(mapTo(area, point.toPoint())).y();
    const double dt = VLTClockTimers::now() - lastDragUpdate_;
    // Parts of a pixel are carried over: three steps of 0.4 move the bar by 0, 0 and 1 and leave
    // 0.2. Truncating towards zero treats both directions alike.
    scrollRemainder_ += VLTDragSupport::autoscrollDelta(y, 0, area->height(), dt);
    const double whole = std::trunc(scrollRemainder_);
    if (whole == 0)
        return;
    scrollRemainder_ -= whole;
    QScrollBar *bar = area->verticalScrollBar();
    bar->setValue(bar->value() + int(whole));
}

void VLTCollectionView::checkHighlight(const QPointF &point)
{
    // Grid cells leave a margin of 10 that means the level itself; list rows use their full
    // height.
    const long index = itemIndexAtPoint(point, listMode_ ? 0 : 10);
    if (index == NotFound) {
        showHighlightFullFrame();
        return;
    }
    highlightedIndex_ = index;
    const auto record = itemAtIndex(index);
    if (!record || !record->url || !record->url->isLocalFile()) {
        showHighlightFullFrame();
        return;
    }
    const QString path = record->url->toLocalFile();
    // The link's target decides what kind of item this is, but the path remembered for the drop is
    // the link's own, and it is resolved again then.
    QString reached = path;
    if (SUAliases::isAlias(path))
        reached = SUAliases::aliasResolvedTest(*record->url, nullptr, false).toLocalFile();
    const QFileInfo target(reached);
    // A broken link, or a target that is missing or not accessible, counts as a drop into the
    // level.
    if (reached.isEmpty() || !target.exists() || !SUAliases::isAccessible(reached)) {
        showHighlightFullFrame();
        return;
    }
    const bool folder = target.isDir() && !VLTLevelActions::isPackage(reached);
    const QString suffix = target.suffix();
    const bool application = !folder && (suffix.compare(QLatin1String("app"), Qt::CaseInsensitive) == 0
                                          || suffix.compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0);
    if (!folder && !application) {
        showHighlightFullFrame();
        return;
    }
    showHighlightFrame(frameForItemAtIndex(index), false);
    if (application) {
        // An application takes a drop but does not spring open, so the timers of a folder passed
        // before are stopped.
        cancelSpring();
        droppingFolderPath_ = path;
        return;
    }
    // Still over the same folder: its timers run on. Starting them again with each update would
    // keep putting the opening off.
    if (path == droppingFolderPath_)
        return;
    droppingFolderPath_ = path;
    timers_.start(VLTClockTimers::Spring, SpringDelay, [this] { springOpen(); });
    timers_.start(VLTClockTimers::Blink, BlinkDelay, [this] { folderSpringWillStart(0); });
    // Each new folder begins with a visible highlight, whatever phase an earlier blink ended in.
    highlightAlpha_ = 1;
    if (highlightView_)
        highlightView_->setVisible(true);
}

void VLTCollectionView::folderSpringWillStart(int count)
{
    // Counted from the blink's own time, so late wake-ups do not add up.
    if (count + 1 < 5)
        timers_.startAt(VLTClockTimers::Blink, timers_.deadline(VLTClockTimers::Blink) + BlinkInterval,
                        [this, count] { folderSpringWillStart(count + 1); });
    // Five calls, with counts 0 to 4, turn the highlight from 1 to 0, 1, 0, 1, 0; then the
    // blinking ends.
    highlightAlpha_ = highlightAlpha_ != 0 ? 0 : 1;
    if (highlightView_)
        highlightView_->setVisible(highlightAlpha_ > 0);
}

void VLTCollectionView::springOpen()
{
    timers_.cancel(VLTClockTimers::Blink);
    // This view stops following the drag here, because the level about to open takes over.
    timers_.cancel(VLTClockTimers::DragUpdate);
    ++springOpenCounter();
    draggingInfo_.reset();
    // Opening a level may delete this view, so the pointer is checked before the members are used
    // again.
    QPointer<VLTCollectionView> self(this);
    // The position is read afresh, as a timer and not an event leads here.
    const long index = itemIndexAtPoint(cursorInView());
    if (index != NotFound && levelDelegate_) {
        const auto record = itemAtIndex(index);
        if (record && record->url) {
            const QUrl resolved = SUAliases::aliasResolvedTest(*record->url, nullptr, true);
            if (!resolved.isEmpty())
                levelDelegate_->openFolder(resolved.toLocalFile(), VLTItemInfo{record, frameForItemAtIndex(index)});
        }
    }
    if (!self)
        return;
    cancelSpring();
    droppingFolderPath_.clear();
}

void VLTCollectionView::draggingExited()
{
    // draggingUpdated clears this flag, so if it is still set no update has come since, and the
    // exit is carried out as a drop.
    if (justPushed_) {
        justPushed_ = false;
        if (draggingInfo_)
            performDragOperation();
    }
    timers_.cancel(VLTClockTimers::DragUpdate);
    highlightAlpha_ = 1;
    draggingInfo_.reset();
    hideHighlightFrame();
    if (!isVisible())
        return;
    if (QAbstractScrollArea *area = enclosingScrollArea()) {
        const QPointF pointer = QPointF(area->mapFromGlobal(cursorPositionHook() ? cursorPositionHook()() : QCursor::pos()));
        // The area shrinks by 5 on each side, so a pointer just inside the edge already counts as
        // outside. After two springs, leaving this way closes two levels.
        const QRectF clip = QRectF(area->viewport()->geometry()).adjusted(5, 5, -5, -5);
        if (!clip.contains(pointer) && levelDelegate_ && springOpenCounter() > 0)
            levelDelegate_->closeViewControllers(springOpenCounter());
    }
    springOpenCounter() = 0;
}

bool VLTCollectionView::performDragOperation()
{
    // Prepare.
    const std::optional<VLTDraggingInfo> info = draggingInfo_;
    // The drag's details were copied above, so its state can be cleared at once.
    // droppingFolderPath_ must outlast this part, since the target is read from it below.
    cancelSpring();
    timers_.cancel(VLTClockTimers::DragUpdate);
    highlightAlpha_ = 1;
    draggingInfo_.reset();
    hideHighlightFrame();

    bool taken = false;
    if (levelDelegate_ && info) {
        const int mask = VLTDragSupport::dropMaskForModifiers(currentModifiers());
        // Stays empty for a drop into the level itself. A link is replaced by what it leads to, or
        // keeps its own path if it cannot be resolved.
        std::optional<QString> target;
        if (!droppingFolderPath_.isEmpty()) {
            const QString resolved = SUAliases::aliasResolvedTest(QUrl::fromLocalFile(droppingFolderPath_), nullptr, false).toLocalFile();
            target = resolved.isEmpty() ? droppingFolderPath_ : resolved;
        }
        // Items dropped on free space in their own view are already there, and a folder cannot go
        // into itself; both are turned down.
        const bool ownLevel = info->fromThisView && !target;
        const bool ontoItself = target && draggingFileURL_ && info->fromThisView
                                && QFileInfo(*target) == QFileInfo(draggingFileURL_->toLocalFile());
        if (!ownLevel && !ontoItself && !info->paths.isEmpty()) {
            levelDelegate_->dropFiles(info->paths, target, mask);
            // Says that the files were handed to the delegate, not how their transfer ended.
            taken = true;
        }
    }

    // Conclude.
    cancelSpring();
    droppingFolderPath_.clear();
    hideHighlightFrame();
    return taken;
}

void VLTCollectionView::draggingEnded()
{
    cancelSpring();
    timers_.cancel(VLTClockTimers::DragUpdate);
    highlightAlpha_ = 1;
    // Cleared without closing anything, unlike in draggingExited, so levels sprung open stay open
    // after a drop.
    springOpenCounter() = 0;
}

void VLTCollectionView::dragEnterEvent(QDragEnterEvent *event)
{
    const QStringList paths = localPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    // Remembers whether the drag began in this very view, which the checks for an item's own place
    // depend on.
    draggingEntered({paths, event->source() == this});
    event->acceptProposedAction();
}

void VLTCollectionView::dragMoveEvent(QDragMoveEvent *event)
{
    // Ignoring a move is how Qt is told that nothing can be dropped at this point; the drag itself
    // goes on.
    const Qt::DropAction action = draggingUpdated(event->position());
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void VLTCollectionView::dragLeaveEvent(QDragLeaveEvent *event)
{
    draggingExited();
    event->accept();
}

void VLTCollectionView::dropEvent(QDropEvent *event)
{
    // A spring clears the drag's details, so a drop that still lands here takes them from its own
    // event.
    if (!draggingInfo_)
        draggingInfo_ = VLTDraggingInfo{localPaths(event->mimeData()), event->source() == this};
    const bool taken = performDragOperation();
    draggingEnded();
    if (taken) {
        // The keys are read again here, so the action reported to the source follows what is held
        // at the end of the drop.
        event->setDropAction(VLTDragSupport::dropActionForModifiers(currentModifiers()));
        event->accept();
    } else {
        event->ignore();
    }
}
