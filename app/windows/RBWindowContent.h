#pragma once

// A note content view that draws its background within the combined outline of the note's tab
// and content. The path is in the tab window's coordinates (y up); the transform takes it into
// the content view's; the clipping rectangle is the tab view's frame in the tab window.

#include <QPainterPath>
#include <QRectF>
#include <QTransform>

class RBWindowContent {
public:
    virtual ~RBWindowContent() = default;
    virtual void setCombinedMask(const QPainterPath &path, const QTransform &transform, const QRectF &clippingRect) = 0;
};
