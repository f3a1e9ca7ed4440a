#include "app/windows/OrigamiShadow.h"

#include "app/windows/OrigamiPixels_p.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace OrigamiPixels;

namespace {

constexpr double maskScale = 0.5; // mask pixels per point

struct Span {
    int first = 0;
    int last = -1; // empty when last < first
    bool isEmpty() const { return last < first; }
};

// Fills the pixels whose centres lie inside a convex polygon with 255.
void fillConvex(QImage &mask, const QPolygonF &polygon, QRect *touched)
{
    const QRectF box = polygon.boundingRect();
    const int top = std::max(0, int(std::ceil(box.top() - 0.5)));
    const int bottom = std::min(mask.height() - 1, int(std::ceil(box.bottom() - 0.5)) - 1);
    for (int y = top; y <= bottom; ++y) {
        const double yc = y + 0.5;
        double left = box.right(), right = box.left();
        for (int e = 0; e < polygon.size(); ++e) {
            const QPointF p = polygon[e], q = polygon[(e + 1) % polygon.size()];
            if ((p.y() <= yc && yc < q.y()) || (q.y() <= yc && yc < p.y())) {
                const double x = p.x() + (yc - p.y()) * (q.x() - p.x()) / (q.y() - p.y());
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        const int from = std::max(0, int(std::ceil(left - 0.5)));
        const int to = std::min(mask.width() - 1, int(std::ceil(right - 0.5)) - 1);
        if (from > to)
            continue;
        std::fill(mask.scanLine(y) + from, mask.scanLine(y) + to + 1, uchar(255));
        *touched |= QRect(QPoint(from, y), QPoint(to, y));
    }
}

// Two box-blur passes of the given radius in one go: a tent of 4 r + 1 taps, weight
// 2 r + 1 - |k| at offset k. Only the area around what is drawn is computed; the rest of the
// mask is zero and stays so.
void blur(QImage &mask, int radius, const QRect &area)
{
    const int reach = 2 * radius;
    std::vector<uint32_t> weights;
    for (int k = -reach; k <= reach; ++k)
        weights.push_back(uint32_t(2 * radius + 1 - std::abs(k)));
    const uint32_t total = uint32_t((2 * radius + 1) * (2 * radius + 1));
    const uint32_t reciprocal = (65536 + total / 2) / total;
    const int x0 = area.left(), x1 = area.right() + 1;
    const qsizetype stride = mask.bytesPerLine();
    std::vector<uchar> across(size_t(stride) * size_t(mask.height()), 0);
    std::vector<uint32_t> sums(size_t(mask.width()));

    // Along rows, into `across`, tap by tap so that the inner loops run over whole rows.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar *in = mask.constScanLine(y);
        uchar *out = across.data() + qsizetype(y) * stride;
        std::fill(sums.begin() + x0, sums.begin() + x1, 0u);
        for (int k = -reach; k <= reach; ++k) {
            const uint32_t weight = weights[size_t(k + reach)];
            for (int x = x0; x < x1; ++x)
                sums[size_t(x)] += in[x + k] * weight;
        }
        for (int x = x0; x < x1; ++x)
            out[x] = uchar((sums[size_t(x)] * reciprocal + 32768) >> 16);
    }
    // Down columns, a row at a time, back into the mask.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        std::fill(sums.begin() + x0, sums.begin() + x1, 0u);
        for (int k = -reach; k <= reach; ++k) {
            const uchar *in = across.data() + qsizetype(y + k) * stride;
            const uint32_t weight = weights[size_t(k + reach)];
            for (int x = x0; x < x1; ++x)
                sums[size_t(x)] += in[x] * weight;
        }
        uchar *out = mask.scanLine(y);
        for (int x = x0; x < x1; ++x)
            out[x] = uchar((sums[size_t(x)] * reciprocal + 32768) >> 16);
    }
}

Span nonZeroSpan(const uchar *line, int n)
{
    int first = 0, last = n - 1;
    while (first <= last && !line[first])
        ++first;
    while (last >= first && !line[last])
        --last;
    return {first, last};
}

// The longest run of full pixels, one pixel in from each end (a mask pixel is full when its
// centre is inside the outline, not necessarily all of it).
Span solidSpan(const uchar *line, int n)
{
    Span best;
    for (int i = 0; i < n;) {
        if (line[i] != 255) {
            ++i;
            continue;
        }
        int end = i;
        while (end + 1 < n && line[end + 1] == 255)
            ++end;
        if (end - i > best.last - best.first)
            best = {i, end};
        i = end + 1;
    }
    if (best.isEmpty())
        return best;
    return {best.first + 1, best.last - 1};
}

// The box radius whose two passes together spread like a Gaussian of the given deviation.
int boxRadius(double sigma)
{
    const double r = (std::sqrt(12.0 * sigma * sigma / 2 + 1) - 1) / 2;
    return std::max(1, int(std::lround(r)));
}

} // namespace

namespace OrigamiShadow {

void render(const OrigamiFrame &frame, QImage &target)
{
    if (!frame.shadow || frame.shadow->opacity <= 0 || frame.windowSize.isEmpty())
        return;
    const OrigamiLayerShadow &style = *frame.shadow;
    // A shadow radius is about two deviations of the blur.
    const int radius = boxRadius(std::max(style.radius / 2 * maskScale, 0.5));
    const int reach = 2 * radius;
    const int pad = reach + 2;
    QImage mask(int(std::ceil(frame.windowSize.width() * maskScale)) + 2 * pad,
                int(std::ceil(frame.windowSize.height() * maskScale)) + 2 * pad, QImage::Format_Alpha8);
    mask.fill(0);

    // The outline: the panels (their pictures are opaque) and the tab's own alpha.
    const QTransform toMask = QTransform::fromScale(maskScale, maskScale) * QTransform::fromTranslate(pad, pad);
    QRect touched;
    for (const OrigamiPanelFrame &panel : frame.panels) {
        if (panel.contents.isNull() && !panel.whiteBackground)
            continue;
        fillConvex(mask, (panel.homography() * toMask).map(QPolygonF(QRectF(QPointF(0, 0), panel.size))), &touched);
    }
    if (!frame.tabImage.isNull()) {
        QPainter painter(&mask);
        painter.setTransform(toMask);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(frame.tabRect, frame.tabImage);
        touched |= toMask.mapRect(frame.tabRect).toAlignedRect();
    }
    const QRect area = touched.adjusted(-reach - 1, -reach - 1, reach + 1, reach + 1)
                           .intersected(QRect(reach, reach, mask.width() - 2 * reach, mask.height() - 2 * reach));
    if (area.isEmpty())
        return;

    // What the strip and the tab will cover opaquely, per mask row: no shadow shows there.
    std::vector<Span> inside(size_t(mask.height()));
    for (int y = area.top(); y <= area.bottom(); ++y)
        inside[size_t(y)] = solidSpan(mask.constScanLine(y), mask.width());
    blur(mask, radius, area);
    std::vector<Span> extent(size_t(mask.height()));
    for (int y = area.top(); y <= area.bottom(); ++y)
        extent[size_t(y)] = nonZeroSpan(mask.constScanLine(y), mask.width());

    const QRect clip = frame.deviceClip(target);
    const double dpr = target.devicePixelRatio();
    const uint32_t tint = qPremultiply(style.color.rgba());
    const uint32_t strength = uint32_t(std::clamp(style.opacity, 0.0, 1.0) * 256 + 0.5);
    // Device pixel centres to mask coordinates (whole numbers at mask pixel centres). The
    // shadow reads the mask moved back by its offset; the covered part is where it is.
    const double perDevice = maskScale / dpr;
    const double shadowX = pad - 0.5 - style.offset.x() * maskScale;
    const double shadowY = pad - 0.5 - style.offset.y() * maskScale;
    const double coverOrigin = pad - 0.5;
    const int maxY = mask.height() - 1;
    auto deviceAt = [perDevice](double maskX, double origin) { return (maskX - origin) / perDevice - 0.5; };
    std::vector<uint32_t> row(size_t(mask.width()) + 2);

    for (int j = clip.top(); j <= clip.bottom(); ++j) {
        const double my = (j + 0.5) * perDevice + shadowY;
        if (my < area.top() - 1 || my > area.bottom() + 1)
            continue;
        const int y0 = int(std::floor(my));
        const int ya = std::clamp(y0, 0, maxY), yb = std::clamp(y0 + 1, 0, maxY);
        const uint32_t wy = uint32_t((my - y0) * 256);
        const Span a = extent[size_t(ya)], b = extent[size_t(yb)];
        Span used{std::min(a.isEmpty() ? b.first : a.first, b.isEmpty() ? a.first : b.first),
                  std::max(a.isEmpty() ? b.last : a.last, b.isEmpty() ? a.last : b.last)};
        if (used.isEmpty())
            continue;
        used = {std::max(used.first - 1, 0), std::min(used.last + 1, mask.width() - 2)};
        const uchar *upper = mask.constScanLine(ya);
        const uchar *lower = mask.constScanLine(yb);
        for (int m = used.first; m <= used.last + 1; ++m)
            row[size_t(m)] = (upper[m] * (256 - wy) + lower[m] * wy) >> 8;

        const int i0 = std::max(clip.left(), int(std::ceil(deviceAt(used.first, shadowX))));
        const int i1 = std::min(clip.right(), int(std::floor(deviceAt(used.last, shadowX))));
        // The part of the row the strip will cover, from the outline where it is.
        const double cy = (j + 0.5) * perDevice + coverOrigin;
        const int ca = std::clamp(int(std::floor(cy)), 0, maxY), cb = std::clamp(ca + 1, 0, maxY);
        const Span cover{std::max(inside[size_t(ca)].first, inside[size_t(cb)].first),
                         std::min(inside[size_t(ca)].last, inside[size_t(cb)].last)};
        int skipFrom = i1 + 1, skipTo = i1;
        if (!cover.isEmpty() && !inside[size_t(ca)].isEmpty() && !inside[size_t(cb)].isEmpty()) {
            skipFrom = int(std::ceil(deviceAt(cover.first - 0.5, coverOrigin)));
            skipTo = int(std::floor(deviceAt(cover.last + 0.5, coverOrigin)));
        }

        uint32_t *dst = reinterpret_cast<uint32_t *>(target.scanLine(j));
        const int32_t step = int32_t(std::lround(perDevice * 65536));
        int32_t mx = int32_t(std::lround(((i0 + 0.5) * perDevice + shadowX) * 65536));
        for (int i = i0; i <= i1; ++i, mx += step) {
            if (i == skipFrom && skipTo >= i) {
                mx += (skipTo - i) * step;
                i = skipTo;
                continue;
            }
            const int m = std::clamp(mx >> 16, used.first, used.last);
            const uint32_t f = uint32_t(mx >> 8) & 0xff;
            const uint32_t value = (row[size_t(m)] * (256 - f) + row[size_t(m) + 1] * f) >> 8;
            const uint32_t alphaOfShadow = (value * strength) >> 8;
            if (alphaOfShadow)
                dst[i] = byteMul(tint, alphaOfShadow);
        }
    }
}

} // namespace OrigamiShadow
