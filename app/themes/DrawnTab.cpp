/*
 * Works out where the parts of a tab drawn in code go, and renders a theme into a bitmap. The
 * layout functions share one pattern: they take the edge's transform, length and thickness from
 * the view's size, then place body, title and tags as if the tab lay along the x axis. The image
 * functions settle the size, prepare a bitmap and let the theme draw into it. No state is kept
 * between calls.
 */
#include "app/themes/DrawnTab_p.h"

#include "app/settings/RimletsExtension.h"
#include "app/themes/Theme.h"
#include "app/themes/ThemeImageDecoding.h"
#include "app/themes/Truncate.h"
#include "framework/GraphicsContext.h"
#include "framework/MacAddition.h"

#include <QFontMetricsF>

#include <cmath>

namespace DrawnTab {

namespace {

// Edge 4, the sample, has no drawn form and is refused like any unknown edge.
bool validAnchor(long anchor)
{
    return anchor >= 0 && anchor < 4;
}

} // namespace

double lengthAlongEdge(long anchor, const QSizeF &size)
{
    return isHorizontalAnchor(anchor) ? size.width() : size.height();
}

double thicknessAcrossEdge(long anchor, const QSizeF &size)
{
    return isHorizontalAnchor(anchor) ? size.height() : size.width();
}

// For a left tab of 20 x 100, the frame's (0, 0) lands at (0, 100) and (100, 0) at (0, 0), so x
// runs down the view; on the right edge it runs up.
QTransform edgeTransform(long anchor, const QSizeF &size, TopFrame top)
{
    const double w = size.width();
    const double h = size.height();
    switch (anchor) {
    case 1:
        // Scale (1, -1), then translate (0, -H): y = 0 lies on the view's top side.
        return top == TopFrame::Flipped ? QTransform(1, 0, 0, -1, 0, h) : QTransform();
    case 2:
        // Rotate by -pi/2, then translate (-H, 0): (x, y) goes to (y, H - x).
        return QTransform(0, -1, 1, 0, 0, h);
    case 3:
        // Rotate by +pi/2, then translate (0, -W): (x, y) goes to (W - y, x).
        return QTransform(0, 1, -1, 0, w, 0);
    default:
        return QTransform();
    }
}

// Going through float drops tiny excesses: 20.00000001 becomes 20 and stays 20, where rounding up
// the double would give 21.
QSizeF tabSize(long anchor, double length, double thickness)
{
    const double l = std::ceil(float(length));
    const double t = std::ceil(float(thickness));
    return isHorizontalAnchor(anchor) ? QSizeF(l, t) : QSizeF(t, l);
}

QSizeF titleSize(const QString &text, const QFont &font)
{
    const QFontMetricsF metrics = MacAddition::metricsInPoints(font);
    return QSizeF(metrics.horizontalAdvance(text), metrics.height());
}

void drawTitle(GraphicsContext &context, const QString &text, const QFont &font, const Color &color,
               QPointF origin)
{
    if (text.isEmpty())
        return;
    // The text matrix is kept and put back by hand after the state is restored, so the caller's
    // matrix survives the identity set below.
    const QTransform textMatrix = context.textMatrix();
    context.saveGState();
    context.setFillColor(color);
    context.setTextMatrix(QTransform());
    // The origin is the bottom-left corner of the line box; the text sits on its baseline.
    context.showTextAtPoint(origin.x(), origin.y() + MacAddition::metricsInPoints(font).descent(), text, font);
    context.restoreGState();
    context.setTextMatrix(textMatrix);
}

QString truncatedTitle(const QString &text, const QFont &font, double width)
{
    return Truncate::truncateWithAttributes(text, font, width, Truncate::TruncatingTail);
}

Layout fullTitleLayout(long anchor, const QSizeF &size, double dotsWidth)
{
    Layout layout;
    layout.frame = edgeTransform(anchor, size, TopFrame::AsGiven);
    layout.length = lengthAlongEdge(anchor, size);
    layout.thickness = thicknessAcrossEdge(anchor, size);
    const bool top = anchor == 1;
    // The body reaches 10 points past the screen side, leaving 10 on the open side and at
    // both ends for the shadow.
    layout.body = QRectF(10, top ? 10 : -10, layout.length - 20, layout.thickness);
    layout.cornerRadius = 6;
    // The 54 is 39 before the title and 15 after it. With length 200 and dots 20 wide, the title
    // starts at 59, is 126 wide and ends at 185.
    layout.titleWidth = layout.length - 54 - dotsWidth;
    // The top frame is not flipped, so its screen side is at y = T; the title moves up by 12 along
    // with the body, which starts at 10 there.
    const double y = top ? 14 : 2;
    layout.titleOrigin = QPointF(39 + dotsWidth, y);
    layout.tagsOrigin = QPointF(39, y);
    return layout;
}

Layout miniTitleLayout(long anchor, const QSizeF &size, double dotsWidth, bool light)
{
    Layout layout;
    layout.frame = edgeTransform(anchor, size, TopFrame::Flipped);
    layout.length = lengthAlongEdge(anchor, size);
    // On horizontal edges the drawn strip is 19 thick whatever the view's height.
    layout.thickness = isHorizontalAnchor(anchor) ? 19 : size.width();
    // From 15 points beyond the screen side to 5 short of the open side.
    layout.body = QRectF(5, -15, layout.length - 10, layout.thickness + 10);
    layout.cornerRadius = 3;
    // Without dots a gap of 2 remains: at length 100 the title starts at 17, is 68 wide and ends
    // at 85.
    const double d = dotsWidth == 0 ? 2 : dotsWidth;
    layout.titleWidth = layout.length - 30 - d;
    const bool top = anchor == 1;
    // The results are 5 for the top, -1 for a light bottom tab and -2 for the others.
    double y = top ? 5 : 0;
    if (anchor == 0 && light)
        y += 1;
    if (!top)
        y -= 2;
    layout.titleOrigin = QPointF(15 + d, y);
    // The flipped frame would mirror the text, so the top title is placed in view coordinates.
    layout.titleInView = top;
    layout.tagsOrigin = QPointF(15, y);
    return layout;
}

// At length 100 the slices cover 5 to 14, 14 to 86 and 86 to 95, without gaps. The length must be
// over 28 for the middle one to have any width.
std::array<QRectF, 3> miniHeaderSlices(double length)
{
    return {QRectF(5, 0, 9, 19), QRectF(14, 0, length - 28, 19), QRectF(length - 14, 0, 9, 19)};
}

// Keeps the body and corners of the full tab; only the text moves, to leave 15 points at both
// ends.
Layout largeNoteLayout(long anchor, const QSizeF &size)
{
    Layout layout = fullTitleLayout(anchor, size, 0);
    layout.titleWidth = layout.length - 30;
    layout.titleOrigin = QPointF(15, anchor == 1 ? 14 : 2);
    layout.tagsOrigin = layout.titleOrigin;
    return layout;
}

Layout slimNoteLayout(long anchor, const QSizeF &size, bool labelled)
{
    Layout layout;
    layout.frame = edgeTransform(anchor, size, TopFrame::Flipped);
    layout.length = lengthAlongEdge(anchor, size);
    layout.thickness = isHorizontalAnchor(anchor) ? 19 : size.width();
    layout.body = QRectF(5, -5, layout.length - 10, layout.thickness);
    layout.cornerRadius = 3;
    // A labelled tab keeps room before the title; nothing is drawn there.
    const double d = labelled ? 8 : 0;
    // Labelled and 100 long, the title starts at 23, is 62 wide and ends at 85; without a label it
    // starts at 15 and has the same end.
    layout.titleWidth = layout.length - 30 - d;
    const bool top = anchor == 1;
    layout.titleOrigin = QPointF(15 + d, top ? 5 : 0);
    layout.titleInView = top;
    layout.tagsOrigin = layout.titleOrigin;
    return layout;
}

QImage createImageForAnchor(Theme &theme, long anchor, const QSizeF &size)
{
    if (!validAnchor(anchor))
        return {};
    const double s = RimletsExtension::maximumScaleFactor();
    const double pw = std::trunc(size.width() * s);
    const double ph = std::trunc(size.height() * s);
    // Written as a negated test so that NaN is refused too. The product is formed in doubles and
    // cannot overflow an integer before it is compared.
    if (!(pw >= 1 && ph >= 1) || pw * ph > double(ThemeImageDecoding::MaxImagePixels))
        return {};
    QImage image(int(pw), int(ph), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // A new QImage has undefined contents, and a theme need not paint every pixel.
    image.fill(Qt::transparent);
    {
        GraphicsContext context(image);
        if (!context.isValid())
            return {};
        context.scaleCTM(s, s);
        // The rectangle is the whole bitmap in points, not the requested size: 10.3 points at
        // factor 2 give 20 pixels, so the theme draws 10 points.
        theme.drawForAnchor(anchor, QRectF(0, 0, pw / s, ph / s), context);
    }
    // Set after drawing, which has already done its own scaling through scaleCTM.
    image.setDevicePixelRatio(s);
    return image;
}

QImage createScaledImageForAnchor(Theme &theme, long anchor, double length)
{
    if (!validAnchor(anchor))
        return {};
    QSizeF size = theme.sizeForAnchor(anchor);
    // Only the side along the edge changes: a left tab of 20 x 100 with length 150 becomes 20 x
    // 150.
    if (length != 0) {
        if (isHorizontalAnchor(anchor))
            size.setWidth(length);
        else
            size.setHeight(length);
    }
    return createImageForAnchor(theme, anchor, size);
}

} // namespace DrawnTab
