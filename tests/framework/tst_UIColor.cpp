/*
 * Checks which colour space and components each way of making a UIColor yields, then that setting
 * a colour affects drawing. The drawing test pushes a context over a small image, sets one colour,
 * fills and strokes with it, pops the context and reads pixels back. The push has to come before
 * set(), which takes no context argument and acts on the current one.
 */
#include "framework/GraphicsContext.h"
#include "framework/UIColor.h"
#include "framework/UIGraphics.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// The count is asserted first so that the loop does not read components that are not there; that
// failure leaves only this helper, and the caller goes on with its next row.
void expectComponents(const Color &color, Color::Space space, std::array<double, 4> rgba)
{
    EXPECT_EQ(color.space(), space);
    ASSERT_EQ(color.componentCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(color.component(i), rgba[size_t(i)]) << "component " << i;
}

} // namespace

TEST(UIColor, NamedAndMadeColours)
{
    // Holds two thirds, the light grey level, despite its name.
    const double third = 2.0 / 3.0;
    struct Row {
        const char *name;
        UIColor color;
        Color::Space space;
        // Greys are expected as three equal RGB channels plus alpha, not as a one-channel white.
        std::array<double, 4> rgba;
    } rows[] = {
        {"black", UIColor::blackColor(), Color::Space::GenericRGB, {0, 0, 0, 1}},
        {"white", UIColor::whiteColor(), Color::Space::GenericRGB, {1, 1, 1, 1}},
        {"clear", UIColor::clearColor(), Color::Space::GenericRGB, {0, 0, 0, 0}},
        {"grey", UIColor::grayColor(), Color::Space::GenericRGB, {0.5, 0.5, 0.5, 1}},
        {"light grey", UIColor::lightGrayColor(), Color::Space::GenericRGB, {third, third, third, 1}},
        {"red", UIColor::redColor(), Color::Space::GenericRGB, {1, 0, 0, 1}},
        {"white 0.25", UIColor::colorWithWhite(0.25, 1), Color::Space::GenericRGB, {0.25, 0.25, 0.25, 1}},
        {"white with alpha", UIColor::colorWithWhite(0.8, 0.3), Color::Space::GenericRGB, {0.8, 0.8, 0.8, 0.3}},
        {"red, green, blue, alpha exactly", UIColor::colorWithRed(0.1, 0.2, 0.3, 0.4), Color::Space::DeviceRGB, {0.1, 0.2, 0.3, 0.4}},
        {"held colour unchanged", UIColor(Color::calibratedRGB(0.7, 0.6, 0.5, 0.9)), Color::Space::CalibratedRGB, {0.7, 0.6, 0.5, 0.9}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        expectComponents(row.color.CGColor(), row.space, row.rgba);
    }
}

TEST(UIColor, SetColoursFillAndStroke)
{
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    GraphicsContext context(image);
    // The stack is given the address of a local, so the pop below must happen before the context
    // goes out of scope.
    UIGraphicsPushContext(&context);

    UIColor::colorWithRed(0, 0, 1, 1).set();
    context.fillRect(QRectF(0, 0, 5, 10)); // left half
    // A line of width 2 centred on y = 5 covers y from 4 to 6, which gives whole pixel rows
    // without blended edges.
    context.setLineWidth(2);
    context.moveToPoint(5, 5);
    context.addLineToPoint(10, 5);
    context.strokePath(); // rows 4 and 5 of the right half
    UIGraphicsPopContext();

    EXPECT_EQ(image.pixel(2, 2), qRgb(0, 0, 255)) << "fill";
    EXPECT_EQ(image.pixel(8, 4), qRgb(0, 0, 255)) << "stroke";
    EXPECT_EQ(image.pixel(8, 5), qRgb(0, 0, 255)) << "stroke";
    // Lies right of the fill and above the stroke, so it must keep the white background.
    EXPECT_EQ(image.pixel(8, 1), qRgb(255, 255, 255));

    // Without a current context nothing happens.
    UIColor::redColor().set();
}
