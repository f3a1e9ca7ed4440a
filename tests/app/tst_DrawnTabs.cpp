/*
 * Checks the tabs that TitleTheme and NoteTheme draw by code: their sizes, layouts, outlines,
 * copies and rendered pixels. Most tests go through tables of rows: a helper builds a theme, the
 * theme reports a size or draws an image, and the result is held against numbers worked out here.
 * Two things outside the themes steer the outcome and must be in place before a theme is measured
 * or drawn: the global vltSelectedThemeTag, held by LookGuard, and the screen factor, held by
 * FakeScreens. Pixel checks speak of a tab by its distance along the screen edge and away from it,
 * and viewPoint and tabCoordinates turn that into view coordinates and back, so one expectation
 * serves all four edges.
 */
#include "app/settings/AppGlobals.h"
#include "app/settings/Xattr.h"
#include "app/storage/RBDocumentController.h"
#include "app/themes/DrawnTab_p.h"
#include "app/themes/NoteTheme.h"
#include "app/themes/ThemeManager.h"
#include "app/themes/TitleTheme.h"
#include "framework/GraphicsContext.h"
#include "platform/xattr/FileLabels.h"

#include "tests/app/ThemeTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

#include <cmath>
#include <functional>

using themetest::FakeScreens;

namespace {

// Handed to note themes as their background colour. Each part is a whole number of 255ths (0.2 is
// 51, 0.6 is 153), so the pixel expected below has no rounding in it.
const Color Paper = Color::deviceRGB(0.2, 0.6, 1.0);
const QColor PaperPixel(51, 153, 255, 255);
// 0.98 of 255 is 249.9, and 90 % of 255 is 229.5, both rounded up. Colours here are not multiplied
// by their alpha, which is also how QImage::pixelColor returns them.
const QColor LightBodyPixel(250, 250, 250, 230); // white 0.98 at 90 %
const QColor DarkBodyPixel(0, 0, 0, 153);        // black at 60 %

// Indexed by the anchor number, so the order is fixed: 0 bottom, 1 top, 2 left, 3 right. Code
// below relies on the same order when it takes `anchor < 2` for a horizontal edge.
const char *const EdgeNames[] = {"bottom", "top", "left", "right"};

// Sets the global look for one scope and puts the former value back in the destructor. That also
// happens when a failed ASSERT leaves the test early, so a look does not leak into the next test.
// What is saved is the value found at construction, so the tag may be reassigned freely while the
// guard lives.
struct LookGuard {
    explicit LookGuard(long tag) : saved(vltSelectedThemeTag) { vltSelectedThemeTag = tag; }
    ~LookGuard() { vltSelectedThemeTag = saved; }
    long saved;
};

// The title's advance and line height in points, measured on our own.
QSizeF textSize(const QString &text, double points, bool bold)
{
    // Font metrics depend on the resolution of the device they are made for. Measuring against an
    // image, not the screen, matches tabs that are drawn into images.
    static const QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    QFont font = QGuiApplication::font();
    font.setBold(bold);
    // Makes one point come out as one pixel of the device. At 96 dots per inch, 13 becomes 9.75,
    // and a 9.75 point font is 13 pixels high there.
    font.setPointSizeF(points * 72.0 / device.logicalDpiY());
    const QFontMetricsF metrics(font, &device);
    return QSizeF(metrics.horizontalAdvance(text), metrics.height());
}

// The depth below the baseline, in the font that textSize uses. The two set-ups must stay alike,
// since the title test adds this to the bottom of a line box of that font.
double descent(double points, bool bold)
{
    static const QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    QFont font = QGuiApplication::font();
    font.setBold(bold);
    font.setPointSizeF(points * 72.0 / device.logicalDpiY());
    return QFontMetricsF(font, &device).descent();
}

// A tab's size from its length and thickness along an edge.
QSizeF alongEdge(long anchor, double length, double thickness)
{
    // The narrowing to float comes before rounding up and matters: a sum such as 85.0000000001 is
    // exactly 85 as a float and stays 85, where rounding up the double would give 86.
    const double l = std::ceil(float(length));
    const double t = std::ceil(float(thickness));
    // Bottom and top tabs run along the width, left and right ones along the height. A tab 157
    // long and 31 thick is 157 x 31 on the first two edges and 31 x 157 on the others.
    return anchor < 2 ? QSizeF(l, t) : QSizeF(t, l);
}

QVariantList colorList(std::initializer_list<int> numbers)
{
    QVariantList list;
    for (int n : numbers)
        list.append(n);
    return list;
}

// Builds a note theme on the blue paper. Labels are colour numbers; with none given the list is
// present but empty.
std::unique_ptr<NoteTheme> noteTheme(const QString &identifier, const QString &title = QStringLiteral("T"),
                                     const QVariantList &labels = {})
{
    auto theme = std::make_unique<NoteTheme>();
    theme->setUserInfo({{QStringLiteral("documentBackgroundColor"), QVariant::fromValue(Paper)},
                        {QStringLiteral("labelColors"), labels}});
    theme->setIdentifier(identifier);
    // Catches an identifier that did not take, before a puzzling size or colour failure follows
    // from it. It has to be EXPECT, because ASSERT can only be used in a function returning void.
    EXPECT_EQ(theme->identifier(), identifier);
    theme->setTitle(title);
    return theme;
}

// The counterpart of noteTheme for title themes. The type picks the style: 0 is the full tab and 1
// the mini tab in the tables below, and 5 stands for a type that draws nothing.
std::unique_ptr<TitleTheme> titleTheme(int type, const QString &title = QStringLiteral("T"),
                                       const QVariantList &labels = {})
{
    auto theme = std::make_unique<TitleTheme>(type);
    theme->setTitle(title);
    theme->setUserInfo({{QStringLiteral("labelColors"), labels}});
    return theme;
}

// Where a point of a tab standing on its edge lies in the view (y up): `along` from the
// start of the edge (left end of a bottom or top tab, the top end of a left tab, the bottom
// end of a right tab), `fromScreen` away from the screen side.
QPointF viewPoint(long anchor, const QSizeF &view, double along, double fromScreen)
{
    // The left edge counts from the top, hence the subtraction from the height. In a view of 31 x
    // 157, 25 along and 6 from the screen is (6, 132) on the left edge and (25, 25) on the right
    // one.
    switch (anchor) {
    case 0: return {along, fromScreen};
    case 1: return {along, view.height() - fromScreen};
    case 2: return {fromScreen, view.height() - along};
    default: return {view.width() - fromScreen, along};
    }
}

// The image's size in points: 314 x 62 pixels at a ratio of 2 are 157 x 31.
QSizeF viewSize(const QImage &image)
{
    return QSizeF(image.width() / image.devicePixelRatio(), image.height() / image.devicePixelRatio());
}

// Reads the pixel under a point of the view. The view counts y upwards and the image counts rows
// downwards, so at a ratio of 2 and a height of 31 the point (25, 6) is column 50, row 50. A y of
// exactly 0 falls one row below the image, which is why callers sample at 0.5.
QColor pixelAt(const QImage &image, QPointF view)
{
    const double s = image.devicePixelRatio();
    const int x = int(std::floor(view.x() * s));
    const int y = int(std::floor((viewSize(image).height() - view.y()) * s));
    // Outside the image counts as fully transparent, so such a point passes a test for an open
    // area and fails one for a body colour.
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return QColor(0, 0, 0, 0);
    return image.pixelColor(x, y);
}

QColor tabPixel(const QImage &image, long anchor, double along, double fromScreen)
{
    return pixelAt(image, viewPoint(anchor, viewSize(image), along, fromScreen));
}

// Compares each channel by itself, alpha included. The slack covers the rounding that comes from
// storing colours multiplied by their alpha and dividing it out again on reading.
bool near(const QColor &a, const QColor &b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

std::string describe(const QColor &c)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha()).toStdString();
}

// Pixels where two renderings differ, in view coordinates (pixel centres).
QList<QPointF> inkBetween(const QImage &with, const QImage &without)
{
    QList<QPointF> ink;
    // Images of unequal size cannot be compared pixel by pixel. The empty result makes the
    // callers' checks on the amount of ink fail, so a mismatch does not pass unnoticed.
    if (with.size() != without.size())
        return ink;
    const double s = with.devicePixelRatio();
    const double height = with.height() / s;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x) {
            const QColor a = with.pixelColor(x, y);
            const QColor b = without.pixelColor(x, y);
            const int difference = std::abs(a.red() - b.red()) + std::abs(a.green() - b.green())
                                   + std::abs(a.blue() - b.blue()) + std::abs(a.alpha() - b.alpha());
            // The four channel differences are summed, and the threshold drops faint edge pixels.
            // Black on the blue paper differs by 51 + 153 + 255 = 459 at full cover, so a pixel
            // counts from a little over a quarter of cover.
            if (difference > 120)
                ink.append(QPointF((x + 0.5) / s, height - (y + 0.5) / s));
        }
    return ink;
}

// Inverse of viewPoint: (along, fromScreen).
QPointF tabCoordinates(long anchor, const QSizeF &view, QPointF point)
{
    // Each case undoes the same case of viewPoint, so the two must be changed together. In a view
    // of 31 x 157, (6, 132) on the left edge gives back (25, 6).
    switch (anchor) {
    case 0: return {point.x(), point.y()};
    case 1: return {point.x(), view.height() - point.y()};
    case 2: return {view.height() - point.y(), point.x()};
    default: return {point.y(), view.width() - point.x()};
    }
}

// The drawn styles, each with its look and how its body and far side look.
struct Style {
    const char *name;
    long look;                                       // vltSelectedThemeTag
    // Makes a new theme with the given title at each call, so no drawing can depend on an earlier
    // one.
    std::function<std::unique_ptr<Theme>(const QString &title)> make;
    double sampleAlong;                              // a point of the body before the title
    double titleStart;                               // along the edge, with no tag dots
    // Given in the edge's frame, except on the top edge, where it is the height in the view
    // itself. It depends on the anchor because the title sits higher in a top tab's view.
    std::function<double(long anchor)> titleY;       // bottom of the title's line box
    // The size and weight of the title's font, from which the tests work out its width and
    // baseline.
    double points;
    bool bold;
    QColor body;
    // The alpha allowed at the far side and also ahead of the body's start. 0 asks for full
    // transparency, and 255 sets no limit at all.
    double maxFarAlpha;                              // at the view's far side
    bool farSideIsRim;                               // the dark mini image shows its rim there
};

std::vector<Style> styles()
{
    // The title heights must agree with those in LayoutOfBodyTitleAndTruncation: 14 on the top
    // edge and 2 elsewhere for full tabs and TAB1, 5 and 0 for TAB2.
    const auto large = [](long anchor) { return anchor == 1 ? 14.0 : 2.0; };
    const auto slim = [](long anchor) { return anchor == 1 ? 5.0 : 0.0; };
    // Mini tabs put the title at 5 on the top edge, at -1 on the bottom edge in the light look,
    // and at -2 in the remaining cases. A negative height puts the bottom of the line box past the
    // screen edge, with the glyphs themselves standing a descent higher.
    const auto mini = [](bool light) {
        return [light](long anchor) { return anchor == 1 ? 5.0 : anchor == 0 && light ? -1.0 : -2.0; };
    };
    const auto title = [](int type) {
        return [type](const QString &t) { return std::unique_ptr<Theme>(titleTheme(type, t)); };
    };
    // The closure keeps the pointer, not a copy of the text. That holds because the identifiers
    // passed in are string literals, which outlive the returned vector.
    const auto note = [](const char *identifier) {
        return [identifier](const QString &t) { return std::unique_ptr<Theme>(noteTheme(QString::fromLatin1(identifier), t)); };
    };
    // The two dark styles use different tags, 2 and 0, so both values other than 1 are seen to
    // give the dark look. The title starts are those without dots or labels: 39 for full tabs, 17
    // for mini ones, 15 for notes.
    return {
        {"full light", 1, title(0), 25, 39, large, 13, false, LightBodyPixel, 0, false},
        {"full dark", 2, title(0), 25, 39, large, 13, true, DarkBodyPixel, 0, false},
        {"mini light", 1, title(1), 10, 17, mini(true), 11, false, LightBodyPixel, 0, false},
        {"mini dark", 0, title(1), 10, 17, mini(false), 11, true, DarkBodyPixel, 255, true},
        {"TAB1", 1, note("TAB1"), 12, 15, large, 13, true, PaperPixel, 64, false},
        {"TAB2", 1, note("TAB2"), 10, 15, slim, 11, true, PaperPixel, 64, false},
    };
}

// Compares the four numbers one by one, so a failure names the side that is off.
void expectRect(const QRectF &actual, const QRectF &expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

} // namespace

// The expected length is the measured title plus a fixed part, the dots and a few spare points.
// For the full tab with two dots that is 54 + 18 + 5, so a title 80 wide gives 157. Dots take 13,
// 18 and 23 points for one, two and three, and further colours add nothing.
TEST(DrawnTabs, TitleThemeSizeFollowsTitleDotsAndEdge)
{
    struct Row {
        const char *name;
        int type;
        long look;
        const char *title;
        QVariantList labels;
        long anchor;
        const char *measured; // what the size counts
        double points;
        bool bold;
        double extraLength;
        double extraThickness;
    };
    // Without a title the two styles differ: the full tab measures an empty text, so its line
    // height still counts, while the mini tab measures a question mark.
    const Row rows[] = {
        {"full dark, two dots, bottom", 0, 2, "Projects", colorList({6, 3}), 0, "Projects", 13, true, 54 + 18 + 5, 15},
        {"full dark, two dots, left", 0, 2, "Projects", colorList({6, 3}), 2, "Projects", 13, true, 54 + 18 + 5, 15},
        {"full light, no dots, top", 0, 1, "Projects", {}, 1, "Projects", 13, false, 54 + 5, 15},
        {"full, no title counts an empty one", 0, 1, "", {}, 3, "", 13, false, 54 + 5, 15},
        {"mini dark, no dots, bottom", 1, 0, "Projects", {}, 0, "Projects", 11, true, 30 + 4, 5},
        {"mini light, five dots count three", 1, 1, "Projects", colorList({1, 2, 3, 4, 5}), 2, "Projects", 11, false,
         30 + 23 + 4, 5},
        {"mini, no title counts a question mark", 1, 1, "", colorList({6}), 3, "?", 11, false, 30 + 13 + 4, 5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The look has to be set before the size is asked for. Dark titles are bold and light ones
        // are not, so the same title differs in width between looks.
        LookGuard look(row.look);
        auto theme = titleTheme(row.type, QString::fromUtf8(row.title), row.labels);
        const QSizeF text = textSize(QString::fromUtf8(row.measured), row.points, row.bold);
        EXPECT_EQ(theme->sizeForAnchor(row.anchor),
                  alongEdge(row.anchor, text.width() + row.extraLength, text.height() + row.extraThickness));
    }

    // Other types measure 10 x 10 on every edge and draw nothing.
    auto other = titleTheme(5, QStringLiteral("Projects"), colorList({6}));
    // A title and a label are given on purpose, to show that neither makes such a tab grow.
    for (long anchor = 0; anchor < 4; ++anchor) {
        SCOPED_TRACE(EdgeNames[anchor]);
        EXPECT_EQ(other->sizeForAnchor(anchor), QSizeF(10, 10));
        FakeScreens screens(2);
        // A length of 0 keeps the natural one. At a factor of 2 the 10 x 10 points become 20 x 20
        // pixels.
        const QImage image = other->createScaledImageForAnchor(anchor, 0);
        ASSERT_EQ(image.size(), QSize(20, 20));
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ASSERT_EQ(image.pixelColor(x, y).alpha(), 0);
    }
}

// Both note styles measure their title in bold, whatever the look, so no look is set here. A label
// lengthens TAB1 by 20 points (30 to 50) and TAB2 by 12 (30 to 42), and leaves the thickness as it
// was.
TEST(DrawnTabs, NoteThemeSizeFollowsTitleAndLabel)
{
    struct Row {
        const char *name;
        const char *identifier;
        const char *title;
        QVariantList labels;
        long anchor;
        const char *measured;
        double points;
        double extraLength;
        double extraThickness;
    };
    // The first colour alone decides whether a note is labelled: {0, 6} measures like no label. An
    // empty title is measured as "No Title" on TAB1 and as "?" on TAB2.
    const Row rows[] = {
        {"TAB1 bottom", "TAB1", "Groceries", {}, 0, "Groceries", 13, 30, 15},
        {"TAB1 labelled, left", "TAB1", "Groceries", colorList({6}), 2, "Groceries", 13, 50, 15},
        {"TAB1 first colour 0 is not labelled", "TAB1", "Groceries", colorList({0, 6}), 1, "Groceries", 13, 30, 15},
        {"TAB1 without title", "TAB1", "", {}, 0, "No Title", 13, 30, 15},
        {"TAB2 labelled, right", "TAB2", "Groceries", colorList({2}), 3, "Groceries", 11, 42, 5},
        {"TAB2 without title", "TAB2", "", {}, 1, "?", 11, 30, 5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto theme = noteTheme(QString::fromLatin1(row.identifier), QString::fromUtf8(row.title), row.labels);
        const QSizeF text = textSize(QString::fromUtf8(row.measured), row.points, true);
        EXPECT_EQ(theme->sizeForAnchor(row.anchor),
                  alongEdge(row.anchor, text.width() + row.extraLength, text.height() + row.extraThickness));
    }
}

TEST(DrawnTabs, TitleAttributesFollowLookAndStyle)
{
    struct Row {
        const char *name;
        // A function and not a value, because the attributes depend on the look. Computed while
        // the table is built, they would all reflect the look set at that moment instead of the
        // row's own.
        std::function<TitleAttributes()> attributes;
        long look;
        QColor color;
        double points;
        bool bold;
    };
    const auto full = [] { return TitleTheme(0).titleAttributes(); };
    const auto mini = [] { return TitleTheme(1).titleAttributes(); };
    // Notes keep black bold titles in both looks, so TAB1 is asked under the light tag and TAB2
    // under a dark one. For title themes 0 and 2 must give the same dark attributes.
    const Row rows[] = {
        {"full light", full, 1, QColor::fromRgbF(0.3f, 0.3f, 0.3f), 13, false},
        {"full dark (0)", full, 0, Qt::white, 13, true},
        {"full dark (2)", full, 2, Qt::white, 13, true},
        {"mini light", mini, 1, QColor::fromRgbF(0.3f, 0.3f, 0.3f), 11, false},
        {"mini dark", mini, 2, Qt::white, 11, true},
        {"TAB1", [] { return noteTheme(QStringLiteral("TAB1"))->titleAttributes(); }, 1, Qt::black, 13, true},
        {"TAB2", [] { return noteTheme(QStringLiteral("TAB2"))->titleAttributes(); }, 2, Qt::black, 11, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        LookGuard look(row.look);
        const TitleAttributes attributes = row.attributes();
        EXPECT_TRUE(near(attributes.color.toQColor(), row.color, 1)) << describe(attributes.color.toQColor());
        // The font reports its nominal size, 13 or 11, without the conversion to a device's
        // resolution that textSize makes.
        EXPECT_DOUBLE_EQ(attributes.font.pointSizeF(), row.points);
        EXPECT_EQ(attributes.font.bold(), row.bold);
    }
}

// Checks the layout functions alone, with plain numbers and without fonts or images. Bodies begin
// past the screen edge: the full one starts at -10 and is 31 thick, so it shows from 0 to 21 and
// its rounded corners on the screen side fall outside the view.
TEST(DrawnTabs, LayoutOfBodyTitleAndTruncation)
{
    using DrawnTab::Layout;
    struct Row {
        const char *name;
        Layout layout;
        QRectF body;
        QPointF title;
        double titleWidth;
        // True where the title's place is meant in the view's own coordinates instead of the
        // edge's frame. In the table that is the mini tab and TAB2 on the top edge, but not the
        // full tab or TAB1.
        bool titleInView;
        QPointF tags;
    };
    // The title gets what the margins and dots leave. A full tab 157 long has 157 - 54 - 18 = 85,
    // and drawn 120 long it has 48. A mini tab 100 long has 100 - 30 - 2 = 68 without dots and 100
    // - 30 - 13 = 57 with one. A labelled TAB2 starts its title at 23 instead of 15, which leaves
    // 82 - 23 - 15 = 44.
    const Row rows[] = {
        // Full tab, two dots (18 points): 157 x 31 along a bottom edge.
        {"full bottom", DrawnTab::fullTitleLayout(0, QSizeF(157, 31), 18), QRectF(10, -10, 137, 31), QPointF(57, 2),
         85, false, QPointF(39, 2)},
        {"full drawn 120 long", DrawnTab::fullTitleLayout(0, QSizeF(120, 31), 18), QRectF(10, -10, 100, 31),
         QPointF(57, 2), 48, false, QPointF(39, 2)},
        {"full top", DrawnTab::fullTitleLayout(1, QSizeF(157, 31), 18), QRectF(10, 10, 137, 31), QPointF(57, 14), 85,
         false, QPointF(39, 14)},
        {"full left", DrawnTab::fullTitleLayout(2, QSizeF(31, 157), 0), QRectF(10, -10, 137, 31), QPointF(39, 2), 103,
         false, QPointF(39, 2)},
        // Mini tab: without dots d = 2.
        {"mini light bottom", DrawnTab::miniTitleLayout(0, QSizeF(100, 18), 0, true), QRectF(5, -15, 90, 29),
         QPointF(17, -1), 68, false, QPointF(15, -1)},
        {"mini dark bottom", DrawnTab::miniTitleLayout(0, QSizeF(100, 18), 0, false), QRectF(5, -15, 90, 29),
         QPointF(17, -2), 68, false, QPointF(15, -2)},
        {"mini top, one dot", DrawnTab::miniTitleLayout(1, QSizeF(100, 18), 13, true), QRectF(5, -15, 90, 29),
         QPointF(28, 5), 57, true, QPointF(15, 5)},
        {"mini right: thickness is the width", DrawnTab::miniTitleLayout(3, QSizeF(18, 100), 0, true),
         QRectF(5, -15, 90, 28), QPointF(17, -2), 68, false, QPointF(15, -2)},
        // TAB1: title 70 x 16, 100 long.
        {"TAB1 bottom", DrawnTab::largeNoteLayout(0, QSizeF(100, 31)), QRectF(10, -10, 80, 31), QPointF(15, 2), 70,
         false, QPointF(15, 2)},
        {"TAB1 drawn 80 long", DrawnTab::largeNoteLayout(0, QSizeF(80, 31)), QRectF(10, -10, 60, 31), QPointF(15, 2),
         50, false, QPointF(15, 2)},
        {"TAB1 top", DrawnTab::largeNoteLayout(1, QSizeF(100, 31)), QRectF(10, 10, 80, 31), QPointF(15, 14), 70,
         false, QPointF(15, 14)},
        // TAB2: title 40 x 14, labelled: 82 x 19.
        {"TAB2 labelled bottom", DrawnTab::slimNoteLayout(0, QSizeF(82, 19), true), QRectF(5, -5, 72, 19),
         QPointF(23, 0), 44, false, QPointF(23, 0)},
        {"TAB2 labelled top", DrawnTab::slimNoteLayout(1, QSizeF(82, 19), true), QRectF(5, -5, 72, 19),
         QPointF(23, 5), 44, true, QPointF(23, 5)},
        {"TAB2 left", DrawnTab::slimNoteLayout(2, QSizeF(17, 82), false), QRectF(5, -5, 72, 17), QPointF(15, 0), 52,
         false, QPointF(15, 0)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        expectRect(row.layout.body, row.body);
        EXPECT_EQ(row.layout.titleOrigin, row.title);
        EXPECT_DOUBLE_EQ(row.layout.titleWidth, row.titleWidth);
        EXPECT_EQ(row.layout.titleInView, row.titleInView);
        EXPECT_EQ(row.layout.tagsOrigin, row.tags);
    }

    // The dark mini image in three slices along a 100-point tab.
    const std::array<QRectF, 3> slices = DrawnTab::miniHeaderSlices(100);
    // The end slices keep their width of 9 and the middle one takes the rest. With 5 points free
    // at both ends, 100 - 10 - 18 = 72 is left, and the slices meet at 14 and 86 without a gap or
    // an overlap.
    expectRect(slices[0], QRectF(5, 0, 9, 19));
    expectRect(slices[1], QRectF(14, 0, 72, 19));
    expectRect(slices[2], QRectF(86, 0, 9, 19));
}

// The outline is the body, in the view's coordinates, for each edge.
TEST(DrawnTabs, MaskPathIsTheBodyInTheView)
{
    struct Row {
        const char *name;
        int type;
        long look;
        long anchor;
        QSizeF view;
        QRectF bounds; // empty: no outline
    };
    // The bounds follow from the bodies in the layout test. A full body runs from 10 to 147 along
    // the edge and from -10 to 21 away from it. In a view 31 wide and 157 high that is x from -10
    // to 21 on the left edge and x from 10 to 41 on the right, with y from 10 to 147 on both.
    const Row rows[] = {
        {"full bottom", 0, 2, 0, QSizeF(157, 31), QRectF(10, -10, 137, 31)},
        {"full top", 0, 1, 1, QSizeF(157, 31), QRectF(10, 10, 137, 31)},
        {"full left", 0, 2, 2, QSizeF(31, 157), QRectF(-10, 10, 31, 137)},
        {"full right", 0, 1, 3, QSizeF(31, 157), QRectF(10, 10, 31, 137)},
        {"mini light bottom", 1, 1, 0, QSizeF(100, 18), QRectF(5, -15, 90, 29)},
        {"mini light top", 1, 1, 1, QSizeF(100, 18), QRectF(5, 4, 90, 29)},
        {"mini light left", 1, 1, 2, QSizeF(18, 100), QRectF(-15, 5, 28, 90)},
        {"mini light right", 1, 1, 3, QSizeF(18, 100), QRectF(5, 5, 28, 90)},
        {"mini dark has none", 1, 2, 0, QSizeF(100, 18), QRectF()},
        {"other types have none", 5, 1, 0, QSizeF(100, 18), QRectF()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        LookGuard look(row.look);
        // The outline is asked for with the view at the origin, so its bounds can be compared with
        // the row's directly. Parts of the body that stick out of the view stay in the path and
        // are not clipped.
        const QPainterPath path = TitleTheme(row.type).createMaskPathForAnchor(row.anchor, QRectF(QPointF(0, 0), row.view));
        // A rectangle without width and height marks the rows that must give an empty path. They
        // are done here, since bounds would tell nothing about them.
        if (row.bounds.isNull()) {
            EXPECT_TRUE(path.isEmpty());
            continue;
        }
        const QRectF bounds = path.boundingRect();
        EXPECT_NEAR(bounds.left(), row.bounds.left(), 1e-6);
        EXPECT_NEAR(bounds.top(), row.bounds.top(), 1e-6);
        EXPECT_NEAR(bounds.right(), row.bounds.right(), 1e-6);
        EXPECT_NEAR(bounds.bottom(), row.bounds.bottom(), 1e-6);
        // Rounded: a corner of the bounds is outside, the middle inside.
        EXPECT_FALSE(path.contains(bounds.topLeft() + QPointF(0.3, 0.3)));
        EXPECT_TRUE(path.contains(bounds.center()));
    }
}

// Every style on every edge at both screen factors: the body stands on the screen side, in
// its colour, and the far side is open.
TEST(DrawnTabs, BodyStandsOnTheScreenSide)
{
    // The factor changes the number of pixels but no expected point, since sampling is done in
    // points. Both factors therefore share the same table of styles.
    for (double factor : {1.0, 2.0}) {
        FakeScreens screens(factor);
        for (const Style &style : styles()) {
            LookGuard look(style.look);
            for (long anchor = 0; anchor < 4; ++anchor) {
                SCOPED_TRACE(std::string(style.name) + " " + EdgeNames[anchor] + " x" + std::to_string(int(factor)));
                std::unique_ptr<Theme> theme = style.make(QStringLiteral("T"));
                const QSizeF size = theme->sizeForAnchor(anchor);
                const QImage image = theme->createScaledImageForAnchor(anchor, 0);
                ASSERT_FALSE(image.isNull());
                EXPECT_DOUBLE_EQ(image.devicePixelRatio(), factor);
                // The cut to whole numbers loses nothing, as the sizes have been rounded up to
                // whole points and the factors are 1 and 2.
                EXPECT_EQ(image.size(), QSize(int(size.width() * factor), int(size.height() * factor)));

                const double thickness = anchor < 2 ? size.height() : size.width();
                // Half a point in is the middle of the first pixel row at a factor of 1. Sampling
                // there and again at 6 shows that the body reaches the screen edge in one even
                // colour. The place along the edge lies ahead of the title, so no glyph can
                // disturb the reading.
                const QColor screenSide = tabPixel(image, anchor, style.sampleAlong, 0.5);
                const QColor middle = tabPixel(image, anchor, style.sampleAlong, 6);
                EXPECT_TRUE(near(screenSide, style.body)) << describe(screenSide);
                EXPECT_TRUE(near(middle, style.body)) << describe(middle);

                // The dark mini image's rim lies 1.5 points below its far edge, at 17.5.
                const double farSide = style.farSideIsRim ? std::min(17.5, thickness - 0.5) : thickness - 0.5;
                const QColor far = tabPixel(image, anchor, style.sampleAlong, farSide);
                if (style.farSideIsRim) {
                    // The rim is told from the body by being bright and nearly opaque: the body is
                    // black with an alpha of 153 and would fail both checks.
                    EXPECT_GT(far.red(), 180) << describe(far);
                    EXPECT_GT(far.alpha(), 180) << describe(far);
                } else {
                    EXPECT_LE(far.alpha(), style.maxFarAlpha) << describe(far);
                }
                // Before the body's start the tab is open too.
                EXPECT_LE(tabPixel(image, anchor, 1, 6).alpha(), style.maxFarAlpha);
            }
        }
    }
}

// The title starts where it should along the edge, and its glyphs stand upright on the
// bottom and top edges and face away from the screen on the left and right ones.
TEST(DrawnTabs, TitleIsUprightAndStartsAtItsPlace)
{
    // Which way the top of the glyphs points in the view.
    const QPointF up[] = {{0, 1}, {0, 1}, {1, 0}, {-1, 0}};
    for (double factor : {1.0, 2.0}) {
        FakeScreens screens(factor);
        for (const Style &style : styles()) {
            LookGuard look(style.look);
            for (long anchor = 0; anchor < 4; ++anchor) {
                SCOPED_TRACE(std::string(style.name) + " " + EdgeNames[anchor] + " x" + std::to_string(int(factor)));
                std::unique_ptr<Theme> withTitle = style.make(QStringLiteral("T"));
                // A space has no ink, so the two images differ just by the glyph. An empty title
                // would not do, since some styles measure a replacement text for it.
                std::unique_ptr<Theme> blank = style.make(QStringLiteral(" "));
                // Both images are made with the size of the titled theme. A blank tab's natural
                // size would be narrower, and inkBetween gives nothing for images of unequal size.
                const QSizeF size = withTitle->sizeForAnchor(anchor);
                QImage a, b;
                // Drawing at a given size is called on the concrete class, so the theme is cast
                // back first. The second cast needs no check because both themes come from the
                // same factory.
                if (auto *t = dynamic_cast<TitleTheme *>(withTitle.get())) {
                    a = t->createImageForAnchor(anchor, size);
                    b = static_cast<TitleTheme *>(blank.get())->createImageForAnchor(anchor, size);
                } else {
                    a = static_cast<NoteTheme *>(withTitle.get())->createImageForAnchor(anchor, size);
                    b = static_cast<NoteTheme *>(blank.get())->createImageForAnchor(anchor, size);
                }
                const QList<QPointF> ink = inkBetween(a, b);
                // Stops here when no title was drawn. The minima and maxima below would otherwise
                // keep their start values and give misleading failures.
                ASSERT_GT(ink.size(), 6);

                const QSizeF view = viewSize(a);
                double alongMin = 1e9, alongMax = -1e9;
                double upMin = 1e9, upMax = -1e9;
                for (const QPointF &p : ink) {
                    const QPointF tab = tabCoordinates(anchor, view, p);
                    alongMin = std::min(alongMin, tab.x());
                    alongMax = std::max(alongMax, tab.x());
                    // The height of the point in the glyph's own sense of up, as a dot product
                    // with the unit vector. On the left edge this is x, and on the right edge it
                    // is -x, hence negative.
                    const double u = p.x() * up[anchor].x() + p.y() * up[anchor].y();
                    upMin = std::min(upMin, u);
                    upMax = std::max(upMax, u);
                }
                const double tw = textSize(QStringLiteral("T"), style.points, style.bold).width();
                EXPECT_GE(alongMin, style.titleStart - 1);
                EXPECT_LE(alongMax, style.titleStart + tw + 1);
                // The foot of the "T" stands on the baseline, a descent above the line box's
                // bottom (in the edge frame, or in the view on the top edge).
                const double baseline = style.titleY(anchor) + descent(style.points, style.bold);
                // On the right edge the height is -x, and x is the width less the distance from
                // the screen, so the baseline moves by the width: at 5 points in a view 31 wide it
                // is expected at -26. The slack covers pixel centres and soft glyph edges.
                EXPECT_NEAR(upMin, anchor == 3 ? baseline - view.width() : baseline, 1.0);

                // A "T": wide at its top, narrow at its foot.
                const double quarter = (upMax - upMin) / 4;
                double topMin = 1e9, topMax = -1e9, footMin = 1e9, footMax = -1e9;
                for (const QPointF &p : ink) {
                    const double u = p.x() * up[anchor].x() + p.y() * up[anchor].y();
                    // The coordinate at right angles to up, which is x on the bottom and top edges
                    // and -y on the left. Its sign does not matter, because just the spread of
                    // values is used.
                    const double across = p.x() * up[anchor].y() - p.y() * up[anchor].x();
                    // Sorts the ink into the top and the bottom quarter of the glyph and ignores
                    // the middle. Neither band can be empty, since the highest and the lowest
                    // pixel belong to them.
                    if (u >= upMax - quarter) {
                        topMin = std::min(topMin, across);
                        topMax = std::max(topMax, across);
                    } else if (u <= upMin + quarter) {
                        footMin = std::min(footMin, across);
                        footMax = std::max(footMax, across);
                    }
                }
                // The bar must be more than twice as wide as the stem. A glyph standing on its
                // head would swap the two bands and fail.
                EXPECT_GT(topMax - topMin, 2 * (footMax - footMin));
            }
        }
    }
}

// A title too long for the tab is cut to the room the tab gives it, not more.
TEST(DrawnTabs, LongTitlesAreCutToTheirRoom)
{
    FakeScreens screens(1);
    const QString longTitle = QStringLiteral("Things to keep for much later, sorted by colour");
    struct Row {
        const char *name;
        std::function<QImage(const QString &)> render;
        double start;
        double room;
    };
    const auto title = [](int type, long look) {
        // The guard sits inside the closure, so the look is in force while the theme is built and
        // drawn, and is put back before the next row runs.
        return [type, look](const QString &text) {
            LookGuard guard(look);
            return titleTheme(type, text)->createImageForAnchor(0, QSizeF(120, 31));
        };
    };
    const auto note = [](const char *identifier) {
        return [identifier](const QString &text) {
            return noteTheme(QString::fromLatin1(identifier), text)->createImageForAnchor(0, QSizeF(120, 31));
        };
    };
    // Start and room add up to 105 in each row, which is 15 points short of the 120 the tab is
    // drawn at: 39 + 66, 17 + 88, and 15 + 90 for both notes.
    const Row rows[] = {
        {"full", title(0, 1), 39, 120 - 54},
        {"mini", title(1, 1), 17, 120 - 30 - 2},
        {"TAB1", note("TAB1"), 15, 120 - 30},
        {"TAB2", note("TAB2"), 15, 120 - 30},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QList<QPointF> ink = inkBetween(row.render(longTitle), row.render(QStringLiteral(" ")));
        ASSERT_FALSE(ink.isEmpty());
        double right = 0;
        for (const QPointF &p : ink)
            right = std::max(right, p.x());
        // The rightmost ink must lie from 89 to 106. The upper bound catches a title that runs
        // over the end of its room, the lower one a title that was left out or cut much too early.
        EXPECT_LE(right, row.start + row.room + 1);
        EXPECT_GE(right, row.start + row.room - 16); // cut, not dropped
    }
}

// The icon and the tag dots of a folder note sit where the layout puts them on every edge;
// the mini tab's dots on the top edge are in the view's own coordinates, like its title.
TEST(DrawnTabs, IconAndTagDotsOnEveryEdge)
{
    FakeScreens screens(2);
    // 40 pixels for the 20 points the icon takes at a factor of 2. The plain green fill makes any
    // point within it give the same reading.
    QImage icon(40, 40, QImage::Format_ARGB32_Premultiplied);
    icon.fill(QColor(0, 200, 0));
    const QColor red = platform::FileLabels::labelColor(6);
    // Dots are shaded by a gradient, so an exact match with the label colour cannot be expected.
    // Full alpha and a clear lead of red over green tell a dot from both body colours and from the
    // icon.
    const auto reddish = [&red](const QColor &c) {
        return c.alpha() == 255 && std::abs(c.red() - red.red()) < 40 && c.red() > c.green() + 40;
    };
    for (long look : {1L, 2L}) {
        LookGuard guard(look);
        for (long anchor = 0; anchor < 4; ++anchor) {
            SCOPED_TRACE(std::string(look == 1 ? "light " : "dark ") + EdgeNames[anchor]);
            auto full = titleTheme(0, QStringLiteral("Projects"), colorList({6}));
            full->setUserInfo({{QStringLiteral("labelColors"), colorList({6})}, {QStringLiteral("icon"), icon}});
            const QImage f = full->createScaledImageForAnchor(anchor, 0);
            const double fullThickness = anchor < 2 ? viewSize(f).height() : viewSize(f).width();
            // The icon fills (15, 0, 20, 20) of the edge frame, (15, 13, ...) on the top edge.
            const double iconMiddle = anchor == 1 ? fullThickness - 23 : 10;
            EXPECT_TRUE(near(tabPixel(f, anchor, 25, iconMiddle), QColor(0, 200, 0))) << describe(tabPixel(f, anchor, 25, iconMiddle));
            // The dot's disc spans 3 to 13 above the dots' origin at (39, 2), or (39, 14).
            const double dotMiddle = anchor == 1 ? fullThickness - 22 : 10;
            EXPECT_TRUE(reddish(tabPixel(f, anchor, 44, dotMiddle))) << describe(tabPixel(f, anchor, 44, dotMiddle));

            auto mini = titleTheme(1, QStringLiteral("Projects"), colorList({6}));
            const QImage m = mini->createScaledImageForAnchor(anchor, 0);
            const QSizeF view = viewSize(m);
            // Dots origin (15, y): y = 5 in the view on the top edge, else -2 (-1 for a light
            // bottom tab) in the edge frame.
            const QPointF dot = anchor == 1 ? QPointF(20, 5 + 8)
                                            : viewPoint(anchor, view, 20, (anchor == 0 && look == 1 ? -1 : -2) + 8);
            EXPECT_TRUE(reddish(pixelAt(m, dot))) << describe(pixelAt(m, dot));
        }
    }
}

// One theme object is drawn twice with nothing but the global tag changed in between. It fails if
// a theme holds on to the look, or to an image, from its first drawing.
TEST(DrawnTabs, SwitchingTheLookChangesTheNextDrawing)
{
    FakeScreens screens(1);
    auto theme = titleTheme(0, QStringLiteral("Projects"));
    LookGuard look(1);
    const QImage light = theme->createScaledImageForAnchor(0, 0);
    // Assigned directly because the guard above is still alive and will restore the tag that was
    // set before the test.
    vltSelectedThemeTag = 2;
    const QImage dark = theme->createScaledImageForAnchor(0, 0);
    EXPECT_TRUE(near(tabPixel(light, 0, 25, 6), LightBodyPixel));
    EXPECT_TRUE(near(tabPixel(dark, 0, 25, 6), DarkBodyPixel));
}

// Anchors just below and just above the valid range must give a null image, from the scaled call
// as well as from the one with an explicit size.
TEST(DrawnTabs, BitmapsOnlyForTheFourEdges)
{
    FakeScreens screens(1);
    auto title = titleTheme(0);
    auto note = noteTheme(QStringLiteral("TAB2"));
    for (long anchor : {-1L, 4L}) {
        SCOPED_TRACE(anchor);
        EXPECT_TRUE(title->createScaledImageForAnchor(anchor, 0).isNull());
        EXPECT_TRUE(title->createImageForAnchor(anchor, QSizeF(50, 20)).isNull());
        EXPECT_TRUE(note->createScaledImageForAnchor(anchor, 0).isNull());
    }
    // A length along the edge replaces the natural one; the thickness stays.
    const QSizeF natural = note->sizeForAnchor(2);
    // A left tab runs along the height, so 150 replaces the height and the width stays natural.
    // The factor is 1, so points and pixels are the same number here.
    const QImage stretched = note->createScaledImageForAnchor(2, 150);
    EXPECT_EQ(stretched.size(), QSize(int(natural.width()), 150));
    // A size without any length gives a null image even on a valid edge.
    EXPECT_TRUE(title->createImageForAnchor(0, QSizeF(0, 20)).isNull());
}

// Copies are made through Theme and come back as Theme pointers, so the casts show that the
// concrete class survived. Equal sizes on top of that show that type, title and labels came along,
// as the size depends on them.
TEST(DrawnTabs, CopiesKeepTheirClassAndStyle)
{
    FakeScreens screens(1);
    const QVariantMap info{{QStringLiteral("labelColors"), colorList({6})}};
    TitleTheme mini(1);
    mini.setScale(0.4);
    mini.setTitle(QStringLiteral("Inbox"));
    mini.setUserInfo(info);
    const std::unique_ptr<Theme> copy = mini.copy();
    const auto *titleCopy = dynamic_cast<TitleTheme *>(copy.get());
    // Must stop the test on failure, because the pointer is used on the next line.
    ASSERT_NE(titleCopy, nullptr);
    EXPECT_EQ(titleCopy->titleThemeType(), 1);
    EXPECT_DOUBLE_EQ(copy->scale(), 0.4);
    EXPECT_EQ(copy->title(), QStringLiteral("Inbox"));
    EXPECT_EQ(copy->userInfo(), info);
    EXPECT_TRUE(copy->identifier().isEmpty());
    EXPECT_EQ(copy->sizeForAnchor(2), mini.sizeForAnchor(2));

    auto slim = noteTheme(QStringLiteral("TAB2"), QStringLiteral("Groceries"), colorList({6}));
    const std::unique_ptr<Theme> slimCopy = slim->copy();
    ASSERT_NE(dynamic_cast<NoteTheme *>(slimCopy.get()), nullptr);
    EXPECT_EQ(slimCopy->identifier(), QStringLiteral("TAB2"));
    EXPECT_EQ(slimCopy->sizeForAnchor(1), slim->sizeForAnchor(1));
    // Compares the pixels of both drawings, which covers the paper colour and the label that the
    // size check cannot tell apart.
    EXPECT_EQ(slimCopy->createScaledImageForAnchor(1, 0), slim->createScaledImageForAnchor(1, 0));

    // New drawn themes are titled "Untitled".
    EXPECT_EQ(TitleTheme().title(), QStringLiteral("Untitled"));
    EXPECT_EQ(NoteTheme().title(), QStringLiteral("Untitled"));
}

// A character whose identifier merely begins with "TAB" is artwork like any other.
TEST(DrawnTabs, OtherTabCharactersAreArtwork)
{
    FakeScreens screens(2);
    QImage art(60, 30, QImage::Format_ARGB32);
    art.fill(QColor(200, 40, 40));
    // The character is written to disk as a bundle: a list with one record, and next to it the
    // picture that the record names as its bottom image.
    const QString dir = RBDocumentController::customThemesFolderPath() + QStringLiteral("/tabx.notesthemebundle");
    QDir().mkpath(dir);
    ASSERT_TRUE(platform::writePlistFile(dir + QStringLiteral("/tabx.plist"),
                                         QVariantList{themetest::record(QStringLiteral("TABX"),
                                                                        {{QStringLiteral("imageBottom"), QStringLiteral("x")}})},
                                         platform::PlistFormat::Xml));
    ASSERT_TRUE(testsupport::writeFile(dir + QStringLiteral("/x.png"), themetest::compressedPng(art)));
    // Has to come after both files are written and before an identifier is set, so that the themes
    // below can find the new character.
    ThemeManager::sharedManager().loadThemes();

    NoteTheme note;
    note.setScale(0.5);
    note.setIdentifier(QStringLiteral("TABX"));
    ASSERT_EQ(note.identifier(), QStringLiteral("TABX"));
    // The reference is a plain Theme with the same scale and identifier. The note must match it in
    // size, image and drawing on each edge, which it would not if it drew its own tab.
    Theme plain;
    plain.setScale(0.5);
    plain.setIdentifier(QStringLiteral("TABX"));
    for (long anchor = 0; anchor < 4; ++anchor) {
        SCOPED_TRACE(EdgeNames[anchor]);
        EXPECT_EQ(note.sizeForAnchor(anchor), plain.sizeForAnchor(anchor));
        EXPECT_EQ(note.createScaledImageForAnchor(anchor, 200), plain.createScaledImageForAnchor(anchor, 200));
        // Both start fully transparent, so the comparison covers the area around the artwork as
        // well as the artwork.
        QImage drawnNote(80, 80, QImage::Format_ARGB32_Premultiplied), drawnPlain(80, 80, QImage::Format_ARGB32_Premultiplied);
        drawnNote.fill(Qt::transparent);
        drawnPlain.fill(Qt::transparent);
        {
            // The contexts live in a block of their own, so they are gone, and drawing has ended,
            // before the two images are compared.
            GraphicsContext a(drawnNote), b(drawnPlain);
            note.drawForAnchor(anchor, QRectF(0, 0, 40, 40), a);
            plain.drawForAnchor(anchor, QRectF(0, 0, 40, 40), b);
        }
        EXPECT_EQ(drawnNote, drawnPlain);
    }
    EXPECT_NE(dynamic_cast<NoteTheme *>(note.copy().get()), nullptr);
    // The folder goes first and the reload second, so that the shared manager, which outlives this
    // test, is loaded again without the extra character.
    QDir(dir).removeRecursively();
    ThemeManager::sharedManager().loadThemes();
}

// The three stops run from a paler shade through the label colour to a darker one. A colour with a
// saturation of 0.5 and a value of 1 starts at a saturation of 0.4 and ends at a value of 0.9.
TEST(DrawnTabs, LabelGradientShadesTheLabelColour)
{
    // Runs over the numbers 1 to 7. 0 is left out, as it counts as no label elsewhere in these
    // tests.
    for (long number = 1; number < 8; ++number) {
        SCOPED_TRACE(number);
        const QColor c = platform::FileLabels::labelColor(number);
        const GraphicsContext::Gradient gradient = TitleTheme::gradientForLabel(number);
        // Checked first and with ASSERT, because the three colours are then read by index.
        ASSERT_EQ(gradient.colors.size(), 3);
        EXPECT_EQ(gradient.locations, (QList<qreal>{0, 0.5, 1}));
        const QColor lighter = gradient.colors[0].toQColor();
        const QColor middle = gradient.colors[1].toQColor();
        const QColor darker = gradient.colors[2].toQColor();
        EXPECT_TRUE(near(middle, c, 1));
        EXPECT_NEAR(lighter.hsvSaturationF(), c.hsvSaturationF() * 0.8, 0.01);
        EXPECT_NEAR(lighter.valueF(), c.valueF(), 0.01);
        EXPECT_NEAR(darker.hsvSaturationF(), c.hsvSaturationF(), 0.01);
        EXPECT_NEAR(darker.valueF(), c.valueF() * 0.9, 0.01);
        for (const QColor &shade : {lighter, middle, darker})
            EXPECT_EQ(shade.alpha(), 255);
    }
}

// Tag dots in a drawing context: the last three colours, the last one leftmost and on top,
// and the context is left without their shadow.
TEST(DrawnTabs, TagDotsInADrawingContext)
{
    QImage image(60, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        GraphicsContext context(image);
        // Of the five colours 3, 4 and 6 are drawn. Counted from the end, 6 is at x 5, 4 at 10 and
        // 3 at 15, so neighbouring dots of 10 overlap by half.
        Xattr::drawTags(context, colorList({1, 2, 3, 4, 6}), QPointF(5, 5));
        // This rectangle is a probe: drawn after the dots in the same context, it would show a
        // shadow if one were still switched on.
        context.setFillColor(Color::deviceRGB(0, 0, 0, 1));
        context.fillRect(QRectF(40, 10, 10, 10));
    }
    // Takes y upwards from the bottom of the image, like the drawing calls: in this image of 30
    // rows a y of 10 is row 19.
    const auto at = [&image](double x, double y) { return image.pixelColor(int(x), image.height() - 1 - int(y)); };
    // The wide tolerance makes room for the gradient's shading, while full alpha rules out a
    // shadow or a half covered pixel.
    const auto like = [](const QColor &c, const QColor &label) {
        return c.alpha() == 255 && std::abs(c.red() - label.red()) < 50 && std::abs(c.green() - label.green()) < 50
               && std::abs(c.blue() - label.blue()) < 50;
    };
    // Dots of 10 at x 5, 10 and 15, from y 8 to 18; the gradient runs over y 5 to 27.
    EXPECT_TRUE(like(at(6.5, 10), platform::FileLabels::labelColor(6))) << describe(at(6.5, 10));
    EXPECT_TRUE(like(at(12, 10), platform::FileLabels::labelColor(6))) << describe(at(12, 10)); // the top dot covers
    EXPECT_TRUE(like(at(23.5, 10), platform::FileLabels::labelColor(3))) << describe(at(23.5, 10));
    EXPECT_EQ(at(28, 13).alpha(), 0);
    // The rectangle drawn afterwards casts no shadow.
    EXPECT_EQ(at(45, 9).alpha(), 0);
    EXPECT_EQ(at(45, 8).alpha(), 0);

    // An empty list must leave the image untouched, down to the last pixel.
    QImage none(20, 20, QImage::Format_ARGB32_Premultiplied);
    none.fill(Qt::transparent);
    {
        GraphicsContext context(none);
        Xattr::drawTags(context, {}, QPointF(0, 0));
    }
    for (int y = 0; y < none.height(); ++y)
        for (int x = 0; x < none.width(); ++x)
            ASSERT_EQ(none.pixelColor(x, y).alpha(), 0);
}

// With SKERRIT_PREVIEW_DIR set, writes drawn-tabs.png there: every style on the four edges
// at screen factors 1 and 2, for looking at.
TEST(DrawnTabs, ContactSheet)
{
    // Without the variable the test is reported as skipped, not as passed, and nothing is written
    // to disk.
    const QByteArray folder = qgetenv("SKERRIT_PREVIEW_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "set SKERRIT_PREVIEW_DIR to write the contact sheet";
    QImage icon(40, 40, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    {
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(90, 160, 230));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(2, 8, 36, 28), 4, 4);
    }
    const QVariantMap folderInfo{{QStringLiteral("labelColors"), colorList({6, 3})}, {QStringLiteral("icon"), icon}};
    struct Entry {
        const char *name;
        long look;
        std::function<std::unique_ptr<Theme>()> make;
    };
    // The title entries hold folderInfo by reference. It is a local of this test, declared before
    // them, so it is still there when they are called further down.
    const Entry entries[] = {
        {"full light", 1, [&] { auto t = titleTheme(0, QStringLiteral("Projects")); t->setUserInfo(folderInfo); return std::unique_ptr<Theme>(std::move(t)); }},
        {"full dark", 2, [&] { auto t = titleTheme(0, QStringLiteral("Projects")); t->setUserInfo(folderInfo); return std::unique_ptr<Theme>(std::move(t)); }},
        {"mini light", 1, [&] { auto t = titleTheme(1, QStringLiteral("Projects")); t->setUserInfo(folderInfo); return std::unique_ptr<Theme>(std::move(t)); }},
        {"mini dark", 2, [&] { auto t = titleTheme(1, QStringLiteral("Projects")); t->setUserInfo(folderInfo); return std::unique_ptr<Theme>(std::move(t)); }},
        {"TAB1", 1, [] { return std::unique_ptr<Theme>(noteTheme(QStringLiteral("TAB1"), QStringLiteral("Groceries"))); }},
        {"TAB2", 1, [] { return std::unique_ptr<Theme>(noteTheme(QStringLiteral("TAB2"), QStringLiteral("Groceries"), colorList({6}))); }},
    };
    // Rows and names grow in step, one of each for every entry at every factor, and the painting
    // loop uses the same index for both.
    QList<QList<QImage>> rows;
    QStringList names;
    for (double factor : {1.0, 2.0}) {
        FakeScreens screens(factor);
        for (const Entry &entry : entries) {
            LookGuard look(entry.look);
            QList<QImage> images;
            for (long anchor = 0; anchor < 4; ++anchor) {
                QImage image = entry.make()->createScaledImageForAnchor(anchor, 0);
                // Makes one pixel of the tab one pixel of the sheet. With a ratio of 2 left on it,
                // the image would be painted at half its pixel size and its detail lost.
                image.setDevicePixelRatio(1);
                images.append(image);
            }
            rows.append(images);
            names.append(QStringLiteral("%1 x%2").arg(QLatin1String(entry.name)).arg(factor));
        }
    }
    // The sheet is 90 + 4 * 340 = 1450 pixels wide: one column for the names and four for the
    // edges.
    const int cell = 340, label = 90;
    QList<int> heights;
    for (const QList<QImage> &images : rows) {
        int h = 0;
        for (const QImage &image : images)
            h = std::max(h, image.height());
        // The tallest image of the row plus 8 pixels above and 8 below, matching the offset at
        // which the images are painted.
        heights.append(h + 16);
    }
    int total = 0;
    for (int h : heights)
        total += h;
    // A new QImage holds undefined pixels. The row backgrounds overwrite them all, since each is
    // as wide as the sheet and their heights add up to its own.
    QImage sheet(label + 4 * cell, total, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sheet);
    int y = 0;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        // Two alternating greys set the rows apart and show through where a tab is transparent.
        painter.fillRect(QRect(0, y, sheet.width(), heights[r]), r % 2 ? QColor(120, 130, 140) : QColor(150, 160, 170));
        painter.setPen(Qt::black);
        painter.drawText(QRect(4, y, label, heights[r]), Qt::AlignVCenter, names[r]);
        for (int a = 0; a < 4; ++a) {
            const QImage &image = rows[r][a];
            const QPoint at(label + a * cell + 8, y + 8);
            painter.fillRect(QRect(at, image.size()), QColor(255, 255, 255, 40)); // the bitmap's extent
            painter.drawImage(at, image);
        }
        y += heights[r];
    }
    // The painter has to let go of the image before it is saved, so it is ended here and not left
    // to its destructor.
    painter.end();
    EXPECT_TRUE(sheet.save(QString::fromLocal8Bit(folder) + QStringLiteral("/drawn-tabs.png")));
}
