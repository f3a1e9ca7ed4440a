/*
 * Tests a collection cell on two levels: the layout it computes and the pixels it draws. Layout
 * tests write settings to the shared user defaults, then compare the cell's frames, fonts and
 * title positions with worked values. Pixel tests pass a cell through render() and sample the
 * image with at(), which takes the same y-up points as the layout results. Hover tests put the
 * cell in a recording host and send enter and leave events directly. A cell needs its settings,
 * size and text before it is drawn, and whether its title is truncated is known only from its last
 * drawing.
 */
#include "app/controls/WQCollectionTooltipHost.h"
#include "app/controls/WQCollectionViewCell.h"
#include "app/settings/AppGlobals.h"
#include "app/settings/Xattr.h"
#include "framework/GraphicsContext.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/xattr/FileLabels.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QImage>
#include <QStringList>

#include <cmath>

namespace {

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standard();
}

// Resets the theme tag, a global that the title layout test changes, so that no later test
// inherits its look. User defaults are not restored here; tests that rely on an icon size write it
// first.
class CollectionViewCellTest : public ::testing::Test {
protected:
    void TearDown() override { vltSelectedThemeTag = 0; }
};

// The cell drawn at one pixel per point on transparency.
QImage render(WQCollectionViewCell &cell)
{
    // The image takes the cell's current size, so a test must resize the cell before calling this.
    // With the transparent fill, alpha 0 at a pixel means that nothing was drawn there.
    QImage image(cell.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    GraphicsContext context(image);
    cell.drawInContext(context);
    return image;
}

// The pixel holding the point (x, y) of the cell's y-up coordinates.
QColor at(const QImage &image, double x, double y)
{
    // Image rows count down from the top while y counts up from the bottom. In a 60-pixel image, y
    // = 57 lies in row 60 - 1 - 57 = 2.
    return image.pixelColor(int(std::floor(x)), image.height() - 1 - int(std::floor(y)));
}

QImage solid(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// Alpha is compared as well, so an expected colour built from three components also demands an
// opaque pixel.
void expectNear(const QColor &actual, const QColor &expected, int tolerance, const char *what)
{
    EXPECT_NEAR(actual.red(), expected.red(), tolerance) << what;
    EXPECT_NEAR(actual.green(), expected.green(), tolerance) << what;
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance) << what;
    EXPECT_NEAR(actual.alpha(), expected.alpha(), tolerance) << what;
}

// Records calls as strings in the order they arrive, so one list comparison checks the order, the
// arguments and that nothing else was called. Being a QWidget as well, it can serve as the cell's
// parent.
class FakeHost : public QWidget, public WQCollectionTooltipHost {
public:
    void setTooltipTargetFrame(const QRectF &frame) override { calls << QStringLiteral("frame %1,%2,%3,%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()); }
    void setTooltipTitle(const QString &title) override { calls << QStringLiteral("title ") + title; }
    void showTooltip() override { calls << QStringLiteral("show"); }
    void hideTooltip() override { calls << QStringLiteral("hide"); }
    QStringList calls;
};

// sendEvent delivers the event before it returns, so the host's calls can be checked straight
// after, wherever the real pointer is.
void enter(QWidget *widget)
{
    QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(widget, &event);
}

void leave(QWidget *widget)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &event);
}

// The size is held between 60 and 256 and is the height; the icon is 25 points smaller. Width adds
// the spacing, which never counts below 0: size 100 with spacing -5 stays 100 wide, and with
// spacing 150 it becomes 200, so only 100 of the spacing counts.
TEST_F(CollectionViewCellTest, GeometryFollowsTheClampedSettings)
{
    struct Case {
        QVariant size, spacing;
        double height, width, icon;
    };
    const Case cases[] = {
        {0, 0, 60, 60, 35},
        {300, 0, 256, 256, 231},
        {100, -5, 100, 100, 75},
        {100, 150, 100, 200, 75},
        {QVariant(), QVariant(), 60, 60, 35}, // missing settings
    };
    for (const Case &c : cases) {
        defaults().setObject(QStringLiteral("VLTIconSize"), c.size);
        defaults().setObject(QStringLiteral("VLTIconSpacing"), c.spacing);
        const QString what = c.size.toString() + QLatin1Char('/') + c.spacing.toString();
        EXPECT_EQ(WQCollectionViewCell::viewHeight(), c.height) << what.toStdString();
        EXPECT_EQ(WQCollectionViewCell::viewWidth(), c.width) << what.toStdString();
        EXPECT_EQ(WQCollectionViewCell::iconWidth(), c.icon) << what.toStdString();
    }
}

// Sizes 3 and 16 are the outermost ones accepted. A stored 2 or 17 is replaced by the default, 13
// for the grid and 14 for the list, rather than moved to the nearest limit.
TEST_F(CollectionViewCellTest, TitleFontSizesOutsideTheirRangeReadAsDefaults)
{
    struct Case {
        int stored, grid, list;
    };
    for (const Case &c : {Case{2, 13, 14}, Case{17, 13, 14}, Case{16, 16, 16}, Case{3, 3, 3}}) {
        defaults().setInteger(QStringLiteral("RBVLTGridFontSize"), c.stored);
        defaults().setInteger(QStringLiteral("RBVLTListFontSize"), c.stored);
        EXPECT_EQ(WQCollectionViewCell::gridFontSize(), c.grid) << c.stored;
        EXPECT_EQ(WQCollectionViewCell::listFontSize(), c.list) << c.stored;

        WQCollectionViewCell cell(QStringLiteral("c"));
        cell.resize(100, 80);
        cell.setText(QStringLiteral("Title"));
        EXPECT_EQ(cell.titleLayout(QRectF(0, 0, 100, 80)).font.pointSizeF(), c.grid) << c.stored;
        // Switching the mode on the same cell must switch its font size too, since the layout
        // reads the mode anew at each call.
        cell.setListMode(true);
        EXPECT_EQ(cell.titleLayout(QRectF(0, 0, 300, 21)).font.pointSizeF(), c.list) << c.stored;
    }
}

TEST_F(CollectionViewCellTest, IconFrames)
{
    defaults().setInteger(QStringLiteral("VLTIconSize"), 80); // icon width 55
    struct Case {
        QRectF bounds;
        bool list;
        QRectF frame;
    };
    const Case cases[] = {
        // ceiling(22.5) + 1, 20 points above the bottom edge, 5 below the top.
        {QRectF(0, 0, 100, 80), false, QRectF(24, 20, 55, 55)},
        {QRectF(0, 0, 101, 80), false, QRectF(24, 20, 55, 55)},
        {QRectF(5, 7, 100, 80), false, QRectF(29, 27, 55, 55)},
        {QRectF(0, 0, 300, 21), true, QRectF(10, 2, 16, 16)},
        {QRectF(3, 4, 300, 21), true, QRectF(13, 6, 16, 16)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WQCollectionViewCell::iconFrameForBounds(c.bounds, c.list), c.frame) << c.bounds.x() << " " << c.bounds.width();
}

// One cell passes through three targets in turn: the icon frame while it has a title, the whole
// bounds once the title is empty, and the small list icon. A cell without an image gives an empty
// rectangle.
TEST_F(CollectionViewCellTest, ImageIsScaledIntoItsTargetOnTheBottomEdge)
{
    defaults().setInteger(QStringLiteral("VLTIconSize"), 80);
    WQCollectionViewCell cell(QStringLiteral("c"));
    const QRectF bounds(0, 0, 100, 80);
    EXPECT_TRUE(cell.imageRectForBounds(bounds).isEmpty());

    cell.setImage(solid(QSize(110, 55), Qt::red));
    cell.setText(QStringLiteral("T"));
    // Half scale into the 55-point frame: 55 x 27.5, centred on the width by rounding 22.5.
    EXPECT_EQ(cell.imageRectForBounds(bounds), QRectF(23, 20, 55, 27.5));
    // Without a title the whole cell is the target.
    cell.setText(QString());
    // The width limits the scale: 100 / 110 turns 110 x 55 into 100 x 50, resting on the bottom
    // edge of the 80-point cell.
    EXPECT_EQ(cell.imageRectForBounds(bounds), QRectF(0, 0, 100, 50));
    // The list icon is stretched.
    cell.setListMode(true);
    EXPECT_EQ(cell.imageRectForBounds(QRectF(0, 0, 300, 21)), QRectF(10, 2, 16, 16));
}

// The same cell is reused for every case, so each one sets all the modes, the colours and the
// theme tag. Tag mode places colour marks beside the title and has no pill; label mode has no
// marks and gets a pill only when there are colours.
TEST_F(CollectionViewCellTest, TitleLayoutByMode)
{
    WQCollectionViewCell cell(QStringLiteral("c"));
    cell.setText(QStringLiteral("Notes"));
    const QRectF grid(0, 0, 120, 80);
    const QRectF list(0, 0, 300, 21);
    const Color white = Color::calibratedWhite(1, 1);

    struct Case {
        const char *name;
        bool tag, listMode, yosemite;
        QVariantList colors;
        long look;
    };
    const Case cases[] = {
        {"label grid", false, false, false, {}, 0},
        {"label grid coloured", false, false, false, {2}, 0},
        {"label list coloured", false, true, false, {2}, 0},
        {"tag grid", true, false, false, {2, 4}, 0},
        {"tag grid light look", true, false, true, {2, 4}, 1},
        {"tag list", true, true, false, {2}, 0},
    };
    for (const Case &c : cases) {
        cell.setTagMode(c.tag);
        cell.setListMode(c.listMode);
        cell.setYosemiteMode(c.yosemite);
        cell.setLabelColors(c.colors);
        vltSelectedThemeTag = c.look;
        const QRectF bounds = c.listMode ? list : grid;
        const WQCollectionViewCell::TitleLayout l = cell.titleLayout(bounds);
        // Text metrics depend on the installed fonts, so the expected positions are built from the
        // measured title size instead of fixed numbers.
        const double tw = l.size.width();
        const double th = l.size.height();
        SCOPED_TRACE(c.name);
        EXPECT_EQ(l.title, QStringLiteral("Notes"));
        EXPECT_GT(tw, 0);
        if (c.tag) {
            EXPECT_EQ(l.color, c.yosemite ? Color::calibratedWhite(0.1, 1) : white);
            EXPECT_FALSE(l.pillClip);
            ASSERT_TRUE(l.tagsOrigin);
            if (c.listMode) {
                EXPECT_EQ(l.origin, QPointF(37, 3));
                // The marks start 20 points before the right edge, 300 - 20 = 280, however wide
                // the title is.
                EXPECT_EQ(*l.tagsOrigin, QPointF(280, 3));
            } else {
                const double dw = Xattr::widthForTags(c.colors);
                // Marks and title are centred as one block, marks first. With a title 40 wide and
                // marks 20 wide, the block starts at (120 - 60) / 2 = 30 and the title at 50.
                const double x = (120 - (tw + dw)) / 2;
                EXPECT_DOUBLE_EQ(l.tagsOrigin->x(), x);
                EXPECT_DOUBLE_EQ(l.origin.x(), x + dw);
                EXPECT_EQ(l.origin.y(), 5);
                // The weight follows the theme tag, whereas the colour checked above follows the
                // Yosemite mode; the light look case sets both.
                EXPECT_EQ(l.font.bold(), c.look != 1);
            }
        } else {
            EXPECT_EQ(l.color, c.colors.isEmpty() ? white : Color::calibratedWhite(0, 1));
            EXPECT_FALSE(l.tagsOrigin);
            const QPointF origin = c.listMode ? QPointF(37, 3) : QPointF((120 - tw) / 2, 5);
            EXPECT_EQ(l.origin, origin);
            EXPECT_EQ(l.font.bold(), !c.listMode);
            ASSERT_EQ(bool(l.pillClip), !c.colors.isEmpty());
            if (l.pillClip) {
                // The pill reaches 10 points past the title on each side and is one point lower
                // than the title is high. A title 40 wide at x = 40 gets a pill from 30 to 90.
                EXPECT_EQ(*l.pillClip, QRectF(origin.x() - 10, origin.y(), tw + 20, th - 1));
                // The gradient area is 20 points higher than the pill, th + 19 against th - 1, so
                // the pill shows just the lower part of the gradient.
                EXPECT_EQ(l.pillGradient, QRectF(origin.x(), origin.y(), tw, th + 19));
            }
        }
    }
}

// The title is too long for the cell, so its laid-out width follows the room available: 120 points
// without colours, and 120 - 20 = 100 once the pill's two 10-point ends need space.
TEST_F(CollectionViewCellTest, ColoursNarrowTheTitleByTwenty)
{
    WQCollectionViewCell cell(QStringLiteral("c"));
    cell.setTagMode(false);
    cell.setText(QStringLiteral("A rather long title for a small cell"));
    const QRectF bounds(0, 0, 120, 80);
    const double plain = cell.titleLayout(bounds).size.width();
    cell.setLabelColors({3});
    const double coloured = cell.titleLayout(bounds).size.width();
    EXPECT_LE(plain, 120);
    EXPECT_LE(coloured, 100);
    EXPECT_LT(coloured, plain);
}

TEST_F(CollectionViewCellTest, TruncationAndTooltipHandOff)
{
    FakeHost host;
    // The host is the parent and deletes the cell, hence the bare new.
    auto *cell = new WQCollectionViewCell(QStringLiteral("c"), &host);
    cell->setGeometry(10, 20, 100, 80);
    EXPECT_FALSE(cell->titleTruncated()); // never drawn

    cell->setText(QStringLiteral("Short"));
    // Drawing is what updates titleTruncated(), so each new text must be rendered before the flag
    // or the tooltip is checked.
    render(*cell);
    EXPECT_FALSE(cell->titleTruncated());
    enter(cell);
    // Frame and title are handed over on every entry into a visible window, but show follows only
    // for a truncated title. The frame is the cell's geometry in its parent.
    EXPECT_EQ(host.calls, QStringList({QStringLiteral("frame 10,20,100,80"), QStringLiteral("title Short")}));
    host.calls.clear();
    leave(cell);
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("hide")});
    host.calls.clear();

    const QString longTitle = QStringLiteral("Quarterly planning meeting notes and minutes");
    cell->setText(longTitle);
    render(*cell);
    EXPECT_TRUE(cell->titleTruncated());
    // The ellipsis stands in the middle: the shown title keeps the first and last letters of the
    // full one, while the tooltip gets the whole text.
    const QString shown = cell->titleLayout(QRectF(0, 0, 100, 80)).title;
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_TRUE(shown.startsWith(QLatin1Char('Q')));
    EXPECT_TRUE(shown.endsWith(QLatin1Char('s')));
    enter(cell);
    EXPECT_EQ(host.calls, QStringList({QStringLiteral("frame 10,20,100,80"), QStringLiteral("title ") + longTitle,
                                       QStringLiteral("show")}));
    host.calls.clear();

    // A fully transparent window gets nothing on entry; leaving still hides.
    host.setWindowOpacity(0);
    enter(cell);
    EXPECT_TRUE(host.calls.isEmpty());
    leave(cell);
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("hide")});
}

// The host is the cell's grandparent here. The title is truncated, so a cell that searched further
// up than its direct parent would leave calls in the list.
TEST_F(CollectionViewCellTest, OnlyTheItemViewAsSuperviewIsTold)
{
    FakeHost host;
    QWidget middle(&host);
    auto *cell = new WQCollectionViewCell(QStringLiteral("c"), &middle);
    cell->resize(100, 80);
    cell->setText(QStringLiteral("Quarterly planning meeting notes and minutes"));
    render(*cell);
    enter(cell);
    leave(cell);
    EXPECT_TRUE(host.calls.isEmpty());
}

// Each property is first moved away from its fresh value, so that a reset can be told from a
// property left alone. Selection, hover, image and colours are cleared and selection drawing is
// turned back on; text, modes, index and identifier survive.
TEST_F(CollectionViewCellTest, PrepareForReuseClearsMarksImageAndColoursOnly)
{
    WQCollectionViewCell cell(QStringLiteral("kept"));
    cell.setIndex(4);
    cell.setText(QStringLiteral("T"));
    cell.setImage(solid(QSize(4, 4), Qt::red));
    cell.setLabelColors({2});
    cell.setSelected(true);
    cell.setHovering(true);
    cell.setDrawSelection(false);
    cell.setListMode(true);
    cell.setInaccessible(true);
    cell.prepareForReuse();
    EXPECT_FALSE(cell.isSelected());
    EXPECT_FALSE(cell.isHovering());
    EXPECT_TRUE(cell.drawSelection());
    EXPECT_TRUE(cell.image().isNull());
    EXPECT_TRUE(cell.labelColors().isEmpty());
    EXPECT_EQ(cell.text(), QStringLiteral("T"));
    EXPECT_TRUE(cell.listMode());
    EXPECT_TRUE(cell.inaccessible());
    EXPECT_EQ(cell.index(), 4);
    EXPECT_EQ(cell.cellIdentifier(), QStringLiteral("kept"));
    EXPECT_TRUE(WQCollectionViewCell(QStringLiteral("n")).tagMode()); // a current system
}

// Icon size 60: the grid icon frame is (14, 20, 35, 35) in a 60 x 60 cell.
class CellPixels : public CollectionViewCellTest {
protected:
    // The frame's left edge comes from the same rule as in the icon frame test: (60 - 35) / 2 =
    // 12.5, rounded up to 13, plus 1 gives 14.
    void SetUp() override
    {
        defaults().setInteger(QStringLiteral("VLTIconSize"), 60);
        cell.resize(60, 60);
        cell.setText(QStringLiteral(" ")); // a title, so the icon keeps to its frame
    }
    WQCollectionViewCell cell{QStringLiteral("c")};
    const QColor selection{194, 199, 209};
};

// Dimming must apply to the icon alone. The point (30, 57) lies above the icon, where just the
// selection shows, and (30, 37) lies inside it.
TEST_F(CellPixels, InaccessibleIconAtHalfOpacityMarksUnaffected)
{
    cell.setImage(solid(QSize(35, 35), Qt::red));
    cell.setSelected(true);
    const QImage normal = render(cell);
    cell.setInaccessible(true);
    const QImage dimmed = render(cell);

    expectNear(at(normal, 30, 57), selection, 2, "selection above the icon");
    expectNear(at(dimmed, 30, 57), selection, 2, "selection above the dimmed icon");
    expectNear(at(normal, 30, 37), QColor(255, 0, 0), 2, "icon");
    // Half of red plus half of the selection: (255 + 194) / 2 is about 225, 199 / 2 about 100 and
    // 209 / 2 about 105.
    expectNear(at(dimmed, 30, 37), QColor(225, 100, 105), 3, "half the icon over the selection");

    cell.setSelected(false);
    const QColor alone = at(render(cell), 30, 37);
    // Without a selection behind it, the half opacity stays in the alpha channel, 128 of 255, and
    // the red keeps its full strength.
    EXPECT_NEAR(alone.alpha(), 128, 2);
    EXPECT_NEAR(alone.red(), 255, 2);
}

TEST_F(CellPixels, HighlightDarkensOnlyWhatIsDrawnInsideTheIconFrame)
{
    // Icon frame x 14..49, y 20..55; the image fills its lower half (drawn at 13..48, 20..37).
    cell.setImage(solid(QSize(35, 17), Qt::red));
    cell.setHighlighted(true);
    const QImage alone = render(cell);
    // Highlighting leaves about two thirds of the brightness: 255 x 0.67 is about 171.
    expectNear(at(alone, 30, 28), QColor(171, 0, 0), 3, "icon darkened");
    EXPECT_EQ(at(alone, 30, 45).alpha(), 0) << "nothing drawn above the image stays empty";
    EXPECT_EQ(at(alone, 5, 28).alpha(), 0) << "outside the icon frame";

    cell.setSelected(true);
    const QImage selected = render(cell);
    // The selection counts as drawn content, so it darkens within the icon frame even where the
    // image does not reach: 194, 199 and 209 become about 130, 133 and 140. The next two points
    // lie outside the frame and keep the plain colour.
    expectNear(at(selected, 30, 45), QColor(130, 133, 140), 3, "selection inside the icon frame");
    expectNear(at(selected, 30, 57), selection, 2, "selection above the icon frame");
    expectNear(at(selected, 8, 45), selection, 2, "selection left of the icon frame");
}

TEST_F(CellPixels, PaintedWidgetIsTheDrawingTurnedIntoTheWidget)
{
    cell.setImage(solid(QSize(35, 17), Qt::red)); // the lower half of the icon frame
    // grab() goes through the widget's own painting, while render() calls drawInContext directly.
    // The image spans y 20 to 37; the height 28 is row 31 of the grabbed picture, and 45 is row
    // 14.
    const QImage painted = cell.grab().toImage();
    ASSERT_EQ(painted.size(), QSize(60, 60));
    expectNear(painted.pixelColor(30, 60 - 1 - 28), QColor(255, 0, 0), 2, "image 28 points up");
    EXPECT_NE(painted.pixelColor(30, 60 - 1 - 45), QColor(255, 0, 0)) << "nothing 45 points up";
}

TEST_F(CollectionViewCellTest, LabelPillAndTitleColours)
{
    WQCollectionViewCell cell(QStringLiteral("c"));
    cell.resize(120, 80);
    // A new cell starts in tag mode, which draws no pill, so label mode has to be chosen first.
    cell.setTagMode(false);
    cell.setText(QStringLiteral("MMMM"));
    const QRectF bounds(0, 0, 120, 80);

    // Without colours: a white title and no pill.
    WQCollectionViewCell::TitleLayout l = cell.titleLayout(bounds);
    QImage image = render(cell);
    EXPECT_EQ(at(image, l.origin.x() - 5, l.origin.y() + 1.5).alpha(), 0) << "no pill";
    int inked = 0;
    for (int x = int(l.origin.x()); x < int(l.origin.x() + l.size.width()); ++x) {
        for (double y = l.origin.y(); y < l.origin.y() + l.size.height(); ++y) {
            const QColor c = at(image, x, y);
            // Faint pixels at the edges of the glyphs are skipped. The count after the loop makes
            // sure that some solid pixels were really examined.
            if (c.alpha() > 200) {
                ++inked;
                EXPECT_GT(std::min({c.red(), c.green(), c.blue()}), 200) << x << "," << y;
            }
        }
    }
    EXPECT_GT(inked, 10);

    // Colour number 2: a pill from the Finder's green at its bottom toward white, a black title.
    cell.setLabelColors({2});
    // Colours can narrow the title and move its origin, so the layout is taken again before any
    // point is derived from it.
    l = cell.titleLayout(bounds);
    image = render(cell);
    const QColor green = platform::FileLabels::labelColor(2);
    // In the left end, below and above its middle.
    const QColor low = at(image, l.origin.x() - 2.5, l.origin.y() + 1.5);
    // The pill ends one point below the title's top, so 3.5 points down is still inside it. Both
    // samples lie 2.5 points left of the title, where no glyph covers the gradient.
    const QColor high = at(image, l.origin.x() - 2.5, l.origin.y() + l.size.height() - 3.5);
    expectNear(low, green, 12, "pill at its bottom");
    EXPECT_GT(high.red(), low.red() + 20);
    EXPECT_GE(high.green(), low.green());
    EXPECT_GT(high.blue(), low.blue() + 20);
    // The pill begins 10 points left of the title, so 12 points left must be empty.
    EXPECT_EQ(at(image, l.origin.x() - 12, l.origin.y() + 5).alpha(), 0) << "outside the pill";
    int black = 0;
    for (int x = int(l.origin.x()); x < int(l.origin.x() + l.size.width()); ++x) {
        for (double y = l.origin.y(); y < l.origin.y() + l.size.height() - 1; ++y) {
            const QColor c = at(image, x, y);
            // The darkest accepted value is tested on the largest component, so a strong green
            // from the pill cannot count as black.
            if (c.alpha() > 200 && std::max({c.red(), c.green(), c.blue()}) < 60)
                ++black;
        }
    }
    EXPECT_GT(black, 10);
}

} // namespace
