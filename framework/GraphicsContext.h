#pragma once

#include "framework/Color.h"
#include "framework/OrvikGlobal.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

// A drawing context over a QImage that follows the rules our drawing code is written for.
//
// - Base space: one unit per pixel, origin at the image's bottom-left corner, y growing upward.
//   User space starts as base space; the transform (ctm) maps user space to base space.
// - The current path is stored in base space and is not part of the graphics state: a subpath
//   added under a temporary transform stays where it was put after restoreGState().
//   Filling, stroking and clipping use the path up and then clear it.
// - Shadow offsets and blur are in base space and ignore the transform, so a flipped or rotated
//   user space never turns a shadow around.
// - Gradients paint the whole clipping region, limited along their axis unless extended.
//
// The image must outlive the context and is painted until the context is destroyed.
class ORVIK_EXPORT GraphicsContext {
public:
    enum class BlendMode { Normal, Multiply, SoftLight, Copy, Clear, DestinationIn, SourceAtop };

    enum GradientDrawingOption {
        DrawsBeforeStartLocation = 0x1,
        DrawsAfterEndLocation = 0x2,
    };

    // Colours at locations 0 to 1, in the same order; equal locations make a hard step.
    struct Gradient {
        QList<Color> colors;
        QList<qreal> locations;
    };

    explicit GraphicsContext(QImage &image);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext &) = delete;
    GraphicsContext &operator=(const GraphicsContext &) = delete;

    // False when the image cannot be painted on; every call then does nothing.
    bool isValid() const;
    QImage &image() { return m_image; }

    // The current context of the calling thread, used by drawing calls that take none.
    static GraphicsContext *current();
    static void setCurrent(GraphicsContext *context);

    // Graphics state: transform, clip, colours, line width, alpha, blend mode, shadow.
    void saveGState();
    void restoreGState(); // an unbalanced restore does nothing

    QTransform ctm() const;
    void translateCTM(qreal tx, qreal ty);
    void scaleCTM(qreal sx, qreal sy);
    void rotateCTM(qreal radians);
    void concatCTM(const QTransform &transform);

    // Current path, built in user space.
    void beginPath();
    void moveToPoint(qreal x, qreal y);
    void addLineToPoint(qreal x, qreal y);
    void addCurveToPoint(qreal c1x, qreal c1y, qreal c2x, qreal c2y, qreal x, qreal y);
    void addArc(qreal x, qreal y, qreal radius, qreal startAngle, qreal endAngle, bool clockwise);
    void addArcToPoint(qreal x1, qreal y1, qreal x2, qreal y2, qreal radius);
    void addRect(const QRectF &rect);
    void addEllipseInRect(const QRectF &rect);
    void addPath(const QPainterPath &userPath);
    void closePath();
    bool isPathEmpty() const;
    QPointF pathCurrentPoint() const;
    // The current path in user space; empty when the transform cannot be inverted.
    QPainterPath path() const;

    void fillPath();   // non-zero winding
    void eoFillPath(); // even-odd
    void strokePath();
    void clip();       // intersects the clip with the current path
    void eoClip();
    void clipToRect(const QRectF &rect);
    // The clip's bounds in user space; the whole image when nothing clips.
    QRectF clipBoundingBox() const;

    // These leave the current path alone.
    void fillRect(const QRectF &rect);
    void clearRect(const QRectF &rect); // transparent, whatever the blend mode

    void setFillColor(const Color &color);
    void setStrokeColor(const Color &color);
    void setLineWidth(qreal width);
    void setAlpha(qreal alpha);
    void setBlendMode(BlendMode mode);
    // A shadow in the default colour, black at one-third opacity.
    void setShadow(const QSizeF &offset, qreal blur);
    // No colour removes the shadow.
    void setShadowWithColor(const QSizeF &offset, qreal blur, const std::optional<Color> &color);

    void drawLinearGradient(const Gradient &gradient, const QPointF &start, const QPointF &end,
                            int options);
    void drawRadialGradient(const Gradient &gradient, const QPointF &startCentre,
                            qreal startRadius, const QPointF &endCentre, qreal endRadius,
                            int options);

    // The whole image scaled into the rectangle, upright in user space (its first row at the
    // rectangle's maximum y).
    void drawImage(const QRectF &rect, const QImage &image);

    // Text: glyph space maps to user space by the text matrix, moved to the text position;
    // the identity matrix sets glyphs upright in a y-up user space. The text matrix is not
    // part of the graphics state. The font's size counts in user-space units.
    void setTextMatrix(const QTransform &matrix);
    QTransform textMatrix() const;
    void showTextAtPoint(qreal x, qreal y, const QString &text, const QFont &font);

private:
    struct State;
    using DrawFunction = std::function<void(QPainter &, const QTransform &baseToDevice)>;

    State &state();
    const State &state() const;
    QTransform baseToDevice() const;
    // Runs one drawing with the clip, alpha, blend mode and shadow of the state. `baseBounds`
    // bounds what it paints, in base space.
    void paint(const QRectF &baseBounds, const DrawFunction &draw);
    void paint(const QRectF &baseBounds, const DrawFunction &draw, BlendMode mode, bool withShadow);
    void applyClip(QPainter &painter) const;
    void fillCurrentPath(Qt::FillRule rule);
    void clipToCurrentPath(Qt::FillRule rule);
    // The clip's region in user space, as a polygon around its bounds.
    QPolygonF userClipBoundsPolygon() const;
    void drawGradient(const QBrush &brush, const QPainterPath &userRegion);

    QImage &m_image;
    qreal m_savedDevicePixelRatio = 1;
    std::unique_ptr<QPainter> m_painter;
    std::vector<State> m_states; // the last is the current state
    QPainterPath m_path; // base space
    QTransform m_textMatrix;
};
