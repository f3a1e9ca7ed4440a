#pragma once

#include "framework/OrvikGlobal.h"

#include <QRectF>

class GraphicsContext;

// The small triangle of the row menu that points at the target: down from under the row, or
// up from over it (isTop). Flipped coordinates.
class ORVIK_EXPORT RBMenuArrow {
public:
    explicit RBMenuArrow(const QRectF &frame = {}) : m_frame(frame) {}

    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF &frame) { m_frame = frame; }
    bool isTop() const { return m_isTop; }
    void setIsTop(bool top) { m_isTop = top; }
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha) { m_alpha = alpha; }

    // Draws around the middle of `rect` in a flipped user space.
    void drawRect(GraphicsContext &context, const QRectF &rect) const;

private:
    QRectF m_frame;
    bool m_isTop = false;
    double m_alpha = 1;
};
