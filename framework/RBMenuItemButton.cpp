/*
 * Draws one segment of the row and turns a press into the item's action. The press sets the
 * highlight, a release close enough starts a short timer, and the timer runs the action, which
 * hides the menu or ends the highlight first. Drawing reads the same flags, so state changes ask
 * for a repaint through the handler the menu installs. Painting goes from gradient and light edge
 * to content, then outline and separators.
 */
#include "framework/RBMenuItemButton.h"

#include "framework/DrawUtils.h"
#include "framework/Font.h"
#include "framework/GraphicsContext.h"
#include "framework/RBMenuDrawing_p.h"
#include "framework/RBMenuItem.h"
#include "framework/RBMenuView.h"

#include <QFontMetricsF>
#include <QImage>
#include <QTimer>

#include <cmath>

using menudrawing::grey;
using menudrawing::rgb;

namespace {

// Makes the context current for DrawUtils while it lives.
struct CurrentContext {
    // Remembers the former current context, so nested uses unwind in the right order.
    explicit CurrentContext(GraphicsContext &context) : previous(GraphicsContext::current())
    {
        GraphicsContext::setCurrent(&context);
    }
    ~CurrentContext() { GraphicsContext::setCurrent(previous); }
    GraphicsContext *previous;
};

void strokeLine(GraphicsContext &context, qreal x, qreal y0, qreal y1, const Color &color)
{
    context.beginPath();
    context.moveToPoint(x, y0);
    context.addLineToPoint(x, y1);
    context.setStrokeColor(color);
    context.strokePath();
}

} // namespace

RBMenuItemButton::RBMenuItemButton(std::shared_ptr<RBMenuItem> item, RBMenuView *menu)
    : m_item(std::move(item)), m_menu(menu)
{
}

void RBMenuItemButton::needsDisplay() const
{
    if (m_needsDisplay)
        m_needsDisplay();
}

void RBMenuItemButton::setSelected(bool selected)
{
    m_selected = selected;
    needsDisplay();
}

void RBMenuItemButton::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    // After a tap, clearing the highlight asks for no repaint here; the next mouseDown() resets
    // m_tapped.
    if (highlighted || !m_tapped)
        needsDisplay();
}

void RBMenuItemButton::mouseDown()
{
    m_tapped = false;
    // A segment already selected, disabled or highlighted keeps its look, so no repaint is needed.
    if (m_selected || (m_item && m_item->isDisabled()) || m_highlighted)
        return;
    m_highlighted = true;
    needsDisplay();
}

void RBMenuItemButton::mouseUp(const QPointF &location)
{
    // For a segment of 60 by 40, a release at (-15, 50) still counts and one at (-25, 10) does
    // not.
    if (bounds().adjusted(-kPressSlop, -kPressSlop, kPressSlop, kPressSlop).contains(location)) {
        m_tapped = true;
        // The highlight stays on during the delay. The captured shared pointer keeps the segment
        // alive even if the menu rebuilds its row and drops its buttons meanwhile.
        QTimer::singleShot(kActionDelayMilliseconds, [self = shared_from_this()] { self->action(); });
        return;
    }
    m_highlighted = false;
    needsDisplay();
}

void RBMenuItemButton::mouseExited()
{
    // Only the look changes: the menu still remembers the press, so a later release within the
    // slop runs the action.
    m_highlighted = false;
    needsDisplay();
}

void RBMenuItemButton::action()
{
    if (m_item && m_item->hideWhenTapped()) {
        (m_menu ? *m_menu : RBMenuView::sharedMenuView()).hideWithAnimation();
    } else {
        m_highlighted = false;
        needsDisplay();
    }
    // Runs after the hiding, so an action that shows the menu again, such as a page switch, is not
    // undone by it. action() returns a copy of the function, which lives until the call ends even
    // if the item is changed by it.
    if (m_item && m_item->action())
        m_item->action()();
}

void RBMenuItemButton::drawRect(GraphicsContext &context, const QRectF &rect) const
{
    CurrentContext current(context);
    const bool pressed = m_selected || m_highlighted;
    const bool disabled = m_item && m_item->isDisabled();

    context.saveGState();
    // Only the outer ends of the row are round: inner ends reach past the segment.
    QRectF shape = rect;
    // The 10 extra points exceed the corner radius of 6, so the curve falls outside the segment
    // and the inner end looks straight.
    if (!m_isLeft)
        shape.setLeft(shape.left() - 10);
    if (!m_isRight)
        shape.setRight(shape.right() + 10);
    // The half-point inset centres a stroke 1 wide on half coordinates, so it covers one whole row
    // or column of points.
    shape = QRectF(shape.x() + 0.5, shape.y() + 0.5, shape.width() - 1, shape.height() - 1);
    context.beginPath();
    DrawUtils::addRoundedRectToPath(context, shape, 6, 6);
    context.clip();

    // Two gradients meet at half height, at y 20 in a segment 40 tall, which gives the glossy
    // break.
    const QRectF upper(rect.x(), rect.y(), rect.width(), rect.height() / 2);
    const QRectF lower(rect.x(), rect.y() + rect.height() / 2, rect.width(), rect.height() / 2);
    if (pressed) {
        const Color highlight = rgb(144, 161, 55);
        DrawUtils::drawGradientInRectHighlightColor(upper, rgb(123, 142, 255), rgb(76, 101, 255), &highlight);
        DrawUtils::drawGradientInRectHighlightColor(lower, rgb(52, 82, 255), rgb(50, 80, 255), nullptr);
    } else {
        const Color highlight = grey(171);
        DrawUtils::drawGradientInRectHighlightColor(upper, grey(139), grey(84), &highlight);
        DrawUtils::drawGradientInRectHighlightColor(lower, grey(58), grey(22), nullptr);
    }
    context.beginPath();
    // The outline is moved down by 1 while the clip stays, so its top edge shows as a light line
    // just inside the shape and its bottom edge is cut away. The dark outline drawn later lies
    // above that line.
    DrawUtils::addRoundedRectToPath(context, shape.translated(0, 1), 6, 6);
    context.setLineWidth(1);
    context.setBlendMode(GraphicsContext::BlendMode::Normal);
    context.setStrokeColor(pressed ? rgb(159, 168, 229) : grey(171));
    context.strokePath();
    context.restoreGState();

    context.saveGState();
    // The rounded clip ended with the restored state; from here only the segment's bounds limit
    // the drawing.
    context.clipToRect(bounds());
    const std::optional<Color> black = Color::deviceRGB(0, 0, 0);
    if (m_item && m_item->hasImage()) {
        const QSizeF size = m_item->image().size();
        // Rounded to whole points to keep the image sharp: 21 by 16 in a segment of 60 by 40 lands
        // at (20, 11), one point above the middle.
        const QRectF place(std::round((rect.width() - size.width()) / 2 + rect.x()),
                           std::round((rect.height() - size.height()) / 2 + rect.y() - 1),
                           size.width(), size.height());
        context.saveGState();
        if (disabled)
            context.setAlpha(0.5);
        else
            context.setShadowWithColor(QSizeF(0, 1), 0, black);
        // Upright in the flipped space.
        context.translateCTM(place.x(), place.bottom());
        context.scaleCTM(1, -1);
        context.drawImage(QRectF(QPointF(0, 0), place.size()), m_item->image().image());
        context.restoreGState();
    } else if (m_item) {
        const qreal points = m_item->truncateLevel() <= 1 ? 14 : 12;
        const QFont font = RBMenuItem::titleFont(points);
        // Only the measuring copy has its size converted for the point device; the context takes
        // the unconverted font.
        QFont measured = font;
        measured.setPointSizeF(orvik::qtPointSize(points, orvik::PointDeviceDpi));
        const QFontMetricsF metrics(measured, orvik::pointDevice());
        const QString title = m_item->title();
        const qreal x = std::floor((rect.width() - metrics.horizontalAdvance(title)) / 2);
        const qreal y = std::floor((rect.height() - metrics.height()) / 2 - 1);
        context.saveGState();
        if (disabled) {
            context.setFillColor(Color::calibratedWhite(2.0 / 3.0));
        } else {
            context.setFillColor(Color::calibratedWhite(1));
            context.setShadowWithColor(QSizeF(0, 1), 0, black);
        }
        context.setTextMatrix(QTransform::fromScale(1, -1));
        // The baseline lies one ascent below the text's top. With height 17 and ascent 13 in a
        // segment 40 tall, y is 10 and the baseline 23.
        context.showTextAtPoint(x, y + metrics.ascent(), title, font);
        context.setTextMatrix(QTransform());
        context.restoreGState();
    }
    context.setShadowWithColor(QSizeF(0, 0), 0, std::nullopt);

    context.beginPath();
    DrawUtils::addRoundedRectToPath(context, shape, 5, 5);
    context.setLineWidth(1);
    context.setStrokeColor(grey(50));
    context.strokePath();

    // Each inner boundary gets a dark line from the segment on its left and a light one from the
    // segment on its right, side by side like a groove. The outer ends of the row get none.
    context.setBlendMode(GraphicsContext::BlendMode::SoftLight);
    if (!m_isRight)
        strokeLine(context, rect.right() - 0.5, rect.y() + 1, rect.bottom(), Color::calibratedWhite(0.2, 0.8));
    if (!m_isLeft)
        strokeLine(context, rect.x() + 0.5, rect.y() + 1, rect.bottom(), Color::calibratedWhite(0.8, 0.6));
    context.restoreGState();
}
