/*
 * These tests check that the colours of an SVG document go through a caller's conversion and that
 * references to anything outside the document are gone before it is drawn. Some work on text,
 * giving single values, declarations, style sheets or whole documents to SvgRewrite; others render
 * through SvgImage and probe pixels. The conversion receives one packed colour word and returns
 * its replacement. KeyToOrange both replaces one colour and records the words it was given, while
 * identity is used where the colours should stay.
 */
#include "platform/svg/SvgImage.h"
#include "platform/svg/SvgRewrite.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

using platform::SvgImage;
using platform::SvgLimits;
using platform::SvgRewrite;
using platform::svgColorWord;

namespace {

// The theme key colour becomes orange (alpha kept); everything else stays. Every word seen is
// recorded.
struct KeyToOrange {
    // Grows with every call. The function from fn() holds a pointer to this object, so the object
    // must outlive it.
    QList<quint32> seen;
    platform::SvgColorConversion fn()
    {
        return [this](quint32 w) {
            seen.append(w);
            // The mask drops the alpha byte, so the key colour matches at any opacity, and w >> 24
            // puts the same alpha into the result: a key word with alpha 128 becomes orange with
            // alpha 128.
            if ((w & 0xffffff) == svgColorWord(254, 243, 139, 0))
                return svgColorWord(255, 127, 0, w >> 24);
            return w;
        };
    }
};

const platform::SvgColorConversion identity = [](quint32 w) { return w; };

QByteArray svgDoc(const QByteArray &body, const QByteArray &rootAttributes = {})
{
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='20' height='10' "
        + rootAttributes + ">" + body + "</svg>";
}

QColor pixel(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y);
}

} // namespace

TEST(SvgRewrite, ColorValuesInEverySyntaxPassThroughTheConversion)
{
    struct Row {
        const char *value;
        const char *expected;
        quint32 seen; // the word the conversion received
    };
    // Percentages are rounded to bytes: 99.6% of 255 is 253.98, so 254. An alpha of 0.5 gives
    // 127.5, so 128, and is written back as 128/255 = 0.502; hex 80 is 128 as well. Opaque results
    // come out as six hex digits and others as rgba(), even when the colour itself did not change,
    // as with #abc.
    const Row rows[] = {
        {"#fef38b", "#ff7f00", svgColorWord(254, 243, 139)},
        {"#FEF38B", "#ff7f00", svgColorWord(254, 243, 139)},
        {" rgb(254, 243, 139) ", "#ff7f00", svgColorWord(254, 243, 139)},
        {"RGB(254 243 139)", "#ff7f00", svgColorWord(254, 243, 139)},
        {"rgb(99.6%,95.3%,54.5%)", "#ff7f00", svgColorWord(254, 243, 139)},
        {"rgba(254,243,139,0.5)", "rgba(255,127,0,0.502)", svgColorWord(254, 243, 139, 128)},
        {"#fef38b80", "rgba(255,127,0,0.502)", svgColorWord(254, 243, 139, 128)},
        {"#abc", "#aabbcc", svgColorWord(0xaa, 0xbb, 0xcc)},
        {"#fef38c", "#fef38c", svgColorWord(254, 243, 140)},
        {"Red", "#ff0000", svgColorWord(255, 0, 0)},
        {"lightgoldenrodyellow", "#fafad2", svgColorWord(250, 250, 210)},
        {"transparent", "rgba(0,0,0,0)", svgColorWord(0, 0, 0, 0)},
        {"url(#grad) #fef38b", "url(#grad) #ff7f00", svgColorWord(254, 243, 139)},
        {"#fef38b !important", "#ff7f00 !important", svgColorWord(254, 243, 139)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.value);
        KeyToOrange convert;
        EXPECT_EQ(SvgRewrite::rewriteColorValue(QString::fromLatin1(row.value), convert.fn()), QString::fromLatin1(row.expected));
        // One call per value: the url() in front of a fallback colour must not reach the
        // conversion.
        ASSERT_EQ(convert.seen.size(), 1);
        EXPECT_EQ(convert.seen.first(), row.seen);
    }
    // Not colours: left alone, the conversion never called.
    for (const char *value : {"none", "currentColor", "inherit", "url(#grad)", "#12", "#fef38b0000ff", "rgb(1,2)", "hsl(1,2%,3%)", "notacolour"}) {
        // Several of these resemble colours: "#12" has too few digits, "rgb(1,2)" lacks a channel,
        // and "#fef38b0000ff" begins with the key colour, which would catch a parser that stops
        // after six digits.
        SCOPED_TRACE(value);
        KeyToOrange convert;
        EXPECT_EQ(SvgRewrite::rewriteColorValue(QString::fromLatin1(value), convert.fn()), QString::fromLatin1(value));
        EXPECT_TRUE(convert.seen.isEmpty());
    }
}

TEST(SvgRewrite, StylePropertiesAndStyleSheets)
{
    KeyToOrange convert;
    // Covers blanks around a rewritten value, which are dropped, a property name in mixed case,
    // and a semicolon inside quotes, which must not end the declaration.
    EXPECT_EQ(SvgRewrite::rewriteDeclarations(QStringLiteral("opacity:0.5; fill: #fef38b ;Stroke:rgb(254,243,139);font-family:'a;b'"),
                                              convert.fn()),
              QStringLiteral("opacity:0.5; fill:#ff7f00;Stroke:#ff7f00;font-family:'a;b'"));
    const QString css = SvgRewrite::rewriteStyleSheet(
        QStringLiteral("@import url(other.css);\n/* #fef38b */ .a { fill: #fef38b } @media screen { .b{stop-color:#fef38b} }"
                       " @font-face { src: url(f.ttf) } .c{flood-color:#fef38b;lighting-color:#fef38b;solid-color:#fef38b;color:#fef38b}"),
        convert.fn());
    EXPECT_FALSE(css.contains(QLatin1String("@import"))) << qPrintable(css);
    EXPECT_FALSE(css.contains(QLatin1String("f.ttf"))) << qPrintable(css);
    EXPECT_FALSE(css.contains(QLatin1String("fef38b"), Qt::CaseInsensitive)) << qPrintable(css);
    // One in .a, one in .b inside the media block and four in .c. The key colour in the CSS
    // comment must be gone as well, but not converted, or the count would be 7.
    EXPECT_EQ(css.count(QLatin1String("#ff7f00")), 6) << qPrintable(css);
    EXPECT_TRUE(css.contains(QLatin1String("@media screen"))) << qPrintable(css);
}

// The key colour in every place a document can carry it is drawn in the substitute; the
// near miss and the opacity stay as they are.
TEST(SvgRewrite, RenderedKeyColourIsReplacedEverywhere)
{
    // Each shape fills its own column over the full height, so one probe at y = 5 is enough for
    // each. The stroked shape starts at x = 13 with a stroke 2 wide, so its left edge covers x =
    // 12 to 14 and the probe at 12 lands on the stroke. Both gradient stops have the key colour,
    // which makes that column flat.
    const QByteArray body =
        "<defs><linearGradient id='g'><stop offset='0' stop-color='#fef38b'/><stop offset='1' style='stop-color:#FEF38B'/></linearGradient>"
        "<style>.k { fill: rgb(254,243,139) }</style></defs>"
        "<rect x='0' y='0' width='2' height='10' fill='#fef38b'/>"
        "<rect x='2' y='0' width='2' height='10' style='fill:#fef38b'/>"
        "<rect x='4' y='0' width='2' height='10' class='k'/>"
        "<rect x='6' y='0' width='2' height='10' fill='url(#g)'/>"
        "<rect x='8' y='0' width='2' height='10' fill='#fef38b' fill-opacity='0.5'/>"
        "<rect x='10' y='0' width='2' height='10' fill='#fef38c'/>"
        "<rect x='13' y='0' width='2' height='10' fill='none' stroke='#fef38b' stroke-width='2'/>"
        "<g color='#fef38b'><rect x='16' y='0' width='2' height='10' fill='currentColor'/></g>";
    KeyToOrange convert;
    const std::optional<QImage> image = SvgImage::render(svgDoc(body), 1.0, convert.fn());
    ASSERT_TRUE(image);
    ASSERT_EQ(image->size(), QSize(20, 10));
    struct Probe {
        const char *what;
        int x;
        QColor expected;
    };
    const Probe probes[] = {
        {"attribute", 1, QColor(255, 127, 0)},   {"style", 3, QColor(255, 127, 0)},
        {"style sheet", 5, QColor(255, 127, 0)}, {"gradient stops", 7, QColor(255, 127, 0)},
        {"fill-opacity", 9, QColor(255, 127, 0, 128)}, {"near miss", 11, QColor(254, 243, 140)},
        {"stroke", 12, QColor(255, 127, 0)},     {"currentColor", 17, QColor(255, 127, 0)},
    };
    for (const Probe &p : probes) {
        SCOPED_TRACE(p.what);
        const QColor c = pixel(*image, p.x, 5);
        // The image holds premultiplied colours, so reading back a half-transparent pixel can be
        // off by a rounding step; hence the tolerance of 2.
        EXPECT_NEAR(c.red(), p.expected.red(), 2);
        EXPECT_NEAR(c.green(), p.expected.green(), 2);
        EXPECT_NEAR(c.blue(), p.expected.blue(), 2);
        EXPECT_NEAR(c.alpha(), p.expected.alpha(), 2);
    }

    // With the identity the key colour is drawn as it is.
    const std::optional<QImage> plain = SvgImage::render(svgDoc(body), 1.0, identity);
    ASSERT_TRUE(plain);
    EXPECT_EQ(pixel(*plain, 1, 5), QColor(254, 243, 139));
}

TEST(SvgRewrite, CurrentColorWithoutRootColorFollowsTheConvertedBlack)
{
    // No color property is set anywhere, so currentColor falls back to its initial black, and that
    // black must go through the conversion too.
    const auto blackToGreen = [](quint32 w) { return w == svgColorWord(0, 0, 0) ? svgColorWord(0, 200, 0) : w; };
    const std::optional<QImage> image =
        SvgImage::render(svgDoc("<rect width='20' height='10' fill='currentColor'/>"), 1.0, blackToGreen);
    ASSERT_TRUE(image);
    EXPECT_EQ(pixel(*image, 10, 5), QColor(0, 200, 0));
}

TEST(SvgRewrite, OutsideReferencesAreRemoved)
{
    struct Row {
        const char *what;
        QByteArray document;
        const char *gone; // text that must not survive
    };
    // Images go even when they carry their data inline. The entity row has to lose its whole
    // declaration and still give a document, unlike the undeclared entity in RefusedDocuments,
    // which is an error.
    const Row rows[] = {
        {"image, absolute path", svgDoc("<image xlink:href='/etc/hostname' width='5' height='5'/>"), "hostname"},
        {"image, relative path", svgDoc("<image href='pic.png' width='5' height='5'><title>t</title></image>"), "pic.png"},
        {"image, data url", svgDoc("<image href='data:image/svg+xml;base64,PHN2Zy8+' width='5' height='5'/>"), "data:"},
        {"use of another file", svgDoc("<use xlink:href='other.svg#a'/>"), "other.svg"},
        {"gradient of another file", svgDoc("<linearGradient id='g' xlink:href='other.svg#h'/>"), "other.svg"},
        {"style sheet instruction", "<?xml-stylesheet href='x.css' type='text/css'?>" + svgDoc(""), "x.css"},
        {"imported css", svgDoc("<style>@import url(x.css); .a{fill:red}</style>"), "x.css"},
        {"external entity", "<!DOCTYPE svg [<!ENTITY ext SYSTEM 'file:///etc/hostname'>]>" + svgDoc("<text>&ext;</text>"),
         "ENTITY"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const std::optional<QByteArray> out = SvgRewrite::rewrite(row.document, identity);
        ASSERT_TRUE(out);
        EXPECT_FALSE(out->contains(row.gone)) << out->constData();
        // Shows that the reference was cut out of the document, not that the whole document was
        // dropped.
        EXPECT_TRUE(out->contains("<svg")) << out->constData();
    }
    // A reference inside the document stays.
    const std::optional<QByteArray> kept =
        SvgRewrite::rewrite(svgDoc("<defs><rect id='a' width='3' height='3'/></defs><use xlink:href='#a'/>"), identity);
    ASSERT_TRUE(kept);
    // The input had single quotes; the double quotes come from the document being written out
    // anew.
    EXPECT_TRUE(kept->contains("xlink:href=\"#a\"")) << kept->constData();
}

// The renderer would otherwise draw a local picture named by the document.
TEST(SvgRewrite, RenderingReadsNoLocalImageFile)
{
    const QString dir = testsupport::makeTempDir(QStringLiteral("svgimage"));
    // The picture is as large as the document, so if either image element were drawn, the probed
    // pixel would be opaque red instead of fully transparent.
    QImage red(20, 10, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const QString picture = dir + QStringLiteral("/red.png");
    ASSERT_TRUE(red.save(picture));
    // The same file is named once as a plain path and once as a file URL.
    const QByteArray doc = svgDoc("<image xlink:href='" + picture.toUtf8() + "' x='0' y='0' width='20' height='10'/>"
                                  "<image xlink:href='file://" + picture.toUtf8() + "' x='0' y='0' width='20' height='10'/>");
    const std::optional<QImage> image = SvgImage::render(doc, 1.0, identity);
    ASSERT_TRUE(image);
    EXPECT_EQ(pixel(*image, 10, 5).alpha(), 0);
    // Rendering must not leave files of its own beside the picture either.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("red.png")});
}

TEST(SvgRewrite, RefusedDocuments)
{
    SvgLimits small;
    // The limits are small, yet the rows that test something else stay within them, so each fails
    // for its own reason. The deep document has about 116 bytes but 11 nested elements against a
    // limit of 8.
    small.maxBytes = 200;
    small.maxDepth = 8;
    QByteArray deep = "<svg xmlns='http://www.w3.org/2000/svg'>";
    for (int i = 0; i < 10; ++i)
        deep += "<g>";
    for (int i = 0; i < 10; ++i)
        deep += "</g>";
    deep += "</svg>";
    struct Row {
        const char *what;
        QByteArray document;
    };
    // In the last row the root is itself an image element, and removing it leaves no document to
    // return.
    const Row rows[] = {
        {"not XML", "<svg><rect></svg>"},
        {"empty", ""},
        {"undeclared entity", svgDoc("<text>&nope;</text>")},
        {"too large", svgDoc("<desc>" + QByteArray(300, 'x') + "</desc>")},
        {"too deep", deep},
        {"only the removed root", "<image xmlns='http://www.w3.org/2000/svg' href='x.png'/>"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        platform::Error error;
        EXPECT_FALSE(SvgRewrite::rewrite(row.document, identity, &error, small));
        EXPECT_TRUE(bool(error));
    }
}

TEST(SvgRewrite, RenderedSize)
{
    const QByteArray doc = "<svg xmlns='http://www.w3.org/2000/svg' width='50' height='20'><rect width='50' height='20'/></svg>";
    const std::optional<QImage> image = SvgImage::render(doc, 2.0, identity);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(100, 40));
    EXPECT_EQ(image->format(), QImage::Format_ARGB32_Premultiplied);

    SvgLimits limits;
    // At scale 2.0 the 50 by 20 document needs 100 * 40 = 4000 pixels, and a limit of 3999 is one
    // too few, so the scaled size is what counts.
    limits.maxPixels = 100 * 40 - 1;
    EXPECT_FALSE(SvgImage::render(doc, 2.0, identity, nullptr, limits));
    EXPECT_FALSE(SvgImage::render("<svg xmlns='http://www.w3.org/2000/svg' width='0' height='20'/>", 2.0, identity));
    EXPECT_FALSE(SvgImage::render("<html/>", 1.0, identity));
}
