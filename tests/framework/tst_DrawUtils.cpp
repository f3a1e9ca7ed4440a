/*
 * Draws gradients, erasures and outlines through DrawUtils and compares single pixels or path
 * elements with worked values. Calls without a context argument draw into the current one, so
 * their tests hold a CurrentContext, mostly in an inner block that ends before the pixels are
 * read. The outline tests paint nothing: contextPath runs a callback on a scratch context and
 * returns the path it collected. User space has y pointing up, and the pixel checks count rows
 * from the bottom. Pixels are sampled at their centres, so row 25 shows y = 25.5.
 */
#include "framework/DrawUtils.h"
#include "framework/GraphicsContext.h"

#include "tests/framework/DrawingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace drawingtest;

namespace {

const Color kRedColor = Color::calibratedRGB(1, 0, 0);
const Color kGreenColor = Color::calibratedRGB(0, 1, 0);
const Color kBlueColor = Color::calibratedRGB(0, 0, 1);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kClear = qRgba(0, 0, 0, 0);

// Makes a context over the image current for the scope.
struct CurrentContext {
    explicit CurrentContext(QImage &image) : context(image) { GraphicsContext::setCurrent(&context); }
    // This body runs before the context member is destroyed, so the current pointer never refers
    // to a dead context. It sets null rather than the previously current context, so these scopes
    // cannot be nested.
    ~CurrentContext() { GraphicsContext::setCurrent(nullptr); }
    GraphicsContext context;
};

QPainterPath contextPath(const std::function<void(GraphicsContext &)> &add)
{
    QImage image = transparentImage(1, 1);
    GraphicsContext c(image);
    add(c);
    return c.path();
}

// QPainterPath stores a cubic as one CurveToElement followed by two data elements, so looking for
// the first kind finds every curve. An empty path also passes, so the plain-rectangle tests check
// the bounding rectangle as well.
bool onlyLines(const QPainterPath &path)
{
    for (int i = 0; i < path.elementCount(); ++i)
        if (path.elementAt(i).isCurveTo())
            return false;
    return true;
}

} // namespace

TEST(DrawUtils, UnclippedTwoColourGradientFillsTheBandAcrossTheWidth)
{
    QImage image = transparentImage(100, 50);
    {
        CurrentContext current(image);
        // The rectangle spans x 20 to 40, yet the band is expected at x 0 and 99 too: without a
        // clip, only its y range limits the gradient.
        DrawUtils::drawGradientInRectNoClip(QRectF(20, 10, 20, 20), kRedColor, kBlueColor);
    }
    for (const int x : {0, 30, 99}) {
        SCOPED_TRACE(x);
        // The centre of row 10 lies (10.5 - 10) / 20 = 2.5 % into the gradient, which already
        // mixes in about 6 of 255 blue. The tolerance of 8 covers that, and likewise row 29 at
        // 97.5 %.
        EXPECT_TRUE(pixelNear(image, x, 10, kRed, 8)) << "red on the minimum-y edge";
        EXPECT_TRUE(pixelNear(image, x, 29, kBlue, 8)) << "blue on the maximum-y edge";
        EXPECT_TRUE(pixelNear(image, x, 9, kClear));
        EXPECT_TRUE(pixelNear(image, x, 30, kClear));
    }
}

TEST(DrawUtils, ThreeAndFourColourGradients)
{
    struct Row {
        const char *name;
        std::function<void()> draw;
        // Row 25 has its centre at 25.5, which is 51 % of the way from red at 0 to green at 50:
        // red 255 x 0.49 = 125, green 255 x 0.51 = 130.
        QRgb at25, at49, at50, at75;
        bool clipped;
    } rows[] = {
        {"three colours, clipped",
         [] { DrawUtils::drawGradientInRect(QRectF(10, 0, 20, 100), kRedColor, kGreenColor, kBlueColor); },
         qRgb(125, 130, 0), kGreen, qRgb(0, 127, 128), kBlue, true},
        {"three colours, unclipped",
         [] { DrawUtils::drawGradientInRectNoClip(QRectF(10, 0, 20, 100), kRedColor, kGreenColor, kBlueColor); },
         qRgb(125, 130, 0), kGreen, qRgb(0, 127, 128), kBlue, false},
        // The glass gradient jumps at the middle: stops at one location must not merge.
        {"glass",
         [] { DrawUtils::drawGlassGradientInRect(QRectF(10, 0, 20, 100), kRedColor, kGreenColor, kBlueColor,
                                                 Color::calibratedRGB(1, 1, 1)); },
         qRgb(125, 130, 0), kGreen, kBlue, qRgb(130, 130, 255), true},
    };
    // The plain gradients go from green at 50 % to the third colour at 51 %, so row 50, centre
    // 50.5, is an even mix: (0, 127, 128). The glass gradient has no such ramp: row 50 is already
    // blue, and row 75 is 51 % of the way from blue to white.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QImage image = transparentImage(40, 100);
        {
            CurrentContext current(image);
            row.draw();
        }
        EXPECT_TRUE(pixelNear(image, 20, 25, row.at25, 6));
        EXPECT_TRUE(pixelNear(image, 20, 49, row.at49, 8));
        EXPECT_TRUE(pixelNear(image, 20, 50, row.at50, 8));
        EXPECT_TRUE(pixelNear(image, 20, 75, row.at75, 8));
        EXPECT_TRUE(pixelNear(image, 5, 75, row.clipped ? kClear : row.at75, 8));
    }
    // Three colours: solid third colour from 51 % of the height on.
    QImage image = transparentImage(40, 100);
    {
        CurrentContext current(image);
        DrawUtils::drawGradientInRect(QRectF(10, 0, 20, 100), kRedColor, kGreenColor, kBlueColor);
    }
    for (int y = 52; y < 100; ++y)
        ASSERT_TRUE(pixelNear(image, 20, y, kBlue, 1)) << y;
}

TEST(DrawUtils, HighlightLineShowsItsInnerHalf)
{
    const Color white = Color::calibratedRGB(1, 1, 1);
    for (const bool highlighted : {true, false}) {
        SCOPED_TRACE(highlighted ? "highlight" : "no highlight");
        QImage image = transparentImage(30, 40);
        {
            CurrentContext current(image);
            DrawUtils::drawGradientInRectHighlightColor(QRectF(5, 10, 20, 20), kRedColor, kRedColor,
                                                        highlighted ? &white : nullptr);
            // A path left behind in the context would become part of the next path the caller
            // builds.
            EXPECT_TRUE(current.context.isPathEmpty());
        }
        // The line lies on the edge y = 10. Its inner half fills row 10 and stops short of row 11,
        // while row 9 belongs to the half outside the rectangle.
        EXPECT_TRUE(pixelNear(image, 15, 10, highlighted ? qRgb(255, 255, 255) : kRed));
        EXPECT_TRUE(pixelNear(image, 15, 11, kRed));
        EXPECT_TRUE(pixelNear(image, 15, 9, kClear)) << "the clip cuts the outer half";
        EXPECT_TRUE(pixelNear(image, 2, 10, kClear));
    }
}

TEST(DrawUtils, BlendModesOfTheGradients)
{
    // Over opaque grey 0.5, a red gradient multiplied gives dark red, drawn normally red.
    struct Row {
        const char *name;
        std::function<void(GraphicsContext &)> draw;
        QRgb expected;
    } rows[] = {
        {"shadow gradient multiplies",
         [](GraphicsContext &) { DrawUtils::drawShadowGradientInRect(QPointF(0, 0), kRedColor, QPointF(0, 10), kRedColor); },
         qRgb(128, 0, 0)},
        {"in a context: the caller's blend mode",
         [](GraphicsContext &c) {
             c.setBlendMode(GraphicsContext::BlendMode::Multiply);
             DrawUtils::drawGradientInRect(QRectF(0, 0, 10, 10), kRedColor, kRedColor, c);
         },
         qRgb(128, 0, 0)},
        {"in a context: normal by default",
         [](GraphicsContext &c) { DrawUtils::drawGradientInRect(QRectF(0, 0, 10, 10), kRedColor, kRedColor, c); },
         kRed},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
        image.fill(qRgb(128, 128, 128));
        CurrentContext current(image);
        row.draw(current.context);
        // Multiplying scales each grey component by the colour: red 128 x 255 / 255 = 128, green
        // and blue 128 x 0 = 0. Opaque red drawn normally replaces the grey.
        EXPECT_TRUE(pixelNear(image, 5, 5, row.expected));
        EXPECT_EQ(current.context.ctm(), QTransform());
    }
}

TEST(DrawUtils, EraseEdgeFadesAlongTheLine)
{
    QImage image(10, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(qRgb(255, 0, 0));
    {
        CurrentContext current(image);
        current.context.translateCTM(0, 5); // so that y <= 0 is on the image
        DrawUtils::eraseEdgeFrom(QPointF(0, 0), QPointF(0, 20));
    }
    EXPECT_EQ(alphaUp(image, 5, 0), 255) << "before the start: untouched";
    EXPECT_EQ(alphaUp(image, 5, 4), 255);
    // The translation puts row 15 at y 15.5 - 5 = 10.5, or 52.5 % of the line, so 47.5 % of 255
    // remains: 121. At y 5.5 it is 72.5 %, or 185.
    EXPECT_NEAR(alphaUp(image, 5, 5 + 10), 121, 3) << "y 10.5 of 20";
    EXPECT_NEAR(alphaUp(image, 9, 5 + 5), 185, 3) << "y 5.5 of 20, across the width";
    EXPECT_EQ(alphaUp(image, 5, 5 + 20), 0) << "from the end on: erased";
    EXPECT_EQ(alphaUp(image, 0, 39), 0);
}

TEST(DrawUtils, RoundedRectOnAContext)
{
    // Small ovals give the plain rectangle.
    const QPainterPath plain = contextPath(
        [](GraphicsContext &c) { DrawUtils::addRoundedRectToPath(c, QRectF(0, 0, 10, 10), 0.5, 5); });
    EXPECT_TRUE(onlyLines(plain));
    EXPECT_EQ(plain.boundingRect(), QRectF(0, 0, 10, 10));

    // Ovals 5 x 5 on a 10 x 10 rectangle: a circle of radius 5, from (10, 5), counter-clockwise.
    const QPainterPath circle = contextPath(
        [](GraphicsContext &c) { DrawUtils::addRoundedRectToPath(c, QRectF(0, 0, 10, 10), 5, 5); });
    EXPECT_EQ(QPointF(circle.elementAt(0)), QPointF(10, 5));
    for (int i = 0; i <= 40; ++i) {
        const QPointF p = circle.pointAtPercent(i / 40.0);
        ASSERT_NEAR(std::hypot(p.x() - 5, p.y() - 5), 5, 0.01) << i;
    }
    // A tenth of the way round is 36 degrees, so counter-clockwise the point lies near y = 5 + 5 x
    // sin 36 = 7.9; clockwise it would be below 5.
    EXPECT_GT(circle.pointAtPercent(0.1).y(), 5) << "counter-clockwise: upward first";

    // Elliptical corners, and the subpath stays in the coordinates of the call's start.
    const QPainterPath scaled = contextPath([](GraphicsContext &c) {
        c.scaleCTM(2, 2);
        DrawUtils::addRoundedRectToPath(c, QRectF(10, 20, 40, 20), 8, 4);
        EXPECT_EQ(c.ctm(), QTransform::fromScale(2, 2));
    });
    const QPainterPath unscaled = contextPath(
        [](GraphicsContext &c) { DrawUtils::addRoundedRectToPath(c, QRectF(10, 20, 40, 20), 8, 4); });
    EXPECT_TRUE(samePath(scaled, unscaled, 1e-9));
    EXPECT_EQ(unscaled.boundingRect(), QRectF(10, 20, 40, 20));
    // The corner ellipse has its centre at (18, 24) and radii 8 and 4. For (11, 21) the sum of the
    // squares of 7/8 and 3/4 is 1.33, so it lies outside; for (12.4, 21.6) it is 0.49 + 0.36 =
    // 0.85, inside.
    EXPECT_TRUE(unscaled.contains(QPointF(11.0, 21.0)) == false) << "the corner is cut away";
    EXPECT_TRUE(unscaled.contains(QPointF(12.4, 21.6)));
}

TEST(DrawUtils, RoundedRectOnAPath)
{
    struct Row {
        const char *name;
        QRectF rect;
        qreal ovalWidth, ovalHeight;
    } rows[] = {
        {"circle", {0, 0, 10, 10}, 5, 5},
        {"elliptical corners", {10, 20, 40, 20}, 8, 4},
        {"ovals of 1", {-5, -5, 30, 12}, 1, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QPainterPath onPath;
        DrawUtils::addRoundedRectToCGPath(onPath, QTransform(), row.rect, row.ovalWidth, row.ovalHeight);
        const QPainterPath onContext = contextPath([&](GraphicsContext &c) {
            DrawUtils::addRoundedRectToPath(c, row.rect, row.ovalWidth, row.ovalHeight);
        });
        EXPECT_TRUE(samePath(onPath, onContext, 1e-9));

        // The transform maps the outline after the oval scaling.
        QPainterPath moved;
        const QTransform shift = QTransform::fromTranslate(100, 7);
        DrawUtils::addRoundedRectToCGPath(moved, shift, row.rect, row.ovalWidth, row.ovalHeight);
        // If it were applied before the oval scaling, the shift of (100, 7) would be stretched as
        // well, to (800, 28) for ovals of 8 x 4.
        EXPECT_TRUE(samePath(moved, shift.map(onPath), 1e-9));
    }

    // Ovals of 0 or below would divide by zero: the plain rectangle instead.
    for (const qreal oval : {0.0, -3.0}) {
        SCOPED_TRACE(oval);
        QPainterPath path;
        DrawUtils::addRoundedRectToCGPath(path, QTransform(), QRectF(0, 0, 10, 10), oval, 4);
        EXPECT_TRUE(onlyLines(path));
        EXPECT_EQ(path.boundingRect(), QRectF(0, 0, 10, 10));
    }
    // Between 0 and 1 the corners stay rounded.
    QPainterPath small;
    // The context version behaves differently: it gives the plain rectangle for 0.5.
    DrawUtils::addRoundedRectToCGPath(small, QTransform(), QRectF(0, 0, 10, 10), 0.5, 0.5);
    EXPECT_FALSE(onlyLines(small));
}

TEST(DrawUtils, ButtonOutlines)
{
    // Back button 40 x 28: tip at (0, 14), shoulders at x = 10, wherever the rectangle lies.
    for (const QPointF origin : {QPointF(0, 0), QPointF(100, 50)}) {
        SCOPED_TRACE(origin.x());
        const QPainterPath back = contextPath([&](GraphicsContext &c) {
            DrawUtils::addBackButtonPathWithArrowToPath(c, QRectF(origin, QSizeF(40, 28)), 0);
        });
        // The outline depends on the size only: the rectangle at (100, 50) gives the same points
        // as the one at the origin, so a caller has to translate the context to place it.
        EXPECT_EQ(QPointF(back.elementAt(0)), QPointF(0, 14));
        EXPECT_EQ(back.currentPosition(), QPointF(0, 14));
        EXPECT_NEAR(back.boundingRect().top(), 0, 1e-9);
        EXPECT_NEAR(back.boundingRect().bottom(), 28, 1e-9);
        EXPECT_NEAR(back.boundingRect().right(), 40, 1e-9);
        // The top and bottom edges begin after the shoulder.
        for (int i = 0; i < back.elementCount(); ++i) {
            // The loop also visits the control points of curves, so those on the top or bottom
            // edge have to keep to x >= 10 too.
            const QPointF p = back.elementAt(i);
            if (std::abs(p.y() - 28) < 1e-9 || std::abs(p.y()) < 1e-9) {
                EXPECT_GE(p.x(), 10 - 1e-9) << i;
            }
        }
    }
    const QPainterPath offset = contextPath(
        [](GraphicsContext &c) { DrawUtils::addBackButtonPathWithArrowToPath(c, QRectF(0, 0, 40, 28), 6); });
    EXPECT_EQ(QPointF(offset.elementAt(0)), QPointF(0, 20));
    EXPECT_NEAR(offset.boundingRect().top(), 6, 1e-9);

    // Forward button: tip at the middle of the maximum-x edge, the outline one point higher.
    const QPainterPath forward = contextPath(
        [](GraphicsContext &c) { DrawUtils::addRoundedRectWithArrowToPath(c, QRectF(10, 20, 60, 28)); });
    // Unlike the back button, this outline follows the rectangle's origin: x is 10 + 60 = 70 and y
    // is 20 + 14 + 1 = 35, with the edges at 21 and 49.
    EXPECT_EQ(QPointF(forward.elementAt(0)), QPointF(70, 35));
    EXPECT_EQ(forward.currentPosition(), QPointF(70, 35));
    EXPECT_NEAR(forward.boundingRect().top(), 21, 1e-9);
    EXPECT_NEAR(forward.boundingRect().bottom(), 49, 1e-9);
    EXPECT_NEAR(forward.boundingRect().left(), 10, 1e-9);
    EXPECT_NEAR(forward.boundingRect().right(), 70, 1e-9);
}

TEST(DrawUtils, NoCurrentContextDrawsNothing)
{
    GraphicsContext::setCurrent(nullptr);
    DrawUtils::drawGradientInRectNoClip(QRectF(0, 0, 10, 10), kRedColor, kBlueColor);
    DrawUtils::eraseEdgeFrom(QPointF(0, 0), QPointF(0, 1));
    // Reaching this line is the check: both calls returned although there was no context to draw
    // into.
    SUCCEED();
}
