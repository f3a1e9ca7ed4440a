/*
 * Opens a borderless window beside an anchor rectangle and draws it as a rounded panel with an
 * arrow. place() turns anchor_, side_ and the content size into body_ and tip_ in y-up screen
 * space, and bodyPath() and layoutContent() derive window coordinates from what it stored, so it
 * must run before them. shown_ records being open and is cleared before hiding, so that didClose
 * comes once per closing. Outside clicks are seen through an application-wide event filter,
 * installed just while a transient popover is open.
 */
#include "app/windows/NotePopover.h"

#include "platform/screens/ScreenList.h"
#include "platform/windows/Window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHideEvent>
#include <QMarginsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace {

constexpr double cornerRadius = 6.0;
constexpr double arrowHalfBase = 11.0;
constexpr double border = 1.0;         // the panel's outline, around the content
constexpr double shadowMargin = 12.0;  // room for the shadow where a compositor shows it

double clampTo(double value, double low, double high)
{
    // A popover larger than the area gives an inverted range, for which std::clamp is undefined;
    // the low edge wins then. With an area from 0 to 400 and a width of 500, high is -100 and the
    // result is 0.
    return high < low ? low : std::clamp(value, low, high);
}

// Where the popover may lie: the visible part of the screen under the anchor's centre, or of the
// screen it overlaps most, or of the primary screen.
QRectF areaForAnchor(const QRectF &anchor)
{
    const QList<platform::Screen> screens = platform::ScreenList::screens();
    const platform::Screen *best = nullptr;
    // Starts below zero so that the first screen is taken even when it does not overlap the
    // anchor; best stays null just when there are no screens.
    double bestOverlap = -1.0;
    for (const platform::Screen &screen : screens) {
        if (screen.frame.contains(anchor.center())) {
            best = &screen;
            break;
        }
        const QRectF overlap = screen.frame.intersected(anchor);
        const double area = overlap.isEmpty() ? 0.0 : overlap.width() * overlap.height();
        if (area > bestOverlap) {
            bestOverlap = area;
            best = &screen;
        }
    }
    if (!best)
        return {};
    return best->visibleFrame.isEmpty() ? best->frame : best->visibleFrame;
}

bool isVertical(NotePopover::Side side)
{
    return side == NotePopover::Side::Above || side == NotePopover::Side::Below;
}

// The kind that takes no focus is a tooltip-type window: no platform activates it when it is
// shown, and on X11 the window manager leaves it alone where it was put.
Qt::WindowFlags windowFlagsFor(bool takesFocus)
{
    const Qt::WindowFlags common = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint;
    return takesFocus ? Qt::Tool | common : Qt::ToolTip | Qt::WindowDoesNotAcceptFocus | common;
}

// Room for the shadow on each side of the panel, in window coordinates (y down); none on the
// arrow's side, so that the window never covers the anchor and takes its pointer.
QMarginsF shadowMargins(bool translucent, NotePopover::Side side)
{
    if (!translucent)
        return {};
    const double m = shadowMargin;
    switch (side) {
    case NotePopover::Side::Above:
        return {m, m, m, 0};
    case NotePopover::Side::Below:
        return {m, 0, m, m};
    case NotePopover::Side::Right:
        return {0, m, m, m};
    case NotePopover::Side::Left:
        return {m, m, 0, m};
    }
    return {};
}

} // namespace

NotePopover::Side NotePopover::inwardSide(long anchor)
{
    switch (anchor) {
    case 1:
        return Side::Below;
    case 2:
        return Side::Right;
    case 3:
        return Side::Left;
    default:
        return Side::Above;
    }
}

NotePopover::NotePopover(bool takesFocus, QWidget *parent)
    : QWidget(parent, windowFlagsFor(takesFocus))
    , takesFocus_(takesFocus)
    , translucent_(platform::Window::hasCompositor())
{
    if (!takesFocus_) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
    }
    // Without a compositor the corners and the arrow's sides are cut out with a window shape.
    setAttribute(Qt::WA_TranslucentBackground, translucent_);
    setAttribute(Qt::WA_NoSystemBackground, translucent_);
}

NotePopover::~NotePopover()
{
    shown_ = false;
    watchOutside(false);
}

void NotePopover::setContent(std::unique_ptr<QWidget> content)
{
    delete content_;
    content_ = content.release();
    if (!content_)
        return;
    // Reparenting hands ownership to Qt's parent-child tree and hides the widget, hence the show()
    // below. Focus policy is cleared on the descendants present now; ones added later keep their
    // own.
    content_->setParent(this);
    if (!takesFocus_) {
        content_->setFocusPolicy(Qt::NoFocus);
        for (QWidget *child : content_->findChildren<QWidget *>())
            child->setFocusPolicy(Qt::NoFocus);
    }
    content_->show();
    if (shown_)
        place();
}

void NotePopover::setContentSize(const QSizeF &points)
{
    contentSize_ = points;
    if (shown_)
        place();
}

QSizeF NotePopover::contentSize() const
{
    if (contentSize_)
        return *contentSize_;
    if (!content_)
        return {};
    const QSize hint = content_->sizeHint();
    // A widget with no layout may report an invalid hint; its present size is used then. Otherwise
    // a hint of 120x20 with a minimum of 150x10 gives 150x20.
    return QSizeF(hint.isValid() ? hint.expandedTo(content_->minimumSizeHint()) : content_->size());
}

void NotePopover::setBehavior(Behavior behavior)
{
    behavior_ = behavior;
    watchOutside(shown_ && behavior_ == Behavior::Transient);
}

void NotePopover::showRelativeToRect(const QRectF &anchorInScreen, Side side)
{
    anchor_ = anchorInScreen;
    side_ = side;
    place();
    if (shown_)
        return;
    shown_ = true;
    show();
    raise();
    if (takesFocus_)
        activateWindow();
    watchOutside(behavior_ == Behavior::Transient);
    Q_EMIT didShow();
}

void NotePopover::close()
{
    if (!shown_)
        return;
    // Cleared first: hide() runs hideEvent() synchronously, and with shown_ still set that would
    // queue a second didClose.
    shown_ = false;
    watchOutside(false);
    hide();
    // Last, so that a receiver may drop the popover.
    Q_EMIT didClose();
}

void NotePopover::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!shown_)
        return;
    // Hidden some other way (its parent went, the window system closed it).
    shown_ = false;
    watchOutside(false);
    // Queued because a receiver may delete the popover, which must not happen inside the hide in
    // progress. If the popover dies first, the call is dropped with it.
    QMetaObject::invokeMethod(this, [this] { Q_EMIT didClose(); }, Qt::QueuedConnection);
}

void NotePopover::place()
{
    const QSizeF content = contentSize();
    // Rounding up keeps fractional content from being cut. Content of 200x80 opening Above gives w
    // 202, h 82 and a body of 202x93, since the arrow's 11 points lengthen the body along the
    // opening direction.
    const double w = std::ceil(std::max(0.0, content.width())) + 2 * border;
    const double h = std::ceil(std::max(0.0, content.height())) + 2 * border;
    const bool vertical = isVertical(side_);
    const QSizeF bodySize = vertical ? QSizeF(w, h + arrowLength) : QSizeF(w + arrowLength, h);

    QPointF origin;
    const QPointF centre = anchor_.center();
    switch (side_) {
    case Side::Above:
        origin = {centre.x() - w / 2, anchor_.bottom()};   // QRectF::bottom() is the larger y: the top here
        break;
    case Side::Below:
        origin = {centre.x() - w / 2, anchor_.top() - bodySize.height()};
        break;
    case Side::Right:
        origin = {anchor_.right(), centre.y() - h / 2};
        break;
    case Side::Left:
        origin = {anchor_.left() - bodySize.width(), centre.y() - h / 2};
        break;
    }
    // Slides the body back inside the area without changing side_. With w 202 and an anchor
    // centred at x 40, the origin would be -61 and becomes 0 on a screen starting there.
    const QRectF area = areaForAnchor(anchor_);
    if (!area.isEmpty()) {
        origin.setX(clampTo(origin.x(), area.left(), area.right() - bodySize.width()));
        origin.setY(clampTo(origin.y(), area.top(), area.bottom() - bodySize.height()));
    }
    body_ = QRectF(QPointF(std::round(origin.x()), std::round(origin.y())), bodySize);

    // The arrow sits on the side facing the anchor, as near the anchor's centre as the rounded
    // corners allow.
    const QRectF panel = side_ == Side::Above ? body_.adjusted(0, arrowLength, 0, 0)
        : side_ == Side::Below                ? body_.adjusted(0, 0, 0, -arrowLength)
        : side_ == Side::Right                ? body_.adjusted(arrowLength, 0, 0, 0)
                                              : body_.adjusted(0, 0, -arrowLength, 0);
    // The arrow's base, 11 each way from the tip, must clear the 6-point corner, so with a panel
    // starting at 0 an anchor centred at x 10 gets its tip at 17. A panel shorter than 34 along
    // that side has no valid range and gets a centred arrow.
    const double inset = cornerRadius + arrowHalfBase;
    if (vertical) {
        const double x = clampTo(centre.x(), panel.left() + inset, panel.right() - inset);
        tip_ = {panel.width() < 2 * inset ? panel.center().x() : x, side_ == Side::Above ? body_.top() : body_.bottom()};
    } else {
        const double y = clampTo(centre.y(), panel.top() + inset, panel.bottom() - inset);
        tip_ = {side_ == Side::Right ? body_.left() : body_.right(), panel.height() < 2 * inset ? panel.center().y() : y};
    }

    const QMarginsF m = shadowMargins(translucent_, side_);
    // The y margins swap ends here: in y-up space the visual bottom is the smaller y, so
    // m.bottom() moves the top() edge. A body at (29, 20) of 202x93 opening Above becomes (17, 20)
    // of 226x105 with a shadow.
    const QRectF windowFrame = body_.adjusted(-m.left(), -m.bottom(), m.right(), m.top());   // y up
    setGeometry(platform::ScreenList::toQt(windowFrame).toAlignedRect());
    if (!translucent_)
        setMask(QRegion(bodyPath().toFillPolygon().toPolygon()));
    layoutContent();
    update();
}

// The panel in window coordinates (Qt's, y down).
QPainterPath NotePopover::bodyPath() const
{
    const QMarginsF m = shadowMargins(translucent_, side_);
    // Flips y about the window's upper edge. For a 202x93 body at (29, 20) opening Above with a
    // shadow, this is (17, 125), so the panel's upper left lands at (12, 12) and a tip at (130,
    // 20) lands at (113, 105), on the window's lower edge.
    const QPointF topLeftQt(body_.left() - m.left(), body_.bottom() + m.top());   // window origin, y up
    const auto local = [&](QPointF p) { return QPointF(p.x() - topLeftQt.x(), topLeftQt.y() - p.y()); };
    const QPointF tip = local(tip_);
    const QRectF bodyLocal(local(QPointF(body_.left(), body_.bottom())), body_.size());
    QRectF p = bodyLocal;
    switch (side_) {
    case Side::Above:   // arrow below the panel on screen
        p.adjust(0, 0, 0, -arrowLength);
        break;
    case Side::Below:
        p.adjust(0, arrowLength, 0, 0);
        break;
    case Side::Right:   // arrow on the panel's left
        p.adjust(arrowLength, 0, 0, 0);
        break;
    case Side::Left:
        p.adjust(0, 0, -arrowLength, 0);
        break;
    }
    const double r = std::min({cornerRadius, p.width() / 2, p.height() / 2});
    const double hb = arrowHalfBase;
    const double L = arrowLength;
    const double l = p.left(), t = p.top(), rt = p.right(), b = p.bottom();

    QPainterPath path;
    // Walks the outline clockwise on screen, inserting the arrow on the side being passed. That is
    // why its base points run left to right on top but right to left at the bottom. arcTo angles
    // count counterclockwise, so each corner sweeps -90.
    path.moveTo(l + r, t);
    if (side_ == Side::Below) {
        path.lineTo(tip.x() - hb, t);
        path.lineTo(tip.x(), t - L);
        path.lineTo(tip.x() + hb, t);
    }
    path.lineTo(rt - r, t);
    path.arcTo(QRectF(rt - 2 * r, t, 2 * r, 2 * r), 90, -90);
    if (side_ == Side::Left) {
        path.lineTo(rt, tip.y() - hb);
        path.lineTo(rt + L, tip.y());
        path.lineTo(rt, tip.y() + hb);
    }
    path.lineTo(rt, b - r);
    path.arcTo(QRectF(rt - 2 * r, b - 2 * r, 2 * r, 2 * r), 0, -90);
    if (side_ == Side::Above) {
        path.lineTo(tip.x() + hb, b);
        path.lineTo(tip.x(), b + L);
        path.lineTo(tip.x() - hb, b);
    }
    path.lineTo(l + r, b);
    path.arcTo(QRectF(l, b - 2 * r, 2 * r, 2 * r), 270, -90);
    if (side_ == Side::Right) {
        path.lineTo(l, tip.y() + hb);
        path.lineTo(l - L, tip.y());
        path.lineTo(l, tip.y() - hb);
    }
    path.lineTo(l, t + r);
    path.arcTo(QRectF(l, t, 2 * r, 2 * r), 180, -90);
    path.closeSubpath();
    return path;
}

void NotePopover::layoutContent()
{
    if (!content_)
        return;
    const QMarginsF m = shadowMargins(translucent_, side_);
    QRectF panel(m.left(), m.top(), body_.width(), body_.height());
    if (side_ == Side::Below)
        panel.adjust(0, arrowLength, 0, 0);
    else if (side_ == Side::Above)
        panel.adjust(0, 0, 0, -arrowLength);
    else if (side_ == Side::Right)
        panel.adjust(arrowLength, 0, 0, 0);
    else
        panel.adjust(0, 0, -arrowLength, 0);
    // Inset by the outline, which undoes what place() added: a 202x82 panel at (12, 12) leaves
    // (13, 13) and exactly 200x80 for the content.
    const QRect area = panel.adjusted(border, border, -border, -border).toRect();
    content_->setGeometry(area);
    // The content's corners follow the panel's.
    QPainterPath corners;
    // One less than the panel's radius keeps both curves concentric. The mask is needed because a
    // child paints over its parent and would square off the corners.
    const double r = std::max(0.0, cornerRadius - border);
    corners.addRoundedRect(QRectF(QPointF(0, 0), area.size()), r, r);
    content_->setMask(QRegion(corners.toFillPolygon().toPolygon()));
}

void NotePopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = bodyPath();
    if (translucent_) {
        // A soft shadow a little below the panel: thin rings, denser near the outline.
        painter.setBrush(Qt::NoBrush);
        const QPainterPath shadow = path.translated(0, 2);
        // A stroke reaches half its width from the line, so a pixel 3.5 away is covered by rings 4
        // to 10 and one 9.5 away just by the widest. The reach of 10 plus the shift of 2 uses up
        // the 12-point margin. The inner halves vanish under the fill painted afterwards.
        for (int i = int(shadowMargin) - 2; i >= 1; --i) {
            painter.setPen(QPen(QColor(0, 0, 0, 6), 2.0 * i, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPath(shadow);
        }
    }
    const QColor fill = palette().color(QPalette::Window);
    painter.setPen(QPen(fill.darker(150), border));
    painter.setBrush(fill);
    // Half a pixel in, so that the outline is one sharp pixel wide.
    const QRectF bounds = path.boundingRect();
    // The calls apply to a point in reverse order: centre to the origin, scale, and back. A width
    // of 202 is scaled to 201, moving each edge in by 0.5, half the pen.
    QTransform shrink;
    shrink.translate(bounds.center().x(), bounds.center().y());
    shrink.scale((bounds.width() - border) / bounds.width(), (bounds.height() - border) / bounds.height());
    shrink.translate(-bounds.center().x(), -bounds.center().y());
    painter.drawPath(shrink.map(path));
}

void NotePopover::watchOutside(bool watch)
{
    if (watch == watching_)
        return;
    watching_ = watch;
    if (watch) {
        qApp->installEventFilter(this);
        // Clicks in other applications do not reach the filter; losing the active state covers
        // them.
        stateConnection_ = connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive)
                QMetaObject::invokeMethod(this, &NotePopover::close, Qt::QueuedConnection);
        });
    } else {
        qApp->removeEventFilter(this);
        disconnect(stateConnection_);
    }
}

bool NotePopover::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::NonClientAreaMouseButtonPress) && watched->isWidgetType()) {
        bool inside = false;
        // parentWidget() crosses window borders, so a menu or dialog parented to something in the
        // popover counts as inside.
        for (QWidget *w = static_cast<QWidget *>(watched); w; w = w->parentWidget())
            if (w == this) {
                inside = true;
                break;
            }
        // Closed after the click has gone where it was going.
        if (!inside)
            QMetaObject::invokeMethod(this, &NotePopover::close, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}
