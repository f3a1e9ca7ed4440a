#pragma once

// Views that keep their place against chosen sides of their superview when it changes size,
// in the y-up space of the note windows (MinY is the bottom side).

#include <QRectF>
#include <QSizeF>

namespace autoresizing {

enum Mask {
    None = 0,
    MinXMargin = 1,    // the left margin follows the size change
    WidthSizable = 2,
    MaxXMargin = 4,    // the right margin follows
    MinYMargin = 8,    // the bottom margin follows
    HeightSizable = 16,
    MaxYMargin = 32,   // the top margin follows
};

namespace detail {

// Shares delta among the flexible parts of one axis in proportion to their lengths (equally
// when they are all 0); returns the new origin and length.
inline void resizeAxis(double &origin, double &length, double oldTotal, double newTotal, bool minFlex, bool sizeFlex,
                       bool maxFlex)
{
    const double delta = newTotal - oldTotal;
    const double minMargin = origin;
    const double maxMargin = oldTotal - origin - length;
    const int count = int(minFlex) + int(sizeFlex) + int(maxFlex);
    if (count == 0 || delta == 0)
        return;
    const double sum = (minFlex ? minMargin : 0) + (sizeFlex ? length : 0) + (maxFlex ? maxMargin : 0);
    auto share = [&](double part) { return sum > 0 ? delta * part / sum : delta / count; };
    const double originShift = minFlex ? share(minMargin) : 0;
    const double lengthChange = sizeFlex ? share(length) : 0;
    origin += originShift;
    length += lengthChange;
}

} // namespace detail

inline QRectF resized(const QRectF &frame, int mask, const QSizeF &oldSize, const QSizeF &newSize)
{
    double x = frame.x(), w = frame.width(), y = frame.y(), h = frame.height();
    detail::resizeAxis(x, w, oldSize.width(), newSize.width(), mask & MinXMargin, mask & WidthSizable, mask & MaxXMargin);
    detail::resizeAxis(y, h, oldSize.height(), newSize.height(), mask & MinYMargin, mask & HeightSizable,
                       mask & MaxYMargin);
    return QRectF(x, y, w, h);
}

} // namespace autoresizing
