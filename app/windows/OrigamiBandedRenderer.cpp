#include "app/windows/OrigamiBandedRenderer.h"

#include "app/windows/OrigamiPixels_p.h"

#include <QPainter>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace OrigamiPixels;

namespace {

constexpr double fixedOne = 65536.0;
// Fewer pixels than this are not worth another thread.
constexpr qint64 minimumSlicePixels = 200000;

// a + (b - a) * weight / 256 for a run of pixels, a byte at a time so that it vectorises.
void blendRun(const uchar *__restrict a, const uchar *__restrict b, uint32_t *out, int pixels, uint32_t weight)
{
    if (pixels <= 0)
        return;
    auto *__restrict o = reinterpret_cast<uchar *>(out);
    if (weight == 0) {
        std::memcpy(o, a, size_t(pixels) * 4);
        return;
    }
    const uint16_t wb = uint16_t(weight), wa = uint16_t(256 - weight);
    for (int c = 0; c < pixels * 4; ++c)
        o[c] = uchar(uint16_t(a[c] * wa + b[c] * wb) >> 8);
}

// Black at alpha shade laid over a run of pixels.
void shadeRun(uint32_t *pixels, int n, uint32_t shade)
{
    auto *__restrict bytes = reinterpret_cast<uchar *>(pixels);
    const uint16_t keep = uint16_t(255 - shade);
    for (int c = 0; c < n * 4; ++c) {
        const uint16_t t = uint16_t(bytes[c] * keep + 128);
        bytes[c] = uchar((t + (t >> 8)) >> 8);
    }
    const uint32_t add = shade << 24;
    for (int k = 0; k < n; ++k)
        pixels[k] += add;
}

// Linear resampling of a line onto count pixels stride apart: pixel n takes the line at
// rel + n * advance (16.16 fixed point), between line[i] and line[i + 1].
void drawLine(const uint32_t *__restrict line, int32_t rel, int32_t advance, int count, uint32_t *dst, qsizetype stride)
{
    int n = 0;
#if defined(__SSE2__)
    // Four pixels at a time, channels as 16-bit lanes: (left * (256 - f) + right * f) >> 8.
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(256);
    const __m128i low = _mm_set1_epi32(0xff);
    const __m128i step = _mm_set1_epi32(4 * advance);
    __m128i at = _mm_setr_epi32(rel, rel + advance, rel + 2 * advance, rel + 3 * advance);
    for (; n + 4 <= count; n += 4, rel += 4 * advance) {
        const __m128i f = _mm_and_si128(_mm_srli_epi32(at, 8), low);
        at = _mm_add_epi32(at, step);
        const __m128i l0 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(line + (rel >> 16)));
        const __m128i l1 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(line + ((rel + advance) >> 16)));
        const __m128i l2 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(line + ((rel + 2 * advance) >> 16)));
        const __m128i l3 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(line + ((rel + 3 * advance) >> 16)));
        const __m128i p01 = _mm_unpacklo_epi32(l0, l1); // left 0, left 1, right 0, right 1
        const __m128i p23 = _mm_unpacklo_epi32(l2, l3);
        const __m128i f16 = _mm_packs_epi32(f, f);
        const __m128i pairs = _mm_unpacklo_epi16(f16, f16);
        const __m128i w01 = _mm_unpacklo_epi32(pairs, pairs);
        const __m128i w23 = _mm_unpackhi_epi32(pairs, pairs);
        const __m128i r01 = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p01, zero), _mm_sub_epi16(full, w01)),
                                                         _mm_mullo_epi16(_mm_unpackhi_epi8(p01, zero), w01)),
                                           8);
        const __m128i r23 = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p23, zero), _mm_sub_epi16(full, w23)),
                                                         _mm_mullo_epi16(_mm_unpackhi_epi8(p23, zero), w23)),
                                           8);
        const __m128i out = _mm_packus_epi16(r01, r23);
        if (stride == 1) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), out);
            dst += 4;
        } else {
            alignas(16) uint32_t pixels[4];
            _mm_store_si128(reinterpret_cast<__m128i *>(pixels), out);
            for (int k = 0; k < 4; ++k, dst += stride)
                *dst = pixels[k];
        }
    }
#endif
    for (; n < count; ++n, dst += stride, rel += advance) {
        const int i = rel >> 16;
        *dst = interpolate(line[i], line[i + 1], uint32_t(rel >> 8) & 0xff);
    }
}

int32_t toFixed(double v)
{
    return int32_t(std::floor(v * fixedOne + 0.5));
}

uint32_t shadeAlpha(const OrigamiShadingRamp &ramp, double t)
{
    return uint32_t(std::clamp(ramp.alphaAt(t), 0.0, 1.0) * 255 + 0.5);
}

// One band: a line of the snapshot, blended from the two source lines around the band's
// centre and shaded, then scaled onto a line of device pixels.
class Band {
public:
    Band(const QImage &bitmap, bool white, bool hasContents)
        : bitmap_(bitmap)
        , white_(white)
        , hasContents_(hasContents)
    {
    }

    bool hasContents() const { return hasContents_; }

    // Lays the shaded line into the scratch buffer for count device pixels whose source
    // positions along the band start at pos and change by advance per pixel (16.16 fixed
    // point, pixel centres at whole numbers). The line is blended from the source lines a and
    // b (b weighted by weight of 256); positions beyond lo .. hi repeat the edge pixels.
    void prepare(const uchar *a, const uchar *b, int lo, int hi, int32_t pos, int32_t advance, int count,
                 uint32_t weight, uint32_t shade)
    {
        const int first = pos >> 16;
        const int last = ((pos + (count - 1) * advance) >> 16) + 1;
        first_ = first;
        pos_ = pos;
        advance_ = advance;
        count_ = count;
        const int n = last - first + 1;
        line_.resize(size_t(n));
        uint32_t *out = line_.data();
        auto edge = [&](int k) {
            return interpolate(reinterpret_cast<const uint32_t *>(a)[k], reinterpret_cast<const uint32_t *>(b)[k], weight);
        };
        const int from = std::clamp(first, lo, hi + 1), to = std::clamp(last, lo - 1, hi);
        for (int k = first; k < from; ++k)
            out[k - first] = edge(lo);
        blendRun(a + qsizetype(from) * 4, b + qsizetype(from) * 4, out + (from - first), to - from + 1, weight);
        for (int k = std::max(from, to + 1); k <= last; ++k)
            out[k - first] = edge(hi);
        if (white_)
            for (int k = 0; k < n; ++k)
                out[k] = over(out[k], 0xffffffffu);
        if (shade)
            shadeRun(out, n, shade);
    }

    // Scales the prepared line onto its device pixels, stride pixels apart. Pictures are
    // opaque layers, so the band replaces what lies below it.
    void draw(uint32_t *dst, qsizetype stride) const
    {
        drawLine(line_.data(), pos_ - first_ * 65536, advance_, count_, dst, stride);
    }

    // A band without a picture: the plain background, shaded.
    void fill(uchar *dst, qsizetype step, int count, uint32_t shade) const
    {
        uint32_t p = white_ ? 0xffffffffu : 0u;
        if (shade)
            p = darken(p, shade);
        for (int n = 0; n < count; ++n, dst += step) {
            auto *d = reinterpret_cast<uint32_t *>(dst);
            *d = over(p, *d);
        }
    }

    const uchar *line(int y) const { return bitmap_.constBits() + qsizetype(y) * bitmap_.bytesPerLine(); }

    // Whole source pixels around a continuous position (pixel centres at whole numbers),
    // clamped to lo .. hi, and the weight of the second.
    static void neighbours(double pos, int lo, int hi, int *first, int *second, uint32_t *weight)
    {
        const double f = std::floor(pos);
        *first = std::clamp(int(f), lo, hi);
        *second = std::clamp(int(f) + 1, lo, hi);
        *weight = *first == *second ? 0 : uint32_t((pos - f) * 256);
    }

private:
    const QImage &bitmap_;
    bool white_;
    bool hasContents_;
    int first_ = 0;
    int32_t pos_ = 0, advance_ = 0;
    int count_ = 0;
    std::vector<uint32_t> line_;
};

// The tab, above the panels.
void drawTab(const OrigamiFrame &frame, QImage &target)
{
    if (frame.tabImage.isNull())
        return;
    QPainter painter(&target);
    if (frame.clip)
        painter.setClipRect(*frame.clip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(frame.tabRect, frame.tabImage);
}

// Pixels written by several threads at once, each to rows of its own.
struct Canvas {
    uchar *bits;
    qsizetype stride;
    uchar *line(int y) const { return bits + qsizetype(y) * stride; }
};

// A panel as drawn. Panels hinged about vertical lines read their picture transposed, so
// that each of their bands, a device column, comes from rows of memory.
struct Strip {
    QSizeF size;
    QRect source;
    const QImage *bitmap;
    bool white;
    bool hasContents;
    OrigamiShadingRamp shading;
    QTransform toDevice;
    bool columns;   // bands down device columns
};

// Panels hinged about horizontal lines: one band per device row.
void drawRows(const Strip &strip, const Canvas &target, const QRect &clip)
{
    bool invertible = false;
    const QTransform fromDevice = strip.toDevice.inverted(&invertible);
    if (!invertible)
        return;
    const double w = strip.size.width(), h = strip.size.height();
    const QRectF box = strip.toDevice.map(QPolygonF(QRectF(0, 0, w, h))).boundingRect();
    const int firstRow = std::max(clip.top(), int(std::floor(box.top())));
    const int lastRow = std::min(clip.bottom(), int(std::ceil(box.bottom())));
    const QRect src = strip.source;
    Band band(*strip.bitmap, strip.white, strip.hasContents);

    for (int j = firstRow; j <= lastRow; ++j) {
        const double v = j + 0.5;
        const double y = fromDevice.map(QPointF(box.center().x(), v)).y();
        if (!(y >= 0 && y < h))
            continue;
        const double u0 = strip.toDevice.map(QPointF(0, y)).x(), u1 = strip.toDevice.map(QPointF(w, y)).x();
        if (!(u1 > u0))
            continue;
        const int i0 = std::max(clip.left(), int(std::ceil(u0 - 0.5)));
        const int i1 = std::min(clip.right() + 1, int(std::ceil(u1 - 0.5)));
        if (i0 >= i1)
            continue;
        const uint32_t shade = shadeAlpha(strip.shading, y / h);
        uchar *dst = target.line(j) + qsizetype(i0) * 4;
        if (!band.hasContents()) {
            band.fill(dst, 4, i1 - i0, shade);
            continue;
        }
        int r0, r1;
        uint32_t fy;
        Band::neighbours(src.top() + y * src.height() / h - 0.5, src.top(), src.bottom(), &r0, &r1, &fy);
        const double dx = src.width() / (u1 - u0);
        const double x0 = src.left() + (i0 + 0.5 - u0) * dx - 0.5;
        band.prepare(band.line(r0), band.line(r1), src.left(), src.right(), toFixed(x0), toFixed(dx), i1 - i0, fy, shade);
        band.draw(reinterpret_cast<uint32_t *>(dst), 1);
    }
}

// Panels hinged about vertical lines: one band per device column.
void drawColumns(const Strip &strip, const Canvas &target, const QRect &clip)
{
    bool invertible = false;
    const QTransform fromDevice = strip.toDevice.inverted(&invertible);
    if (!invertible)
        return;
    const double w = strip.size.width(), h = strip.size.height();
    const QRectF box = strip.toDevice.map(QPolygonF(QRectF(0, 0, w, h))).boundingRect();
    const int firstColumn = std::max(clip.left(), int(std::floor(box.left())));
    const int lastColumn = std::min(clip.right(), int(std::ceil(box.right())));
    const QRect src = strip.source;
    Band band(*strip.bitmap, strip.white, strip.hasContents);

    for (int i = firstColumn; i <= lastColumn; ++i) {
        const double u = i + 0.5;
        const double x = fromDevice.map(QPointF(u, box.center().y())).x();
        if (!(x >= 0 && x < w))
            continue;
        const double v0 = strip.toDevice.map(QPointF(x, 0)).y(), v1 = strip.toDevice.map(QPointF(x, h)).y();
        if (!(v1 > v0))
            continue;
        const int j0 = std::max(clip.top(), int(std::ceil(v0 - 0.5)));
        const int j1 = std::min(clip.bottom() + 1, int(std::ceil(v1 - 0.5)));
        if (j0 >= j1)
            continue;
        const uint32_t shade = shadeAlpha(strip.shading, x / w);
        uchar *dst = target.line(j0) + qsizetype(i) * 4;
        if (!band.hasContents()) {
            band.fill(dst, target.stride, j1 - j0, shade);
            continue;
        }
        int c0, c1;
        uint32_t fx;
        Band::neighbours(src.left() + x * src.width() / w - 0.5, src.left(), src.right(), &c0, &c1, &fx);
        const double dy = src.height() / (v1 - v0);
        const double y0 = src.top() + (j0 + 0.5 - v0) * dy - 0.5;
        // Row c of the transposed picture is column c of the snapshot.
        band.prepare(band.line(c0), band.line(c1), src.top(), src.bottom(), toFixed(y0), toFixed(dy), j1 - j0, fx, shade);
        band.draw(reinterpret_cast<uint32_t *>(dst), target.stride / 4);
    }
}

} // namespace

void OrigamiBandedRenderer::render(const OrigamiFrame &frame, QImage &target)
{
    Q_ASSERT(target.format() == QImage::Format_ARGB32_Premultiplied);
    const QRect clip = frame.deviceClip(target);
    if (clip.isEmpty())
        return;
    const double dpr = target.devicePixelRatio();
    const QTransform scale = QTransform::fromScale(dpr, dpr);
    bool across = false;
    std::vector<Strip> strips;
    QRectF covered;
    for (const OrigamiPanelFrame &panel : frame.panels) {
        if (panel.size.isEmpty())
            continue;
        const QTransform toDevice = panel.homography() * scale;
        covered |= toDevice.map(QPolygonF(QRectF(QPointF(0, 0), panel.size))).boundingRect();
        across = across || panel.horizontal;
        strips.push_back({panel.size, panel.source, panel.horizontal ? &transposed(panel.contents) : &panel.contents,
                          panel.whiteBackground, !panel.contents.isNull() && !panel.source.isEmpty(), panel.shading,
                          toDevice, panel.horizontal});
    }
    const QRect area = covered.toAlignedRect() & clip;
    if (area.isEmpty())
        return drawTab(frame, target);

    // Large pictures are cut into slices across the bands, each drawn by one thread with
    // every panel in order, so that later panels still lie above earlier ones. Below a few
    // hundred thousand pixels waking threads costs more than it saves.
    const Canvas canvas{target.bits(), target.bytesPerLine()};
    const int length = across ? area.width() : area.height();
    const int count = std::clamp(int(qint64(area.width()) * area.height() / minimumSlicePixels), 1, std::max(1, threads_));
    std::vector<QRect> slices;
    for (int k = 0; k < count; ++k) {
        const int from = length * k / count, to = length * (k + 1) / count;
        slices.push_back(across ? QRect(area.left() + from, area.top(), to - from, area.height())
                                : QRect(area.left(), area.top() + from, area.width(), to - from));
    }
    auto drawSlice = [&strips, &canvas](const QRect &slice) {
        for (const Strip &strip : strips) {
            if (strip.columns)
                drawColumns(strip, canvas, slice);
            else
                drawRows(strip, canvas, slice);
        }
    };
    if (slices.size() == 1)
        drawSlice(slices.front());
    else
        QtConcurrent::blockingMap(slices, drawSlice);
    drawTab(frame, target);
}

void OrigamiBandedRenderer::setThreads(int threads)
{
    threads_ = std::max(1, threads);
}

const QImage &OrigamiBandedRenderer::transposed(const QImage &contents)
{
    if (contents.isNull()) {
        static const QImage none;
        return none;
    }
    if (contents.cacheKey() != transposedKey_) {
        // Flipped top to bottom, then turned a quarter clockwise: (x, y) lands on (y, x).
        transposed_ = contents.mirrored(false, true).transformed(QTransform().rotate(90));
        if (transposed_.format() != QImage::Format_ARGB32_Premultiplied)
            transposed_ = transposed_.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        transposedKey_ = contents.cacheKey();
    }
    return transposed_;
}
