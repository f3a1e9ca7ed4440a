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
#include <limits>
#include <vector>

using namespace OrigamiPixels;

namespace {

constexpr double fixedOne = 65536.0;
// Fewer pixels than this are not worth another thread.
constexpr qint64 minimumSlicePixels = 200000;

#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define ORIGAMI_WIDE_LOOP __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef ORIGAMI_WIDE_LOOP
#define ORIGAMI_WIDE_LOOP
#endif

// a + (b - a) * weight / 256 for a run of pixels, a byte at a time so that it vectorises.
ORIGAMI_WIDE_LOOP void blendRun(const uchar *__restrict a, const uchar *__restrict b, uint32_t *out, int pixels,
                                uint32_t weight)
{
    if (pixels <= 0)
        return;
    auto *__restrict o = reinterpret_cast<uchar *>(out);
    const uint16_t wb = uint16_t(weight), wa = uint16_t(256 - weight);
    for (int c = 0; c < pixels * 4; ++c)
        o[c] = uchar(uint16_t(a[c] * wa + b[c] * wb) >> 8);
}

// White under a run of pixels: over(p, white) adds 255 - alpha to every channel.
ORIGAMI_WIDE_LOOP void whitenRun(uint32_t *__restrict pixels, int n)
{
    for (int k = 0; k < n; ++k)
        pixels[k] += (255 - (pixels[k] >> 24)) * 0x01010101u;
}

// Black at alpha shade laid over a run of pixels.
ORIGAMI_WIDE_LOOP void shadeRun(uint32_t *pixels, int n, uint32_t shade)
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

// blendRun then shadeRun in one pass over the pixels.
ORIGAMI_WIDE_LOOP void blendShadeRun(const uchar *__restrict a, const uchar *__restrict b, uint32_t *out, int pixels,
                                     uint32_t weight, uint32_t shade)
{
    auto *__restrict o = reinterpret_cast<uchar *>(out);
    const uint16_t wb = uint16_t(weight), wa = uint16_t(256 - weight);
    const uint16_t keep = uint16_t(255 - shade);
    for (int c = 0; c < pixels * 4; ++c) {
        const uint16_t m = uint16_t(uint16_t(a[c] * wa + b[c] * wb) >> 8);
        const uint16_t t = uint16_t(m * keep + 128);
        o[c] = uchar((t + (t >> 8)) >> 8);
    }
    const uint32_t add = shade << 24;
    for (int k = 0; k < pixels; ++k)
        out[k] += add;
}

#if defined(__SSE2__)
// Four pixels, pixel k between pairs[k][0] and pairs[k][1] by f[k] of 256 (32-bit lanes):
// (left * (256 - f) + right * f) >> 8 per channel.
inline __m128i lerp4(const uint32_t *p0, const uint32_t *p1, const uint32_t *p2, const uint32_t *p3, __m128i f)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(256);
    const __m128i l0 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p0));
    const __m128i l1 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p1));
    const __m128i l2 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p2));
    const __m128i l3 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p3));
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
    return _mm_packus_epi16(r01, r23);
}
#endif

// Linear resampling of a line onto count neighbouring pixels: pixel n takes the line at
// rel + n * advance (16.16 fixed point), between line[i] and line[i + 1].
void drawLine(const uint32_t *__restrict line, int32_t rel, int32_t advance, int count, uint32_t *__restrict dst)
{
    int n = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi32(0xff);
    const __m128i step = _mm_set1_epi32(4 * advance);
    __m128i at = _mm_setr_epi32(rel, rel + advance, rel + 2 * advance, rel + 3 * advance);
    for (; n + 4 <= count; n += 4, rel += 4 * advance, dst += 4) {
        const __m128i f = _mm_and_si128(_mm_srli_epi32(at, 8), low);
        at = _mm_add_epi32(at, step);
        const __m128i out = lerp4(line + (rel >> 16), line + ((rel + advance) >> 16), line + ((rel + 2 * advance) >> 16),
                                  line + ((rel + 3 * advance) >> 16), f);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), out);
    }
#endif
    for (; n < count; ++n, ++dst, rel += advance) {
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

// Whole source pixels around a continuous position (pixel centres at whole numbers),
// clamped to lo .. hi, and the weight of the second.
void neighbours(double pos, int lo, int hi, int *first, int *second, uint32_t *weight)
{
    const double f = std::floor(pos);
    *first = std::clamp(int(f), lo, hi);
    *second = std::clamp(int(f) + 1, lo, hi);
    *weight = *first == *second ? 0 : uint32_t((pos - f) * 256);
}

// One band's line of the snapshot, blended from the two source lines around the band's
// centre and shaded, ready to be scaled onto its device pixels.
struct BandLine {
    const uint32_t *pixels = nullptr;
    int32_t rel = 0;            // the first device pixel's position in pixels, 16.16
    int32_t advance = 0;        // per device pixel
    int count = 0;              // device pixels
};

// How many pixels prepareLine lays down for count device pixels from pos on, advance apart.
int lineLength(int32_t pos, int32_t advance, int count)
{
    return ((pos + (count - 1) * advance) >> 16) + 2 - (pos >> 16);
}

// Lays the shaded line for count device pixels whose source positions along the band start at
// pos and change by advance per pixel (16.16 fixed point, pixel centres at whole numbers) into
// out, which holds lineLength(pos, advance, count) pixels. The line is blended from the source
// lines a and b (b weighted by weight of 256); positions beyond lo .. hi repeat the edge pixels.
BandLine prepareLine(uint32_t *out, const uchar *a, const uchar *b, int lo, int hi, int32_t pos, int32_t advance, int count,
                     uint32_t weight, uint32_t shade, bool white)
{
    const int first = pos >> 16;
    const int last = ((pos + (count - 1) * advance) >> 16) + 1;
    auto edge = [&](int k) {
        uint32_t p = interpolate(reinterpret_cast<const uint32_t *>(a)[k], reinterpret_cast<const uint32_t *>(b)[k], weight);
        if (white)
            p = over(p, 0xffffffffu);
        if (shade)
            shadeRun(&p, 1, shade);
        return p;
    };
    const int from = std::clamp(first, lo, hi + 1), to = std::clamp(last, lo - 1, hi);
    if (from < to + 1) {
        uint32_t *middle = out + (from - first);
        if (white) {
            blendRun(a + qsizetype(from) * 4, b + qsizetype(from) * 4, middle, to - from + 1, weight);
            whitenRun(middle, to - from + 1);
            if (shade)
                shadeRun(middle, to - from + 1, shade);
        } else if (shade) {
            blendShadeRun(a + qsizetype(from) * 4, b + qsizetype(from) * 4, middle, to - from + 1, weight, shade);
        } else {
            blendRun(a + qsizetype(from) * 4, b + qsizetype(from) * 4, middle, to - from + 1, weight);
        }
    }
    if (first < from) {
        const uint32_t p = edge(lo);
        for (int k = first; k < from; ++k)
            out[k - first] = p;
    }
    if (std::max(from, to + 1) <= last) {
        const uint32_t p = edge(hi);
        for (int k = std::max(from, to + 1); k <= last; ++k)
            out[k - first] = p;
    }
    return {out, pos - first * 65536, advance, count};
}

// A band without a picture: the plain background, shaded.
uint32_t plainPixel(bool white, uint32_t shade)
{
    const uint32_t p = white ? 0xffffffffu : 0u;
    return shade ? darken(p, shade) : p;
}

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

// Room for lines of the snapshot, kept by each drawing thread from frame to frame.
uint32_t *scratch(size_t pixels)
{
    thread_local std::vector<uint32_t> buffer;
    if (buffer.size() < pixels)
        buffer.resize(pixels + pixels / 4);
    return buffer.data();
}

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
    const QImage &bitmap = *strip.bitmap;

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
        auto *dst = reinterpret_cast<uint32_t *>(target.line(j)) + i0;
        if (!strip.hasContents) {
            const uint32_t p = plainPixel(strip.white, shade);
            for (int n = 0; n < i1 - i0; ++n)
                dst[n] = over(p, dst[n]);
            continue;
        }
        int r0, r1;
        uint32_t fy;
        neighbours(src.top() + y * src.height() / h - 0.5, src.top(), src.bottom(), &r0, &r1, &fy);
        const double dx = src.width() / (u1 - u0);
        const double x0 = src.left() + (i0 + 0.5 - u0) * dx - 0.5;
        const int32_t pos = toFixed(x0), advance = toFixed(dx);
        const BandLine line = prepareLine(scratch(size_t(lineLength(pos, advance, i1 - i0))), bitmap.constScanLine(r0),
                                          bitmap.constScanLine(r1), src.left(), src.right(), pos, advance, i1 - i0, fy,
                                          shade, strip.white);
        drawLine(line.pixels, line.rel, line.advance, line.count, dst);
    }
}

// Neighbouring device columns drawn together, a row of them at a time, so that the target is
// written along its rows.
constexpr int tileColumns = 16;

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
    const QImage &bitmap = *strip.bitmap;

    struct Column {
        int j0 = 0, j1 = 0;        // device rows, none if equal
        uint32_t shade = 0;
        int c0 = 0, c1 = 0;        // source columns and the weight of the second
        uint32_t fx = 0;
        int32_t pos = 0, advance = 0;
        size_t offset = 0;         // of its line in the scratch buffer
        BandLine line;
    };
    Column columns[tileColumns];
    int32_t at[tileColumns], advance[tileColumns];

    for (int left = firstColumn; left <= lastColumn; left += tileColumns) {
        const int width = std::min(tileColumns, lastColumn - left + 1);
        size_t room = 0;
        int top = std::numeric_limits<int>::max(), bottom = std::numeric_limits<int>::min();
        for (int k = 0; k < width; ++k) {
            Column &c = columns[k];
            c = Column();
            const double x = fromDevice.map(QPointF(left + k + 0.5, box.center().y())).x();
            double v0 = 0, v1 = 0;
            if (x >= 0 && x < w) {
                v0 = strip.toDevice.map(QPointF(x, 0)).y();
                v1 = strip.toDevice.map(QPointF(x, h)).y();
            }
            if (v1 > v0) {
                c.j0 = std::max(clip.top(), int(std::ceil(v0 - 0.5)));
                c.j1 = std::max(c.j0, std::min(clip.bottom() + 1, int(std::ceil(v1 - 0.5))));
            }
            if (c.j0 >= c.j1)
                continue;
            top = std::min(top, c.j0);
            bottom = std::max(bottom, c.j1);
            c.shade = shadeAlpha(strip.shading, x / w);
            if (!strip.hasContents)
                continue;
            neighbours(src.left() + x * src.width() / w - 0.5, src.left(), src.right(), &c.c0, &c.c1, &c.fx);
            const double dy = src.height() / (v1 - v0);
            c.pos = toFixed(src.top() + (c.j0 + 0.5 - v0) * dy - 0.5);
            c.advance = toFixed(dy);
            c.offset = room;
            room += size_t(lineLength(c.pos, c.advance, c.j1 - c.j0));
        }
        if (top >= bottom)
            continue;
        uint32_t *lines = strip.hasContents ? scratch(room) : nullptr;
        for (int k = 0; k < width; ++k) {
            Column &c = columns[k];
            if (c.j0 >= c.j1) {
                at[k] = advance[k] = 0;
                continue;
            }
            if (strip.hasContents) {
                // Row c of the transposed picture is column c of the snapshot.
                c.line = prepareLine(lines + c.offset, bitmap.constScanLine(c.c0), bitmap.constScanLine(c.c1), src.top(),
                                     src.bottom(), c.pos, c.advance, c.j1 - c.j0, c.fx, c.shade, strip.white);
            }
            at[k] = c.line.rel + (top - c.j0) * c.line.advance;
            advance[k] = c.line.advance;
        }
        // Rows where four neighbouring columns all have a picture are drawn four at a time.
        int groupTop[tileColumns / 4], groupBottom[tileColumns / 4];
        for (int g = 0; g < width / 4; ++g) {
            groupTop[g] = groupBottom[g] = top;
            if (!strip.hasContents)
                continue;
            int from = top, to = bottom;
            for (int k = 4 * g; k < 4 * g + 4; ++k) {
                from = std::max(from, columns[k].j0);
                to = std::min(to, columns[k].j1);
            }
            if (from < to) {
                groupTop[g] = from;
                groupBottom[g] = to;
            }
        }

        for (int j = top; j < bottom; ++j) {
            auto *row = reinterpret_cast<uint32_t *>(target.line(j)) + left;
            for (int k = 0; k < width;) {
                if (k + 4 <= width && j >= groupTop[k / 4] && j < groupBottom[k / 4]) {
#if defined(__SSE2__)
                    const __m128i f = _mm_and_si128(_mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at + k)), 8),
                                                    _mm_set1_epi32(0xff));
                    const __m128i out = lerp4(columns[k].line.pixels + (at[k] >> 16), columns[k + 1].line.pixels + (at[k + 1] >> 16),
                                              columns[k + 2].line.pixels + (at[k + 2] >> 16),
                                              columns[k + 3].line.pixels + (at[k + 3] >> 16), f);
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(row + k), out);
                    k += 4;
                    continue;
#endif
                }
                for (const int end = std::min(width, (k / 4 + 1) * 4); k < end; ++k) {
                    const Column &c = columns[k];
                    if (j < c.j0 || j >= c.j1)
                        continue;
                    if (!strip.hasContents) {
                        row[k] = over(plainPixel(strip.white, c.shade), row[k]);
                        continue;
                    }
                    const uint32_t *line = c.line.pixels + (at[k] >> 16);
                    row[k] = interpolate(line[0], line[1], uint32_t(at[k] >> 8) & 0xff);
                }
            }
            for (int k = 0; k < width; ++k)
                at[k] += advance[k];
        }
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
