/*
 * Renders into an offscreen image sized to the widget's device pixels, then copies that image onto
 * the widget.
 */
#include "app/controls/ContextPainting.h"

#include "framework/GraphicsContext.h"

#include <QPainter>
#include <QWidget>

#include <cmath>

void paintThroughContext(QWidget *widget, QImage &buffer, const std::function<void(GraphicsContext &)> &draw)
{
    const qreal ratio = widget->devicePixelRatioF();
    const QSize pixels(int(std::ceil(widget->width() * ratio)), int(std::ceil(widget->height() * ratio)));
    if (pixels.isEmpty())
        return;
    if (buffer.size() != pixels)
        buffer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    // The density is applied by scaleCTM() here, so the image itself stays at ratio 1 until it is
    // drawn in points.
    buffer.setDevicePixelRatio(1);
    buffer.fill(Qt::transparent);
    {
        GraphicsContext context(buffer);
        context.scaleCTM(ratio, ratio);
        draw(context);
    }
    buffer.setDevicePixelRatio(ratio);
    QPainter painter(widget);
    painter.drawImage(QPointF(0, 0), buffer);
}
