/*
 * Draws a checkbox inside text, archives it and hands clicks to a delegate. On screen the state
 * and the pixel density pick a cache key; a missing picture is painted under that key and then
 * copied to the rounded cell position. Printing skips the cache and runs the same drawing code
 * straight into the target. A decoder registered at start-up rebuilds cells from archives.
 */
#include "framework/RBCheckboxAttachmentCell.h"

#include "framework/DrawUtils.h"
#include "framework/GraphicsContext.h"
#include "framework/KeyedArchive.h"
#include "framework/OrvikLocalizable.h"

#include <QPolygonF>

#include <cmath>

namespace orvik {

namespace {

const QString kUncheckedKey = QStringLiteral("RBCheckboxAttachmentCellUnchecked");
const QString kCheckedKey = QStringLiteral("RBCheckboxAttachmentCellChecked");
const QString kMixedKey = QStringLiteral("RBCheckboxAttachmentCellMixed");

// Each channel passes through single precision, so 236 becomes the float nearest 236/255 (about
// 0.9255) before it is widened again.
Color rgb255(int r, int g, int b)
{
    return Color::calibratedRGB(double(float(r / 255.0)), double(float(g / 255.0)), double(float(b / 255.0)), 1.0);
}

struct Palette {
    Color frame1, frame2, highlight1, highlight2, face1, face2;
};

// The caller passes true for state 1 alone, so the mixed state shares the plain colours.
const Palette &palette(bool checked)
{
    static const Palette plain{rgb255(236, 236, 236), rgb255(201, 203, 206), rgb255(255, 255, 255),
                               rgb255(240, 240, 240), rgb255(248, 248, 250), rgb255(222, 224, 226)};
    static const Palette blue{rgb255(109, 172, 243), rgb255(38, 70, 193), rgb255(109, 172, 243),
                              rgb255(109, 172, 243), rgb255(71, 132, 237), rgb255(43, 76, 212)};
    return checked ? blue : plain;
}

const QRectF kBox(5, 5, 20, 20);

void addCheckMark(GraphicsContext &c)
{
    // The outline spans x 7 to 28 and y 2 to 20, so it overhangs the box of 5 to 25 yet stays
    // inside the 30 by 30 cell. The caller fills the path.
    c.moveToPoint(28, 2);
    c.addLineToPoint(15, 20);
    c.addLineToPoint(7, 10);
    c.addLineToPoint(10, 10);
    c.addLineToPoint(15, 15);
    c.addLineToPoint(24, 2);
    c.closePath();
}

// A clip can only shrink, so callers bracket this with saveGState and restoreGState; otherwise the
// next clip would be cut by this one.
void clipToRoundedRect(GraphicsContext &c, const QRectF &rect)
{
    DrawUtils::addRoundedRectToPath(c, rect, 4, 4);
    c.clip();
}

// The user-space scale of the context's transform: the pixel density the cell is drawn at.
qreal pixelDensity(const GraphicsContext &context)
{
    const QTransform t = context.ctm();
    // The root of the area factor gives one density even for a rotated context: a scale of 2 by 2
    // has determinant 4 and gives 2.
    const qreal scale = std::sqrt(std::abs(t.determinant()));
    if (!std::isfinite(scale) || scale <= 0)
        return 1;
    // Rounding up to quarter steps limits the number of cached pictures: 1.1 gives ceil(4.39) / 4
    // = 1.25. The 0.01 keeps float noise such as 2.001 from jumping to 2.25.
    return std::clamp(std::ceil(scale * 4 - 0.01) / 4, 1.0, 8.0);
}

// The constructor of this static object runs during static initialisation, so no explicit
// registration call is needed.
const struct CheckboxCellRegistration {
    CheckboxCellRegistration()
    {
        KeyedArchive::registerDecoder(QStringLiteral("RBCheckboxAttachmentCell"), [](const KeyedUnarchiver &coder) {
            return QVariant::fromValue(AttachmentCellPointer(RBCheckboxAttachmentCell::decodedFrom(coder)));
        });
    }
} checkboxCellRegistration;

} // namespace

std::shared_ptr<RBCheckboxAttachmentCell> RBCheckboxAttachmentCell::create()
{
    return std::make_shared<RBCheckboxAttachmentCell>();
}

QString RBCheckboxAttachmentCell::className() const
{
    return QStringLiteral("RBCheckboxAttachmentCell");
}

QStringList RBCheckboxAttachmentCell::classChain() const
{
    return {QStringLiteral("RBCheckboxAttachmentCell"), QStringLiteral("RBAttachmentCell"), QStringLiteral("NSObject")};
}

QString RBCheckboxAttachmentCell::stateKey(qint32 state)
{
    switch (state) {
    case 0:
        return kUncheckedKey;
    case 1:
        return kCheckedKey;
    default:
        return kMixedKey;
    }
}

QString RBCheckboxAttachmentCell::lookKey(qint32 state)
{
    switch (state) {
    case 1:
        return kCheckedKey;
    case 2:
        return kMixedKey;
    default:
        return kUncheckedKey;
    }
}

QString RBCheckboxAttachmentCell::stringRepresentation() const
{
    return OrvikLocalizable(stateKey(m_state));
}

void RBCheckboxAttachmentCell::encodeWithCoder(KeyedArchiver &coder) const
{
    RBAttachmentCell::encodeWithCoder(coder);
    // One bool is stored, so state 2 is archived as false and comes back as state 0.
    coder.encodeBool(QStringLiteral("checked"), checked());
}

void RBCheckboxAttachmentCell::initWithCoder(const KeyedUnarchiver &coder)
{
    RBAttachmentCell::initWithCoder(coder);
    setChecked(coder.decodeBool(QStringLiteral("checked")));
}

std::shared_ptr<RBCheckboxAttachmentCell> RBCheckboxAttachmentCell::decodedFrom(const KeyedUnarchiver &coder)
{
    // make_shared cannot reach the protected decoding constructor, hence the plain new.
    std::shared_ptr<RBCheckboxAttachmentCell> cell(new RBCheckboxAttachmentCell(ForDecoding{}));
    cell->initWithCoder(coder);
    return cell;
}

void RBCheckboxAttachmentCell::renderAtPoint(const QPointF &point, GraphicsContext &context,
                                             bool printingResolution, double, bool)
{
    if (printingResolution) {
        renderCheckboxAtPoint(point, context, true);
        return;
    }
    const qreal density = pixelDensity(context);
    QString key = lookKey(m_state);
    // The density is part of the key, as in "@1.25x", so contexts of different density do not
    // share a picture.
    if (density != 1)
        key += QStringLiteral("@%1x").arg(density);
    QImage image = cellDisplayCache().object(key);
    const QSizeF size = cellSize();
    if (image.isNull()) {
        // A 30-point side at density 1.25 needs 37.5 pixels and gets 38, so the edge is not cut
        // off.
        image = QImage(int(std::ceil(size.width() * density)), int(std::ceil(size.height() * density)),
                       QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner scope ends the context before the image is changed and cached. Drawing at
            // y = ascent() puts the cell's top at 0.
            GraphicsContext imageContext(image);
            imageContext.scaleCTM(density, density);
            renderCheckboxAtPoint(QPointF(0, ascent()), imageContext, true);
        }
        image.setDevicePixelRatio(density);
        cellDisplayCache().insert(key, image);
    }
    context.saveGState();
    context.setBlendMode(GraphicsContext::BlendMode::Normal);
    // The corner is rounded to whole units: point (10.4, 50.2) gives (10, 28).
    const QRectF target(std::round(float(point.x())), std::round(float(point.y() - ascent())), size.width(),
                        size.height());
    context.drawImage(target, image);
    context.restoreGState();
}

void RBCheckboxAttachmentCell::renderCheckboxAtPoint(const QPointF &point, GraphicsContext &c, bool forPrinting) const
{
    const Color black = Color::calibratedRGB(0, 0, 0, 1);
    const Palette &colors = palette(m_state == 1);
    // The whole drawing is bracketed, so neither the transform nor the line width stays in
    // the caller's context.
    c.saveGState();
    c.setLineWidth(0);
    QTransform t = QTransform::fromTranslate(point.x(), point.y() - ascent());
    // The flip maps cell y to point.y + 8 - y, so the cell covers the same rectangle either way;
    // the shadow offsets change sign with it.
    if (!forPrinting) {
        t.translate(0, ascent() + descent());
        t.scale(1, -1);
    }
    const qreal s = forPrinting ? 1 : -1;
    c.concatCTM(t);
    c.saveGState();
    c.setFillColor(black);
    if (m_state == 1) {
        // The tick is drawn twice. The box covers most of this first pass, leaving its shadow and
        // the overhanging part; the last pass puts the tick on top of the face.
        c.setShadow(QSizeF(0, 3 * s), 2);
        addCheckMark(c);
        c.fillPath();
        c.setShadow(QSizeF(0, 0), 0);
    }
    // The inset box is filled to cast the shadow and is then covered by the frame gradient. The
    // shadow is cleared first so that the gradient casts none.
    c.setShadowWithColor(QSizeF(0, 2 * s), 2, black);
    DrawUtils::addRoundedRectToPath(c, kBox.adjusted(1, 1, -1, -1), 4, 4);
    c.fillPath();
    c.setShadowWithColor(QSizeF(0, 0), 0, Color::calibratedRGB(0, 0, 0, 0));
    clipToRoundedRect(c, kBox);
    DrawUtils::drawGradientInRect(kBox, colors.frame1, colors.frame2, c);
    c.restoreGState();

    c.saveGState();
    // All gradients run over the whole box while the clips differ. The face starts at y 6, so what
    // stays visible of the highlight is mainly the strip from 5.5 to 6.
    clipToRoundedRect(c, QRectF(5.5, 5.5, 19, 8));
    DrawUtils::drawGradientInRect(kBox, colors.highlight1, colors.highlight2, c);
    c.restoreGState();

    c.saveGState();
    clipToRoundedRect(c, QRectF(5.5, 6, 19, 18));
    DrawUtils::drawGradientInRect(kBox, colors.face1, colors.face2, c);
    c.restoreGState();

    c.saveGState();
    c.setFillColor(black);
    if (m_state == 2) {
        // The dash from (9, 15.5) to (20, 15.5), three wide with round caps.
        DrawUtils::addRoundedRectToPath(c, QRectF(7.5, 14, 14, 3), 3, 3);
        c.fillPath();
    } else if (m_state == 1) {
        addCheckMark(c);
        c.fillPath();
    }
    c.restoreGState();
    c.restoreGState();
}

bool RBCheckboxAttachmentCell::trackMouse(const QRectF &cellFrame, RBAttachmentCellClickDelegate *delegate,
                                          qsizetype characterIndex)
{
    // Without a delegate the click has no effect, but the result is still true.
    if (delegate)
        delegate->clickedOnCell(*this, cellFrame, characterIndex);
    return true;
}

} // namespace orvik
