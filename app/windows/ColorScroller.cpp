/*
 * Paints a scroll bar from two parts, a slot filled with the paper colour and a knob laid over it.
 * The widget style still decides where the knob lies; its rectangle is then narrowed across the
 * bar by amounts that depend on the scroller style and the knob's thickness.
 */
#include "app/windows/ColorScroller.h"

#include "framework/DrawUtils.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionSlider>

#include <typeinfo>

namespace {

struct KnobAdjustment {
    double position;  // added to the origin across the bar
    double thickness; // added to the size across the bar
    double alpha;
};

// Takes the thickness before adjustment: an overlay knob 12 thick becomes 8 at alpha 0.5, one 8
// thick becomes 5 at 0.2.
KnobAdjustment knobAdjustment(ColorScroller::ScrollerStyle style, double thickness)
{
    if (style == ColorScroller::ScrollerStyle::Legacy)
        return {4, -6, 0.2};
    // The overlay knob that the style widens under the cursor darkens with it.
    if (thickness > 10)
        return {2, -4, 0.5};
    return {2, -3, 0.2};
}

} // namespace

ColorScroller::ColorScroller(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
    , vertical_(orientation == Qt::Horizontal)
{
}

void ColorScroller::setVertical(bool vertical)
{
    vertical_ = vertical;
    update();
}

void ColorScroller::setColor(const QColor &color)
{
    color_ = color;
    update();
}

bool ColorScroller::isCompatibleWithOverlayScrollers() const
{
    // An exact type comparison, so a subclass fails it without overriding anything.
    return typeid(*this) == typeid(ColorScroller);
}

ColorScroller::ScrollerStyle ColorScroller::scrollerStyle() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const bool transient = style()->styleHint(QStyle::SH_ScrollBar_Transient, &option, this);
    return transient && isCompatibleWithOverlayScrollers() ? ScrollerStyle::Overlay : ScrollerStyle::Legacy;
}

QRectF ColorScroller::rectForKnob() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

QRectF ColorScroller::adjustedKnobRect() const
{
    QRectF r = rectForKnob();
    if (vertical_) {
        // The offsets count from the bottom side (y up), as the rest of the note's drawing.
        const KnobAdjustment a = knobAdjustment(scrollerStyle(), r.height());
        // In a legacy bar 14 high with a knob filling it, bottomUp is 4 and the new height 8, so
        // the knob's top lies at 14 - 4 - 8 = 2.
        const double bottomUp = height() - r.bottom() + a.position;
        const double newHeight = r.height() + a.thickness;
        r = QRectF(r.x(), height() - bottomUp - newHeight, r.width(), newHeight);
    } else {
        const KnobAdjustment a = knobAdjustment(scrollerStyle(), r.width());
        r = QRectF(r.x() + a.position, r.y(), r.width() + a.thickness, r.height());
    }
    return r;
}

double ColorScroller::knobAlpha() const
{
    const QRectF r = rectForKnob();
    // Measures the knob as laid out by the style; the narrowed one could fall below the threshold
    // and get the wrong alpha.
    return knobAdjustment(scrollerStyle(), vertical_ ? r.height() : r.width()).alpha;
}

void ColorScroller::drawKnob(QPainter &painter) const
{
    const QRectF r = adjustedKnobRect();
    // The adjustment can use up a thin knob: 6 thick in legacy style leaves 0.
    if (r.width() <= 0 || r.height() <= 0)
        return;
    // A radius of half the thickness makes the ends fully round.
    const double oval = (vertical_ ? r.height() : r.width()) / 2;
    QPainterPath path;
    DrawUtils::addRoundedRectToCGPath(path, QTransform(), r, oval, oval);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, QColor::fromRgbF(0, 0, 0, float(knobAlpha())));
    painter.restore();
}

void ColorScroller::drawKnobSlotInRect(QPainter &painter, const QRectF &slotRect, bool) const
{
    painter.fillRect(slotRect, color_.isValid() ? color_ : QColor(Qt::white));
}

void ColorScroller::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The slot covers the whole widget, so it has to come before the knob. The base class's
    // painting is not called, which is why no arrows appear.
    drawKnobSlotInRect(painter, rect(), false);
    drawKnob(painter);
}
