/*
 * Turns raw mouse, hover and drag events into delegate calls, keeping two mouse samples from which
 * the speed of a drag is worked out. A plain left press resets the samples, each drag step shifts
 * them by one, and the release is reported. A press that opens the menu or deletes the note sets a
 * flag that mutes the drags and release after it, until the next plain press. One single-shot
 * timer detects a resting cursor. The delegate may destroy the view during some calls, so those
 * paths check a QPointer before touching members again.
 */
#include "app/windows/MovableView.h"

#include "platform/animation/AnimationClock.h"
#include "platform/bundle/Bundle.h"
#include "platform/screens/ScreenList.h"
#include "platform/windows/Window.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>

namespace {

double now()
{
    return platform::AnimationClock::current().now();
}

QPointF screenLocation(const QMouseEvent *event)
{
    return platform::ScreenList::pointFromQt(event->globalPosition());
}

// Origin of a window's frame in screen space.
QPointF windowOrigin(QWidget *window)
{
    // In y-up space topLeft() is the lower left corner, which is the origin that press points are
    // measured from.
    if (auto *w = qobject_cast<platform::Window *>(window))
        return w->frame().topLeft();
    return platform::ScreenList::fromQt(QRectF(window->geometry())).topLeft();
}

// The cursor picture from the resources with its hot spot; a system cursor of the same
// meaning when the resources have none.
QCursor resizeCursor(const QString &name)
{
    struct Entry {
        const char *name;
        int hotX, hotY;
        Qt::CursorShape fallback;
    };
    static const Entry entries[] = {
        {"ResizeCursorV", 7, 11, Qt::SizeVerCursor},
        {"ResizeCursorH", 11, 7, Qt::SizeHorCursor},
        {"ResizeCursorDR", 10, 10, Qt::SizeFDiagCursor},
        {"ResizeCursorDL", 10, 10, Qt::SizeBDiagCursor},
    };
    for (const Entry &e : entries) {
        if (name != QLatin1String(e.name))
            continue;
        const QString path = platform::Bundle::main().pathForResource(name, QStringLiteral("png"));
        // The picture is null both when no path is found and when the file cannot be loaded, so
        // either case ends in the system cursor.
        const QPixmap picture = path.isEmpty() ? QPixmap() : QPixmap(path);
        return picture.isNull() ? QCursor(e.fallback) : QCursor(picture, e.hotX, e.hotY);
    }
    return QCursor(Qt::ArrowCursor);
}

// Drags the view hears about: file names and plain strings.
bool isFileOrText(const QMimeData *data)
{
    if (!data)
        return false;
    // Not hasText(), which counts any URL as text.
    if (data->hasFormat(QStringLiteral("text/plain")))
        return true;
    // One local file among the URLs is enough; a drag with only web links and no plain text is
    // turned down.
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            return true;
    return false;
}

} // namespace

MovableView::MovableView(QWidget *parent) : QWidget(parent)
{
    // Without this Qt delivers no drag events to the view.
    setAcceptDrops(true);
    popoverTimer_.setSingleShot(true);
    popoverTimer_.setInterval(RestTimeMs);
    connect(&popoverTimer_, &QTimer::timeout, this, &MovableView::showPopover);
}

// Measures up to the moment of the call, not to the last sample, so holding still before letting
// go lowers the speed. A step of 30 points gives 600 points per second 0.05 s after the earlier
// sample, 100 after 0.3 s, and zero beyond 0.5 s.
QPointF MovableView::mouseSpeed() const
{
    const double dt = now() - lastTime_;
    if (dt == 0.0 || dt > 0.5)
        return {};
    return (mouseLocation_ - lastLocation_) / dt;
}

void MovableView::removeFromSuperview()
{
    // Both links are cleared before hide(), which can bring a leave event; with no delegate that
    // event goes no further than this view.
    movingWindow_ = nullptr;
    delegate_ = nullptr;
    popoverTimer_.stop();
    hide();
    setParent(nullptr);
}

// Opposite corners share a picture: top left (2 | 8 = 10) and bottom right (4 | 16 = 20) both give
// ResizeCursorDR. Plain moving (0) and sets that form no side or corner, such as top with bottom
// (6), give an empty name.
QString MovableView::cursorNameForMoveType(qint64 type)
{
    switch (type) {
    case MoveTop:
    case MoveBottom:
        return QStringLiteral("ResizeCursorV");
    case MoveLeft:
    case MoveRight:
        return QStringLiteral("ResizeCursorH");
    case MoveTop | MoveLeft:
    case MoveBottom | MoveRight:
        return QStringLiteral("ResizeCursorDR");
    case MoveTop | MoveRight:
    case MoveBottom | MoveLeft:
        return QStringLiteral("ResizeCursorDL");
    default:
        return {};
    }
}

void MovableView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        mouseDown(event);
    else if (event->button() == Qt::RightButton)
        rightMouseDown(event);
    else
        QWidget::mousePressEvent(event);
}

void MovableView::mouseMoveEvent(QMouseEvent *event)
{
    // Any set of buttons that includes the left one counts as a drag. A move with no button
    // restarts the rest timer, and one with only other buttons does nothing.
    if (event->buttons() & Qt::LeftButton)
        mouseDragged(event);
    else if (event->buttons() == Qt::NoButton)
        setPopoverTimer();
}

void MovableView::mouseReleaseEvent(QMouseEvent *event)
{
    // The flag is still set from a menu or delete press, whose release must not look like the end
    // of a drag.
    if (event->button() != Qt::LeftButton || contextualMenuMode_)
        return;
    if (delegate_)
        delegate_->windowDraggingMouseUp(this);
}

void MovableView::contextMenuEvent(QContextMenuEvent *event)
{
    // The right press already went to the delegate, which shows the menu.
    event->accept();
}

void MovableView::mouseDown(QMouseEvent *event)
{
    // The keyboard as it is now, not as the event recorded it.
    const Qt::KeyboardModifiers keys = QGuiApplication::queryKeyboardModifiers();
    constexpr Qt::KeyboardModifiers deleteChord = Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier;
    // Tested before the delete chord, so holding Meta along with those keys opens the menu and
    // deletes nothing.
    if (keys & Qt::MetaModifier) {
        // Set before the delegate runs, so that drags and a release arriving after the menu press
        // are dropped.
        contextualMenuMode_ = true;
        rightMouseDown(event);
        return;
    }
    if ((keys & deleteChord) == deleteChord) {
        // Set first: the delegate may remove this view.
        contextualMenuMode_ = true;
        if (delegate_)
            delegate_->deleteNote(this);
        return;
    }
    contextualMenuMode_ = false;
    // Otherwise a rest begun before the press could be reported in the middle of it.
    popoverTimer_.stop();
    recordPress(event);
    // Both samples start at the press point, so mouseSpeed gives zero until a drag step is stored.
    mouseLocation_ = lastLocation_ = mouseDownLocationInScreen_;
    mouseTime_ = lastTime_ = now();
    if (delegate_)
        delegate_->windowDraggingMouseDown(this);
}

void MovableView::rightMouseDown(QMouseEvent *event)
{
    recordPress(event);
    if (delegate_)
        delegate_->windowDraggingRightMouseDown(this);
}

// Pressed at (100, 50) at 1.00 s and dragged to (130, 50) at 1.05 s, the older sample becomes the
// press and the newer one the drag point, 30 points apart. In the will-drag call both samples
// still hold the old place, so the speed reads zero there.
void MovableView::mouseDragged(QMouseEvent *event)
{
    if (contextualMenuMode_)
        return;
    popoverTimer_.stop();
    lastLocation_ = mouseLocation_;
    lastTime_ = mouseTime_;
    const QPointF location = screenLocation(event);
    const QPointer<MovableView> self(this);
    if (delegate_)
        delegate_->windowDraggingMouseWillDrag(this, mouseDownLocation_);
    // The delegate may have destroyed the view in the call above, and the members below would be
    // gone with it.
    if (!self)
        return;
    mouseLocation_ = location;
    mouseTime_ = now();
    if (delegate_)
        delegate_->windowDraggingMouseDragged(this, mouseDownLocation_);
}

// Taken once per press and not changed by drag steps, so it stays the grip point while the window
// moves. A press at (520, 340) on a window with origin (500, 300) gives (20, 40).
void MovableView::recordPress(QMouseEvent *event)
{
    mouseDownLocationInScreen_ = screenLocation(event);
    // The 1 x 1 rectangle at the press point, moved into the window: its origin.
    mouseDownLocation_ = movingWindow_ ? mouseDownLocationInScreen_ - windowOrigin(movingWindow_) : QPointF();
}

void MovableView::enterEvent(QEnterEvent *event)
{
    const QPointer<MovableView> self(this);
    if (delegate_)
        delegate_->windowCursorDidEnter(this);
    if (!self)
        return;
    // A view of move type 0 gets an empty name and keeps the cursor it has.
    const QString cursorName = cursorNameForMoveType(moveType_);
    if (!cursorName.isEmpty())
        setCursor(resizeCursor(cursorName));
    mouseEntered_ = true;
    setPopoverTimer();
    QWidget::enterEvent(event);
}

void MovableView::leaveEvent(QEvent *event)
{
    // The arrow is set only after an entry that ran to its end, and once for each.
    if (mouseEntered_) {
        setCursor(Qt::ArrowCursor);
        mouseEntered_ = false;
    }
    // Stopped before the delegate hears of the exit, so no rest is reported after it.
    popoverTimer_.stop();
    const QPointer<MovableView> self(this);
    if (delegate_)
        delegate_->windowCursorDidExit(this);
    if (self)
        QWidget::leaveEvent(event);
}

void MovableView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!isFileOrText(event->mimeData())) {
        event->ignore();
        return;
    }
    // Accepted only so that the leave arrives; the moves below refuse the drop.
    event->accept();
    if (delegate_)
        delegate_->windowDraggingMouseEntered(this);
}

void MovableView::dragMoveEvent(QDragMoveEvent *event)
{
    event->ignore();
}

// Qt sends the leave only for a drag whose entry was accepted, so each exit reported here follows
// a reported entry as long as the delegate stays the same.
void MovableView::dragLeaveEvent(QDragLeaveEvent *)
{
    if (delegate_)
        delegate_->windowDraggingMouseExited(this);
}

void MovableView::setPopoverTimer()
{
    // Starting a running QTimer begins its interval again, so the rest is reported only after a
    // full 200 ms without another restart.
    popoverTimer_.start();
}

void MovableView::showPopover()
{
    if (delegate_)
        delegate_->windowCursorDidStop(this);
}
