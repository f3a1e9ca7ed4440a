#pragma once

#include <QRectF>

class GraphicsContext;

namespace drawutils {

// The rounded-rectangle outline without any fallback to a plain rectangle.
void addRoundedRectOutline(GraphicsContext &context, const QRectF &rect, qreal ovalWidth,
                           qreal ovalHeight);

} // namespace drawutils
