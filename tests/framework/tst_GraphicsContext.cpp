/*
 * Draws small shapes, gradients, pictures and text through a GraphicsContext into tiny images and
 * reads single pixels back. The filled shapes sit on whole pixel edges, so one probe on each side
 * of an edge settles where it lies. pixelNear and alphaUp take y-up pixels, while a direct
 * image.pixel call counts rows from the top. The table tests that draw make a new image and
 * context for each row, so no state passes between rows. The last two tests call the GraphicsPath
 * functions on a bare QPainterPath, with the transform passed by hand.
 */
#include "framework/GraphicsContext.h"
#include "framework/GraphicsPath.h"

#include "tests/framework/DrawingTestSupport.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QPainter>

#include <cmath>
#include <functional>
#include <numbers>

using namespace drawingtest;

namespace {

const QRgb kRed = qRgba(255, 0, 0, 255);
const QRgb kBlue = qRgba(0, 0, 255, 255);
const QRgb kClear = qRgba(0, 0, 0, 0);

// An L: a bar up the left side and a foot to the right at the bottom (y up).
void addL(GraphicsContext &c)
{
    // Only adds to the current path, in the user space in force, and leaves the caller to fill it
    // or to clip with it.
    c.moveToPoint(2, 2);
    c.addLineToPoint(10, 2);
    c.addLineToPoint(10, 4);
    c.addLineToPoint(4, 4);
    c.addLineToPoint(4, 12);
    c.addLineToPoint(2, 12);
    c.closePath();
}

} // namespace

TEST(GraphicsContext, UserSpaceStartsYUpAtTheBottomLeft)
{
    QImage image = transparentImage(16, 16);
    {
        GraphicsContext c(image);
        ASSERT_TRUE(c.isValid());
        c.setFillColor(Color::deviceRGB(1, 0, 0));
        addL(c);
        c.fillPath();
        EXPECT_TRUE(c.isPathEmpty()) << "filling uses the path up";
    }
    // The bar's top is near the image's top rows, the foot on the bottom rows.
    EXPECT_EQ(image.pixel(3, 16 - 12), kRed) << "top of the bar, image row 4";
    // This probe catches a flip. Image row 13 covers y 2 to 3, inside the foot; with y counted
    // downward instead, the foot would fill rows 2 and 3 and leave this pixel clear.
    EXPECT_EQ(image.pixel(9, 16 - 3), kRed) << "end of the foot, image row 13";
    EXPECT_EQ(image.pixel(9, 16 - 11), kClear) << "no foot at the top";
    EXPECT_EQ(image.pixel(13, 16 - 3), kClear);
}

TEST(GraphicsContext, TransformsCompose)
{
    // A later CTM call acts on the points first. Translate by (4, 4) then scale by 2 takes the
    // square to x 4 to 8 and y 4 to 6, which holds (7, 5); the other order would give x 8 to 12
    // and y 8 to 10, which holds (9, 9). The quarter turn lands on x 7 to 8 and y 8 to 10, while a
    // clockwise one would cover (8, 7).
    struct Row {
        const char *name;
        std::function<void(GraphicsContext &)> setup;
        QPoint filled;  // y-up pixel inside the transformed unit square (0, 0, 2, 1)
        QPoint empty;   // where it would be with the transform misapplied
    } rows[] = {
        {"translate", [](GraphicsContext &c) { c.translateCTM(5, 3); }, {5, 3}, {5, 12}},
        {"scale", [](GraphicsContext &c) { c.scaleCTM(3, 2); }, {5, 1}, {1, 5}},
        {"rotate a quarter turn counter-clockwise",
         [](GraphicsContext &c) { c.translateCTM(8, 8); c.rotateCTM(std::numbers::pi / 2); }, {7, 9}, {8, 7}},
        {"translate then scale: the scale acts first",
         [](GraphicsContext &c) { c.translateCTM(4, 4); c.scaleCTM(2, 2); }, {7, 5}, {9, 9}},
        {"concatenate a y flip",
         [](GraphicsContext &c) { c.concatCTM(QTransform(1, 0, 0, -1, 0, 16)); }, {1, 15}, {1, 0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QImage image = transparentImage(16, 16);
        GraphicsContext c(image);
        c.setFillColor(Color::deviceRGB(1, 0, 0));
        // The setup must come before addRect, because points are transformed as they are added and
        // not when the path is filled.
        row.setup(c);
        c.addRect(QRectF(0, 0, 2, 1));
        c.fillPath();
        EXPECT_TRUE(pixelNear(image, row.filled.x(), row.filled.y(), kRed));
        EXPECT_TRUE(pixelNear(image, row.empty.x(), row.empty.y(), kClear));
    }
}

TEST(GraphicsContext, PathSurvivesRestoreButStateDoesNot)
{
    QImage image = transparentImage(16, 16);
    GraphicsContext c(image);
    c.setFillColor(Color::deviceRGB(0, 0, 1));
    c.saveGState();
    c.translateCTM(5, 5);
    c.scaleCTM(2, 2);
    c.setFillColor(Color::deviceRGB(1, 0, 0));
    // The corners become 5 + 2 × 0 = 5 and 5 + 2 × 2 = 9 on both axes, so pixel 8 is the last one
    // filled and pixel 9 is clear.
    c.addRect(QRectF(0, 0, 2, 2));
    c.restoreGState();

    // The restored matrix is the identity, so ctm() does not include the flip between the y-up
    // space and the image's rows.
    EXPECT_EQ(c.ctm(), QTransform());
    EXPECT_EQ(c.path().boundingRect(), QRectF(5, 5, 4, 4)) << "the path stays where it was added";
    c.fillPath();
    EXPECT_TRUE(pixelNear(image, 5, 5, kBlue)) << "the fill colour set inside was restored";
    EXPECT_TRUE(pixelNear(image, 8, 8, kBlue));
    EXPECT_TRUE(pixelNear(image, 9, 9, kClear));
    EXPECT_TRUE(pixelNear(image, 4, 4, kClear));
}

TEST(GraphicsContext, ClipIsStateAndUsesThePath)
{
    QImage image = transparentImage(16, 16);
    GraphicsContext c(image);
    c.setFillColor(Color::deviceRGB(1, 0, 0));
    c.saveGState();
    addL(c);
    c.clip();
    EXPECT_TRUE(c.isPathEmpty());
    c.fillRect(QRectF(0, 0, 16, 16));
    EXPECT_TRUE(pixelNear(image, 3, 11, kRed));
    EXPECT_TRUE(pixelNear(image, 9, 3, kRed));
    EXPECT_TRUE(pixelNear(image, 9, 11, kClear)) << "outside the L";
    c.restoreGState();

    c.setFillColor(Color::deviceRGB(0, 0, 1));
    c.fillRect(QRectF(12, 12, 2, 2));
    EXPECT_TRUE(pixelNear(image, 12, 12, kBlue)) << "restore dropped the clip";

    // Clips intersect.
    c.clipToRect(QRectF(0, 0, 8, 16));
    // The spans 0 to 8 and 4 to 16 share x 4 to 8, hence a box 4 wide; a second clip that replaced
    // the first would give 12.
    c.clipToRect(QRectF(4, 0, 12, 16));
    EXPECT_EQ(c.clipBoundingBox(), QRectF(4, 0, 4, 16));
}

TEST(GraphicsContext, ShadowOffsetIsInDeviceSpace)
{
    // A red square with a hard blue shadow; offset (0, -2) is toward the bottom rows and (3, 0)
    // to the right, whatever the transform.
    struct Row {
        // Each setup puts its square on device x 4 to 8 and y 6 to 10. Down by 2, the shadow takes
        // y 4 to 8, so (5, 4) is shadow alone, and (5, 10) would turn blue if the offset went up.
        // To the right by 3, it takes x 7 to 11, so (10, 7) is shadow alone, and (2, 7) would turn
        // blue if it went left. An offset taken in user space would fail that way in the flipped
        // and mirrored rows.
        const char *name;
        std::function<void(GraphicsContext &)> setup;
        QRectF square; // in the user space set up, covering y-up (4, 6, 4, 4)
        QSizeF offset;
        QPoint shadowOnly, neverShadow;
    } rows[] = {
        {"plain, down", [](GraphicsContext &) {}, {4, 6, 4, 4}, {0, -2}, {5, 4}, {5, 10}},
        {"flipped user space, down",
         [](GraphicsContext &c) { c.translateCTM(0, 16); c.scaleCTM(1, -1); }, {4, 6, 4, 4}, {0, -2}, {5, 4}, {5, 10}},
        {"plain, right", [](GraphicsContext &) {}, {4, 6, 4, 4}, {3, 0}, {10, 7}, {2, 7}},
        {"mirrored x, right",
         [](GraphicsContext &c) { c.translateCTM(16, 0); c.scaleCTM(-1, 1); }, {8, 6, 4, 4}, {3, 0}, {10, 7}, {2, 7}},
        {"rotated, down",
         [](GraphicsContext &c) { c.translateCTM(16, 0); c.rotateCTM(std::numbers::pi / 2); }, {6, 8, 4, 4}, {0, -2}, {5, 4}, {5, 10}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QImage image = transparentImage(16, 16);
        GraphicsContext c(image);
        row.setup(c);
        c.setFillColor(Color::deviceRGB(1, 0, 0));
        c.setShadowWithColor(row.offset, 0, Color::deviceRGB(0, 0, 1));
        c.fillRect(row.square);
        EXPECT_TRUE(pixelNear(image, 5, 7, kRed)) << "the object lies over its shadow";
        EXPECT_TRUE(pixelNear(image, row.shadowOnly.x(), row.shadowOnly.y(), kBlue));
        EXPECT_TRUE(pixelNear(image, row.neverShadow.x(), row.neverShadow.y(), kClear));
    }
}

TEST(GraphicsContext, ShadowBlurAndDefaultColour)
{
    QImage image = transparentImage(40, 40);
    GraphicsContext c(image);
    c.saveGState();
    // The shadow falls 20 lower, on y 5 to 15, apart from the rectangle at y 25 to 35. Its alpha
    // is 255 / 3 = 85, and row 15 is the first one above it.
    c.setShadow(QSizeF(0, -20), 0);
    c.fillRect(QRectF(10, 25, 20, 10));
    c.restoreGState();
    EXPECT_TRUE(pixelNear(image, 20, 8, qRgba(0, 0, 0, 85))) << "black at one-third opacity";
    EXPECT_TRUE(pixelNear(image, 20, 15, kClear));

    // Blurred: spreads evenly past the edge, fading out, and is gone a blur's reach away.
    QImage blurred = transparentImage(40, 40);
    GraphicsContext b(blurred);
    // With no offset the shadow lies right under the square, so any alpha outside x and y 10 to 30
    // comes from the blur alone.
    b.setShadowWithColor(QSizeF(0, 0), 5, Color::deviceRGB(0, 0, 0, 1));
    b.setFillColor(Color::deviceRGB(1, 0, 0, 1));
    b.fillRect(QRectF(10, 10, 20, 20));
    const int justLeft = alphaUp(blurred, 9, 20), justRight = alphaUp(blurred, 30, 20);
    const int justBelow = alphaUp(blurred, 20, 9), justAbove = alphaUp(blurred, 20, 30);
    EXPECT_GT(justLeft, 20);
    EXPECT_LT(justLeft, 235);
    EXPECT_NEAR(justLeft, justRight, 2);
    EXPECT_NEAR(justBelow, justAbove, 2);
    EXPECT_NEAR(justLeft, justBelow, 2);
    EXPECT_GT(justLeft, alphaUp(blurred, 7, 20)) << "fades with distance";
    // Column 2 ends 7 pixels short of the edge at x 10, so a blur of 5 has to reach less far than
    // that.
    EXPECT_EQ(alphaUp(blurred, 2, 20), 0);
    EXPECT_TRUE(pixelNear(blurred, 20, 20, kRed));
}

TEST(GraphicsContext, DrawImageKeepsItUpright)
{
    // 2 x 2: red, green on the first (top) row; blue, white on the second.
    QImage source(2, 2, QImage::Format_ARGB32_Premultiplied);
    source.setPixel(0, 0, qRgb(255, 0, 0));
    source.setPixel(1, 0, qRgb(0, 255, 0));
    source.setPixel(0, 1, qRgb(0, 0, 255));
    source.setPixel(1, 1, qRgb(255, 255, 255));

    QImage image = transparentImage(4, 4);
    {
        GraphicsContext c(image);
        c.drawImage(QRectF(0, 0, 2, 2), source);     // bottom-left quarter, upright
        c.saveGState();
        c.translateCTM(0, 4);
        c.scaleCTM(1, -1);
        // With y turned into 4 - y the rectangle covers device y 2 to 4. The picture's top row
        // sits at user y 1 to 2, which lands on device row 2, with the blue and white row above
        // it.
        c.drawImage(QRectF(2, 0, 2, 2), source);     // top-right quarter, in a flipped space
        c.restoreGState();
    }
    // Upright: the source's top row on the higher y.
    EXPECT_TRUE(pixelNear(image, 0, 1, qRgb(255, 0, 0)));
    EXPECT_TRUE(pixelNear(image, 1, 1, qRgb(0, 255, 0)));
    EXPECT_TRUE(pixelNear(image, 0, 0, qRgb(0, 0, 255)));
    EXPECT_TRUE(pixelNear(image, 1, 0, qRgb(255, 255, 255)));
    // A flipped user space turns the picture upside down on the device.
    EXPECT_TRUE(pixelNear(image, 2, 2, qRgb(255, 0, 0)));
    EXPECT_TRUE(pixelNear(image, 3, 2, qRgb(0, 255, 0)));
    EXPECT_TRUE(pixelNear(image, 2, 3, qRgb(0, 0, 255)));
}

TEST(GraphicsContext, LinearGradientExtension)
{
    const GraphicsContext::Gradient redToBlue{{Color::deviceRGB(1, 0, 0), Color::deviceRGB(0, 0, 1)}, {0, 1}};
    struct Row {
        const char *name;
        int options;
        bool before, after;
    } rows[] = {
        {"neither end", 0, false, false},
        {"before the start", GraphicsContext::DrawsBeforeStartLocation, true, false},
        {"after the end", GraphicsContext::DrawsAfterEndLocation, false, true},
        {"both", GraphicsContext::DrawsBeforeStartLocation | GraphicsContext::DrawsAfterEndLocation, true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QImage image = transparentImage(20, 40);
        GraphicsContext c(image);
        c.drawLinearGradient(redToBlue, QPointF(0, 10), QPointF(0, 30), row.options);
        EXPECT_TRUE(pixelNear(image, 5, 5, row.before ? kRed : kClear));
        EXPECT_TRUE(pixelNear(image, 5, 35, row.after ? kBlue : kClear));
        // Pixel 20 has its centre at 20.5, which lies (20.5 - 10) / 20 = 0.525 along the axis: red
        // is 255 × 0.475 = 121 and blue 255 × 0.525 = 134.
        EXPECT_TRUE(pixelNear(image, 19, 20, qRgb(121, 0, 134), 4)) << "halfway, across the whole width";
    }
}

TEST(GraphicsContext, GradientStopsAtOneLocationMakeAStep)
{
    // The doubled location 0.5 leaves no room to blend, so the change falls at y 20. The pixel
    // centres 19.5 and 20.5 lie at 0.4875 and 0.5125, one on each side.
    const GraphicsContext::Gradient step{
        {Color::deviceRGB(1, 0, 0), Color::deviceRGB(1, 0, 0), Color::deviceRGB(0, 0, 1), Color::deviceRGB(0, 0, 1)},
        {0, 0.5, 0.5, 1}};
    QImage image = transparentImage(4, 40);
    GraphicsContext c(image);
    c.drawLinearGradient(step, QPointF(0, 0), QPointF(0, 40), 0);
    EXPECT_TRUE(pixelNear(image, 1, 19, kRed, 3));
    EXPECT_TRUE(pixelNear(image, 1, 20, kBlue, 3));
}

TEST(GraphicsContext, RadialGradientStaysBetweenItsCircles)
{
    const GraphicsContext::Gradient redToBlue{{Color::deviceRGB(1, 0, 0), Color::deviceRGB(0, 0, 1)}, {0, 1}};
    QImage image = transparentImage(40, 40);
    GraphicsContext c(image);
    // Between the radii 4 and 14 the location is (r - 4) / 10. The pixel at (33, 20) is about 13.5
    // from the centre, at 0.95, and the one at (20, 14) about 5.5, at 0.15; the wide tolerances
    // allow for that share of the other colour.
    c.drawRadialGradient(redToBlue, QPointF(20, 20), 4, QPointF(20, 20), 14, 0);
    EXPECT_TRUE(pixelNear(image, 20, 20, kClear)) << "inside the start circle";
    EXPECT_TRUE(pixelNear(image, 20 + 13, 20, kBlue, 30)) << "near the end circle";
    EXPECT_TRUE(pixelNear(image, 20, 20 - 6, kRed, 40)) << "near the start circle";
    EXPECT_TRUE(pixelNear(image, 20, 36, kClear)) << "outside the end circle";
    c.drawRadialGradient(redToBlue, QPointF(20, 20), 4, QPointF(20, 20), 14,
                         GraphicsContext::DrawsBeforeStartLocation | GraphicsContext::DrawsAfterEndLocation);
    EXPECT_TRUE(pixelNear(image, 20, 20, kRed));
    EXPECT_TRUE(pixelNear(image, 1, 1, kBlue));
}

TEST(GraphicsContext, BlendModesAndAlpha)
{
    struct Row {
        const char *name;
        GraphicsContext::BlendMode mode;
        qreal alpha;
        Color fill;
        // Premultiplied, as pixel() returns it for this format. Half-alpha red over the grey gives
        // 0.5 × 255 + 0.5 × 128, about 191, with 64 in green and blue; destination-in halves the
        // grey to 64 and its alpha to 128.
        QRgb expected; // over opaque grey 0.5 (128)
    } rows[] = {
        {"normal, half alpha", GraphicsContext::BlendMode::Normal, 0.5, Color::deviceRGB(1, 0, 0), qRgb(191, 64, 64)},
        {"copy replaces, alpha included", GraphicsContext::BlendMode::Copy, 1, Color::deviceRGB(1, 0, 0, 0.5), qRgba(128, 0, 0, 128)},
        {"multiply", GraphicsContext::BlendMode::Multiply, 1, Color::deviceRGB(1, 0.5, 0), qRgb(128, 64, 0)},
        {"destination-in keeps the destination by the source's alpha", GraphicsContext::BlendMode::DestinationIn, 1,
         Color::deviceRGB(0, 0, 1, 0.5), qRgba(64, 64, 64, 128)},
        {"clear", GraphicsContext::BlendMode::Clear, 1, Color::deviceRGB(1, 0, 0), kClear},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
        image.fill(qRgb(128, 128, 128));
        GraphicsContext c(image);
        c.setBlendMode(row.mode);
        c.setAlpha(row.alpha);
        c.setFillColor(row.fill);
        // Only the left half is painted. Copy, destination-in and clear can also change pixels
        // where the source is transparent, so without a limit to the shape they would alter the
        // right half.
        c.fillRect(QRectF(0, 0, 2, 4));
        EXPECT_TRUE(pixelNear(image, 1, 1, row.expected));
        EXPECT_TRUE(pixelNear(image, 3, 1, qRgb(128, 128, 128))) << "outside the shape";
    }
}

TEST(GraphicsContext, StrokeWidthCountsInUserSpace)
{
    QImage image = transparentImage(20, 20);
    GraphicsContext c(image);
    c.setStrokeColor(Color::deviceRGB(1, 0, 0));
    // The width is set before the scale but goes through the CTM in force when the path is
    // stroked. Fixed at this call, it would cover only y 8 to 10 and leave row 6 clear.
    c.setLineWidth(2);
    c.scaleCTM(1, 3);
    c.moveToPoint(2, 3);
    c.addLineToPoint(18, 3);
    c.strokePath();
    EXPECT_TRUE(c.isPathEmpty());
    // Width 2 scaled by 3 vertically: base y from 6 to 12.
    EXPECT_TRUE(pixelNear(image, 10, 6, kRed));
    EXPECT_TRUE(pixelNear(image, 10, 11, kRed));
    EXPECT_TRUE(pixelNear(image, 10, 12, kClear));
    EXPECT_TRUE(pixelNear(image, 10, 5, kClear));
}

TEST(GraphicsContext, TextIsUprightInYUpSpace)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(20);
    QImage ours = transparentImage(40, 40);
    {
        GraphicsContext c(ours);
        c.setFillColor(Color::deviceRGB(0, 0, 0));
        c.showTextAtPoint(8, 10, QStringLiteral("F"), font);
    }
    // The same glyph drawn the plain way with its baseline on the same image row.
    QImage reference = transparentImage(40, 40);
    {
        QPainter p(&reference);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPointF(8, 40 - 10), QStringLiteral("F"));
    }
    int inked = 0, differing = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            const int a = qAlpha(ours.pixel(x, y)), r = qAlpha(reference.pixel(x, y));
            inked += r > 128;
            differing += std::abs(a - r) > 128;
        }
    }
    // Without a real glyph in the reference there would be nothing to compare, and a fifth of a
    // few pixels would be no useful limit.
    ASSERT_GT(inked, 20);
    EXPECT_LT(differing, inked / 5) << "a flipped glyph would differ in most of its pixels";

    // A point size counts in user units too, whatever the image's resolution.
    QFont pointFont(QStringLiteral("DejaVu Sans"));
    // 20 points must give the glyph that 20 pixels gave. The doubled resolution would double its
    // size if points were turned into pixels by the image's dots per inch.
    pointFont.setPointSizeF(20);
    QImage byPoints = transparentImage(40, 40);
    byPoints.setDotsPerMeterX(2 * byPoints.dotsPerMeterX());
    byPoints.setDotsPerMeterY(2 * byPoints.dotsPerMeterY());
    {
        GraphicsContext c(byPoints);
        c.setFillColor(Color::deviceRGB(0, 0, 0));
        c.showTextAtPoint(8, 10, QStringLiteral("F"), pointFont);
    }
    int samePixels = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            samePixels += (qAlpha(byPoints.pixel(x, y)) > 128) == (qAlpha(ours.pixel(x, y)) > 128);
    EXPECT_GT(samePixels, 40 * 40 - inked / 5);
}

TEST(GraphicsPath, ArcToPointDegenerateCases)
{
    // The path starts at (0, 0), p1 is the corner and p2 gives the direction after it. With p1
    // equal to either neighbour, all three in line or radius 0, there is no arc to fit, and the
    // path must end at p1 without running on to p2.
    struct Row {
        const char *name;
        QPointF p1, p2;
        qreal radius;
        bool line; // a plain line to p1
    } rows[] = {
        {"corner at the current point", {0, 0}, {10, 10}, 3, true},
        {"corner at the far point", {10, 0}, {10, 0}, 3, true},
        {"collinear, ahead", {10, 0}, {20, 0}, 3, true},
        {"collinear, back", {10, 0}, {5, 0}, 3, true},
        {"radius 0", {10, 0}, {10, 10}, 0, true},
        {"a right angle", {10, 0}, {10, 10}, 3, false},
        {"radius beyond the segments", {10, 0}, {10, 10}, 500, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QPainterPath path;
        GraphicsPath::moveToPoint(path, QTransform(), 0, 0);
        GraphicsPath::addArcToPoint(path, QTransform(), row.p1.x(), row.p1.y(), row.p2.x(), row.p2.y(), row.radius);
        for (int i = 0; i < path.elementCount(); ++i) {
            ASSERT_TRUE(std::isfinite(path.elementAt(i).x) && std::isfinite(path.elementAt(i).y)) << i;
        }
        if (row.line) {
            EXPECT_LE(path.elementCount(), 2) << "a line at most (Qt drops one of zero length)";
            EXPECT_EQ(path.currentPosition(), row.p1);
        } else {
            // The move is one element and a line the second; a cubic curve adds three more.
            EXPECT_GT(path.elementCount(), 2);
        }
    }

    // Radius 3 at a right angle: tangent points 3 before and after the corner.
    QPainterPath path;
    GraphicsPath::moveToPoint(path, QTransform(), 0, 0);
    GraphicsPath::addArcToPoint(path, QTransform(), 10, 0, 10, 10, 3);
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(7, 0));
    EXPECT_NEAR(path.currentPosition().x(), 10, 1e-9);
    EXPECT_NEAR(path.currentPosition().y(), 3, 1e-9);
    // The line is 7 long and the arc 3 × pi / 2, about 4.7, so 0.85 of the way lies well into the
    // arc. A cubic only comes near a circle, hence the tolerance of 0.05.
    const QPointF middle = path.pointAtPercent(0.85);
    EXPECT_NEAR(std::hypot(middle.x() - 7, middle.y() - 3), 3, 0.05) << "on the circle about (7, 3)";
}

TEST(GraphicsPath, ArcDirectionAndCurrentPoint)
{
    // Counter-clockwise from angle 0 to pi/2 passes through the first quadrant; clockwise the
    // long way through the other three.
    QPainterPath ccw;
    GraphicsPath::addArc(ccw, QTransform(), 0, 0, 10, 0, std::numbers::pi / 2, false);
    EXPECT_GT(ccw.pointAtPercent(0.5).x(), 0);
    EXPECT_GT(ccw.pointAtPercent(0.5).y(), 0);
    QPainterPath cw;
    GraphicsPath::addArc(cw, QTransform(), 0, 0, 10, 0, std::numbers::pi / 2, true);
    // Halfway round the clockwise arc is -135 degrees, so x is about -7; the length is three
    // quarters of the circle, about 47.1.
    EXPECT_LT(cw.pointAtPercent(0.5).x(), 0);
    EXPECT_NEAR(cw.length(), 2 * std::numbers::pi * 10 * 0.75, 0.1);

    // Without a current point lines are ignored; the current point reads back in user space.
    QPainterPath path;
    // QPainterPath on its own would start such a line at the origin, so the function has to refuse
    // it before the path gets an element.
    GraphicsPath::addLineToPoint(path, QTransform(), 5, 5);
    EXPECT_FALSE(GraphicsPath::hasCurrentPoint(path));
    const QTransform scaled = QTransform::fromScale(2, 4);
    // The path holds transformed points, here (1 × 2, 1 × 4), so reading the point back needs the
    // same transform, undone.
    GraphicsPath::moveToPoint(path, scaled, 1, 1);
    EXPECT_EQ(path.currentPosition(), QPointF(2, 4));
    EXPECT_EQ(GraphicsPath::currentPoint(path, scaled), QPointF(1, 1));
}
