/*
 * Tests conversions of colours to and from hex text, 24-bit integers, four-component colours and
 * QColor. Most are tables whose rows are named in the failure trace. Writing truncates while
 * reading divides in single precision, and one test runs through the full range of component
 * values to show that the two still undo each other. The colour space of a result depends on the
 * conversion: calibrated from hex, generic from CGColor, device from colorWithCGColor and from
 * QColor.
 */
#include "framework/CGColorAdditions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace CGColorAdditions;

namespace {

// The reader divides in single precision; the expected components are made the same way.
double channel(int value)
{
    return double(float(value) / 255.0f);
}

// The padding keeps the text at seven characters: 7 becomes "07".
QString hex2(int v)
{
    return QString::number(v, 16).rightJustified(2, QLatin1Char('0'));
}

} // namespace

TEST(CGColorAdditions, WriterTruncatesAndDropsAlpha)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The rows fit a scale just under 256, followed by truncation. 0.5 lands just below 128 and
    // gives 7f; 0.99999 gives about 255.997 and so ff, where a scale of 255 would give 254.997 and
    // fe. Values outside 0 to 1 are clamped first, and NaN counts as 0.
    struct Row {
        const char *name;
        Color color;
        const char *hex;
    } rows[] = {
        {"black", Color::calibratedRGB(0, 0, 0), "#000000"},
        {"white", Color::calibratedRGB(1, 1, 1), "#ffffff"},
        {"grey 0.5 is 127, not 128", Color::calibratedWhite(0.5), "#7f7f7f"},
        {"rgb 0.5", Color::calibratedRGB(0.5, 0.5, 0.5), "#7f7f7f"},
        {"half-transparent red", Color::calibratedRGB(1, 0, 0, 0.5), "#ff0000"},
        {"1/256 stays below 1", Color::calibratedRGB(1.0 / 256, 2.0 / 256, 255.0 / 256), "#0001fe"},
        {"1/255 and 254/255", Color::calibratedRGB(1.0 / 255, 254.0 / 255, 0.99999), "#01feff"},
        {"device and generic spaces write too", Color::deviceRGB(0.25, 0.75, 0), "#3fbf00"},
        {"generic", Color::genericRGB(0, 0, 1, 0), "#0000ff"},
        {"above 1 clamps", Color::calibratedRGB(1.5, 256, 0.5), "#ffff7f"},
        {"below 0 and NaN clamp", Color::calibratedRGB(-0.2, nan, -1e300), "#000000"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hexadecimalValueOfAnNSColor(row.color), QLatin1String(row.hex));
    }
    // A pattern has no components to write, so the result is a null string rather than some
    // default colour.
    EXPECT_TRUE(hexadecimalValueOfAnNSColor(Color::pattern()).isNull());
}

TEST(CGColorAdditions, ReaderTable)
{
    // The text must have exactly seven characters. What follows the first is read as one number,
    // not as three pairs, so a short run of digits fills the low end: "#12zzzz" is 0x12, which is
    // blue 0x12 with red and green 0.
    struct Row {
        QString text;
        int value; // -1: not read
    } rows[] = {
        {"#000000", 0x000000},
        {"#ffffff", 0xffffff},
        {"#FF8000", 0xff8000},
        {"Xff8000", 0xff8000},   // the first character is not examined
        {"\u00e9ff8000", 0xff8000},
        {"#12zzzz", 0x12},       // digits up to the first other character
        {"#0x1234", 0x1234},
        {"#0X00fF", 0xff},
        {"#0xzzzz", 0},          // "0x" without a digit after it reads as the digit 0
        {"# 12345", 0x12345},    // leading white space is skipped
        {"#\n\t 0x1", 0x1},
        {"#zz1234", -1},
        {"#      ", -1},
        {"#-12345", -1},
        {"#+12345", -1},
        {"#\uff11\uff12\uff13\uff14\uff15\uff16", -1}, // full-width digits are not hex digits
        {"FF8000", -1},          // six characters
        {"#FF80001", -1},        // eight characters
        {"", -1},
        {QString(), -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        const std::optional<Color> color = colorWithHexString(row.text);
        if (row.value < 0) {
            EXPECT_FALSE(color.has_value());
            // Goes on to the next row, since there is no colour to compare.
            continue;
        }
        // A failed assertion leaves the whole test, so the empty optional is not dereferenced
        // below.
        ASSERT_TRUE(color.has_value());
        EXPECT_EQ(*color, colorWithRGBHex(quint32(row.value)));
    }
}

TEST(CGColorAdditions, EveryComponentValueRoundTripsInLowerCase)
{
    for (int v = 0; v < 256; ++v) {
        // All three channels take each of the 256 values, in different orders; 37 is odd, so its
        // multiples modulo 256 do not repeat. For v = 2 the text is "#02fd4a", as 2 * 37 = 74 =
        // 0x4a.
        const QString lower = QLatin1Char('#') + hex2(v) + hex2(255 - v) + hex2((v * 37) & 0xff);
        for (const QString &text : {lower, lower.toUpper()}) {
            SCOPED_TRACE(text.toStdString());
            const std::optional<Color> color = colorWithHexString(text);
            ASSERT_TRUE(color.has_value());
            // Upper-case input also comes back in lower case.
            EXPECT_EQ(hexadecimalValueOfAnNSColor(*color), lower);
        }
    }
}

TEST(CGColorAdditions, RgbHexDividesInSinglePrecisionAndIgnoresTopByte)
{
    // Red is ff, green 01 and blue 12; three different values would expose swapped channels.
    const Color color = colorWithRGBHex(0x00ff0112);
    EXPECT_EQ(color.space(), Color::Space::CalibratedRGB);
    EXPECT_EQ(color.red(), 1.0);
    EXPECT_EQ(color.green(), channel(1));
    EXPECT_NE(color.green(), 1.0 / 255.0); // a double division would give a different colour
    EXPECT_EQ(color.blue(), channel(0x12));
    EXPECT_EQ(color.alpha(), 1.0);
    // The values are unsigned because shifting 0xff up by 24 bits would overflow a signed int.
    for (quint32 top : {0x01u, 0x80u, 0xffu}) {
        SCOPED_TRACE(top);
        EXPECT_EQ(colorWithRGBHex((top << 24) | 0xff0112u), color);
    }
}

TEST(CGColorAdditions, CGColorAlwaysHasFourGenericComponents)
{
    // Components are taken over as they are, without conversion between spaces. Grey 0.25 is
    // repeated in all three channels and keeps its alpha, and a pattern becomes transparent black.
    struct Row {
        const char *name;
        Color in;
        Color out;
    } rows[] = {
        {"device rgb", Color::deviceRGB(0.1, 0.2, 0.3, 0.4), Color::genericRGB(0.1, 0.2, 0.3, 0.4)},
        {"calibrated rgb", Color::calibratedRGB(1, 0.5, 0), Color::genericRGB(1, 0.5, 0, 1)},
        {"white", Color::calibratedWhite(0.25, 0.5), Color::genericRGB(0.25, 0.25, 0.25, 0.5)},
        {"pattern", Color::pattern(), Color::genericRGB(0, 0, 0, 0)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Color cg = CGColor(row.in);
        EXPECT_EQ(cg.componentCount(), 4);
        EXPECT_EQ(cg, row.out);
    }
}

TEST(CGColorAdditions, ColorWithCGColorTakesFirstFourComponentsAsDeviceRgb)
{
    // The result is labelled device RGB whatever the input's space. Grey brings only two
    // components, which are spread to 0.25, 0.25, 0.25 and alpha 0.5.
    struct Row {
        const char *name;
        Color in;
        Color out;
    } rows[] = {
        {"generic rgb", Color::genericRGB(0.1, 0.2, 0.3, 0.4), Color::deviceRGB(0.1, 0.2, 0.3, 0.4)},
        {"calibrated rgb, space not looked at", Color::calibratedRGB(0.9, 0, 1, 1), Color::deviceRGB(0.9, 0, 1, 1)},
        {"grey has two components", Color::calibratedWhite(0.25, 0.5), Color::deviceRGB(0.25, 0.25, 0.25, 0.5)},
        {"no components", Color::pattern(), Color::deviceRGB(0, 0, 0, 0)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(colorWithCGColor(row.in), row.out);
    }
}

// QColor stores 128 as 128 * 257 = 32896, and 32896 / 65535 is 128 / 255 again, about 0.502. The
// writer scales that to about 128.5 and cuts it to 128, hex 80.
TEST(CGColorAdditions, QColorIsForDrawingOnly)
{
    // Through QColor's 16-bit channels 128/255 survives the truncating writer.
    EXPECT_EQ(hexadecimalValueOfAnNSColor(Color::fromQColor(QColor(255, 128, 0))), QLatin1String("#ff8000"));
    EXPECT_EQ(Color::fromQColor(QColor(255, 128, 0)).space(), Color::Space::DeviceRGB);
    EXPECT_EQ(colorWithRGBHex(0xff8000).toQColor(), QColor(255, 128, 0));
    EXPECT_EQ(Color::calibratedWhite(1, 0.5).toQColor(), QColor::fromRgbF(1, 1, 1, 0.5));
    // A pattern turns into an invalid QColor, and an invalid QColor turns into transparent black,
    // so a pattern does not survive the trip there and back.
    EXPECT_FALSE(Color::pattern().toQColor().isValid());
    EXPECT_EQ(Color::fromQColor(QColor()), Color::deviceRGB(0, 0, 0, 0));
}
