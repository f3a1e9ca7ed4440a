/*
 * Meets the frame's size, laid at the origin, with visibleRect_.
 */
#include "app/windows/ScreenMaskLayer.h"

QRectF ScreenMaskLayer::opaqueRect() const
{
    return QRectF(QPointF(0, 0), frame_.size()).intersected(visibleRect_);
}
