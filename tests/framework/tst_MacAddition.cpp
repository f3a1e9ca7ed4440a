/*
 * Checks sizes carried in a QVariant, then the text drawing of drawAtPoint, which returns the
 * line's size. With no current context the call serves to measure; with a context pushed over a
 * white image it also leaves ink, whose bounds are read back from the pixels.
 */
#include "framework/GraphicsContext.h"
#include "framework/MacAddition.h"
#include "framework/UIFont.h"
#include "framework/UIGraphics.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>

using namespace MacAddition;

TEST(MacAddition, SizeValues)
{
    EXPECT_EQ(CGSizeValue(valueWithCGSize({12.5, -3})), QSizeF(12.5, -3));
    EXPECT_EQ(CGSizeValue(QVariant(QSize(4, 5))), QSizeF(4, 5));
    EXPECT_EQ(CGSizeValue(QVariant()), QSizeF(0, 0)) << "not the invalid (-1, -1) size";
    // Text that looks like a size isn't parsed; like an empty variant it gives zero.
    EXPECT_EQ(CGSizeValue(QVariant(QStringLiteral("{1, 2}"))), QSizeF(0, 0));
}

TEST(MacAddition, FontSizesArePoints)
{
    EXPECT_DOUBLE_EQ(UIFont::systemFontOfSize(18).pointSizeF(), 18);

    // The height limits below are meant for this family; QFont substitutes another if it isn't
    // installed.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(20);
    GraphicsContext::setCurrent(nullptr);
    const QSizeF small = drawAtPoint(QStringLiteral("Hg"), {}, font);
    font.setPointSizeF(40);
    const QSizeF large = drawAtPoint(QStringLiteral("Hg"), {}, font);
    // A 20-point line is about 23 points high; read as 96-dpi points it would be 31.
    EXPECT_GT(small.height(), 20);
    // Reading the size at 96 dpi would scale 23 by 96/72 to about 31, outside the limits.
    EXPECT_LT(small.height(), 26);
    EXPECT_NEAR(large.height(), 2 * small.height(), 1);
    EXPECT_NEAR(large.width(), 2 * small.width(), 1);
    EXPECT_EQ(drawAtPoint(QString(), {}, font).width(), 0);
}

// The line's box sits on the point and the text is black whatever the fill colour was.
TEST(MacAddition, DrawsBlackTextAboveThePoint)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(20);
    QImage canvas(80, 60, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QSizeF size;
    {
        GraphicsContext context(canvas);
        UIGraphicsPushContext(&context);
        // Red would show up below as pixels whose red and blue differ; antialiased black on white
        // keeps them equal.
        context.setFillColor(Color::deviceRGB(1, 0, 0, 1));
        // A shear of half the height, which would slant the glyphs if drawAtPoint applied it.
        const QTransform skewed(1, 0, 0.5, 1, 0, 0);
        context.setTextMatrix(skewed);
        size = drawAtPoint(QStringLiteral("Hg"), {10, 15}, font);
        EXPECT_EQ(context.textMatrix(), skewed) << "the caller's text matrix is kept";
        // Popped before the context is destroyed at the end of the block, so no pointer to it
        // stays on the stack.
        UIGraphicsPopContext();
    }

    // Ink bounds in y-up coordinates.
    int minX = 1000, maxX = -1, minY = 1000, maxY = -1;
    for (int row = 0; row < canvas.height(); ++row) {
        for (int x = 0; x < canvas.width(); ++x) {
            const QRgb p = canvas.pixel(x, row);
            if (p == qRgb(255, 255, 255))
                continue;
            ASSERT_EQ(qRed(p), qBlue(p)) << "grey ink at " << x << ", " << row;
            // Image rows run down from the top, so row 59 of this 60-high canvas is y 0.
            const int y = canvas.height() - 1 - row;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    // maxX keeps its start value of -1 when no pixel differs from white.
    ASSERT_GE(maxX, 0) << "nothing drawn";
    EXPECT_GE(minX, 10);
    EXPECT_LE(maxX, 10 + size.width());
    EXPECT_GE(minY, 15) << "the descender stays above the point";
    EXPECT_LE(minY, 15 + 3) << "the descender reaches down to the line's bottom";
    EXPECT_LE(maxY, 15 + size.height());
    EXPECT_GE(maxY, 15 + size.height() / 2) << "upright: the capital rises above the middle";
}
