/*
 * These tests cover the steps between a theme file on disk and a finished picture: unpacking the
 * bytes, replacing the key colour with the paper colour, decoding SVG, PNG and TIFF files, and
 * fitting an image into a given size. SVG and PNG files are stored zlib-compressed and TIFF files
 * plain, so most fixtures pass through compressed() before they are written. Decoded drawings stay
 * in a cache shared by the process, and the tests that rewrite a file must empty it first.
 * Damaged, oversized or wrongly typed input has to end in an empty result.
 */
#include "app/themes/NSDataExtension.h"
#include "app/themes/Resizing.h"
#include "app/themes/ThemeImageDecoding.h"
#include "platform/svg/SvgRewrite.h"

#include "tests/app/ThemeTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>

#include <cmath>

using namespace ThemeImageDecoding;
using platform::svgColorWord;

namespace {

// Green at one half shows the rounding: 0.5 * 255 is 127.5, which is cut to 127 in the expected
// values below.
const Color Orange = Color::calibratedRGB(1.0, 0.5, 0.0);

// Takes the result of deflate() without checking it, so it is meant only for test data that is
// known to pack.
QByteArray compressed(const QByteArray &bytes)
{
    return *NSDataExtension::deflate(bytes);
}

using themetest::pngBytes;

} // namespace

// Only the exact colour 254, 243, 139 is replaced; one step off in blue and the word stays as it
// is. The alpha always comes from the drawing, not from the paper. A paper colour that has no RGB
// form, such as a pattern, counts as no paper at all.
TEST(ThemeKeyColor, Substitution)
{
    struct Row {
        const char *what;
        quint32 word;
        std::optional<Color> paper;
        quint32 expected;
    };
    const Row rows[] = {
        {"key colour, alpha kept", svgColorWord(254, 243, 139, 128), Orange, svgColorWord(255, 127, 0, 128)},
        {"key colour, opaque", svgColorWord(254, 243, 139), Orange, svgColorWord(255, 127, 0)},
        {"near miss", svgColorWord(254, 243, 140), Orange, svgColorWord(254, 243, 140)},
        {"no paper colour", svgColorWord(254, 243, 139), std::nullopt, svgColorWord(254, 243, 139)},
        {"grey paper", svgColorWord(254, 243, 139), Color::calibratedWhite(0.5), svgColorWord(127, 127, 127)},
        {"paper without RGB form", svgColorWord(254, 243, 139), Color::pattern(), svgColorWord(254, 243, 139)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(substituteThemeKeyColor(row.word, row.paper), row.expected);
    }
    // The colour has passed through a word with eight bits per channel, so green comes back as
    // 127/255, about 0.498, and not as the 0.5 of the paper.
    const Color c = cgColorFromSVGColor(svgColorWord(254, 243, 139, 128), Orange);
    EXPECT_EQ(c.space(), Color::Space::GenericRGB);
    EXPECT_EQ(c.red(), 1.0);
    EXPECT_FLOAT_EQ(float(c.green()), 127.0f / 255.0f);
    EXPECT_EQ(c.blue(), 0.0);
    EXPECT_FLOAT_EQ(float(c.alpha()), 128.0f / 255.0f);
}

// Each channel is cut to a whole number and padded to three digits, so that neighbouring channels
// cannot run together: 0.01 * 255 = 2.55 gives 002 and 0.1 * 255 = 25.5 gives 025. Without a paper
// colour the key is the bare path, which keeps tinted and plain versions apart.
TEST(ThemeKeyColor, CacheKey)
{
    EXPECT_EQ(svgCacheKey(QStringLiteral("/t/cat.svg"), Orange), QStringLiteral("/t/cat.svg-255127000"));
    EXPECT_EQ(svgCacheKey(QStringLiteral("/t/cat.svg"), Color::calibratedRGB(0.01, 0.1, 1.0)), QStringLiteral("/t/cat.svg-002025255"));
    EXPECT_EQ(svgCacheKey(QStringLiteral("/t/cat.svg"), std::nullopt), QStringLiteral("/t/cat.svg"));
}

TEST(NSDataExtension, InflateAndDeflate)
{
    // Empty input is a success with an empty result, which differs from the failure value that the
    // bad streams below return.
    EXPECT_EQ(NSDataExtension::inflate(QByteArray()), QByteArray());
    EXPECT_EQ(NSDataExtension::deflate(QByteArray()), QByteArray());

    QByteArray big(1024 * 1024, Qt::Uninitialized);
    // A fixed seed makes the data the same in every run. Eight random letters carry three bits
    // each, so the megabyte packs to well over a third of its size and stays far from the
    // expansion limit tested further down.
    QRandomGenerator rng(7);
    for (char &c : big)
        c = char('a' + rng.bounded(8));
    const QByteArray packed = compressed(big);
    EXPECT_EQ(NSDataExtension::inflate(packed), big);

    struct Row {
        const char *what;
        QByteArray data;
    };
    // The last bytes of a zlib stream are its checksum. Flipping one bit there leaves the packed
    // data whole, so that row fails on the checksum alone.
    const Row bad[] = {
        {"not zlib", "this is not a zlib stream"},
        {"truncated", packed.left(packed.size() / 2)},
        {"bad checksum", packed.left(packed.size() - 1) + char(packed.back() ^ 1)},
    };
    for (const Row &row : bad) {
        SCOPED_TRACE(row.what);
        EXPECT_FALSE(NSDataExtension::inflate(row.data));
    }
}

TEST(NSDataExtension, InflateBombsAreRefused)
{
    // 64 MiB + 1 of zeros packs into about 64 KiB: past the output cap.
    const QByteArray bomb = compressed(QByteArray(64 * 1024 * 1024 + 1, '\0'));
    // The packed form is small, so its refusal cannot be a matter of input size; what counts is
    // how much comes out. The 512 KiB case at the end packs about as tightly as the 4 MiB one and
    // is accepted, so a high ratio is not enough for a refusal either.
    EXPECT_LT(bomb.size(), 100 * 1024);
    EXPECT_FALSE(NSDataExtension::inflate(bomb));
    // 4 MiB of zeros stays under the cap but expands a thousandfold.
    EXPECT_FALSE(NSDataExtension::inflate(compressed(QByteArray(4 * 1024 * 1024, '\0'))));
    // A small, very repetitive document is still fine.
    EXPECT_TRUE(NSDataExtension::inflate(compressed(QByteArray(512 * 1024, 'x'))));
}

TEST(NSDataExtension, RangeOfNullTerminatedBytes)
{
    using NSDataExtension::Range;
    // The length has to be given, because the text contains NUL bytes and would otherwise end at
    // the first one.
    const QByteArray data("ab\0cd\0ef", 8);
    struct Row {
        qsizetype start;
        Range expected;
    };
    // Ranges are start and length, without the NUL. Starting on a NUL, at 2, gives a real but
    // empty range {2, 0}. From 6 the bytes "ef" run to the end with no NUL behind them, so that
    // start gives the default range, as do starts outside the data.
    const Row rows[] = {
        {0, {0, 2}}, {1, {1, 1}}, {2, {2, 0}}, {3, {3, 2}}, {6, {}}, {8, {}}, {100, {}}, {-1, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.start);
        EXPECT_EQ(NSDataExtension::rangeOfNullTerminatedBytesFrom(data, row.start), row.expected);
    }
}

TEST(Resizing, FitsCentredOnTheBottomEdge)
{
    QImage source(200, 100, QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::red);
    struct Row {
        int width, height;
        QRect filled;
    };
    // The scale is the one at which the whole source fits. Into 100 x 100 it is 0.5, giving 100 x
    // 50 at the bottom; into 300 x 100 it is 1, leaving (300 - 200) / 2 = 50 empty columns on each
    // side.
    const Row rows[] = {
        {100, 100, QRect(0, 50, 100, 50)},   // Qt rows: the bottom half
        {300, 100, QRect(50, 0, 200, 100)},
        {200, 100, QRect(0, 0, 200, 100)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(row.width).arg(row.height).toStdString());
        // The fractions are there to show that the target size is cut, not rounded: 100.9 becomes
        // 100.
        const QImage out = Resizing::createImageForSize(source, row.width + 0.9, row.height + 0.2);
        ASSERT_EQ(out.size(), QSize(row.width, row.height));
        EXPECT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
        // Every pixel must be either fully opaque or fully clear, so a soft edge or a shift by one
        // pixel is caught. FAIL ends the test at the first wrong pixel.
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                if (out.pixelColor(x, y).alpha() != (row.filled.contains(x, y) ? 255 : 0))
                    FAIL() << "pixel " << x << "," << y << " alpha " << out.pixelColor(x, y).alpha();
    }
}

TEST(ThemeImageDecoding, SvgFileSizeColourAndCache)
{
    const QString dir = testsupport::makeTempDir(QStringLiteral("svgdecode"));
    const QString path = dir + QStringLiteral("/cat.svg");
    // The fill #fef38b is the key colour 254, 243, 139 in hexadecimal, at half opacity, so the
    // tinted result should be the orange of the paper with an alpha near 128.
    const QByteArray keyed = "<svg xmlns='http://www.w3.org/2000/svg' width='50' height='20'>"
                             "<rect width='50' height='20' fill='#fef38b' fill-opacity='0.5'/></svg>";
    ASSERT_TRUE(testsupport::writeFile(path, compressed(keyed)));
    clearSVGCache();

    const QImage tinted = decodeSVGFile(path, 2.0, Orange);
    ASSERT_EQ(tinted.size(), QSize(100, 40));
    // The factor of 2 goes into the pixels only: 50 x 20 becomes 100 x 40, and the image still
    // reports a device pixel ratio of 1.
    EXPECT_EQ(tinted.deviceIndependentSize(), QSizeF(100, 40));
    const QColor c = tinted.pixelColor(50, 20);
    EXPECT_NEAR(c.red(), 255, 2);
    EXPECT_NEAR(c.green(), 127, 2);
    EXPECT_NEAR(c.blue(), 0, 2);
    EXPECT_NEAR(c.alpha(), 128, 2);

    const QImage plain = decodeSVGFile(path, 2.0, std::nullopt);
    EXPECT_NEAR(plain.pixelColor(50, 20).green(), 243, 2);
    // One file gives two entries, because the paper colour is part of the key. The green channel
    // tells them apart, 127 with paper and 243 without.
    EXPECT_EQ(svgCacheCount(), 2);

    // Served from the cache until it is emptied.
    ASSERT_TRUE(testsupport::writeFile(path, compressed("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>")));
    EXPECT_EQ(decodeSVGFile(path, 2.0, Orange).size(), QSize(100, 40));
    clearSVGCache();
    EXPECT_EQ(decodeSVGFile(path, 2.0, Orange).size(), QSize(20, 20));

    struct Row {
        const char *what;
        QByteArray bytes;
    };
    // The first row is the very drawing that decoded above, only not deflated, so being stored
    // plain is enough to refuse it.
    const Row bad[] = {
        {"not compressed", keyed},
        {"not SVG", compressed("<html/>")},
        {"SVG too large", compressed("<svg xmlns='http://www.w3.org/2000/svg' width='5000' height='5000'/>")},
    };
    for (const Row &row : bad) {
        SCOPED_TRACE(row.what);
        // All rows reuse one path, so an earlier result must not answer for the new bytes.
        clearSVGCache();
        ASSERT_TRUE(testsupport::writeFile(path, row.bytes));
        EXPECT_TRUE(decodeSVGFile(path, 1.0, std::nullopt).isNull());
    }
}

TEST(ThemeImageDecoding, RasterFiles)
{
    const QString dir = testsupport::makeTempDir(QStringLiteral("rasterdecode"));
    QImage image(30, 12, QImage::Format_ARGB32);
    image.fill(Qt::blue);

    ASSERT_TRUE(testsupport::writeFile(dir + QStringLiteral("/ok.png"), compressed(pngBytes(image))));
    EXPECT_EQ(decodePNGFile(dir + QStringLiteral("/ok.png")).size(), QSize(30, 12));
    ASSERT_TRUE(image.save(dir + QStringLiteral("/ok.tiff"), "TIFF"));
    EXPECT_EQ(decodeTIFFFile(dir + QStringLiteral("/ok.tiff")).size(), QSize(30, 12));

    // A PNG that is stored plain, a TIFF that is really a PNG, and a picture whose pixels
    // would need more memory than a theme image may take.
    QImage huge(5000, 5000, QImage::Format_Mono);
    // At one bit per pixel the test itself needs only about 3 MB, while the same picture at four
    // bytes per pixel would take 100 MB.
    huge.fill(0);
    ASSERT_TRUE(testsupport::writeFile(dir + QStringLiteral("/plain.png"), pngBytes(image)));
    ASSERT_TRUE(testsupport::writeFile(dir + QStringLiteral("/png.tiff"), pngBytes(image)));
    ASSERT_TRUE(testsupport::writeFile(dir + QStringLiteral("/huge.png"), compressed(pngBytes(huge))));
    ASSERT_TRUE(testsupport::writeFile(dir + QStringLiteral("/svg.png"),
                                       compressed("<svg xmlns='http://www.w3.org/2000/svg' width='5' height='5'/>")));
    // svg.png is packed correctly but holds a drawing, so the contents must really be a PNG; the
    // file name does not decide.
    for (const char *name : {"plain.png", "huge.png", "svg.png", "missing.png"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(decodePNGFile(dir + QLatin1Char('/') + QLatin1String(name)).isNull());
    }
    // The same holds for TIFF: the bytes are a sound PNG, yet this decoder takes no other format.
    EXPECT_TRUE(decodeTIFFFile(dir + QStringLiteral("/png.tiff")).isNull());
}
