/*
 * Paints a scroll bar as a slot with a knob on top, each cut into two fixed caps and a stretched
 * middle. The geometry is laid out along y for both orientations: a horizontal bar turns its
 * painter, and knobRect swaps the axes to match. slotSlices and knobSlices work out the target
 * rectangles, and drawSlice fills each from an image strip or with a plain colour.
 */
#include "app/browser/VLTScroller.h"

#include "app/themes/ThemeImageDecoding.h"

#include <QPainter>
#include <QStyleOptionSlider>

#include <typeinfo>

VLTScroller::VLTScroller(Qt::Orientation orientation, QWidget *parent) : QScrollBar(orientation, parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    if (orientation == Qt::Vertical)
        setFixedWidth(ScrollerWidth);
    else
        setFixedHeight(ScrollerWidth);
}

bool VLTScroller::isCompatibleWithOverlayScrollers() const
{
    return typeid(*this) == typeid(VLTScroller);
}

VLTScroller::Slices VLTScroller::knobSlices(const QRectF &k, double boundsWidth, bool overlay)
{
    // Outside overlay mode the slices span the bar's width, shifted by one point, with caps of 8.
    // A knob at y 40 with height 60 gives caps at 40 and 92 and a middle from 48 to 92.
    double x = 1;
    double width = boundsWidth;
    double c = 8;
    // A narrow overlay knob keeps its own position and width and gets caps of 4.
    if (overlay && k.width() < 10) {
        x = k.x();
        width = k.width();
        c = 4;
    } else if (overlay) {
        x = 0;
    }
    return {QRectF(x, k.y(), width, c), QRectF(x, k.y() + c, width, k.height() - 2 * c),
            QRectF(x, k.y() + k.height() - c, width, c)};
}

VLTScroller::Slices VLTScroller::slotSlices(const QRectF &s)
{
    // Two points stay free at either end. A slot 100 high has caps at 2 to 10 and 90 to 98 and a
    // middle from 10 to 90; at 20 or less there is no middle.
    Slices slices{QRectF(s.x(), s.y() + 2, s.width(), 8), std::nullopt,
                  QRectF(s.x(), s.y() + s.height() - 10, s.width(), 8)};
    if (s.height() - 20 > 0)
        slices.middle = QRectF(s.x(), s.y() + 10, s.width(), s.height() - 20);
    return slices;
}

QRectF VLTScroller::knobRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect knob = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    if (orientation() == Qt::Vertical)
        return knob;
    // Along y, as the slices are laid out.
    return QRectF(knob.y(), knob.x(), knob.height(), knob.width());
}

namespace {

// One strip of a three-slice image, or a drawn stand-in when the image is missing.
void drawSlice(QPainter &painter, const QImage &strip, const QRectF &source, const QRectF &target, const QColor &fill)
{
    if (!strip.isNull()) {
        // Sources are given in points of a strip 17 wide; in a strip of 34 pixels the scale is 2
        // and an 8-point cap covers 16 pixels.
        const double scale = strip.width() / double(VLTScroller::ScrollerWidth);
        painter.drawImage(target, strip,
                          QRectF(source.x() * scale, source.y() * scale, source.width() * scale, source.height() * scale));
        return;
    }
    painter.fillRect(target.adjusted(3, 0, -3, 0), fill);
}

} // namespace

void VLTScroller::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (orientation() == Qt::Horizontal) {
        // Drawn along y like the vertical bar, turned.
        painter.translate(0, height());
        // After the turn, y runs from left to right and x from bottom to top, which is what
        // knobRect's swapped axes expect.
        painter.rotate(-90);
    }
    const double across = orientation() == Qt::Vertical ? width() : height();
    const double along = orientation() == Qt::Vertical ? height() : width();
    // Loaded at the first paint and shared by all bars of the run.
    static const QImage slot = ThemeImageDecoding::resourceImage(QStringLiteral("KnobSlot"), 1.0);
    static const QImage knob = ThemeImageDecoding::resourceImage(QStringLiteral("KnobHighlighted"), 1.0);
    const QColor slotFill(255, 255, 255, 20);
    const QColor knobFill(255, 255, 255, 90);

    const Slices s = slotSlices(QRectF(0, 0, across, along));
    drawSlice(painter, slot, QRectF(0, 0, 17, 8), s.first, slotFill);
    if (s.middle)
        drawSlice(painter, slot, QRectF(0, 8, 17, 16), *s.middle, slotFill);
    drawSlice(painter, slot, QRectF(0, 24, 17, 8), s.last, slotFill);

    // With nothing to scroll, the slot is shown without a knob.
    if (maximum() <= minimum())
        return;
    const Slices k = knobSlices(knobRect(), across, false);
    drawSlice(painter, knob, QRectF(0, 0, 17, 8), k.first, knobFill);
    if (k.middle)
        drawSlice(painter, knob, QRectF(0, 8, 17, 16), *k.middle, knobFill);
    drawSlice(painter, knob, QRectF(0, 24, 17, 8), k.last, knobFill);
}
