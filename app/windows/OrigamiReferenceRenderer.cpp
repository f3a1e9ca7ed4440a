/*
 * Paints the panels in list order, each in its own picture space, then the tab on top in window
 * points.
 */
#include "app/windows/OrigamiReferenceRenderer.h"

#include <QLinearGradient>
#include <QPainter>

namespace OrigamiReferenceRenderer {

void render(const OrigamiFrame &frame, QImage &target)
{
    QPainter painter(&target);
    // Set before any panel transform, because the clip is in window points.
    if (frame.clip)
        painter.setClipRect(*frame.clip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const OrigamiPanelFrame &panel : frame.panels) {
        painter.setTransform(panel.homography());
        const QRectF rect(QPointF(0, 0), panel.size);
        if (panel.whiteBackground)
            painter.fillRect(rect, Qt::white);
        if (!panel.contents.isNull())
            painter.drawImage(rect, panel.contents, panel.source);
        // The ramp runs from the hinge at the origin along the fold axis, and is painted last so
        // that it darkens both background and picture.
        const QPointF farEnd = panel.horizontal ? QPointF(rect.width(), 0) : QPointF(0, rect.height());
        QLinearGradient shading(QPointF(0, 0), farEnd);
        shading.setColorAt(0, QColor::fromRgbF(0, 0, 0, float(panel.shading.atHinge)));
        shading.setColorAt(1, QColor::fromRgbF(0, 0, 0, float(panel.shading.atFarEnd)));
        painter.fillRect(rect, shading);
    }
    // tabRect is already in window points, so the last panel's transform must not apply.
    painter.resetTransform();
    if (!frame.tabImage.isNull())
        painter.drawImage(frame.tabRect, frame.tabImage);
}

} // namespace OrigamiReferenceRenderer
