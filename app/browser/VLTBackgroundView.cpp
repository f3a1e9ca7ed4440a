/*
 * Paints the background behind a folder note's browser, and a plain dark panel. setCombinedMask
 * stores the outline and the cut-out rectangle already mapped and asks for a repaint; paintEvent
 * then passes a painter to drawInto, which reads both. Without an outline only the content
 * rectangle is painted.
 */
#include "app/browser/VLTBackgroundView.h"

#include "app/settings/AppGlobals.h"
#include "app/settings/RimletsExtension.h"
#include "app/themes/ThemeImageDecoding.h"

#include <QPaintEvent>
#include <QPainter>

VLTBackgroundView::VLTBackgroundView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void VLTBackgroundView::setCombinedMask(const QPainterPath &path, const QTransform &transform,
                                        const QRectF &clippingRect)
{
    bezierPath_ = transform.map(path);
    clippingRect_ = transform.mapRect(clippingRect);
    update();
}

QRectF VLTBackgroundView::contentRect() const
{
    return noteContentRect(QRectF(rect()));
}

void VLTBackgroundView::drawInto(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF content = contentRect();
    // Width 10 gets an alpha of int(178.5 * 2 / 40) = 8 and width 2 gets 44; the strokes overlap,
    // so the shadow is darkest at the line.
    if (bezierPath_) {
        // A blur of 5 points, drawn as widening strokes of falling strength.
        for (int width = 10; width >= 2; width -= 2)
            painter.strokePath(*bezierPath_, QPen(QColor(0, 0, 0, int(255 * 0.7 * (12 - width) / 40)), width));
        // Clearing the inside leaves the shadow only outside the outline. SourceOver must be
        // restored afterwards, or the next drawing would erase too.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillPath(*bezierPath_, Qt::black);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.strokePath(*bezierPath_, QPen(QColor(0, 0, 0, int(255 * 0.1)), 1));
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(clippingRect_, Qt::black);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (vltSelectedThemeTag == 1) {
        painter.fillRect(content, QColor::fromRgbF(0.98f, 0.98f, 0.98f, 0.9f));
        return;
    }
    painter.fillRect(content, QColor::fromRgbF(0, 0, 0, 0.7f));
    // Loaded once, at the first dark painting, and kept for later ones.
    static const QImage top = ThemeImageDecoding::resourceImage(QStringLiteral("VLTBackgroundViewTopShade"), 1.0);
    static const QImage bottom = ThemeImageDecoding::resourceImage(QStringLiteral("VLTBackgroundViewBottomShade"), 1.0);
    // y down here: the top shade lies along the top edge of the content.
    if (!top.isNull())
        painter.drawImage(QRectF(content.x(), content.top(), content.width(), 4), top);
    if (!bottom.isNull())
        painter.drawImage(QRectF(content.x(), content.bottom() - 4, content.width(), 4), bottom);
}

void VLTBackgroundView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawInto(painter);
}

void RBVeltrinView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor::fromRgbF(0, 0, 0, 0.7f));
}
