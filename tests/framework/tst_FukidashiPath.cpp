/*
 * Builds rounded rectangles with a triangular pointer and inspects the elements of the resulting
 * paths; one test fills a path and reads pixels instead. The four functions share one signature,
 * so tables of function pointers run the same checks over all of them. Their arguments after the
 * context are the body, the oval width and height, the pointer's tip and half the width of its
 * base. Outlines from DrawUtils serve as the reference where no pointer is drawn.
 */
#include "framework/FukidashiPath.h"

#include "framework/DrawUtils.h"
#include "framework/GraphicsContext.h"

#include "tests/framework/DrawingTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace drawingtest;

namespace {

using Balloon = void (*)(GraphicsContext &, const QRectF &, qreal, qreal, const QPointF &, qreal);

struct NamedBalloon {
    const char *name;
    Balloon add;
};

const NamedBalloon kBalloons[] = {
    {"from top", addFukidashiRoundedRectFromTopToPath},
    {"from right", addFukidashiRoundedRectFromRightToPath},
    {"from left", addFukidashiRoundedRectFromLeftToPath},
    {"to right", addFukidashiRoundedRectToPathToRight},
};

QPainterPath contextPath(const std::function<void(GraphicsContext &)> &add)
{
    QImage image = transparentImage(1, 1);
    GraphicsContext c(image);
    add(c);
    return c.path();
}

bool hasCurves(const QPainterPath &path)
{
    for (int i = 0; i < path.elementCount(); ++i)
        if (path.elementAt(i).isCurveTo())
            return true;
    return false;
}

// Gives the first match, so the start point, which closing the outline repeats at the end, is
// found at 0. A missing point gives -1.
int indexOfPoint(const QPainterPath &path, const QPointF &point)
{
    for (int i = 0; i < path.elementCount(); ++i)
        if (QPointF(path.elementAt(i)) == point)
            return i;
    return -1;
}

} // namespace

TEST(FukidashiPath, PointersOnTheirEdges)
{
    const QRectF body(10, 10, 40, 20); // x 10..50, y 10..30
    struct Row {
        Balloon add;
        const char *name;
        // The base points lie the half-width of 4 to either side of the tip along the edge: tip x
        // 30 gives 26 and 34 on y = 10. The last function does not use the body's edge at x = 10
        // and puts its base on x = 0.
        QPointF tip, base1, base2;
    } rows[] = {
        {addFukidashiRoundedRectFromTopToPath, "from top, on minimum y", {30, 0}, {26, 10}, {34, 10}},
        {addFukidashiRoundedRectFromRightToPath, "from right, on maximum x", {60, 20}, {50, 16}, {50, 24}},
        {addFukidashiRoundedRectFromLeftToPath, "from left, on minimum x", {0, 20}, {10, 24}, {10, 16}},
        {addFukidashiRoundedRectToPathToRight, "to right, base on x = 0", {-5, 20}, {0, 24}, {0, 16}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QImage image = transparentImage(1, 1);
        GraphicsContext c(image);
        // A transform other than the identity shows both that the call leaves it alone and that
        // the points are still found at their untranslated user coordinates.
        c.translateCTM(3, 4);
        row.add(c, body, 5, 5, row.tip, 4);
        EXPECT_EQ(c.ctm(), QTransform::fromTranslate(3, 4)) << "the state is left as it was";
        const QPainterPath path = c.path();
        const int tip = indexOfPoint(path, row.tip);
        // Rules out -1 as well as 0, for which the element before the tip would not exist.
        ASSERT_GT(tip, 0);
        EXPECT_TRUE(path.boundingRect().contains(body));
        // Around the tip, in path order.
        EXPECT_TRUE(QPointF(path.elementAt(tip - 1)) == row.base1 || QPointF(path.elementAt(tip + 1)) == row.base1);
        EXPECT_NE(indexOfPoint(path, row.base2), -1);
        // Closed: back at the start.
        EXPECT_EQ(path.currentPosition(), QPointF(path.elementAt(0)));
    }
}

TEST(FukidashiPath, PointerFromTopIsDrawnOnTheLowYSide)
{
    // y up: the minimum-y edge is the lower one on the image.
    QImage image = transparentImage(60, 40);
    {
        GraphicsContext c(image);
        c.setFillColor(Color::deviceRGB(1, 0, 0));
        addFukidashiRoundedRectFromTopToPath(c, QRectF(10, 15, 40, 20), 5, 5, QPointF(30, 2), 6);
        c.fillPath();
    }
    // The pointer narrows from 12 wide at y = 15 to its tip at y = 2. At y = 8.5 it is half as
    // wide, x 27 to 33, so x 30 is covered and x 15 is not.
    EXPECT_TRUE(pixelNear(image, 30, 8, qRgb(255, 0, 0))) << "inside the pointer";
    EXPECT_TRUE(pixelNear(image, 15, 8, qRgba(0, 0, 0, 0)));
    EXPECT_TRUE(pixelNear(image, 30, 37, qRgba(0, 0, 0, 0))) << "nothing above the body";
}

TEST(FukidashiPath, FallbacksAndThresholds)
{
    const QRectF body(0, 0, 40, 20);
    const QPainterPath roundedEllipse = contextPath(
        [&](GraphicsContext &c) { DrawUtils::addRoundedRectToPath(c, body, 8, 4); });

    // The tip (0, 0) acts as a marker for no pointer, so a real pointer cannot end there.
    for (const NamedBalloon &balloon : kBalloons) {
        SCOPED_TRACE(balloon.name);
        // A tip at the origin: the rounded rectangle with elliptical corners, no pointer.
        EXPECT_TRUE(samePath(contextPath([&](GraphicsContext &c) { balloon.add(c, body, 8, 4, QPointF(0, 0), 3); }),
                             roundedEllipse));
        // An oval size of 0: the plain rectangle.
        for (const QSizeF oval : {QSizeF(0, 4), QSizeF(8, 0)}) {
            const QPainterPath plain = contextPath(
                [&](GraphicsContext &c) { balloon.add(c, body, oval.width(), oval.height(), QPointF(20, -10), 3); });
            EXPECT_FALSE(hasCurves(plain));
            // A pointer to (20, -10) would stretch the bounds, so equality shows that it is left
            // out together with the rounding.
            EXPECT_EQ(plain.boundingRect(), body);
        }
        // Ovals of 0.5 still round the corners.
        EXPECT_TRUE(hasCurves(contextPath([&](GraphicsContext &c) { balloon.add(c, body, 0.5, 0.5, QPointF(20, -10), 3); })));
    }

    // The rounded rectangle function falls back only at 0; the DrawUtils method below 1.
    const QPainterPath function = contextPath([&](GraphicsContext &c) { addRoundedRectToPath(c, body, 0.5, 0.5); });
    // With 0.5 the two functions part ways; at 8 x 4 they trace the same outline.
    const QPainterPath method = contextPath([&](GraphicsContext &c) { DrawUtils::addRoundedRectToPath(c, body, 0.5, 0.5); });
    EXPECT_TRUE(hasCurves(function));
    EXPECT_FALSE(hasCurves(method));
    EXPECT_FALSE(hasCurves(contextPath([&](GraphicsContext &c) { addRoundedRectToPath(c, body, 0, 4); })));
    EXPECT_TRUE(samePath(contextPath([&](GraphicsContext &c) { addRoundedRectToPath(c, body, 8, 4); }), roundedEllipse));
}

TEST(FukidashiPath, ZeroHalfWidthAndTheLeftVariants)
{
    // Half-width 0: out to the tip and back along the same line.
    const QPainterPath needle = contextPath([](GraphicsContext &c) {
        addFukidashiRoundedRectFromTopToPath(c, QRectF(0, 0, 40, 20), 5, 5, QPointF(20, -10), 0);
    });
    const int tip = indexOfPoint(needle, QPointF(20, -10));
    ASSERT_GT(tip, 0);
    // The base points 20 - 0 and 20 + 0 coincide, so the tip has the same neighbour on both sides.
    EXPECT_EQ(QPointF(needle.elementAt(tip - 1)), QPointF(20, 0));
    EXPECT_EQ(QPointF(needle.elementAt(tip + 1)), QPointF(20, 0));

    // At x = 0 the two left balloons agree; elsewhere the "to right" base stays on x = 0.
    const auto both = [](qreal x) {
        const QRectF body(x, 0, 40, 20);
        return std::pair{contextPath([&](GraphicsContext &c) {
                             addFukidashiRoundedRectFromLeftToPath(c, body, 5, 5, QPointF(-10, 10), 3);
                         }),
                         contextPath([&](GraphicsContext &c) {
                             addFukidashiRoundedRectToPathToRight(c, body, 5, 5, QPointF(-10, 10), 3);
                         })};
    };
    const auto [leftAt0, rightAt0] = both(0);
    EXPECT_TRUE(samePath(leftAt0, rightAt0));
    const auto [leftAt5, rightAt5] = both(5);
    EXPECT_FALSE(samePath(leftAt5, rightAt5));
    // With the tip at y 10 and a half-width of 3, the base lies at y 7 and 13: on the body's edge
    // x = 5 for the left balloon, on x = 0 for the other.
    EXPECT_NE(indexOfPoint(leftAt5, QPointF(5, 13)), -1);
    EXPECT_NE(indexOfPoint(rightAt5, QPointF(0, 13)), -1);
    EXPECT_NE(indexOfPoint(rightAt5, QPointF(0, 7)), -1);
}
