/*
 * Checks how UIImage wraps a bitmap, finds one by path or by name, and draws it into the current
 * GraphicsContext. The drawing tests push a context over a small canvas, let the image draw
 * itself, pop the context and compare pixels. Rectangles are given in the context's y-up space
 * while pixels are read with row 0 at the top, so expected rows are counted from the other end.
 */
#include "framework/GraphicsContext.h"
#include "framework/UIGraphics.h"
#include "framework/UIImage.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cstdlib>
#include <functional>

namespace {

using testsupport::ResourceFolder;

// Two rows: red on top, blue below, so an upside-down drawing shows.
QImage redOverBlue(int width = 4)
{
    QImage image(width, 2, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < width; ++x) {
        image.setPixel(x, 0, qRgb(255, 0, 0));
        image.setPixel(x, 1, qRgb(0, 0, 255));
    }
    return image;
}

QImage whiteCanvas()
{
    QImage canvas(10, 10, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    return canvas;
}

} // namespace

TEST(UIImage, EmptyAndSetImage)
{
    UIImage empty;
    EXPECT_TRUE(empty.image().isNull());
    EXPECT_EQ(empty.size(), QSizeF(0, 0));
    EXPECT_TRUE(empty.CGImage().isNull());

    QImage bitmap(32, 16, QImage::Format_ARGB32_Premultiplied);
    // A ratio of 2 means two pixels to a point, so 32 by 16 pixels must be reported as 16 by 8
    // points, while CGImage keeps the pixel size.
    bitmap.setDevicePixelRatio(2);
    UIImage wrapper;
    wrapper.setImage(bitmap);
    EXPECT_EQ(wrapper.size(), QSizeF(16, 8)) << "size in points";
    // QImage shares its data between copies and they keep the same cache key. A detached or
    // converted bitmap would have another key, even with equal pixels.
    EXPECT_EQ(wrapper.CGImage().cacheKey(), bitmap.cacheKey()) << "the bitmap itself, not a copy";
    EXPECT_EQ(wrapper.CGImage().size(), QSize(32, 16));

    wrapper.setImage(QImage());
    EXPECT_EQ(wrapper.size(), QSizeF(0, 0));
}

TEST(UIImage, FromFileAndByName)
{
    // Every picture saved below has its own size, so the size alone tells which file was loaded.
    // Their pixels are left unset because no check reads them.
    const QString resources = testsupport::makeTempDir(QStringLiteral("images"));
    QDir(resources).mkpath(QStringLiteral("en.lproj"));
    QDir(resources).mkpath(QStringLiteral("OrvikResources.bundle"));
    const QString outside = testsupport::makeTempDir(QStringLiteral("outside"));
    ASSERT_TRUE(QImage(3, 2, QImage::Format_RGB32).save(resources + QStringLiteral("/Plain.png")));
    ASSERT_TRUE(QImage(5, 4, QImage::Format_RGB32).save(resources + QStringLiteral("/Photo.jpg")));
    ASSERT_TRUE(QImage(6, 1, QImage::Format_RGB32).save(resources + QStringLiteral("/en.lproj/Local.png")));
    ASSERT_TRUE(QImage(7, 1, QImage::Format_RGB32).save(resources + QStringLiteral("/OrvikResources.bundle/Badge.png")));
    ASSERT_TRUE(QImage(8, 1, QImage::Format_RGB32).save(outside + QStringLiteral("/Secret.png")));
    // The file exists under a picture's name but cannot be decoded, which must give the same null
    // image as a file that is absent.
    ASSERT_TRUE(testsupport::writeFile(resources + QStringLiteral("/Broken.png"), "not a picture"));

    EXPECT_EQ(UIImage(resources + QStringLiteral("/Plain.png")).size(), QSizeF(3, 2));
    EXPECT_TRUE(UIImage(resources + QStringLiteral("/Broken.png")).image().isNull());
    EXPECT_TRUE(UIImage(resources + QStringLiteral("/None.png")).image().isNull());

    ResourceFolder folder(resources);
    // Names work with or without an extension, reach into en.lproj without naming it, and may
    // carry a bundle folder. The two rows for Secret point at a picture that does exist, once by a
    // relative path and once by an absolute one; both must find nothing, because it lies outside
    // the resource folder.
    struct Row {
        QString name;
        QSizeF size; // zero: none found
    } rows[] = {
        {QStringLiteral("Plain"), {3, 2}},
        {QStringLiteral("Plain.png"), {3, 2}},
        {QStringLiteral("Photo"), {5, 4}},
        {QStringLiteral("Local"), {6, 1}},
        {QStringLiteral("OrvikResources.bundle/Badge.png"), {7, 1}},
        {QStringLiteral("Missing"), {0, 0}},
        {QStringLiteral("Broken"), {0, 0}},
        {QStringLiteral("en.lproj"), {0, 0}},
        {QStringLiteral("../") + QFileInfo(outside).fileName() + QStringLiteral("/Secret"), {0, 0}},
        {outside + QStringLiteral("/Secret.png"), {0, 0}},
        {QString(), {0, 0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_EQ(UIImage::imageNamed(row.name).size(), row.size);
    }
}

TEST(UIImage, DrawsUprightAtItsPlace)
{
    const UIImage picture = [] { UIImage p; p.setImage(redOverBlue()); return p; }();
    struct Row {
        const char *name;
        std::function<void()> draw;
        // The top row is 10 minus the upper y edge. A picture 2 high drawn at y 3 ends at y 5, so
        // it starts at row 5; drawn at y 8 it ends at 10 and starts at row 0.
        int left, top, width, height; // where the picture lands, in image rows and columns
    } rows[] = {
        {"at a point: bottom-left corner there", [&] { picture.drawAtPoint({2, 3}); }, 2, 5, 4, 2},
        {"in a rectangle: scaled", [&] { picture.drawInRect({1, 0, 8, 2}); }, 1, 8, 8, 2},
        {"at a point with a blend mode", [&] { picture.drawAtPoint({0, 8}, GraphicsContext::BlendMode::Multiply, 1); }, 0, 0, 4, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new canvas for each row keeps one drawing from showing up in the next comparison.
        QImage canvas = whiteCanvas();
        {
            GraphicsContext context(canvas);
            UIGraphicsPushContext(&context);
            row.draw();
            UIGraphicsPopContext();
        }
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 10; ++x) {
                QRgb expected = qRgb(255, 255, 255);
                // Every pixel is checked, so paint outside the rectangle fails too. Inside, the
                // upper half must be red and the lower blue. The Multiply row cannot show whether
                // the mode was applied, since multiplying with white changes nothing; the next
                // test uses a coloured background for that.
                if (x >= row.left && x < row.left + row.width && y >= row.top && y < row.top + row.height)
                    expected = y < row.top + row.height / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255);
                const QRgb found = canvas.pixel(x, y);
                // Scaling may round a channel by one.
                ASSERT_TRUE(std::abs(qRed(found) - qRed(expected)) <= 1 && std::abs(qGreen(found) - qGreen(expected)) <= 1
                            && std::abs(qBlue(found) - qBlue(expected)) <= 1)
                    << "pixel " << x << ", " << y << " is " << std::hex << found << ", expected " << expected;
            }
        }
    }
}

// The blend mode argument is ignored and so is the context's own: always source-over, at the
// given opacity, with the context's state as it was afterwards.
TEST(UIImage, DrawAtPointWithAlphaIsSourceOver)
{
    QImage tile(4, 4, QImage::Format_ARGB32_Premultiplied);
    tile.fill(qRgb(40, 200, 120));
    UIImage picture;
    picture.setImage(tile);
    const QRgb background = qRgb(200, 100, 50);

    // Runs the steps on a fresh canvas with its context pushed, so that UIImage finds it as the
    // current one. The context is also passed in, letting the steps set its state or draw on it
    // directly.
    auto draw = [&](const std::function<void(GraphicsContext &)> &steps) {
        QImage canvas(6, 6, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(background);
        GraphicsContext context(canvas);
        UIGraphicsPushContext(&context);
        steps(context);
        UIGraphicsPopContext();
        return canvas;
    };
    // Draws the tile without UIImage, at half opacity in the context's initial blend mode. The
    // other two canvases must match it exactly.
    const QImage reference = draw([&](GraphicsContext &c) {
        c.setAlpha(0.5);
        c.drawImage(QRectF(1, 1, 4, 4), tile);
    });
    const QImage multiply = draw([&](GraphicsContext &) {
        picture.drawAtPoint({1, 1}, GraphicsContext::BlendMode::Multiply, 0.5);
    });
    const QImage contextMultiply = draw([&](GraphicsContext &c) {
        c.setBlendMode(GraphicsContext::BlendMode::Multiply);
        // If this alpha were combined with the argument, the tile would be drawn at 0.1 and not at
        // 0.5, and the comparison would fail.
        c.setAlpha(0.2);
        picture.drawAtPoint({1, 1}, GraphicsContext::BlendMode::Normal, 0.5);
    });
    EXPECT_EQ(multiply, reference);
    EXPECT_EQ(contextMultiply, reference);
    // Half of each colour: red (40 + 200) / 2 = 120, green (200 + 100) / 2 = 150. A real Multiply
    // at the same opacity would bring green down to about 89, so these values also prove that the
    // reference is source-over.
    const QRgb mixed = reference.pixel(2, 2);
    EXPECT_NEAR(qRed(mixed), 120, 1);
    EXPECT_NEAR(qGreen(mixed), 150, 1);

    // The context's alpha and blend mode come back after the drawing.
    const QImage after = draw([&](GraphicsContext &c) {
        // Set before the picture is drawn and used again by the fill after it. The picture must
        // ignore it, giving the plain tile colour at the bottom-left pixel. The black fill must
        // still obey it, halving the background's red from 200 to 100 at the top-right pixel.
        c.setAlpha(0.5);
        picture.drawInRect(QRectF(0, 0, 1, 1));
        c.setFillColor(Color::deviceRGB(0, 0, 0, 1));
        c.fillRect(QRectF(5, 5, 1, 1));
    });
    EXPECT_EQ(after.pixel(0, 5), tile.pixel(0, 0)) << "drawn at full opacity";
    EXPECT_NEAR(qRed(after.pixel(5, 0)), 100, 1) << "the context's own alpha is still 0.5";
}

TEST(UIImage, DrawsNothingWithoutImageOrContext)
{
    // With no current context there is no canvas to compare, so these two draws pass simply by
    // returning.
    GraphicsContext::setCurrent(nullptr);
    UIImage picture;
    picture.setImage(redOverBlue());
    picture.drawAtPoint({0, 0});
    picture.drawInRect({0, 0, 5, 5});

    QImage canvas = whiteCanvas();
    {
        GraphicsContext context(canvas);
        UIGraphicsPushContext(&context);
        // The opposite case: a context is there but the image is null, and the canvas must stay
        // white.
        UIImage().drawInRect({0, 0, 10, 10});
        UIImage().drawAtPoint({0, 0}, GraphicsContext::BlendMode::Normal, 1);
        UIGraphicsPopContext();
    }
    EXPECT_EQ(canvas, whiteCanvas());
}
