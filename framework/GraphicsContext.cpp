/*
 * Draws paths, gradients, images and text onto a QImage in y-up coordinates, with blurred shadows
 * built by hand. Path calls map their points through the current transform at once and collect
 * them in m_path. A drawing call copies what it needs from the top of the state stack, then hands
 * paint() a bounding box and a callback. paint() sets clip, opacity and blend mode, and runs the
 * callback either directly on the image or on a temporary layer whose alpha is blurred into a
 * shadow. Matrix products follow Qt's order: the leftmost factor is applied first.
 */
#include "framework/GraphicsContext.h"

#include "framework/GraphicsPath.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>
#include <cstdint>

// One entry of the save/restore stack. It is copied whole by saveGState(), so whatever is added
// here is saved and restored too; the path and the text matrix live outside it.
struct GraphicsContext::State {
    QTransform ctm;
    std::optional<QPainterPath> clip; // base space; none means the whole image
    QColor fill = Qt::black;
    QColor stroke = Qt::black;
    qreal lineWidth = 1;
    qreal alpha = 1;
    BlendMode blend = BlendMode::Normal;
    // In base space with y upward, so (0, -3) puts the shadow three pixels below the drawing.
    QPointF shadowOffset;
    qreal shadowBlur = 0;
    // The colour is the switch: without one, paint() ignores offset and blur.
    std::optional<QColor> shadowColor;
};

namespace {

// Not owned. The destructor resets it when the dying context is the one current on the calling
// thread.
thread_local GraphicsContext *tCurrentContext = nullptr;

QPainter::CompositionMode compositionMode(GraphicsContext::BlendMode mode)
{
    switch (mode) {
    case GraphicsContext::BlendMode::Normal:
        return QPainter::CompositionMode_SourceOver;
    case GraphicsContext::BlendMode::Multiply:
        return QPainter::CompositionMode_Multiply;
    case GraphicsContext::BlendMode::SoftLight:
        return QPainter::CompositionMode_SoftLight;
    case GraphicsContext::BlendMode::Copy:
        return QPainter::CompositionMode_Source;
    case GraphicsContext::BlendMode::Clear:
        return QPainter::CompositionMode_Clear;
    case GraphicsContext::BlendMode::DestinationIn:
        return QPainter::CompositionMode_DestinationIn;
    case GraphicsContext::BlendMode::SourceAtop:
        return QPainter::CompositionMode_SourceAtop;
    }
    // Reached when the value matches no enumerator; such a mode paints as Normal.
    return QPainter::CompositionMode_SourceOver;
}

constexpr QPainter::RenderHints kRenderHints =
    QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing;

// Three box blurs approximate a Gaussian of sigma blur / 2; this is the box radius giving it.
int boxRadius(qreal blur)
{
    // Written as a negation so that NaN gives no blur, like zero and negative values.
    if (!(blur > 0))
        return 0;
    // A box of width w has variance (w^2 - 1) / 12, so three give (w^2 - 1) / 4. Setting that to
    // (blur / 2)^2 gives w = sqrt(blur^2 + 1), and the radius is (w - 1) / 2. For blur 4, w is
    // 4.12 and the radius 1.56, rounded to 2.
    return int(std::lround((std::sqrt(blur * blur + 1) - 1) / 2));
}

// Three box blurs down every column at once: the running sums of a whole row are updated
// together, which the compiler vectorises. Division by the window is a multiplication by its
// rounded-up reciprocal in 8.24 fixed point, exact while window^2 x 255 stays below 2^24.
void blurColumns(std::vector<uint8_t> &mask, std::vector<uint8_t> &scratch, int width, int height, int radius)
{
    // The window covers the row itself and radius rows on either side. For radius 2 it is 5 and
    // the reciprocal is 3355444; a full sum of 1275 then gives (1275 + 2) * 3355444 >> 24 = 255,
    // and the product still fits in 32 bits.
    const uint32_t window = uint32_t(2 * radius + 1);
    const uint32_t reciprocal = ((1u << 24) + window - 1) / window;
    // Added before the division so that the mean is rounded to nearest instead of down.
    const uint32_t half = window / 2;
    std::vector<uint32_t> sums(static_cast<size_t>(width));
    for (int pass = 0; pass < 3; ++pass) {
        const uint8_t *src = mask.data();
        uint8_t *dst = scratch.data();
        std::fill(sums.begin(), sums.end(), 0u);
        // Preloads rows 0 to radius - 1. Row radius is left out because the main loop adds it as
        // the entering row at y = 0.
        for (int y = 0; y < std::min(radius, height); ++y)
            for (int x = 0; x < width; ++x)
                sums[size_t(x)] += src[size_t(y) * width + x];
        for (int y = 0; y < height; ++y) {
            // At row y the sum must hold rows y - radius to y + radius, so one row enters and the
            // one just above the window leaves. Rows outside the mask are skipped and so count as
            // zero, which makes the blur fade out at the borders.
            const int entering = y + radius;
            const int leaving = y - radius - 1;
            if (entering < height) {
                const uint8_t *in = src + size_t(entering) * width;
                for (int x = 0; x < width; ++x)
                    sums[size_t(x)] += in[x];
            }
            if (leaving >= 0) {
                const uint8_t *out = src + size_t(leaving) * width;
                for (int x = 0; x < width; ++x)
                    sums[size_t(x)] -= out[x];
            }
            uint8_t *row = dst + size_t(y) * width;
            for (int x = 0; x < width; ++x)
                row[x] = uint8_t(((sums[size_t(x)] + half) * reciprocal) >> 24);
        }
        // The output becomes the next pass's input. After the last pass the swap leaves the result
        // in mask, where the caller expects it.
        mask.swap(scratch);
    }
}

// Both buffers hold width * height values; dst is laid out with rows of length height.
void transpose(const std::vector<uint8_t> &src, std::vector<uint8_t> &dst, int width, int height)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            dst[size_t(x) * height + y] = src[size_t(y) * width + x];
}

// Blurs in both directions with the column routine alone: columns first, then the transposed mask
// with width and height exchanged, then a transpose back. Each step writes to scratch and swaps,
// so mask holds the latest data throughout.
void blurMask(std::vector<uint8_t> &mask, int width, int height, int radius)
{
    // Larger radii would lose exactness in the fixed-point division.
    radius = std::min(radius, 127);
    if (radius <= 0)
        return;
    std::vector<uint8_t> scratch(mask.size());
    blurColumns(mask, scratch, width, height, radius);
    transpose(mask, scratch, width, height);
    mask.swap(scratch);
    blurColumns(mask, scratch, height, width, radius);
    transpose(mask, scratch, height, width);
    mask.swap(scratch);
}

// The layer's coverage in the shadow colour, blurred.
QImage makeShadow(const QImage &layer, const QColor &color, int radius)
{
    // The layer must be in a 32-bit ARGB format, since its scan lines are read as QRgb below.
    // paint() creates it that way.
    const int width = layer.width();
    const int height = layer.height();
    std::vector<uint8_t> mask(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(layer.constScanLine(y));
        for (int x = 0; x < width; ++x)
            mask[size_t(y) * width + x] = uint8_t(qAlpha(line[x]));
    }
    blurMask(mask, width, height, radius);

    // The shadow colour at each coverage value.
    QRgb tinted[256];
    const QRgb rgba = color.rgba();
    for (int m = 0; m < 256; ++m) {
        // The target format is premultiplied, so colour channels are scaled by the resulting alpha
        // as well. With a shadow alpha of 85 and coverage 128, a is 128 * 85 / 255 = 42, and a red
        // of 255 is stored as 42.
        const int a = m * qAlpha(rgba) / 255;
        tinted[m] = qRgba(qRed(rgba) * a / 255, qGreen(rgba) * a / 255, qBlue(rgba) * a / 255, a);
    }
    QImage shadow(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(shadow.scanLine(y));
        const uint8_t *coverage = mask.data() + size_t(y) * width;
        for (int x = 0; x < width; ++x)
            line[x] = tinted[coverage[x]];
    }
    return shadow;
}

QGradientStops gradientStops(const GraphicsContext::Gradient &gradient)
{
    // Qt keeps one stop per position, so a stop at the position of the one before moves a
    // hair further on: equal locations still make a hard step.
    QGradientStops stops;
    // Colours without a location, and locations without a colour, are dropped.
    const qsizetype count = std::min(gradient.colors.size(), gradient.locations.size());
    for (qsizetype i = 0; i < count; ++i) {
        qreal position = std::clamp(gradient.locations[i], 0.0, 1.0);
        const QColor color = gradient.colors[i].toQColor();
        // Locations 0, 0.5, 0.5, 1 become 0, 0.5, 0.500001, 1. A location lower than its
        // predecessor is moved up in the same way, so positions keep rising.
        if (!stops.isEmpty() && position <= stops.last().first) {
            // No room is left above 1, so the later colour takes over the last stop.
            if (stops.last().first >= 1.0) {
                stops.last().second = color;
                continue;
            }
            position = std::min(1.0, stops.last().first + 1e-6);
        }
        stops.append({position, color});
    }
    return stops;
}

QPainterPath disc(const QPointF &centre, qreal radius)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

// The area a radial gradient paints between its two circles: their convex hull.
QPainterPath circlesHull(const QPointF &c0, qreal r0, const QPointF &c1, qreal r1)
{
    const QPointF axis = c1 - c0;
    const qreal d = std::hypot(axis.x(), axis.y());
    // One circle lies within the other, so the larger disc is the hull. Leaving here also
    // guarantees d > 0 for the division below.
    if (d <= std::abs(r1 - r0))
        return r1 >= r0 ? disc(c1, r1) : disc(c0, r0);
    const QPointF u = axis / d;
    // The angle between the axis and the radius to where an outer tangent touches; it is the same
    // on both circles. Equal radii give a right angle, so the tangents run parallel to the axis.
    const qreal theta = std::acos(std::clamp((r0 - r1) / d, -1.0, 1.0));
    QPolygonF band;
    for (const qreal angle : {theta, -theta}) {
        const QPointF dir(u.x() * std::cos(angle) - u.y() * std::sin(angle),
                          u.x() * std::sin(angle) + u.y() * std::cos(angle));
        band << c0 + dir * r0 << c1 + dir * r1;
    }
    // The loop appends c0+, c1+, c0-, c1-, which would make a self-crossing bow tie; the swap puts
    // the corners in order around the band.
    std::swap(band[2], band[3]); // c0+, c1+, c1-, c0-
    QPainterPath hull;
    hull.addPolygon(band);
    hull.closeSubpath();
    hull.setFillRule(Qt::WindingFill);
    return hull.united(disc(c0, r0)).united(disc(c1, r1));
}

} // namespace

// The first state is pushed before anything can fail, so state() has an entry to return even when
// the context is not valid. A null image or a failed begin() leaves m_painter null, which is what
// isValid() and paint() test.
GraphicsContext::GraphicsContext(QImage &image) : m_image(image)
{
    m_states.emplace_back();
    if (m_image.isNull())
        return;
    // One unit per pixel: the painter must not scale by the image's pixel ratio.
    m_savedDevicePixelRatio = m_image.devicePixelRatio();
    m_image.setDevicePixelRatio(1);
    m_painter = std::make_unique<QPainter>();
    if (m_painter->begin(&m_image))
        m_painter->setRenderHints(kRenderHints);
    else
        m_painter.reset();
}

GraphicsContext::~GraphicsContext()
{
    if (tCurrentContext == this)
        tCurrentContext = nullptr;
    // Painting ends before the image's pixel ratio is put back, so the ratio does not change under
    // an active painter.
    if (m_painter)
        m_painter->end();
    if (!m_image.isNull())
        m_image.setDevicePixelRatio(m_savedDevicePixelRatio);
}

bool GraphicsContext::isValid() const
{
    return m_painter != nullptr;
}

GraphicsContext *GraphicsContext::current()
{
    return tCurrentContext;
}

void GraphicsContext::setCurrent(GraphicsContext *context)
{
    tCurrentContext = context;
}

// The reference points into m_states. A later saveGState() or restoreGState() can invalidate it,
// so it must not be held across them.
GraphicsContext::State &GraphicsContext::state()
{
    return m_states.back();
}

const GraphicsContext::State &GraphicsContext::state() const
{
    return m_states.back();
}

void GraphicsContext::saveGState()
{
    m_states.push_back(m_states.back());
}

void GraphicsContext::restoreGState()
{
    // The bottom state stays, which keeps state() valid however many restores are called.
    if (m_states.size() > 1)
        m_states.pop_back();
}

QTransform GraphicsContext::ctm() const
{
    return state().ctm;
}

// QTransform puts the new operation in front of the existing ones, so it acts on user coordinates
// first. After translateCTM(10, 0) and scaleCTM(2, 2), user x = 3 lands at 3 * 2 + 10 = 16.
void GraphicsContext::translateCTM(qreal tx, qreal ty)
{
    state().ctm.translate(tx, ty);
}

void GraphicsContext::scaleCTM(qreal sx, qreal sy)
{
    state().ctm.scale(sx, sy);
}

void GraphicsContext::rotateCTM(qreal radians)
{
    state().ctm.rotateRadians(radians);
}

void GraphicsContext::concatCTM(const QTransform &transform)
{
    // The new transform stands on the left to be applied first, matching translate, scale and
    // rotate above.
    state().ctm = transform * state().ctm;
}

QTransform GraphicsContext::baseToDevice() const
{
    // Device y is height - y: in an image 100 pixels high, base y 30 becomes device y 70.
    return QTransform(1, 0, 0, -1, 0, m_image.height());
}

// Path building.

void GraphicsContext::beginPath()
{
    m_path = QPainterPath();
}

void GraphicsContext::moveToPoint(qreal x, qreal y)
{
    GraphicsPath::moveToPoint(m_path, state().ctm, x, y);
}

void GraphicsContext::addLineToPoint(qreal x, qreal y)
{
    GraphicsPath::addLineToPoint(m_path, state().ctm, x, y);
}

void GraphicsContext::addCurveToPoint(qreal c1x, qreal c1y, qreal c2x, qreal c2y, qreal x, qreal y)
{
    GraphicsPath::addCurveToPoint(m_path, state().ctm, c1x, c1y, c2x, c2y, x, y);
}

void GraphicsContext::addArc(qreal x, qreal y, qreal radius, qreal startAngle, qreal endAngle,
                             bool clockwise)
{
    GraphicsPath::addArc(m_path, state().ctm, x, y, radius, startAngle, endAngle, clockwise);
}

void GraphicsContext::addArcToPoint(qreal x1, qreal y1, qreal x2, qreal y2, qreal radius)
{
    GraphicsPath::addArcToPoint(m_path, state().ctm, x1, y1, x2, y2, radius);
}

void GraphicsContext::addRect(const QRectF &rect)
{
    GraphicsPath::addRect(m_path, state().ctm, rect);
}

void GraphicsContext::addEllipseInRect(const QRectF &rect)
{
    GraphicsPath::addEllipseInRect(m_path, state().ctm, rect);
}

void GraphicsContext::addPath(const QPainterPath &userPath)
{
    // Appends whole subpaths, so unlike a line or curve it needs no current point.
    m_path.addPath(state().ctm.map(userPath));
}

void GraphicsContext::closePath()
{
    GraphicsPath::closeSubpath(m_path);
}

bool GraphicsContext::isPathEmpty() const
{
    // Qt also calls a path empty when it holds nothing but one moveTo, so this can be true while
    // pathCurrentPoint() has a point to report.
    return m_path.isEmpty();
}

QPointF GraphicsContext::pathCurrentPoint() const
{
    return GraphicsPath::currentPoint(m_path, state().ctm);
}

// The inverse is that of the present transform, not of the one in force when points were added: a
// point added at x = 5 under a scale of 2 reads back as 10 once that scale is gone.
QPainterPath GraphicsContext::path() const
{
    bool invertible = false;
    const QTransform inverse = state().ctm.inverted(&invertible);
    return invertible ? inverse.map(m_path) : QPainterPath();
}

// Painting.

void GraphicsContext::applyClip(QPainter &painter) const
{
    if (state().clip) {
        // The clip path is interpreted under the transform set at this moment, so the base
        // transform must come first. The callback can change the transform later without moving
        // the clip.
        painter.setTransform(baseToDevice());
        painter.setClipPath(*state().clip);
    } else {
        painter.setClipping(false);
    }
}

void GraphicsContext::paint(const QRectF &baseBounds, const DrawFunction &draw)
{
    paint(baseBounds, draw, state().blend, true);
}

// The common route to the image. A callback must set its own transform from the one it is given,
// because that differs between image and layer. baseBounds is used just for sizing the shadow
// layer; without a shadow it has no effect, so a wrong box shows up as cut-off drawing once a
// shadow is set.
void GraphicsContext::paint(const QRectF &baseBounds, const DrawFunction &draw, BlendMode mode,
                            bool withShadow)
{
    if (!m_painter)
        return;
    const State &s = state();
    QPainter &painter = *m_painter;
    const QTransform toDevice = baseToDevice();
    painter.save();
    applyClip(painter);
    painter.setOpacity(s.alpha);
    painter.setCompositionMode(compositionMode(mode));

    if (!withShadow || !s.shadowColor || s.shadowColor->alpha() == 0) {
        draw(painter, toDevice);
        painter.restore();
        return;
    }

    // With a shadow the drawing goes to a layer first; its coverage, blurred and offset in
    // device space, is composited below it.
    const QPointF offset(s.shadowOffset.x(), -s.shadowOffset.y());
    const int radius = boxRadius(s.shadowBlur);
    // Each of the three blur passes spreads coverage by radius pixels, and two more are added to
    // that. Blur 4 has radius 2 and so a margin of 8.
    const int margin = 3 * radius + 2;
    const QRect imageRect = m_image.rect();
    // Drawing outside the image still matters if its shadow falls inside. With an offset of 20 to
    // the right, content at x = -20 casts its shadow at x = 0, so the image rectangle moved back
    // by the offset is included. The intersection keeps huge bounds from allocating a huge layer.
    const QRect reach = imageRect.united(imageRect.translated(-offset.toPoint()))
                            .adjusted(-margin, -margin, margin, margin);
    const QRect layerRect = toDevice.mapRect(baseBounds).toAlignedRect()
                                .adjusted(-margin, -margin, margin, margin) & reach;
    if (layerRect.isEmpty()) {
        painter.restore();
        return;
    }
    QImage layer(layerRect.size(), QImage::Format_ARGB32_Premultiplied);
    // Font point sizes are resolved against the device's resolution, so the layer takes over the
    // image's to give text the same size on both.
    layer.setDotsPerMeterX(m_image.dotsPerMeterX());
    layer.setDotsPerMeterY(m_image.dotsPerMeterY());
    layer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the layer is read. It keeps full opacity and
        // plain source-over; the state's alpha and blend mode apply later, when the finished
        // images are composited.
        QPainter layerPainter(&layer);
        layerPainter.setRenderHints(kRenderHints);
        // Moves the layer's top-left corner to (0, 0), so the callback draws into the layer with
        // the same base coordinates.
        draw(layerPainter, toDevice * QTransform::fromTranslate(-layerRect.x(), -layerRect.y()));
    }
    const QImage shadow = makeShadow(layer, *s.shadowColor, radius);
    // Both images are positioned in device pixels, so the base transform left by applyClip() has
    // to go. The shadow is drawn first to end up underneath.
    painter.setTransform(QTransform());
    painter.drawImage(QPointF(layerRect.topLeft()) + offset, shadow);
    painter.drawImage(layerRect.topLeft(), layer);
    painter.restore();
}

void GraphicsContext::fillCurrentPath(Qt::FillRule rule)
{
    // The path is taken over and cleared before painting, so it is used up even when paint()
    // returns early.
    QPainterPath path = m_path;
    m_path = QPainterPath();
    path.setFillRule(rule);
    const QColor color = state().fill;
    paint(path.boundingRect(), [&](QPainter &painter, const QTransform &toDevice) {
        painter.setTransform(toDevice);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(path);
    });
}

void GraphicsContext::fillPath()
{
    fillCurrentPath(Qt::WindingFill);
}

void GraphicsContext::eoFillPath()
{
    fillCurrentPath(Qt::OddEvenFill);
}

void GraphicsContext::strokePath()
{
    // Cleared ahead of the early return below, so a stroke that draws nothing uses up the path as
    // well.
    const QPainterPath basePath = m_path;
    m_path = QPainterPath();
    const QTransform ctm = state().ctm;
    bool invertible = false;
    const QTransform inverse = ctm.inverted(&invertible);
    if (!invertible || basePath.isEmpty())
        return;
    // The line width counts in user space, so the outline is stroked there.
    const QPainterPath userPath = inverse.map(basePath);
    QPen pen(state().stroke, state().lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(5);
    // How far mitred corners may stick out, converted to base units by the larger axis stretch.
    // Width 2 under a scale of 3 gives 2 * 5 * 3 = 30. It must grow with the miter limit set
    // above.
    const qreal reach = state().lineWidth * 5
                        * std::max(std::abs(ctm.m11()) + std::abs(ctm.m21()),
                                   std::abs(ctm.m12()) + std::abs(ctm.m22()));
    paint(basePath.boundingRect().adjusted(-reach, -reach, reach, reach),
          [&](QPainter &painter, const QTransform &toDevice) {
              painter.setTransform(ctm * toDevice);
              painter.setPen(pen);
              painter.setBrush(Qt::NoBrush);
              painter.drawPath(userPath);
          });
}

void GraphicsContext::clipToCurrentPath(Qt::FillRule rule)
{
    QPainterPath path = m_path;
    m_path = QPainterPath();
    path.setFillRule(rule);
    State &s = state();
    // A clip can shrink but not grow within one state; restoreGState() brings the wider one back.
    // An empty path yields a clip that holds no area, which is different from having no clip.
    s.clip = s.clip ? s.clip->intersected(path) : path;
}

void GraphicsContext::clip()
{
    clipToCurrentPath(Qt::WindingFill);
}

void GraphicsContext::eoClip()
{
    clipToCurrentPath(Qt::OddEvenFill);
}

// Builds its own path, so the current path is kept. Under a rotation the clip is the rotated
// rectangle, not its bounding box.
void GraphicsContext::clipToRect(const QRectF &rect)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    GraphicsPath::addRect(path, state().ctm, rect.normalized());
    State &s = state();
    s.clip = s.clip ? s.clip->intersected(path) : path;
}

// Intersects the image with the clip's bounds in base space and maps the corners back. A polygon
// is returned because a rotation turns the box into a tilted quadrilateral. It is empty when
// nothing can be painted or the transform has no inverse, and the gradient calls stop on that.
QPolygonF GraphicsContext::userClipBoundsPolygon() const
{
    QRectF bounds(0, 0, m_image.width(), m_image.height());
    if (state().clip)
        bounds &= state().clip->boundingRect();
    bool invertible = false;
    const QTransform inverse = state().ctm.inverted(&invertible);
    if (!invertible || bounds.isEmpty())
        return {};
    return inverse.map(QPolygonF(bounds));
}

QRectF GraphicsContext::clipBoundingBox() const
{
    return userClipBoundsPolygon().boundingRect();
}

void GraphicsContext::fillRect(const QRectF &rect)
{
    QPainterPath path;
    // normalized() turns a negative width or height into the same area with positive sizes.
    GraphicsPath::addRect(path, state().ctm, rect.normalized());
    const QColor color = state().fill;
    paint(path.boundingRect(), [&](QPainter &painter, const QTransform &toDevice) {
        painter.setTransform(toDevice);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(path);
    });
}

void GraphicsContext::clearRect(const QRectF &rect)
{
    QPainterPath path;
    GraphicsPath::addRect(path, state().ctm, rect.normalized());
    paint(
        path.boundingRect(),
        [&](QPainter &painter, const QTransform &toDevice) {
            // Overrides the state's alpha that paint() has set, since a partial opacity would
            // clear just partly. The clip still applies.
            painter.setOpacity(1);
            painter.setTransform(toDevice);
            painter.setPen(Qt::NoPen);
            // The colour has no effect in Clear mode, but a brush is needed for the path to cover
            // any pixels.
            painter.setBrush(Qt::black);
            painter.drawPath(path);
        },
        BlendMode::Clear, false);
}

// State setters.

void GraphicsContext::setFillColor(const Color &color)
{
    state().fill = color.toQColor();
}

void GraphicsContext::setStrokeColor(const Color &color)
{
    state().stroke = color.toQColor();
}

void GraphicsContext::setLineWidth(qreal width)
{
    state().lineWidth = width;
}

void GraphicsContext::setAlpha(qreal alpha)
{
    state().alpha = std::clamp(alpha, 0.0, 1.0);
}

void GraphicsContext::setBlendMode(BlendMode mode)
{
    state().blend = mode;
}

void GraphicsContext::setShadow(const QSizeF &offset, qreal blur)
{
    setShadowWithColor(offset, blur, Color::deviceRGB(0, 0, 0, 1.0 / 3.0));
}

void GraphicsContext::setShadowWithColor(const QSizeF &offset, qreal blur,
                                         const std::optional<Color> &color)
{
    State &s = state();
    s.shadowOffset = QPointF(offset.width(), offset.height());
    s.shadowBlur = blur;
    s.shadowColor = color ? std::optional<QColor>(color->toQColor()) : std::nullopt;
}

// Gradients and images.

void GraphicsContext::drawGradient(const QBrush &brush, const QPainterPath &userRegion)
{
    const QTransform ctm = state().ctm;
    paint(ctm.map(userRegion).boundingRect(), [&](QPainter &painter, const QTransform &toDevice) {
        painter.setTransform(ctm * toDevice);
        painter.setPen(Qt::NoPen);
        painter.setBrush(brush);
        painter.drawPath(userRegion);
    });
}

void GraphicsContext::drawLinearGradient(const Gradient &gradient, const QPointF &start,
                                         const QPointF &end, int options)
{
    const QPointF axis = end - start;
    const qreal length = std::hypot(axis.x(), axis.y());
    const QPolygonF region = userClipBoundsPolygon();
    if (!m_painter || gradient.colors.isEmpty() || length == 0 || region.isEmpty())
        return;
    // QLinearGradient always pads, so the band between the perpendiculars through the two
    // ends is all that is painted unless an end is extended.
    const QPointF u = axis / length;
    // Perpendicular to u. Each region corner is split into t, its distance along the axis from
    // start, and s, its distance across it; the ranges of both size the band.
    const QPointF v(-u.y(), u.x());
    qreal tMin = 0, tMax = 0, sMin = 0, sMax = 0;
    for (qsizetype i = 0; i < region.size(); ++i) {
        const QPointF d = region[i] - start;
        const qreal t = d.x() * u.x() + d.y() * u.y();
        const qreal s = d.x() * v.x() + d.y() * v.y();
        tMin = i ? std::min(tMin, t) : t;
        tMax = i ? std::max(tMax, t) : t;
        sMin = i ? std::min(sMin, s) : s;
        sMax = i ? std::max(sMax, s) : s;
    }
    // For an axis from (0, 0) to (100, 0) and a region 200 wide and 50 high, the band is 100 by
    // 50; extending the end makes it 200 by 50. min and max keep the axis itself covered when the
    // region lies wholly to one side.
    const qreal t0 = (options & DrawsBeforeStartLocation) ? std::min(tMin, 0.0) : 0.0;
    const qreal t1 = (options & DrawsAfterEndLocation) ? std::max(tMax, length) : length;
    QPolygonF band;
    band << start + u * t0 + v * sMin << start + u * t1 + v * sMin << start + u * t1 + v * sMax
         << start + u * t0 + v * sMax;
    QPainterPath bandPath;
    bandPath.addPolygon(band);
    bandPath.closeSubpath();

    QLinearGradient linear(start, end);
    linear.setStops(gradientStops(gradient));
    drawGradient(QBrush(linear), bandPath);
}

void GraphicsContext::drawRadialGradient(const Gradient &gradient, const QPointF &startCentre,
                                         qreal startRadius, const QPointF &endCentre,
                                         qreal endRadius, int options)
{
    const QPolygonF clipRegion = userClipBoundsPolygon();
    if (!m_painter || gradient.colors.isEmpty() || clipRegion.isEmpty() || startRadius < 0
        || endRadius < 0 || (startRadius == 0 && endRadius == 0))
        return;
    QPainterPath region;
    // An extended end can reach anywhere, so the whole clip region is taken; otherwise the hull of
    // the two circles limits the painting.
    if (options & DrawsAfterEndLocation) {
        region.addPolygon(clipRegion);
        region.closeSubpath();
    } else {
        region = circlesHull(startCentre, startRadius, endCentre, endRadius);
    }
    // Inside both circles no circle between them passes, so nothing is painted there unless
    // the start is extended.
    if (!(options & DrawsBeforeStartLocation) && startRadius > 0)
        region = region.subtracted(disc(startCentre, startRadius).intersected(disc(endCentre, endRadius)));

    // Qt puts stop 0 on the focal circle and stop 1 on the outer one, so the end circle is passed
    // first and the start circle as the focal one.
    QRadialGradient radial(endCentre, endRadius, startCentre, startRadius);
    radial.setStops(gradientStops(gradient));
    drawGradient(QBrush(radial), region);
}

void GraphicsContext::drawImage(const QRectF &rect, const QImage &image)
{
    if (image.isNull() || rect.isEmpty())
        return;
    const QTransform ctm = state().ctm;
    // QPainter puts an image's first row at the top of its target, i.e. at minimum y; this
    // flip about the rectangle's middle puts it at maximum y.
    const QTransform upright(1, 0, 0, -1, 0, rect.top() + rect.bottom());
    paint(ctm.mapRect(rect), [&](QPainter &painter, const QTransform &toDevice) {
        painter.setTransform(upright * ctm * toDevice);
        painter.drawImage(rect, image);
    });
}

// Text.

void GraphicsContext::setTextMatrix(const QTransform &matrix)
{
    m_textMatrix = matrix;
}

QTransform GraphicsContext::textMatrix() const
{
    return m_textMatrix;
}

void GraphicsContext::showTextAtPoint(qreal x, qreal y, const QString &text, const QFont &font)
{
    if (text.isEmpty())
        return;
    // Point sizes would be scaled by the image's resolution; here they count in user units.
    QFont userFont(font);
    // At 96 dpi a 12 point font becomes 9 points, which Qt renders as 9 * 96 / 72 = 12 units.
    // Fonts sized in pixels report a point size of -1 and are left as they are.
    if (userFont.pointSizeF() > 0 && m_image.logicalDpiY() > 0)
        userFont.setPointSizeF(userFont.pointSizeF() * 72.0 / m_image.logicalDpiY());
    const QTransform &tm = m_textMatrix;
    // The position replaces the text matrix's own translation, which is ignored.
    const QTransform glyphToUser(tm.m11(), tm.m12(), tm.m21(), tm.m22(), x, y);
    // Qt draws glyphs with y growing downward; glyph space has y upward.
    const QTransform toBase = QTransform::fromScale(1, -1) * glyphToUser * state().ctm;
    // Measured against the image so that the metrics use the resolution the text is drawn at.
    const QRectF glyphBounds = QFontMetricsF(userFont, &m_image).boundingRect(text);
    const QColor color = state().fill;
    paint(toBase.mapRect(glyphBounds), [&](QPainter &painter, const QTransform &toDevice) {
        painter.setTransform(toBase * toDevice);
        painter.setFont(userFont);
        // drawText() colours glyphs with the pen, so the fill colour goes there rather than into
        // the brush.
        painter.setPen(color);
        painter.drawText(QPointF(0, 0), text);
    });
}
