/*
 * Keeps the content view, the resize handles and the area that takes clicks in step with an open
 * note's window. updateLayout builds the handles for the record's anchor and the present size;
 * followSize then carries them along when the size changes, starting from layoutSize_, the size
 * they were last placed for. Handle frames are stored y-up and flipped when placed in the widget.
 * Construction makes no handles: they come with setWindowController or updateLayout.
 */
#include "app/windows/ContentWindow.h"

#include "app/settings/PreferenceController.h"
#include "app/settings/RimletsExtension.h"
#include "app/storage/DataModel.h"
#include "app/themes/Theme.h"
#include "app/windows/Autoresizing_p.h"
#include "app/windows/MovableView.h"
#include "app/windows/OverrideAlpha_p.h"
#include "app/windows/ResizeHandleLayout_p.h"
#include "framework/Color.h"
#include "framework/GraphicsContext.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/windows/WindowCollectionBehavior.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace {

// The shadow margin around the content (noteContentRect).
constexpr double ShadowMargin = 10;

// The behaviour of an open note's tab window: a collapsed tab has stationary in place of
// managed (HeaderWindow).
unsigned openNoteBehavior()
{
    // Joining the Spaces is independent of the second setting, which picks exactly one of managed
    // and transient.
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    unsigned behavior = defaults.boolForKey(QStringLiteral("RBCanJoinAllSpaces")) ? platform::WindowCanJoinAllSpaces : 0;
    behavior |= defaults.boolForKey(QStringLiteral("RBShowInMissionControl")) ? platform::WindowManaged
                                                                              : platform::WindowTransient;
    return behavior;
}

} // namespace

// parentWindow is merely remembered as the window the handles move; it is not attached as the
// parent here.
ContentWindow::ContentWindow(const platform::Screen &screen, DataModel *model, QWidget *contentView,
                             platform::Window *parentWindow)
    : movingWindow_(parentWindow)
    , model_(model)
    , screen_(screen.isValid() || !model ? screen : model->screen())
{
    // The content rectangle (0, 0, content size) counts from the screen's origin.
    const QPointF origin = screen_.isValid() ? screen_.frame.topLeft() : QPointF();
    setFrame(QRectF(origin, model ? model->contentSize() : QSizeF()));
    // Set before setAlphaValue, which would otherwise take the 1 literally instead of as the
    // opacity setting. Without a model the flag stays off.
    overrideAlpha_ = model && model->fileType() != FolderDocumentType;
    if (overrideAlpha_)
        setAlphaValue(1);
    setMainContentView(contentView);
}

ContentWindow::~ContentWindow()
{
    // The content view belongs to the note's controller: hand it back before the children
    // are deleted.
    if (mainContentView_ && mainContentView_->parentWidget() == this) {
        mainContentView_->hide();
        mainContentView_->setParent(nullptr);
    }
}

void ContentWindow::setMainContentView(QWidget *view)
{
    // The old view is released, not deleted, and just when it is still a child of this window; one
    // that has been moved to another parent is left alone.
    if (mainContentView_ && mainContentView_ != view && mainContentView_->parentWidget() == this) {
        mainContentView_->hide();
        mainContentView_->setParent(nullptr);
    }
    mainContentView_ = view;
    if (!view)
        return;
    view->setParent(this);
    view->setGeometry(contentGeometry());
    // Changing the parent hides a widget, so it has to be shown again. Lowering it keeps it
    // beneath the handles, which would otherwise get no clicks where they overlap.
    view->show();
    view->lower();
}

void ContentWindow::setWindowController(MovableViewDelegate *controller)
{
    controller_ = controller;
    updateLayout();
}

void ContentWindow::applyParentLevel(platform::Window *parent) const
{
    // Level and behaviour depend on the record, so once it is gone the parent keeps what it has.
    if (!parent || !model_)
        return;
    parent->setLevel(PreferenceController::sharedPreferenceController().windowLevelForAnchor(model_->anchor()));
    parent->setCollectionBehavior(openNoteBehavior());
}

void ContentWindow::setParentWindow(platform::Window *parent)
{
    applyParentLevel(parent);
    platform::Window::setParentWindow(parent);
}

QSizeF ContentWindow::boundsSize() const
{
    return QSizeF(size());
}

// With a bottom note, a usable area starting at y 0 and the window at y -4, the view loses 4
// points at the bottom; at y -30 it loses 10, the full margin. A window inside the edge gives a
// negative overhang, clamped to 0. Without a record or valid screen the view fills the window.
QRect ContentWindow::contentGeometry() const
{
    QRectF g(QPointF(0, 0), boundsSize());
    const platform::Screen screen = model_ ? model_->screen() : platform::Screen();
    if (!screen.isValid())
        return g.toRect();
    const QRectF e = RimletsExtension::edgyFrame(screen);
    const QRectF f = frame();
    // How far the window reaches past the edge, at most the margin (y up).
    const auto beyond = [](double overhang) { return std::clamp(overhang, 0.0, ShadowMargin); };
    switch (model_->anchor()) {
    // Widget y runs down, so the bottom edge, the low end in screen space, is g's largest y.
    case AnchorBottom: g.setBottom(g.bottom() - beyond(e.y() - f.y())); break;
    case AnchorTop: g.setTop(g.top() + beyond(f.y() + f.height() - (e.y() + e.height()))); break;
    case AnchorLeft: g.setLeft(g.left() + beyond(e.x() - f.x())); break;
    case AnchorRight: g.setRight(g.right() - beyond(f.x() + f.width() - (e.x() + e.width()))); break;
    default: break;
    }
    return g.toRect();
}

void ContentWindow::placeHandle(const Handle &handle)
{
    if (!handle.view)
        return;
    const double H = boundsSize().height();
    const QRectF &f = handle.frame;
    // Flips to widget coordinates: in a window 200 high, a handle at y 0 and 10 high lands at y
    // 190.
    handle.view->setGeometry(QRectF(f.x(), H - f.y() - f.height(), f.width(), f.height()).toRect());
}

// Builds the handles anew instead of moving them, since another anchor or a detached note can call
// for a different set. Pointers from movableViews are therefore out of date after this call.
void ContentWindow::updateLayout()
{
    applyParentLevel(parentWindow());
    if (!model_)
        return;
    Theme *theme = model_->theme();
    const long anchor = model_->anchor();
    const QSizeF tab = theme ? theme->sizeForAnchor(anchor) : QSizeF();

    for (const Handle &old : std::as_const(movableViews_)) {
        if (!old.view)
            continue;
        // A handle may be the one whose release asked for this layout: it goes away once
        // its event is done, and sends nothing more.
        old.view->removeFromSuperview();
        old.view->deleteLater();
    }
    movableViews_.clear();
    // Recorded along with the new handles, because followSize computes its change from this size.
    layoutSize_ = boundsSize();

    for (const ResizeHandlePlace &place : resizeHandleLayout(anchor, model_->isDetached(), boundsSize(), tab)) {
        auto *view = new MovableView(this);
        view->setMoveType(place.moveType);
        view->setMovingWindow(movingWindow_);
        view->setDelegate(controller_);
        Handle handle{view, place.frame, place.autoresizing};
        placeHandle(handle);
        view->show();
        // Handles overlap the content view and must lie above it to receive the mouse.
        view->raise();
        movableViews_.append(handle);
    }
    updateInputShape();
}

void ContentWindow::updateInputShape()
{
    // Clicks pass through the shadow margin except where a handle lies.
    QList<QRectF> rects{noteContentRect(QRectF(QPointF(0, 0), boundsSize()))};
    // Handle frames are y-up like the content rectangle, so they go in unflipped. The shape has to
    // be rebuilt whenever a handle moves.
    for (const Handle &handle : std::as_const(movableViews_))
        rects.append(handle.frame);
    setInputShape(rects);
}

void ContentWindow::setFrame(const QRectF &frame, bool display)
{
    platform::Window::setFrame(frame, display);
    // resizeEvent may call followSize again for the same change; by then layoutSize_ matches and
    // the handles are not shifted twice.
    followSize();
}

void ContentWindow::resizeEvent(QResizeEvent *event)
{
    platform::Window::resizeEvent(event);
    followSize();
}

void ContentWindow::followSize()
{
    // Done ahead of the size check because a plain move also changes how far the window reaches
    // past the screen edge.
    if (mainContentView_ && mainContentView_->parentWidget() == this)
        mainContentView_->setGeometry(contentGeometry());
    const QSizeF to = boundsSize();
    if (to == layoutSize_)
        return;
    for (Handle &handle : movableViews_) {
        // If just the left margin is flexible, a handle 10 wide at x 190 in a window 200 wide
        // moves to x 250 when the window grows to 260.
        handle.frame = autoresizing::resized(handle.frame, handle.autoresizing, layoutSize_, to);
        placeHandle(handle);
    }
    // Updated after the loop, which needs the old size for each handle.
    layoutSize_ = to;
    updateInputShape();
}

QList<MovableView *> ContentWindow::movableViews() const
{
    QList<MovableView *> views;
    for (const Handle &handle : movableViews_)
        if (handle.view)
            views.append(handle.view);
    return views;
}

QImage ContentWindow::imageWithSubviews()
{
    QWidget *content = mainContentView_;
    if (!content)
        return {};
    // The window's content rectangle, in the content view's coordinates.
    const QRectF r = noteContentRect(QRectF(QPointF(0, 0), boundsSize())).translated(-QPointF(content->pos()));
    // Without a content view, or in a window too small to hold more than its margin, the result is
    // a null image, which callers must expect.
    if (r.width() <= 0 || r.height() <= 0)
        return {};
    const double scale = screen_.isValid() ? screen_.backingScaleFactor : 1.0;
    QImage image(QSize(int(std::ceil(r.width() * scale)), int(std::ceil(r.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    // The region limits drawing to the content rectangle and its corner lands at the image's
    // origin. That rectangle was shifted by the view's position, which is not 0 when a left or top
    // margin has been taken away.
    content->render(&image, QPoint(), QRegion(r.toAlignedRect()));
    return image;
}

void ContentWindow::setAlphaValue(double alpha)
{
    // The setting is read here and again in alphaValue, so the reported value follows a preference
    // changed in between. Folder notes skip the conversion both ways.
    if (overrideAlpha_)
        alpha = overridealpha::storedAlpha(alpha, PreferenceController::sharedPreferenceController().transparency());
    platform::Window::setAlphaValue(alpha);
}

double ContentWindow::alphaValue() const
{
    const double stored = platform::Window::alphaValue();
    if (!overrideAlpha_)
        return stored;
    return overridealpha::reportedAlpha(stored, PreferenceController::sharedPreferenceController().transparency());
}

void ContentWindow::paintEvent(QPaintEvent *)
{
    const double dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (pixels.isEmpty())
        return;
    // The shadow is kept between paints and redrawn when the size in device pixels changes: 300 by
    // 200 points at density 2 need 600 by 400.
    if (shadow_.size() != pixels) {
        shadow_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        shadow_.fill(Qt::transparent);
        {
            GraphicsContext context(shadow_);
            context.scaleCTM(dpr, dpr);
            const QRectF content = noteContentRect(QRectF(QPointF(0, 0), QSizeF(size())));
            const Color shade = Color::calibratedWhite(0, 0.45);
            // Shadow sizes count in device pixels.
            context.setShadowWithColor(QSizeF(0, -2 * dpr), 6 * dpr, shade);
            context.setFillColor(shade);
            // The fill is there to cast the shadow. Clearing the same rectangle afterwards leaves
            // the shadow in the margin and the middle transparent; the shadow is switched off
            // first so that clearing works on the plain rectangle.
            context.fillRect(content);
            context.setShadowWithColor(QSizeF(), 0, std::nullopt);
            context.clearRect(content);
        }
        // Set after the context is gone, since the context applied the density itself through
        // scaleCTM. From here on the image draws at its size in points.
        shadow_.setDevicePixelRatio(dpr);
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), shadow_);
}
