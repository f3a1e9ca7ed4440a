/*
 * Runs one note on screen with three windows: the tab, the live content, and a snapshot that
 * stands in while the note is dragged or folded. Position and state live in the document's model,
 * and updateLayout() derives the frames from it. Drag and fold steps clamp the tab in
 * windowShouldMoveToPoint(), which leaves the overshoot in excessHeight_; moveViewUpdateLayout()
 * then folds the snapshot by that amount. When an animation ends, finishAnimation() settles the
 * state after a short delay. Run counters let late callbacks recognise that they have been
 * overtaken.
 */
#include "app/windows/RBWindowController.h"

#include "app/settings/PreferenceController.h"
#include "app/settings/RimletsExtension.h"
#include "app/settings/SettingsTable.h"
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "app/storage/RBDocumentController.h"
#include "app/themes/Theme.h"
#include "app/windows/NotePopover.h"
#include "app/windows/NoteScheduler.h"
#include "app/windows/RBRenameViewController.h"
#include "app/windows/RBWindowContent.h"
#include "framework/RBPath.h"
#include "platform/animation/DisappearingItemEffect.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/document/DiskStamp.h"
#include "platform/document/DocumentController.h"
#include "platform/foundation/NumberString.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/screens/ScreenList.h"
#include "platform/ui/Alert.h"
#include "platform/windows/ScreenUpdateBatch.h"
#include "platform/windows/WindowCollectionBehavior.h"
#include "platform/windows/WindowLevel.h"
#include "platform/workspace/FileManager.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QFileInfo>
#include <QGuiApplication>
#include <QToolTip>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

// Drag thresholds, in points and points per second.
constexpr double FlingSpeed = 200;
// A release closer than this to the press, on both axes, is a click.
constexpr double ClickDistance = 4;
// An open note released with less than this still unfolded closes, unless a fling opens it.
constexpr double CollapseExtent = 20;
// How far across its edge a closed tab has to be pulled before the note opens under the mouse.
constexpr double PullOpenDistance = 50;
// Below this gap an open note still clings to its edge and is drawn back on release; from here on
// it is detached.
constexpr double StickyDistance = 70;
// How close to another edge the mouse has to come for the note to move over to it.
constexpr double EdgeChangeDistance = 25;

// Used while a tab is in use or has just been brought forward; windowLevelUpdate() later puts a
// closed tab back on its configured level.
constexpr long RaisedWindowLevel = platform::MainMenuWindowLevel + 4;

// Seconds.
constexpr double AnimationEndDelay = 0.15;
// Time a tab keeps the raised level after it was ordered front.
constexpr double LevelRestoreDelay = 0.5;
constexpr double UnhideLevelDelay = 0.1;
constexpr double ShrinkDuration = 0.1;

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standard();
}

double rounded(double v)
{
    // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    return double(std::round(float(v)));
}

QPointF interpolated(QPointF start, QPointF end, float p)
{
    // Both ends are weighted, so p 0 yields exactly the start and p 1 exactly the end, with no
    // rounding left over at the last step.
    return QPointF(start.x() * (1 - p) + end.x() * p, start.y() * (1 - p) + end.y() * p);
}

} // namespace

// The observers capture this and are registered under it, so removeObserver(this) in close() and
// in the destructor takes them all off before the pointer goes stale.
RBWindowController::RBWindowController(RBDocument *document)
    : document_(document)
{
    platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter();
    auto saveNote = [this](const platform::Notification &) { save(); };
    center.addObserver(platform::ApplicationWillResignActiveNotification, nullptr, saveNote, this);
    center.addObserver(platform::ApplicationWillTerminateNotification, nullptr, saveNote, this);
    center.addObserver(platform::ApplicationDidChangeScreenParametersNotification, nullptr,
                       [this](const platform::Notification &) { screenUpdated(); }, this);
}

// Delegates are cleared before the animations are destroyed so that none calls back into a
// half-destroyed controller. The content view is taken out of its parent because a QWidget deletes
// its children, while contentView_ owns this one.
RBWindowController::~RBWindowController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    dropPopovers();
    if (animation_)
        animation_->setDelegate(nullptr);
    if (shrinkAnimation_)
        shrinkAnimation_->setDelegate(nullptr);
    // Windows go before the content view they may still show.
    animationWindow_.reset();
    if (contentView_)
        contentView_->setParent(nullptr);
    contentWindow_.reset();
    headerWindow_.reset();
}

DataModel *RBWindowController::model() const
{
    return document_ ? document_->model() : nullptr;
}

// Initialisation of the windows.

void RBWindowController::showWindow()
{
    DataModel *m = model();
    if (closed_ || !m)
        return;
    // A second call keeps the existing windows and just lays them out again and brings the tab
    // forward.
    if (headerWindow_) {
        updateLayout();
        headerWindow_->orderFront();
        return;
    }
    platform::ScreenUpdateBatch batch;
    headerWindow_ = NoteWindowFactory::current().makeTabWindow(m, this);
    if (!headerWindow_)
        return;
    windowLevelUpdate();
    if (m->isExpanded()) {
        setContentWindow(generateContentWindowInScreen(platform::Screen()));
        if (contentWindow_) {
            headerWindow_->addChildWindow(contentWindow_.get(), NoteWindowOrder::Below);
            contentWindow_->updateLayout();
            contentWindow_->orderFront();
        }
        // The snapshot is taken from the content window, so that window has to exist and be laid
        // out by now; without it the image is null.
        animationWindow_ = generateAnimationWindowInScreen(platform::Screen(), contentSnapshot());
        if (animationWindow_) {
            // Fully transparent but ordered in: the snapshot waits unseen until
            // showAnimationWindow() needs it.
            animationWindow_->setAlphaValue(0);
            headerWindow_->addChildWindow(animationWindow_.get(), NoteWindowOrder::Above);
            animationWindow_->orderFront();
        }
    }
    headerWindow_->setLevel(RaisedWindowLevel);
    updateLayout();
    if (NoteOrigamiLayer *layer = origamiLayer())
        layer->setOpacity(1.0);
    // Tabs do not take the keyboard focus at start-up; they are only ordered front. A closed
    // note's tab comes up with the others opened meanwhile.
    if (m->isExpanded())
        headerWindow_->orderFront();
    else
        headerWindow_->orderFrontSoon();
    headerWindow_->updateLayout();
    // The tab starts on the raised level and drops to its configured one after half a second. For
    // an open note the delayed call changes nothing.
    NoteScheduler::current().after(LevelRestoreDelay, [this] { windowLevelUpdate(); }, lifetime());
}

// Saving.

void RBWindowController::save()
{
    // Callers judge success by the model: collapse(), finishAnimation() and moveNoteToTrash() look
    // at isDirty() afterwards and take a note that is still dirty as not written.
    DataModel *m = model();
    if (!m || !(m->isDirty() || m->hasUnsavedScreenState()))
        return;
    // A fold or a detach alone is written too, so the file says what the screen shows; but
    // a note whose text could not be read is not written for that.
    if (!m->isDirty() && document_ && !document_->textWasRead())
        return;
    // Marks a note that has just a changed screen state as dirty too, so that it goes the same way
    // as an edited one.
    m->setDirty(true);
    if (auto *controller = dynamic_cast<RBDocumentController *>(platform::DocumentController::sharedDocumentController()))
        controller->saveThisDocument(document_);
    else
        m->setDirty(false);
}

// Content.

QWidget *RBWindowController::contentView()
{
    // Loaded on first use, and again after unloadNib() has dropped it.
    if (!contentView_)
        loadNib();
    return contentView_.get();
}

void RBWindowController::setContentView(std::unique_ptr<QWidget> view)
{
    contentView_ = std::move(view);
}

void RBWindowController::unloadNib()
{
    if (contentView_)
        contentView_->setParent(nullptr);
    contentView_.reset();
}

// Builds a window around the content view without showing or storing it; the caller hands it to
// setContentWindow(). Null without a model.
std::unique_ptr<NoteContentWindow> RBWindowController::generateContentWindowInScreen(const platform::Screen &screen)
{
    checkContentsValidity();
    DataModel *m = model();
    if (!m)
        return nullptr;
    return NoteWindowFactory::current().makeContentWindow(screen, m, contentView(), headerWindow_.get());
}

// Passing nullptr just drops the current window, as dropContentWindow() does once it has closed
// it.
void RBWindowController::setContentWindow(std::unique_ptr<NoteContentWindow> window)
{
    if (contentWindow_ && contentView_)
        contentView_->setParent(nullptr); // the view outlives the window that showed it
    contentWindow_ = std::move(window);
}

// The callers here test first that there is no content window. The new one is fully opaque, so a
// caller that wants it hidden has to set its alpha afterwards.
void RBWindowController::updateContentWindow()
{
    DataModel *m = model();
    setContentWindow(generateContentWindowInScreen(m ? m->screen() : platform::Screen()));
    if (!contentWindow_)
        return;
    if (headerWindow_)
        headerWindow_->addChildWindow(contentWindow_.get(), NoteWindowOrder::Below);
    contentWindow_->setAlphaValue(1);
    contentWindow_->updateLayout();
}

// The order matters: the window is unlinked from the tab, then closed, and destroyed last, with
// the view detached by setContentWindow().
void RBWindowController::dropContentWindow()
{
    if (!contentWindow_)
        return;
    if (headerWindow_)
        headerWindow_->removeChildWindow(contentWindow_.get());
    contentWindow_->close();
    setContentWindow(nullptr);
}

QImage RBWindowController::contentSnapshot()
{
    return contentWindow_ ? contentWindow_->image() : QImage();
}

std::unique_ptr<NoteAnimationWindow> RBWindowController::generateAnimationWindowInScreen(const platform::Screen &screen,
                                                                                         const QImage &image)
{
    DataModel *m = model();
    if (!m)
        return nullptr;
    // An invalid screen stands for the note's own one, which is why callers can pass an empty
    // Screen.
    std::unique_ptr<NoteAnimationWindow> window =
        NoteWindowFactory::current().makeAnimationWindow(screen.isValid() ? screen : m->screen(), m, image,
                                                         animationWindowHasShadow());
    // With the folding effect switched off, the snapshot slides instead.
    if (window && window->origamiLayer())
        window->origamiLayer()->setSlidingAnimation(!defaults().boolForKey(QStringLiteral("RBFoldingEffect")));
    return window;
}

// Replaces the snapshot window. With folded set it starts at height 0, so an opening note does not
// flash up unfolded before the first step. The new window is stored before updateLayout(), which
// would otherwise not place it.
void RBWindowController::updateAnimatingWindow(bool folded)
{
    const QImage snapshot = contentSnapshot();
    dropAnimationWindow();
    std::unique_ptr<NoteAnimationWindow> window = generateAnimationWindowInScreen(platform::Screen(), snapshot);
    if (!window)
        return;
    if (folded && window->origamiLayer())
        window->origamiLayer()->setHeight(0);
    animationWindow_ = std::move(window);
    updateLayout();
    if (headerWindow_)
        headerWindow_->addChildWindow(animationWindow_.get(), NoteWindowOrder::Below);
}

void RBWindowController::dropAnimationWindow()
{
    if (!animationWindow_)
        return;
    if (headerWindow_)
        headerWindow_->removeChildWindow(animationWindow_.get());
    animationWindow_->orderOut();
    animationWindow_.reset();
}

NoteOrigamiLayer *RBWindowController::origamiLayer() const
{
    return animationWindow_ ? animationWindow_->origamiLayer() : nullptr;
}

// The note's size across its edge, the direction in which it folds: content of 300 x 200 gives 200
// at the top or bottom and 300 at the left or right.
double RBWindowController::foldExtent() const
{
    DataModel *m = model();
    if (!m)
        return 0;
    const QSizeF c = m->contentSize();
    return isHorizontalAnchor(m->anchor()) ? c.height() : c.width();
}

void RBWindowController::setOrigamiHeight(double height)
{
    NoteOrigamiLayer *layer = origamiLayer();
    if (!layer)
        return;
    // The layer turns the height into a fold angle through its ratio to the full extent;
    // nothing outside 0 ... extent, and nothing that is not a number, may reach it.
    const double extent = foldExtent();
    // The finite test comes first because std::clamp would let a NaN through. With an extent of
    // 200, a height of 230 becomes 200 and -15 becomes 0.
    if (!std::isfinite(height) || !std::isfinite(extent) || extent <= 0)
        height = 0;
    else
        height = std::clamp(height, 0.0, extent);
    layer->setHeight(height);
}

void RBWindowController::redrawAnimationWindow()
{
    if (animationWindow_)
        animationWindow_->display();
}

QMenu *RBWindowController::contextualMenu()
{
    // Counts the call and offers no menu; windowDraggingRightMouseDown() stops on null.
    ++standInCalls_.contextualMenu;
    return nullptr;
}

// Layout.

double RBWindowController::descender() const
{
    // How far tab and content overlap; 0 without a theme.
    DataModel *m = model();
    Theme *theme = m ? m->theme() : nullptr;
    return theme ? theme->descenderForAnchor(m->anchor()) : 0;
}

// Screen coordinates with y up. The content lies on the edge side of the tab and overlaps it by
// the descender. At the bottom edge, a tab at y 200 with content 180 high and a descender of 5
// gives a rectangle from 25 to 205, reaching 5 points into the tab.
QRectF RBWindowController::mainRectInScreen() const
{
    DataModel *m = model();
    if (!m)
        return QRectF();
    const QPointF o = m->headerOrigin();
    const QSizeF c = m->contentSize();
    const double h = m->headerHeight();
    const double d = descender();
    switch (m->anchor()) {
    case AnchorBottom: return QRectF(QPointF(o.x(), o.y() - c.height() + d), c);
    case AnchorTop: return QRectF(QPointF(o.x(), o.y() + h - d), c);
    case AnchorLeft: return QRectF(QPointF(o.x() - c.width() + d, o.y()), c);
    case AnchorRight: return QRectF(QPointF(o.x() + h - d, o.y()), c);
    default: return QRectF();
    }
}

void RBWindowController::updateLayout()
{
    DataModel *m = model();
    if (!m || !headerWindow_)
        return;
    // The frames are set in one batch, and before the mask, because createMaskPath() measures the
    // distance between the tab and content windows.
    platform::ScreenUpdateBatch batch;
    const QSizeF c = m->contentSize();
    const double h = m->headerHeight();
    // The tab is as long as the note's side along the edge and headerHeight() thick, so it is
    // turned on the left and right edges.
    const QSizeF tabSize = isHorizontalAnchor(m->anchor()) ? QSizeF(c.width(), h) : QSizeF(h, c.height());
    headerWindow_->setFrame(QRectF(m->headerOrigin(), tabSize), true);

    const QRectF r = mainRectInScreen();
    if (animationWindow_) {
        const QMarginsF inset = m->windowContentInsetForAnimationWindow();
        // y up: the bottom inset grows the frame downwards, the top one upwards.
        animationWindow_->setFrame(r.adjusted(-inset.left(), -inset.bottom(), inset.right(), inset.top()), true);
    }
    // The content window is 10 points larger than the note on each side; checkMouseExitCollapse()
    // uses the same margin when there is no window to ask.
    if (contentWindow_)
        contentWindow_->setFrame(r.adjusted(-10, -10, 10, 10), true);
    headerWindow_->updateLayout();

    const std::optional<QPainterPath> mask = createMaskPath();
    headerWindow_->setCombinedMask(mask);
    if (auto *content = dynamic_cast<RBWindowContent *>(contentView_.get()); content && mask && contentWindow_) {
        // Takes the mask from the tab window's space into the content window's. With the tab at
        // (100, 200) and the content at (90, 15) the offset is (-10, -185), so the path's origin
        // lands at (10, 185).
        const QPointF offset = contentWindow_->frame().topLeft() - headerWindow_->frame().topLeft();
        content->setCombinedMask(*mask, QTransform::fromTranslate(-offset.x(), -offset.y()), headerWindow_->headerImageFrame());
    }
}

// Gives nothing unless both the content view and the tab are there and the tab has an outline of
// its own. The result is in the tab window's coordinates.
std::optional<QPainterPath> RBWindowController::createMaskPath() const
{
    if (!contentView_ || !headerWindow_)
        return std::nullopt;
    // The content view fills its window.
    const QSizeF viewSize = contentWindow_ ? contentWindow_->frame().size() : QSizeF(contentView_->size());
    // The rectangle starts in the content view's space and is moved by the distance between the
    // two windows to match the tab's path.
    QRectF r = noteContentRect(QRectF(QPointF(), viewSize));
    if (contentWindow_)
        r.translate(contentWindow_->frame().topLeft() - headerWindow_->frame().topLeft());
    const std::optional<QPainterPath> tab = headerWindow_->createMaskPath();
    if (!tab)
        return std::nullopt;
    QPainterPath path;
    path.addRect(r);
    path.closeSubpath();
    path.addPath(*tab);
    return path;
}

void RBWindowController::scaleChanged()
{
    ++standInCalls_.scaleChanged;
    platform::ScreenUpdateBatch batch;
    DataModel *m = model();
    if (m && m->isExpanded() && animationWindow_)
        animationWindow_->updateHeaderLayer();
    updateLayout();
    if (headerWindow_)
        headerWindow_->updateLayout();
}

// The tab gets the model and is redrawn before updateLayout(), which places the content by the
// theme's descender.
void RBWindowController::themeDidChange()
{
    ++standInCalls_.themeDidChange;
    if (headerWindow_) {
        headerWindow_->setModel(model());
        headerWindow_->displayHeader();
    }
    updateLayout();
}

void RBWindowController::updateHeaderWindow()
{
    ++standInCalls_.updateHeaderWindow;
    headerWindowUpdate();
    closeRenamePopover();
}

// The part of updateHeaderWindow() used from within: it neither counts a call nor closes an open
// rename popover, so a resize step can use it freely.
void RBWindowController::headerWindowUpdate()
{
    if (headerWindow_)
        headerWindow_->updateLayout();
    if (animationWindow_)
        animationWindow_->updateHeaderLayer();
}

// Swapping the real windows and the snapshot.

void RBWindowController::setIsDragging(bool dragging)
{
    isDragging_ = dragging;
    if (headerWindow_)
        headerWindow_->setFloating(dragging);
    // Ending a drag passes this test, so the real windows come back even for a closed note, unless
    // an animation still needs the snapshot.
    DataModel *m = model();
    // A closed tab is dragged as itself.
    if (dragging && !(m && m->isExpanded()))
        return;
    showAnimationWindow(isDragging_ || isAnimating_);
}

// Both flags go into the decision, so the end of an animation does not bring the real windows back
// in the middle of a drag, or the other way round.
void RBWindowController::setIsAnimating(bool animating)
{
    isAnimating_ = animating;
    if (headerWindow_)
        headerWindow_->setFloating(animating);
    showAnimationWindow(isDragging_ || isAnimating_);
}

// Swaps by alpha: while the snapshot shows, the tab and the open content stay ordered in at alpha
// 0. This keeps their frames usable for layout during the drag or fold.
void RBWindowController::showAnimationWindow(bool show)
{
    DataModel *m = model();
    const bool expanded = m && m->isExpanded();
    // An open note about to reappear needs its content window, which may be absent after a start
    // without one. It is built and laid out before the snapshot is taken away.
    if (!show && expanded && !contentWindow_) {
        platform::ScreenUpdateBatch batch;
        updateContentWindow();
        updateLayout();
        if (headerWindow_)
            headerWindow_->updateLayout();
    }
    platform::ScreenUpdateBatch batch;
    const double alpha = show ? 0 : 1;
    if (headerWindow_)
        headerWindow_->setAlphaValue(alpha);
    if (expanded && contentWindow_)
        contentWindow_->setAlphaValue(alpha);
    if (!animationWindow_)
        return;
    if (show) {
        animationWindow_->setAlphaValue(1);
        animationWindow_->orderFront();
        animationWindow_->display();
    } else {
        animationWindow_->setAlphaValue(0);
        animationWindow_->orderOut();
    }
}

// Expanding, collapsing and springing back.

double RBWindowController::foldAnimationSpeed()
{
    return double(SettingsTable::checkedFloat(SettingsTable::KeyFoldAnimationSpeed));
}

// Only prepares the animation; startFoldAnimation() stores it and sets it going. The speed setting
// is read afresh for each one and used as the duration.
std::unique_ptr<CollapseAnimation> RBWindowController::makeFoldAnimation(bool isCollapse, QPointF start, QPointF end)
{
    auto animation = std::make_unique<CollapseAnimation>(static_cast<CollapseAnimationDelegate *>(this));
    animation->setIsCollapse(isCollapse);
    animation->setStartPoint(start);
    animation->setEndPoint(end);
    animation->setDuration(foldAnimationSpeed());
    return animation;
}

void RBWindowController::startFoldAnimation(std::unique_ptr<CollapseAnimation> animation, bool startNow)
{
    // The animation it replaces no longer reaches this controller.
    if (animation_) {
        animation_->setDelegate(nullptr);
        animation_->stopAnimation();
    }
    // Stored before the first step, since collapseAnimation() ignores an animation other than the
    // current one.
    animation_ = std::move(animation);
    const quint64 run = ++foldRun_;
    // Step 0 is applied by hand so that the snapshot stands at its starting place before the first
    // timed step arrives.
    collapseAnimation(animation_.get(), 0);
    redrawAnimationWindow();
    if (startNow) {
        animation_->startAnimation();
        return;
    }
    // Starts on the next turn of the scheduler. If another fold has been started by then, foldRun_
    // has moved on and this start is dropped.
    NoteScheduler::current().after(0, [this, run] {
        if (animation_ && foldRun_ == run)
            animation_->startAnimation();
    }, lifetime());
}

void RBWindowController::expand()
{
    expandWithoutMakingKeyWindow(false);
}

void RBWindowController::expandWithoutMakingKeyWindow(bool avoidKey)
{
    DataModel *m = model();
    if (!m)
        return;
    closePreview();
    // A snapshot already there means the note is at least partly shown, so it springs open from
    // its present place; otherwise it unfolds from the closed position.
    if (animationWindow_) {
        springBackExpand();
        return;
    }
    platform::ScreenUpdateBatch batch;
    setIsAnimating(true);
    m->setExpanded(true);
    if (!contentWindow_)
        updateContentWindow();
    // updateContentWindow() leaves the window opaque; it is hidden here until finishAnimation()
    // swaps the snapshot for it.
    if (contentWindow_) {
        contentWindow_->updateLayout();
        contentWindow_->setAlphaValue(0);
    }
    updateAnimatingWindow(true);
    std::unique_ptr<CollapseAnimation> animation = makeFoldAnimation(false, m->headerOriginWhenCollapsed(), m->expandedHeaderOrigin());
    animation->setAvoidMakingKeyWindow(avoidKey);
    startFoldAnimation(std::move(animation), false);
}

namespace {

// The tab's present place, the compression taken into account.
QPointF compressedPlace(DataModel *m, double excess)
{
    // headerOrigin() holds the clamped place, so a partly folded tab is found by moving the
    // expanded origin towards the edge by the excess. At the bottom, an expanded y of 180 and an
    // excess of 60 give 120, and the animation starts where the fold now stands.
    const QPointF o = m->headerOrigin();
    const QPointF e = m->expandedHeaderOrigin();
    switch (m->anchor()) {
    case AnchorBottom: return QPointF(o.x(), e.y() - excess);
    case AnchorTop: return QPointF(o.x(), e.y() + excess);
    case AnchorLeft: return QPointF(e.x() - excess, o.y());
    case AnchorRight: return QPointF(e.x() + excess, o.y());
    default: return o;
    }
}

} // namespace

// Unfolds from wherever the drag left the note. The start point is taken before the first
// animation step, which overwrites excessHeight_. The animation starts at once, as the snapshot is
// already in place.
void RBWindowController::springBackExpand()
{
    DataModel *m = model();
    if (!m)
        return;
    if (!animationWindow_)
        updateAnimatingWindow(false);
    const QPointF start = compressedPlace(m, excessHeight_);
    setIsAnimating(true);
    startFoldAnimation(makeFoldAnimation(false, start, m->expandedHeaderOrigin()), true);
}

void RBWindowController::collapeWithRefreshing()
{
    // A running animation is allowed to finish; finishAnimation() picks the request up and calls
    // this again. Otherwise the snapshot is renewed first, so the fold shows the present text.
    if (isAnimating_) {
        collapseWhenExpanded_ = true;
        return;
    }
    if (animationWindow_)
        animationWindow_->refreshImage(contentSnapshot());
    collapse();
}

void RBWindowController::collapse()
{
    // Whatever asked for the collapse, the hover check has no more work.
    stopCollapseTimer();
    DataModel *m = model();
    if (!m)
        return;
    if (m->isDirty()) {
        // Saved before folding, because finishAnimation() unloads the content. Once the note is
        // clean it comes back here through collapeWithRefreshing() and goes past this block.
        save();
        // A note whose save failed stays open and dirty; asking again would only fail again.
        if (m->isDirty())
            return;
        collapeWithRefreshing();
        return;
    }
    // A note already pushed into its edge continues from its compressed place instead of jumping
    // open first.
    if (excessHeight_ > 0) {
        springBackCollapse();
        return;
    }
    setIsAnimating(true);
    startFoldAnimation(makeFoldAnimation(true, m->floatingHeaderOriginFromHeaderPosition(), m->headerOriginWhenCollapsed()), false);
}

void RBWindowController::springBackCollapse()
{
    DataModel *m = model();
    if (!m)
        return;
    const QPointF start = compressedPlace(m, excessHeight_);
    setIsAnimating(true);
    startFoldAnimation(makeFoldAnimation(true, start, m->headerOriginWhenCollapsed()), false);
}

// Draws a note that clings to its edge back onto it. The way is the remaining gap: at the bottom,
// a start at y 240 with a stickDif_ of 40 ends at 200. The state is set to open and attached, and
// the sticky mark is cleared, so the next drag begins afresh.
void RBWindowController::shrink()
{
    DataModel *m = model();
    if (!m)
        return;
    const QPointF p = m->expandedHeaderOriginForShrinking();
    const double s = stickDif_;
    QPointF end = p;
    switch (m->anchor()) {
    case AnchorBottom: end.ry() -= s; break;
    case AnchorTop: end.ry() += s; break;
    case AnchorLeft: end.rx() -= s; break;
    case AnchorRight: end.rx() += s; break;
    default: break;
    }
    setIsAnimating(true);
    // The old animation loses its delegate before it is stopped, so stopping it cannot report an
    // end that belongs to the new one.
    if (shrinkAnimation_) {
        shrinkAnimation_->setDelegate(nullptr);
        shrinkAnimation_->stopAnimation();
    }
    // Not the fold animation: a collapse asked for meanwhile waits for its end.
    shrinkAnimation_ = std::make_unique<ShrinkAnimation>(static_cast<ShrinkAnimationDelegate *>(this));
    ++shrinkRun_;
    shrinkAnimation_->setStartPoint(p);
    shrinkAnimation_->setEndPoint(end);
    shrinkAnimation_->setDuration(ShrinkDuration);
    shrinkAnimation_->startAnimation();
    m->setExpanded(true);
    m->setDetached(false);
    sticky_ = false;
}

void RBWindowController::collapseAnimation(CollapseAnimation *animation, double progress)
{
    DataModel *m = model();
    // A late step of a replaced animation is dropped here.
    if (!m || !animation || animation != animation_.get())
        return;
    const float p = float(progress);
    const QPointF start = animation->startPoint();
    const QPointF end = animation->endPoint();
    // Example at the bottom edge, collapsing from (100, 200) to (140, 0): at 0.5 the point is
    // (120, 100). The windows keep x 100 and go to y 100, and the layer is shifted by 20 sideways.
    QPointF pos = interpolated(start, end, p);
    // The windows move only across the edge; the sideways part is the layer's shift.
    const QPointF keep = animation->isCollapse() ? start : end;
    QPointF shift;
    if (isHorizontalAnchor(m->anchor())) {
        shift.setX(pos.x() - keep.x());
        pos.setX(keep.x());
    } else {
        shift.setY(pos.y() - keep.y());
        pos.setY(keep.y());
    }
    if (NoteOrigamiLayer *layer = origamiLayer())
        layer->setTransform(QTransform::fromTranslate(shift.x(), shift.y()));
    // Clamps the tab at its open position and leaves the rest in excessHeight_.
    // moveViewUpdateLayout() needs that value, so the order of these calls is fixed.
    pos = windowShouldMoveToPoint(pos, m->screen());
    m->setHeaderPosition(m->headerPositionFromHeaderOrigin(pos));
    moveViewUpdateLayout();
}

void RBWindowController::shrinkAnimation(ShrinkAnimation *animation, double progress)
{
    DataModel *m = model();
    if (!m || !animation || animation != shrinkAnimation_.get())
        return;
    platform::ScreenUpdateBatch batch;
    const float p = float(progress);
    const QPointF start = animation->startPoint();
    const QPointF end = animation->endPoint();
    const QPointF pos(start.x() + (end.x() - start.x()) * p, start.y() + (end.y() - start.y()) * p);
    // The unclamped pos is kept for the gap below; just the header position goes through the
    // clamp.
    m->setHeaderPosition(m->headerPositionFromHeaderOrigin(windowShouldMoveToPoint(pos, m->screen())));
    // The gap is the distance still to go, so it shrinks to 0 with the last step: at the bottom, y
    // 220 on the way to 200 leaves 20.
    switch (m->anchor()) {
    case AnchorBottom: stickDif_ = pos.y() - end.y(); break;
    case AnchorTop: stickDif_ = end.y() - pos.y(); break;
    case AnchorLeft: stickDif_ = pos.x() - end.x(); break;
    case AnchorRight: stickDif_ = end.x() - pos.x(); break;
    default: stickDif_ = 0; break;
    }
    // Layout first, then the layer is stretched over the remaining gap and redrawn, all in one
    // batch.
    moveViewUpdateLayout();
    if (NoteOrigamiLayer *layer = origamiLayer())
        layer->expandWith(stickDif_, false, false);
    redrawAnimationWindow();
}

// Clamps a wished tab origin to what the edge allows. For an open or animating note it also sets
// excessHeight_, the part by which the wish went past the fully open place; moving and folding
// rely on that side effect. For a closed note it pins the tab to the edge and leaves excessHeight_
// as it was.
QPointF RBWindowController::windowShouldMoveToPoint(QPointF p, const platform::Screen &screen)
{
    DataModel *m = model();
    if (!m)
        return p;
    const QRectF e = screen.isValid() ? RimletsExtension::edgyFrame(screen) : QRectF();
    const QSizeF c = m->contentSize();
    const double h = m->headerHeight();
    const double d = descender();
    const double minX = e.x(), minY = e.y(), maxX = e.x() + e.width(), maxY = e.y() + e.height();
    if (m->isExpanded() || isAnimating_) {
        switch (m->anchor()) {
        case AnchorBottom: {
            // With the edge at 0, content 180 high and a descender of 5, the open tab can go no
            // lower than 175. A wish for 100 gives 175 and an excess of 75.
            const double y = std::max(p.y(), minY + c.height() - d);
            excessHeight_ = y - p.y();
            p.setY(y);
            break;
        }
        case AnchorTop: {
            // The mirrored case also takes off the tab's height, since the origin is its lower
            // side: top 1000, content 180, tab 20 and descender 5 give 805, so a wish for 850
            // leaves an excess of 45.
            const double y = std::min(p.y(), maxY - c.height() - h + d);
            excessHeight_ = p.y() - y;
            p.setY(y);
            break;
        }
        case AnchorLeft: {
            const double x = std::max(p.x(), minX + c.width() - d);
            excessHeight_ = x - p.x();
            p.setX(x);
            break;
        }
        case AnchorRight: {
            const double x = std::min(p.x(), maxX - c.width() - h + d);
            excessHeight_ = p.x() - x;
            p.setX(x);
            break;
        }
        default: break;
        }
        return p;
    }
    // Just the coordinate across the edge is fixed; the one along it stays free for sliding.
    switch (m->anchor()) {
    case AnchorBottom: p.setY(minY); break;
    case AnchorTop: p.setY(maxY - h); break;
    case AnchorLeft: p.setX(minX); break;
    case AnchorRight: p.setX(maxX - h); break;
    default: break;
    }
    return p;
}

void RBWindowController::moveViewUpdateLayout()
{
    // What remains unfolded: an extent of 180 with an excess of 75 leaves 105.
    const double extent = foldExtent() - excessHeight_;
    updateLayout();
    // With no excess and no animation the fold height is left alone, since the note stands clear
    // of its edge.
    if (excessHeight_ > 0 || isAnimating_)
        setOrigamiHeight(extent);
    NoteOrigamiLayer *layer = origamiLayer();
    if (excessHeight_ == 0 && layer && layer->currentHeight() == 0)
        setOrigamiHeight(extent); // a snapshot folded flat is opened again
}

void RBWindowController::animationDidEnd(platform::Animation *animation)
{
    // Everything needed later is read now and captured by value, as the animation may be replaced
    // or destroyed during the delay. A run of 0 means that it was no longer the current one.
    const auto *fold = dynamic_cast<CollapseAnimation *>(animation);
    const bool isCollapse = fold && fold->isCollapse();
    const bool avoidKey = fold && fold->avoidMakingKeyWindow();
    const quint64 foldRun = fold && fold == animation_.get() ? foldRun_ : 0;
    const quint64 shrinkRun = animation && animation == shrinkAnimation_.get() ? shrinkRun_ : 0;
    NoteScheduler::current().after(AnimationEndDelay, [this, wasFold = fold != nullptr, isCollapse, avoidKey, foldRun, shrinkRun] {
        finishAnimation(wasFold, isCollapse, avoidKey, foldRun, shrinkRun);
    }, lifetime());
}

// Ends folds and shrinks alike. A fold first settles open or closed in the model; both then
// refresh the layout and bring the real windows back. A shrink has already set its state in
// shrink().
void RBWindowController::finishAnimation(bool wasFold, bool isCollapse, bool avoidKey, quint64 foldRun, quint64 shrinkRun)
{
    DataModel *m = model();
    if (!m)
        return;
    {
        platform::ScreenUpdateBatch batch;
        if (wasFold && isCollapse) {
            // Folded before it is written, so the file says what the screen shows. The content
            // goes only once what it holds is written; a note that cannot be written keeps it,
            // so the next save still finds the text.
            m->setExpanded(false);
            m->setDetached(false);
            // save() comes after the two state changes and before the content is unloaded, since
            // the text still lives in that view.
            save();
            if (!m->isDirty())
                unloadNib();
            dropAnimationWindow();
            dropContentWindow();
            // With automatic hiding on, the tab itself slips away once the note is closed.
            if (defaults().boolForKey(QStringLiteral("RBAutoHide")) && headerWindow_)
                headerWindow_->hideWithAnimation();
        } else if (wasFold) {
            m->setExpanded(true);
            m->setDetached(false);
            if (!avoidKey && contentWindow_)
                contentWindow_->makeKeyAndOrderFront();
        }
        updateLayout();
        if (contentWindow_)
            contentWindow_->updateLayout();
        if (headerWindow_)
            headerWindow_->updateLayout();
        // Swaps the snapshot for the real windows after they have been laid out, so that they
        // appear in their final place. If a drag is going on, the snapshot stays.
        setIsAnimating(false);
        // The closed tab's level, now that the note no longer counts as animating (while it
        // does, the level is left alone).
        if (wasFold && isCollapse)
            windowLevelUpdate();
    }
    // Only the animation that ended goes; one started since keeps running.
    if (foldRun != 0 && foldRun == foldRun_)
        animation_.reset();
    // The same check for the shrink: a newer run number means that the stored animation is a later
    // one.
    if (shrinkRun != 0 && shrinkRun == shrinkRun_)
        shrinkAnimation_.reset();
    // Carries out a collapse that was asked for during the animation. The mark is cleared first so
    // that it is not repeated after the fold this starts.
    if (collapseWhenExpanded_) {
        collapseWhenExpanded_ = false;
        if (m->isExpanded())
            collapeWithRefreshing();
    }
}

// Dragging.

void RBWindowController::windowDraggingMouseDown(MovableView *view)
{
    closePreview();
    DataModel *m = model();
    if (!view || !m)
        return;
    // Renewed before setIsDragging() puts the snapshot in the place of the live windows.
    if (animationWindow_)
        animationWindow_->refreshImage(contentSnapshot());
    // A move type other than 0 means that a side is being resized.
    if (view->moveType() != 0)
        setIsResizing(true);
    else
        setIsDragging(true);
    // resizeWindow() measures from this copy, so its steps do not build on each other's rounding
    // or limits.
    savedModel_ = m->copy();
    // Forgets the grab point of an earlier drag; until a new one is set, the press position in the
    // view counts.
    grabPoint_.reset();
}

QPointF RBWindowController::grabPoint(const MovableView *view) const
{
    return grabPoint_ ? *grabPoint_ : view->mouseDownLocation();
}

void RBWindowController::windowDraggingMouseDragged(MovableView *view, QPointF)
{
    if (!view)
        return;
    if (headerWindow_)
        headerWindow_->orderFront();
    if (view->moveType() != 0)
        resizeWindow(view);
    else
        moveWindow(view);
}

void RBWindowController::moveWindow(MovableView *view)
{
    moveWindowStep(view, true);
}

// One step of a drag: place the tab, look for a change of edge, open a closed note that was pulled
// far enough, judge whether the note clings or floats, then lay out. Each stage uses what the one
// before has set, above all excessHeight_ from the clamp.
void RBWindowController::moveWindowStep(MovableView *view, bool mayChangeEdge)
{
    DataModel *m = model();
    if (!view || !m)
        return;
    const platform::Screen mouseScreen = RimletsExtension::mouseScreen();
    const QPointF mouse = platform::ScreenList::mouseLocation();
    // Mouse minus grab point is the wished tab origin, so the tab stays under the same spot of the
    // pointer.
    const QPointF o = windowShouldMoveToPoint(mouse - grabPoint(view), mouseScreen);
    const QPointF hp = m->headerPositionFromHeaderOrigin(o);
    const long anchor = m->anchor();
    // An open note moves freely; a closed tab just slides along its edge and keeps its other
    // coordinate.
    if (m->isExpanded())
        m->setHeaderPosition(hp);
    else if (isHorizontalAnchor(anchor))
        m->setHeaderPosition(QPointF(hp.x(), m->headerPosition().y()));
    else
        m->setHeaderPosition(QPointF(m->headerPosition().x(), hp.y()));

    const platform::Screen own = m->screen();
    const QRectF e = own.isValid() ? RimletsExtension::edgyFrame(own) : QRectF();
    if (isHorizontalAnchor(anchor)) {
        // The place along the edge is stored as a share of the screen: x 500 on a width of 2000
        // starting at 0 gives 0.25. It is held between 0.001 and 0.999, while the coordinate
        // across the edge is 1 at the top and 0 at the bottom.
        if (e.width() > 0)
            m->setLocation(QPointF(std::clamp((hp.x() - e.x()) / e.width(), 0.001, 0.999), anchor == AnchorTop ? 1 : 0));
    } else if (anchor == AnchorLeft || anchor == AnchorRight) {
        if (e.height() > 0)
            m->setLocation(QPointF(anchor == AnchorRight ? 1 : 0, std::clamp((hp.y() - e.y()) / e.height(), 0.001, 0.999)));
    }

    // At most one change of edge per step: the step on the new edge does not look again.
    if (mayChangeEdge && checkChangingDirection(view)) {
        // The edge has changed and the grab point with it, so the step is repeated with the new
        // geometry; passing false ends the recursion there.
        moveWindowStep(view, false);
        orderFrontNow();
        return;
    }

    // Opens the note under the mouse with a snapshot folded flat. The step ends here; the next one
    // finds the note open, and moveViewUpdateLayout() unfolds it to fit the mouse.
    if (!m->isExpanded() && checkExpand(view)) {
        platform::ScreenUpdateBatch batch;
        m->setExpanded(true);
        if (!contentWindow_)
            updateContentWindow();
        if (!animationWindow_)
            updateAnimatingWindow(true);
        showAnimationWindow(true);
        return;
    }

    const QRectF f = mouseScreen.isValid() ? RimletsExtension::edgyFrame(mouseScreen) : QRectF();
    const QSizeF c = m->contentSize();
    const double h = m->headerHeight();
    const double d = descender();
    // The gap is the space between the content's outer side and the screen edge, with the
    // descender added. At the bottom, a tab at y 230 with content 180 high, the edge at 0 and a
    // descender of 5 gives 55.
    double gap = 0;
    switch (m->anchor()) {
    case AnchorBottom: gap = (o.y() - c.height()) - f.y() + d; break;
    case AnchorTop: gap = (f.y() + f.height()) - (o.y() + c.height() + h) + d; break;
    case AnchorLeft: gap = (o.x() - c.width()) - f.x() + d; break;
    case AnchorRight: gap = (f.x() + f.width()) - (o.x() + c.width() + h) + d; break;
    default: break;
    }
    stickDif_ = rounded(gap);

    // Three outcomes for an attached note: a gap under 70 without compression makes it cling, any
    // compression leaves it attached but not clinging, and a larger gap detaches it. So 55 clings
    // and 80 floats.
    if (m->isExpanded() && !m->isDetached()) {
        if (stickDif_ < StickyDistance && excessHeight_ == 0) {
            sticky_ = true;
        } else if (excessHeight_ != 0) {
            m->setDetached(false);
            sticky_ = false;
        } else {
            const bool wasSticky = sticky_;
            m->setDetached(true);
            sticky_ = false;
            // The note has just torn loose, so the layer's stretch towards the edge is released.
            if (wasSticky) {
                if (NoteOrigamiLayer *layer = origamiLayer())
                    layer->expandWith(0, true, false);
            }
        }
    }
    // Covers notes that were already detached, which the block above skips: pushing one into the
    // edge attaches it again.
    if (excessHeight_ > 0)
        m->setDetached(false);

    {
        platform::ScreenUpdateBatch batch;
        moveViewUpdateLayout();
        // After the layout, so that the stretch fills the gap between the edge and the snapshot's
        // new place.
        if (sticky_ && stickDif_ > 0) {
            if (NoteOrigamiLayer *layer = origamiLayer())
                layer->expandWith(stickDif_, false, false);
            redrawAnimationWindow();
        }
    }
    m->setDirty(true);
}

// Answers whether a closed tab has been pulled far enough to open, and on success also stores a
// new grab point. Exactly 50 points is not yet enough.
bool RBWindowController::checkExpand(MovableView *view)
{
    DataModel *m = model();
    if (!view || !m)
        return false;
    const QPointF down = view->mouseDownLocationInScreen();
    const QPointF mouse = platform::ScreenList::mouseLocation();
    const platform::Screen screen = RimletsExtension::mouseScreen();
    const QRectF f = screen.isValid() ? RimletsExtension::edgyFrame(screen) : QRectF();
    const double h = m->headerHeight();
    QPointF grab = grabPoint(view);
    switch (m->anchor()) {
    case AnchorBottom:
    case AnchorTop:
        if (std::abs(down.y() - mouse.y()) <= PullOpenDistance)
            return false;
        // The press is measured from where the closed tab lies at the edge. At the top, with the
        // edge at 1000, a tab 20 high and a press at 990, the grab is 10, so the open note hangs
        // from the spot that was pressed.
        grab.setY(m->anchor() == AnchorBottom ? down.y() - f.y() : down.y() - (f.y() + f.height()) + h);
        break;
    case AnchorLeft:
    case AnchorRight:
        if (std::abs(down.x() - mouse.x()) <= PullOpenDistance)
            return false;
        grab.setX(m->anchor() == AnchorLeft ? down.x() - f.x() : down.x() - (f.x() + f.width()) + h);
        break;
    default:
        return false;
    }
    grabPoint_ = grab;
    return true;
}

namespace {

// Whether the mouse is within the change distance of an edge of its screen.
bool nearEdge(long edge, QPointF m, const QRectF &e, const QRectF &s)
{
    // Distance is measured from the usable frame e, while the mouse also has to lie strictly
    // inside the full screen s. With e starting at y 40, a mouse at 60 is near the bottom and one
    // at 70 is not.
    switch (edge) {
    case AnchorBottom: return m.y() - e.y() < EdgeChangeDistance && m.y() > s.y();
    case AnchorTop: return (e.y() + e.height()) - m.y() < EdgeChangeDistance && m.y() < s.y() + s.height();
    case AnchorLeft: return m.x() - e.x() < EdgeChangeDistance && m.x() > s.x();
    case AnchorRight: return (e.x() + e.width()) - m.x() < EdgeChangeDistance && m.x() < s.x() + s.width();
    default: return false;
    }
}

} // namespace

// Returns true just when the note has gone to another edge, which makes the caller repeat its
// step. A change of screen is also made here, but it keeps the edge and returns false.
bool RBWindowController::checkChangingDirection(MovableView *view)
{
    DataModel *m = model();
    if (!view || !m || !m->isExpanded() || isAnimating_)
        return false;
    const platform::Screen screen = RimletsExtension::mouseScreen();
    if (!screen.isValid())
        return false;
    const QRectF e = RimletsExtension::edgyFrame(screen);
    const QRectF s = screen.frame;
    const QPointF mouse = platform::ScreenList::mouseLocation();
    const long own = m->anchor();

    long candidate = AnchorNone;
    // Near its own edge the note stays there: in a corner it would otherwise swap edges
    // on every step.
    if (!nearEdge(own, mouse, e, s)) {
        // In a corner two edges can match. A note from the bottom brought to the top left corner
        // matches the top and then the left, and goes to the left.
        for (long edge : {AnchorBottom, AnchorTop, AnchorLeft, AnchorRight}) {
            if (edge != own && nearEdge(edge, mouse, e, s))
                candidate = edge; // the later test wins
        }
    }

    if (!(screen == m->screen())) {
        // A screen that is not in the list counts as the first one.
        const int index = platform::ScreenList::indexOf(screen);
        m->setScreenIndex(index < 0 ? 0 : quint64(index));
        m->setExpanded(true);
        // The excess was measured against the old screen's edge, so it is cleared and the snapshot
        // is opened fully.
        excessHeight_ = 0;
        if (!animationWindow_)
            updateAnimatingWindow(false);
        setOrigamiHeight(foldExtent());
        return false;
    }
    if (candidate == AnchorNone)
        return false;

    m->setNearestLocationTo(mouse, screen, candidate);
    const QSizeF c = m->contentSize();
    const double h = m->headerHeight();
    // The old grab point does not fit a tab that may have turned, so its middle is used: for
    // content of 300 x 200 and a tab 20 thick, (150, 10) at the top or bottom and (10, 100) at the
    // sides.
    grabPoint_ = isHorizontalAnchor(candidate) ? QPointF(c.width() / 2, h / 2) : QPointF(h / 2, c.height() / 2);
    platform::ScreenUpdateBatch batch;
    // A new snapshot is needed because the folding direction depends on the edge. It starts flat
    // and is unfolded by the repeated step.
    updateAnimatingWindow(true);
    headerWindowUpdate();
    return true;
}

// Decides what a release means. A resize just ends; a clinging note is drawn to its edge;
// otherwise speed, a click or the remaining extent choose between opening, closing and staying.
void RBWindowController::windowDraggingMouseUp(MovableView *view)
{
    DataModel *m = model();
    if (!view || !m)
        return;
    if (headerWindow_ && contentWindow_)
        headerWindow_->addChildWindow(contentWindow_.get(), NoteWindowOrder::Below);
    if (view->moveType() != 0) {
        setIsResizing(false);
        if (contentWindow_)
            contentWindow_->updateLayout();
        return;
    }
    if (sticky_ && !m->isDetached()) {
        // shrink() sets the animating flag before dragging is switched off, so the snapshot stays
        // up and the live windows do not flash in between.
        shrink();
        setIsDragging(false);
        return;
    }

    platform::ScreenUpdateBatch batch;
    if (m->isExpanded() && contentWindow_)
        contentWindow_->updateLayout();
    setIsDragging(false);
    const bool wasAnimating = isAnimating_;

    const QPointF v = view->mouseSpeed();
    bool expandDecided = false;
    bool collapseDecided = false;
    // A fast release away from the edge opens and one towards it closes. At the bottom, 250 points
    // per second upwards opens, 250 downwards closes, and 150 decides nothing.
    switch (m->anchor()) {
    case AnchorBottom:
        expandDecided = v.y() > FlingSpeed;
        collapseDecided = v.y() < -FlingSpeed;
        break;
    case AnchorTop:
        expandDecided = v.y() < -FlingSpeed;
        collapseDecided = v.y() > FlingSpeed;
        break;
    case AnchorLeft:
        expandDecided = v.x() > FlingSpeed;
        collapseDecided = v.x() < -FlingSpeed;
        break;
    case AnchorRight:
        expandDecided = v.x() < -FlingSpeed;
        collapseDecided = v.x() > FlingSpeed;
        break;
    default: break;
    }
    // A floating note is not closed by a fling. The click test comes afterwards, so a click still
    // closes it.
    if (m->isDetached())
        collapseDecided = false;

    const QPointF mouse = platform::ScreenList::mouseLocation();
    const QPointF down = view->mouseDownLocationInScreen();
    // A click toggles the note and overrides what the speed said about that direction.
    if (std::abs(mouse.x() - down.x()) < ClickDistance && std::abs(mouse.y() - down.y()) < ClickDistance) {
        if (m->isExpanded())
            collapseDecided = true;
        else
            expandDecided = true;
    }

    if (m->isExpanded() || expandDecided) {
        // With an extent of 180 and an excess of 165, 15 points are left; that is under 20, so the
        // note closes unless it was flung open.
        const double extent = foldExtent() - excessHeight_;
        if ((extent < CollapseExtent && !expandDecided) || collapseDecided) {
            collapse();
        } else if (!m->isExpanded()) {
            expand();
        } else {
            // Still attached and not clinging means partly folded or flush with the edge, so it
            // springs back to fully open.
            if (!m->isDetached() && !sticky_)
                expand();
            if (sticky_) {
                if (NoteOrigamiLayer *layer = origamiLayer())
                    layer->expandWith(0, true, false);
                sticky_ = false;
                m->setExpanded(true);
                m->setDetached(true);
            }
        }
        if (wasAnimating)
            expand();
    }
}

// Resizing.

void RBWindowController::setIsResizing(bool resizing)
{
    isResizing_ = resizing;
    // A snapshot has a fixed picture and would not follow the new size, so the live windows show
    // during a resize.
    if (resizing) {
        dropAnimationWindow();
        return;
    }
    // The tab takes the final size first; then a new snapshot is made from the resized content and
    // kept hidden for the next drag or fold.
    headerWindowUpdate();
    updateAnimatingWindow(false);
    showAnimationWindow(false);
}

// Computes the content's four sides as they were at the press, moves those being dragged by the
// total mouse distance, and derives size and header position from the result. Coordinates have y
// up, so top is larger than bottom.
void RBWindowController::resizeWindow(MovableView *view)
{
    DataModel *m = model();
    if (!view || !m || !savedModel_)
        return;
    const QPointF mouse = platform::ScreenList::mouseLocation();
    const QPointF down = view->mouseDownLocationInScreen();
    const double dx = rounded(mouse.x() - down.x());
    const double dy = rounded(mouse.y() - down.y());

    const DataModel &saved = *savedModel_;
    const QPointF o = saved.headerOrigin();
    const QSizeF c = saved.contentSize();
    const double h = saved.headerHeight();
    const double d = saved.theme() ? saved.theme()->descenderForAnchor(saved.anchor()) : 0;
    double left = 0, top = 0, right = 0, bottom = 0;
    switch (saved.anchor()) {
    case AnchorBottom:
        // The same geometry as in mainRectInScreen(), taken from the saved model and written as
        // sides.
        left = o.x(); top = o.y() + d; right = o.x() + c.width(); bottom = o.y() - c.height() + d;
        break;
    case AnchorTop:
        left = o.x(); top = o.y() + h - d + c.height(); right = o.x() + c.width(); bottom = o.y() + h - d;
        break;
    case AnchorLeft:
        left = o.x() - c.width() + d; top = o.y() + c.height(); right = o.x() + d; bottom = o.y();
        break;
    case AnchorRight:
        left = o.x() + h - d; top = o.y() + c.height(); right = o.x() + h - d + c.width(); bottom = o.y();
        break;
    default:
        return;
    }

    const qint64 type = view->moveType();
    const double minimum = DataModel::minimumHeight();
    // Each bit of the move type frees one side, 4 the bottom, 2 the top, 8 the left and 16 the
    // right, and a corner combines two. The limit keeps the opposite side in place: with bottom
    // 100, top 300 and a minimum of 100, a move of 150 stops at 200.
    if (type & 4)
        bottom = std::min(bottom + dy, top - minimum);
    if (type & 2)
        top = std::max(top + dy, bottom + minimum);
    if (type & 8)
        left = std::min(left + dx, right - minimum);
    if (type & 16)
        right = std::max(right + dx, left + minimum);

    const QMarginsF inset = saved.windowContentInset();
    // The sides describe the content, while the model stores the window size, so the insets are
    // added.
    m->setWindowSize(QSizeF(right - left + inset.left() + inset.right(), top - bottom + inset.top() + inset.bottom()));
    headerWindowUpdate();
    const bool textNote = document_ && (document_->fileType() == RTFDocumentType || document_->fileType() == RTFDDocumentType);
    // The last size is also kept in the defaults, under one key for RTF and RTFD notes and another
    // for the remaining kinds.
    defaults().setObject(textNote ? QStringLiteral("DataModelWindowSizeRTFDocumentType") : QStringLiteral("DataModelWindowSize"),
                         platform::NumberString::stringFromSize(m->windowSize()));
    m->setDirty(true);

    const QSizeF nc = m->contentSize();
    const double nh = m->headerHeight();
    const long anchor = m->anchor();
    // The header position is the middle of the tab, which sits on the side facing away from the
    // screen edge.
    QPointF hp;
    switch (anchor) {
    case AnchorBottom: hp = QPointF(left + nc.width() / 2, top + nh / 2); break;
    case AnchorTop: hp = QPointF(left + nc.width() / 2, bottom - nh / 2); break;
    case AnchorLeft: hp = QPointF(right + nh / 2, bottom + nc.height() / 2); break;
    case AnchorRight: hp = QPointF(left - nh / 2, bottom + nc.height() / 2); break;
    default: break;
    }
    if (isHorizontalAnchor(anchor)) {
        hp.setX(rounded(hp.x()));
        // While the bottom side of a note at the bottom edge is dragged, its y is taken from the
        // saved model, so the tab does not move.
        if (!(type & 4))
            hp.setY(rounded(hp.y()));
        else if (anchor == AnchorBottom)
            hp.setY(saved.headerPosition().y());
    }
    m->setHeaderPosition(hp);
    if (!m->expandedHeaderOriginAdjusted())
        m->setNearestLocationTo(hp, m->screen(), anchor);
    updateLayout();
    headerWindowUpdate();
}

// Levels and hiding.

void RBWindowController::updateWindowLevel()
{
    ++standInCalls_.updateWindowLevel;
    windowLevelUpdate();
}

void RBWindowController::windowLevelUpdate()
{
    DataModel *m = model();
    // Just a closed tab at rest gets its level here. Delayed calls can therefore arrive late: if
    // the note has been opened or is animating by then, they do nothing.
    if (!m || !headerWindow_ || m->isExpanded() || isAnimating_)
        return;
    headerWindow_->setLevel(PreferenceController::sharedPreferenceController().windowLevelForAnchor(m->anchor()));
    // Stationary and transient exclude each other here; joining all spaces is added on top of
    // either.
    unsigned behavior = defaults().boolForKey(QStringLiteral("RBShowInMissionControl")) ? platform::WindowStationary
                                                                                    : platform::WindowTransient;
    if (defaults().boolForKey(QStringLiteral("RBCanJoinAllSpaces")))
        behavior |= platform::WindowCanJoinAllSpaces;
    headerWindow_->setCollectionBehavior(behavior);
}

void RBWindowController::orderFront()
{
    ++standInCalls_.orderFront;
    orderFrontNow();
}

// The raise without the call count, for use during a drag; the configured level returns after half
// a second if the note is closed by then.
void RBWindowController::orderFrontNow()
{
    if (!headerWindow_)
        return;
    headerWindow_->setLevel(RaisedWindowLevel);
    headerWindow_->orderFront();
    NoteScheduler::current().after(LevelRestoreDelay, [this] { windowLevelUpdate(); }, lifetime());
}

void RBWindowController::hide()
{
    ++standInCalls_.hide;
    DataModel *m = model();
    // An open or animating note stays visible; just a resting tab hides.
    if (m && !m->isExpanded() && !isAnimating_ && headerWindow_)
        headerWindow_->hideWithAnimation();
}

void RBWindowController::unhide()
{
    ++standInCalls_.unhide;
    DataModel *m = model();
    if (!m || !headerWindow_)
        return;
    // When notes do not float on top, the tab is lifted briefly so that it comes up over other
    // windows, and then goes to the normal level. The window is tested again, as it may be gone
    // after the delay.
    if (defaults().integerForKey(QStringLiteral("RBFloatOnTop")) == 0) {
        headerWindow_->setLevel(PreferenceController::sharedPreferenceController().windowLevelForAnchor(m->anchor()));
        NoteScheduler::current().after(UnhideLevelDelay, [this] {
            if (headerWindow_)
                headerWindow_->setLevel(platform::NormalWindowLevel);
        }, lifetime());
    }
    if (!m->isExpanded() && !isAnimating_)
        headerWindow_->unhideWithAnimation();
}

// Teardown.

void RBWindowController::close()
{
    // Set first and not cleared here, so showWindow() does not bring a closed note back.
    closed_ = true;
    stopCollapseTimer();
    dropPopovers();
    // Without a delegate the stopped animation cannot report its end and schedule
    // finishAnimation().
    if (animation_) {
        animation_->setDelegate(nullptr);
        animation_->stopAnimation();
    }
    if (shrinkAnimation_) {
        shrinkAnimation_->setDelegate(nullptr);
        shrinkAnimation_->stopAnimation();
    }
    // The attached windows go before the tab, because unlinking them needs it.
    dropAnimationWindow();
    dropContentWindow();
    if (headerWindow_) {
        headerWindow_->close();
        headerWindow_.reset();
    }
    // From here on the controller no longer saves or lays out on application events.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}


// Hovering, the preview and spring-loading.

namespace {

// Seconds between two looks at the mouse while a note opened by hovering is up.
constexpr double CollapseCheckInterval = 0.5;
// Points the mouse can stray outside the content window before such a note closes.
constexpr double HoverMargin = 50;
// Seconds after which a preview closes by itself.
constexpr double PreviewCloseDelay = 30;
constexpr double ExitLevelDelay = 0.1;

// As the platform tests a point against a rectangle: the low sides in, the high sides out.
bool pointInRect(QPointF p, const QRectF &r)
{
    // Unlike QRectF::contains(), which counts all sides as inside: for a range from 0 to 10, 0 is
    // in and 10 is out.
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

// Watches the program's own events while the preview shows: any key pressed in it, and the
// program becoming active or inactive. Nothing outside the program is watched.
class PreviewDismissal : public QObject {
public:
    explicit PreviewDismissal(std::function<void()> dismiss) : dismiss_(std::move(dismiss)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        // The state change is tested against the application object, while key presses count for
        // whichever object gets them. Dismissing removes this filter during its own call, but the
        // object stays alive in eventMonitor_.
        if (type == QEvent::KeyPress || (type == QEvent::ApplicationStateChange && watched == QCoreApplication::instance()))
            dismiss_();
        // The event goes on to its receiver, so the key that closes the preview still does its
        // work.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> dismiss_;
};

} // namespace

void RBWindowController::windowCursorDidEnter(MovableView *)
{
    DataModel *m = model();
    if (!m || m->isExpanded() || isAnimating_ || !headerWindow_)
        return;
    headerWindow_->setLevel(RaisedWindowLevel);
    headerWindow_->orderFront();
    // Opens at once on hover and starts the check that closes the note when the mouse leaves.
    if (defaults().boolForKey(QStringLiteral("RBExpandWithMouseOver")))
        expandWithCollapseTimer();
}

void RBWindowController::windowCursorDidStop(MovableView *)
{
    DataModel *m = model();
    if (!m || m->isExpanded() || !headerWindow_ || !defaults().boolForKey(QStringLiteral("RBBubblePreview")))
        return;
    // Not over a menu that is open (the tab's own context menu, say).
    if (QApplication::activePopupWidget())
        return;
    // Makes the close timer of an earlier preview stale, so that it cannot close this one too
    // soon.
    ++bubbleCloseRun_;
    std::unique_ptr<QWidget> content = previewContent();
    if (!content)
        return;
    // An open preview is reused with new content; the event watch starts just when one is created.
    if (!bubblePopover_) {
        bubblePopover_ = new NotePopover(false);
        watchPreviewDismissal(true);
    }
    bubblePopover_->setContentSize(m->contentSize());
    bubblePopover_->setContent(std::move(content));
    bubblePopover_->setBehavior(NotePopover::Behavior::Transient);
    bubblePopover_->showRelativeToRect(headerWindow_->frame(), NotePopover::inwardSide(m->anchor()));
    const quint64 run = bubbleCloseRun_;
    NoteScheduler::current().after(PreviewCloseDelay, [this, run] {
        if (run == bubbleCloseRun_ && bubblePopover_)
            bubblePopover_->close();
    }, lifetime());
}

// Also the way a key press or a change of focus ends the preview, with a null view, so the
// argument must not be relied on.
void RBWindowController::windowCursorDidExit(MovableView *)
{
    closePreview();
    // During a drag or an animation the tab keeps its raised level.
    if (isAnimating_ || isDragging_)
        return;
    NoteScheduler::current().after(ExitLevelDelay, [this] { windowLevelUpdate(); }, lifetime());
}

void RBWindowController::windowDraggingMouseEntered(MovableView *)
{
    expandWithCollapseTimer();
}

// Leaving needs no handling of its own: the timer started on entering looks at the mouse itself.
void RBWindowController::windowDraggingMouseExited(MovableView *) {}

void RBWindowController::expandWithCollapseTimer()
{
    DataModel *m = model();
    if (!m || m->isExpanded())
        return;
    // Opened before the timer starts, since the check ends itself when it finds a note that is not
    // open.
    expand();
    startCollapseTimer();
}

// A new run number makes a chain of checks that is still pending end at its next turn.
void RBWindowController::startCollapseTimer()
{
    collapseTimerActive_ = true;
    scheduleCollapseCheck(++collapseTimerRun_);
}

void RBWindowController::scheduleCollapseCheck(quint64 run)
{
    NoteScheduler::current().after(CollapseCheckInterval, [this, run] {
        if (!collapseTimerActive_ || run != collapseTimerRun_)
            return;
        checkMouseExitCollapse();
        // Tested a second time because checkMouseExitCollapse() may have stopped the timer.
        if (collapseTimerActive_ && run == collapseTimerRun_)
            scheduleCollapseCheck(run);
    }, lifetime());
}

void RBWindowController::stopCollapseTimer()
{
    collapseTimerActive_ = false;
    ++collapseTimerRun_;
}

void RBWindowController::checkMouseExitCollapse()
{
    DataModel *m = model();
    // Closed meanwhile, or torn off by the user: the note stays as it is.
    if (!m || !m->isExpanded() || m->isDetached()) {
        stopCollapseTimer();
        return;
    }
    // The content window is already 10 points larger than the note, so with the margin of 50 the
    // mouse can be up to 60 points away from the content.
    const QRectF frame = contentWindow_ ? contentWindow_->frame() : mainRectInScreen().adjusted(-10, -10, 10, 10);
    if (pointInRect(platform::ScreenList::mouseLocation(), frame.adjusted(-HoverMargin, -HoverMargin, HoverMargin, HoverMargin)))
        return;
    stopCollapseTimer();
    collapse();
}

void RBWindowController::watchPreviewDismissal(bool watch)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // Can be called repeatedly in either direction: removing what is not installed has no effect,
    // a filter installed again is not doubled, and the focus connection is made just when there is
    // none.
    if (!watch) {
        if (eventMonitor_)
            app->removeEventFilter(eventMonitor_.get());
        QObject::disconnect(focusConnection_);
        return;
    }
    if (!eventMonitor_)
        eventMonitor_ = std::make_unique<PreviewDismissal>([this] { windowCursorDidExit(nullptr); });
    app->installEventFilter(eventMonitor_.get());
    if (qGuiApp && !focusConnection_)
        focusConnection_ = QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, &lifetime_,
                                            [this] { windowCursorDidExit(nullptr); });
}

NotePopover *RBWindowController::previewPopover() const
{
    return bubblePopover_;
}

NotePopover *RBWindowController::renamePopover() const
{
    return popover_;
}

void RBWindowController::closePreview()
{
    // Outdates the pending close timer.
    ++bubbleCloseRun_;
    watchPreviewDismissal(false);
    if (NotePopover *popover = bubblePopover_) {
        // Cleared before close(), because closing can change the focus window and lead back here.
        // Deletion waits for the event loop, as the call may come from an event still being
        // handled.
        bubblePopover_ = nullptr;
        popover->close();
        popover->deleteLater();
    }
}

// The note's own commands.

void RBWindowController::revealInFileManager()
{
    if (document_ && !document_->fileURL().isEmpty())
        platform::FileManager::showItem(document_->fileURL());
}

// Passes the form's answers on to the controller. It holds a plain pointer and is owned by that
// controller, so it does not outlive it.
class RBWindowController::RenameDelegate : public RBRenameViewControllerDelegate {
public:
    explicit RenameDelegate(RBWindowController *controller) : controller_(controller) {}
    void renameTo(const QString &name) override { controller_->renameTo(name); }
    void renameCancelled() override { controller_->renameCancelled(); }

private:
    RBWindowController *controller_;
};

void RBWindowController::rename()
{
    DataModel *m = model();
    if (!m || !document_ || document_->fileURL().isEmpty() || !headerWindow_)
        return;
    // What the note holds is in its file before the file moves.
    m->setDirty(true);
    save();
    // An earlier popover is closed first, so at most one form reports to the delegate.
    closeRenamePopover();
    if (!renameDelegate_)
        renameDelegate_ = std::make_unique<RenameDelegate>(this);
    auto view = std::make_unique<RBRenameViewController>();
    view->setDelegate(renameDelegate_.get());
    view->setFilename(document_->displayName());
    // The pointer is taken before ownership moves to the popover.
    renameViewController_ = view.get();
    auto *popover = new NotePopover(true);
    popover->setContent(std::move(view));
    popover_ = popover;
    // The form is told to take the keyboard once the popover is up, and just if this popover is
    // still the current one.
    QObject::connect(popover, &NotePopover::didShow, popover, [this, popover] {
        if (popover_ == popover && renameViewController_)
            renameViewController_->popoverDidShow();
    });
    popover->showRelativeToRect(headerWindow_->frame(), NotePopover::inwardSide(m->anchor()));
}

namespace {

// One path component that is no hidden file: outer spaces and leading dots go, then what a
// file name cannot hold. Empty when nothing is left.
QString noteFileName(const QString &name)
{
    // Spaces are trimmed after each dot as well, so ". .plan" becomes "plan", and a name of dots
    // alone becomes empty.
    QString s = name.trimmed();
    while (s.startsWith(u'.'))
        s = s.mid(1).trimmed();
    return RBPath::safeFilename(s).trimmed();
}

} // namespace

// Handles a confirmed name: it is cleaned, gets the old extension, and the file is moved. An empty
// name keeps the form open; the other outcomes close it.
void RBWindowController::renameTo(const QString &name)
{
    qInfo().noquote() << "filename" << name;
    RBDocument *doc = document_;
    if (!doc || doc->fileURL().isEmpty()) {
        closeRenamePopover();
        return;
    }
    const QString base = noteFileName(name);
    if (base.isEmpty()) {
        // Refused where the name is typed; the popover stays for another try.
        if (QWidget *field = renameViewController_ ? renameViewController_->field() : nullptr) {
            field->setFocus(Qt::OtherFocusReason);
            QToolTip::showText(field->mapToGlobal(QPoint(0, field->height())), platform::localized(QStringLiteral("Rename Empty Name")), field);
        }
        return;
    }
    const QString oldPath = doc->fileURL();
    const QFileInfo old(oldPath);
    // The extension is not up to the user: a.rtf renamed to b becomes b.rtf. A file without one
    // stays without.
    const QString fileName = old.suffix().isEmpty() ? base : base + QLatin1Char('.') + old.suffix();
    if (fileName == old.fileName()) {
        closeRenamePopover();
        return;
    }
    // The name may be taken, so the file can end up under a different one; the lines below use
    // moved.path and not fileName.
    const RBPath::FreePathResult moved = RBPath::moveToFirstFreePath(oldPath, old.dir().filePath(fileName));
    if (!moved) {
        qWarning().noquote() << "cannot rename" << oldPath << "to" << fileName << ":" << moved.errorString;
        // Closed before the alert, which is modal and would otherwise leave the popover standing
        // behind it.
        closeRenamePopover();
        platform::Alert::runModal({platform::localized(QStringLiteral("Rename Failed Title")),
                                   platform::localized(QStringLiteral("Rename Failed Text %1 %2")).arg(old.fileName(), moved.errorString),
                                   {platform::localized(QStringLiteral("OK"))}});
        return;
    }
    // The document follows its file, so later saves write the new one and the folder watch
    // knows the file by its new name (a move keeps what the watch compares).
    doc->setFileURL(moved.path);
    doc->setModificationDate(platform::DiskStamp::ofPath(moved.path).modificationDate());
    // The title and the tab follow after setFileURL(), so that they are refreshed for the new
    // file.
    if (DataModel *m = model(); m && m->theme())
        m->theme()->setTitle(doc->displayName());
    if (headerWindow_)
        headerWindow_->displayHeader();
    headerWindowUpdate();
    closeRenamePopover();
}

void RBWindowController::renameCancelled()
{
    closeRenamePopover();
}

void RBWindowController::closeRenamePopover()
{
    // A form that is going away no longer reports, so closing it does not count as a second
    // answer.
    if (renameViewController_)
        renameViewController_->setDelegate(nullptr);
    renameViewController_ = nullptr;
    if (NotePopover *popover = popover_) {
        // Cleared before close() for the same reason as in closePreview(): a call that leads back
        // here finds nothing to do.
        popover_ = nullptr;
        QToolTip::hideText();
        // Later: the call may come from inside the popover's own button.
        popover->close();
        popover->deleteLater();
    }
}

void RBWindowController::dropPopovers()
{
    closePreview();
    closeRenamePopover();
}

void RBWindowController::deleteNote(MovableView *)
{
    // On the next turn: the press that asks for it is still being handled by the tab view,
    // which goes with the note's windows.
    NoteScheduler::current().after(0, [this] { moveNoteToTrash(); }, lifetime());
}

void RBWindowController::windowDraggingRightMouseDown(MovableView *view)
{
    // Just the part of the tab that moves the note offers a menu, not the sides for resizing.
    if (!view || view->moveType() != MovableView::MoveNote)
        return;
    closePreview();
    QPointF where = view->mouseDownLocationInScreen();
    // The press is placed relative to the tab's present frame, which may have moved since the
    // button went down.
    if (NoteTabWindow *tab = headerWindow())
        where = tab->frame().topLeft() + view->mouseDownLocation();
    QMenu *menu = contextualMenu();
    if (!menu)
        return;
    // The menu is deleted after it hides, so contextualMenu() has to supply one that can be given
    // away, not one that is kept for reuse.
    QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->popup(platform::ScreenList::pointToQt(where).toPoint());
}

double RBWindowController::poofSide(const QSizeF &frame)
{
    // The shorter side, with each side counted as at least 100: a tab of 300 x 20 gives 100, a
    // note of 300 x 200 gives 200.
    return std::min(std::max(frame.width(), 100.0), std::max(frame.height(), 100.0));
}

// Hides the windows by alpha without closing them, so their frames can still be read to centre the
// effect.
void RBWindowController::showPoof(std::function<void()> done)
{
    NoteTabWindow *tab = headerWindow();
    NoteContentWindow *content = contentWindow();
    if (tab)
        tab->setAlphaValue(0);
    if (content)
        content->setAlphaValue(0);
    DataModel *m = model();
    QRectF frame;
    if (m && m->isExpanded())
        frame = content ? content->frame() : QRectF();
    else
        frame = tab ? tab->frame() : QRectF();
    const double side = poofSide(frame.size());
    // Ties the callback to the controller's lifetime: if the controller is destroyed during the
    // effect, done is not called.
    QPointer<QObject> alive(const_cast<QObject *>(lifetime()));
    platform::DisappearingItemEffect::show(frame.center(), QSizeF(side, side), [alive, done = std::move(done)] {
        if (alive && done)
            done();
    });
}

// Moves the note's file to the Trash and closes the note if that worked. On a failure the note
// stays open and an alert gives the reason.
void RBWindowController::moveNoteToTrash()
{
    RBDocument *doc = document_;
    if (!doc || doc->fileURL().isEmpty())
        return;
    auto report = [](const QString &text) {
        platform::Alert::runModal({platform::localized(QStringLiteral("Trash Failed Title")), text,
                                   {platform::localized(QStringLiteral("OK"))}});
    };
    // The file goes to the Trash with everything typed into it; a note whose edits cannot be
    // written stays.
    DataModel *m = model();
    if (m && m->isDirty()) {
        save();
        // A note whose text was not read is let through although still dirty: save() does not
        // stand in the way of throwing it away.
        if (m->isDirty() && doc->textWasRead()) {
            report(platform::localized(QStringLiteral("Trash Not Saved Text %1")).arg(QFileInfo(doc->fileURL()).fileName()));
            return;
        }
    }
    const QString path = doc->fileURL();
    QDir working = QDir::current();
    // Noted before the move, so that the clean-up further down removes just the folders that the
    // move itself has created.
    const bool hadFiles = working.exists(QStringLiteral("files"));
    const bool hadInfo = working.exists(QStringLiteral("info"));
    QFile file(path);
    bool trashed = file.moveToTrash();
    // Read at once, before another operation on the file can replace it.
    QString reason = file.errorString();
    // After a successful move QFile reports the item's new place as its file name, so a relative
    // path shows that it went to the working folder.
    if (trashed && QDir::isRelativePath(file.fileName())) {
        // With no Trash folder to be had, Qt puts the item in "files" below the working folder:
        // it comes back to the notes folder.
        const QFileInfo stray(working.absoluteFilePath(file.fileName()));
        const RBPath::FreePathResult back = RBPath::moveToFirstFreePath(stray.absoluteFilePath(), path);
        if (back) {
            // The record of the trashed item goes before its folder, since rmdir() removes empty
            // folders alone.
            working.remove(QStringLiteral("info/") + stray.fileName() + QStringLiteral(".trashinfo"));
            if (!hadInfo)
                working.rmdir(QStringLiteral("info"));
            if (!hadFiles)
                working.rmdir(QStringLiteral("files"));
            // The old name may have been taken in the meantime; the document then follows the name
            // the file got.
            if (back.path != path)
                doc->setFileURL(back.path);
        } else {
            qWarning().noquote() << "the note is in" << stray.absoluteFilePath() << ":" << back.errorString;
        }
        // Counts as a failure even when the file came back, so the note stays open and the user
        // learns that there is no Trash folder.
        trashed = false;
        reason = platform::localized(QStringLiteral("Trash No Folder"));
    }
    if (!trashed) {
        qWarning().noquote() << QStringLiteral("error: couldn't move %1 to the trash. This is often a sign of a permissions error.").arg(path);
        qWarning().noquote() << reason;
        report(platform::localized(QStringLiteral("Trash Failed Text %1 %2")).arg(QFileInfo(path).fileName(), reason));
        return;
    }
    // The file is gone: the note closes without writing it again.
    doc->deleteNote();
}
