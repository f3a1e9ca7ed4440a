/*
 * Exercises the popup menu from its pure geometry up to real windows. layoutRow fits items into a
 * row by raising a truncation level and places the page-switch segment, and placement positions
 * menu and arrow around a target; both are tested with plain numbers. Single buttons are then
 * pressed and released without a menu. The last tests open a target window, wait until it is
 * exposed, give the menu its window, target rectangle and items, and check paging, hiding,
 * following and rendered pixels. Actions and window moves arrive through the event loop, so those
 * tests have to wait for them.
 */
#include "framework/RBMenuItem.h"
#include "framework/RBMenuItemButton.h"
#include "framework/RBMenuView.h"
#include "framework/UIImage.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QRasterWindow>
#include <QScreen>
#include <QTest>

#include <memory>

namespace {

using ItemList = RBMenuView::ItemList;

// An item whose standard width is `width`: an image of width - 16 points.
std::shared_ptr<RBMenuItem> imageItem(double width, std::function<void()> action = {})
{
    auto item = std::make_shared<RBMenuItem>();
    // The cast drops fractions, and a width of 16 or less would leave a null image.
    QImage image(int(width - 16), 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    UIImage wrapper;
    wrapper.setImage(image);
    item->setImage(wrapper);
    item->setAction(std::move(action));
    return item;
}

ItemList imageItems(std::initializer_list<double> widths)
{
    ItemList items;
    for (const double width : widths)
        items.append(imageItem(width));
    return items;
}

ItemList repeated(int count, double width)
{
    // Builds a separate item each time instead of repeating one pointer, because layout stores a
    // display width in each item.
    ItemList items;
    for (int i = 0; i < count; ++i)
        items.append(imageItem(width));
    return items;
}

QList<double> displayWidths(const ItemList &items)
{
    QList<double> widths;
    for (const auto &item : items)
        widths.append(item->displayWidth());
    return widths;
}

bool waitFor(const std::function<bool()> &done, int milliseconds = 1000)
{
    // Keeps the event loop running while it polls, so timers and window events get through, and
    // returns early once the condition holds.
    return QTest::qWaitFor(done, milliseconds);
}

} // namespace

// A row has to fit widestRow without the 40 points of side margins; if it doesn't, the next level
// is tried. Widths 300, 300 and 150 make 750, over 700, and level 1 caps them to 200 + 200 + 150 =
// 550, for a window of 590. Level 2 is the last: 30 items of 100 still exceed 1420, so the window
// stops at 1420 + 40 while the segments keep their widths and run past it.
TEST(PopupRowMenu, RowWidthsTruncateInLevels)
{
    struct Row {
        const char *name;
        ItemList items;
        double widestRow;
        unsigned level;
        double windowWidth;
        QList<double> widths;
    };
    // At level 2 an image's margins shrink from 16 to 12 points, so the item of 40, whose image is
    // 24 wide, becomes 36. The -20 row shows the formula without a screen: -20 + 40 leaves a
    // window 20 wide.
    const Row rows[] = {
        {"fits", imageItems({80, 90, 60}), 1420, 0, 270, {80, 90, 60}},
        {"level 1 caps at 200", imageItems({300, 300, 150}), 700, 1, 590, {200, 200, 150}},
        {"level 2 caps at 100", repeated(10, 250), 1500, 2, 1040, QList<double>(10, 100)},
        {"level 2 of a small image", imageItems({600, 600, 40}), 400, 2, 276, {100, 100, 36}},
        {"still too wide: the widest row", repeated(30, 120), 1420, 2, 1460, QList<double>(30, 100)},
        {"no screen", imageItems({80}), -20, 2, 20, {76}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const RBMenuView::Row laid = RBMenuView::layoutRow(row.items, 0, false, row.widestRow, {});
        EXPECT_EQ(laid.truncateLevel, row.level);
        EXPECT_EQ(laid.windowSize, QSizeF(row.windowWidth, 80));
        EXPECT_EQ(displayWidths(laid.items), row.widths);
        // Segments touch each other, starting after the left margin of 20; the row is 40 high in
        // the middle of the 80-point window.
        qreal x = 20;
        for (qsizetype i = 0; i < laid.segments.size(); ++i) {
            EXPECT_EQ(laid.segments[i], QRectF(x, 20, row.widths[i], 40)) << "segment " << i;
            x += row.widths[i];
        }
    }
}

TEST(PopupRowMenu, TitleItemsTruncateByTheirTitles)
{
    auto item = std::make_shared<RBMenuItem>();
    item->setTitle(QStringLiteral("Copy"));
    const double standard = item->standardWidth();
    // Level 0 sets the title at 14 points with 24 points of margins; level 2 below uses 12 points
    // with 12.
    EXPECT_NEAR(standard, RBMenuItem::titleWidth(QStringLiteral("Copy"), 14) + 24, 1e-9);
    EXPECT_GT(standard, 24);
    item->setDisplayWidth(standard);
    item->setTruncateLevel(2);
    // The expected width is rounded to float first, hence a wider tolerance than the 1e-9 above.
    EXPECT_NEAR(item->displayWidth(), float(RBMenuItem::titleWidth(QStringLiteral("Copy"), 12) + 12), 1e-4);
    EXPECT_LT(item->displayWidth(), standard);
}

// The switch segment, 36 points wide, comes last on page 0 and first on page 1, and it counts
// toward the window's width.
TEST(PopupRowMenu, ASecondPageAddsTheSwitchSegment)
{
    int switched = 0;
    const ItemList primary = imageItems({80, 90});
    const RBMenuView::Row first = RBMenuView::layoutRow(primary, 0, true, 1420, [&] { ++switched; });
    ASSERT_EQ(first.items.size(), 3);
    EXPECT_EQ(first.items.last()->displayWidth(), 36);
    EXPECT_EQ(first.windowSize.width(), 80 + 90 + 36 + 40);
    // Its left edge is 20 + 80 + 90 = 190.
    EXPECT_EQ(first.segments.last(), QRectF(190, 20, 36, 40));

    const RBMenuView::Row second = RBMenuView::layoutRow(imageItems({60}), 1, true, 1420, [&] { ++switched; });
    ASSERT_EQ(second.items.size(), 2);
    EXPECT_EQ(second.items.first()->displayWidth(), 36);
    EXPECT_EQ(second.segments.first(), QRectF(20, 20, 36, 40));
    EXPECT_EQ(second.windowSize.width(), 36 + 60 + 40);
    // action() returns the stored function and the second pair of parentheses runs it, which shows
    // that the handler given to layoutRow became the segment's action.
    second.items.first()->action()();
    EXPECT_EQ(switched, 1);

    // Too wide: the switch segment on the primary page lies past the window's right edge.
    const RBMenuView::Row wide = RBMenuView::layoutRow(repeated(30, 120), 0, true, 1420, {});
    // Thirty items at 100 points put the switch segment at x 3020, far beyond 1460.
    EXPECT_EQ(wide.windowSize.width(), 1460);
    EXPECT_GT(wide.segments.last().left(), wide.windowSize.width());
}

// Coordinates are y-up, so a rectangle's y is its lower edge. Above the target the arrow point
// lies 15 under the target's top, 320 - 15 = 305, and the menu starts 5 higher. Below it, the
// point is 15 under the target's bottom, 560 - 15 = 545.
TEST(PopupRowMenu, PlacementPointsTheArrowAtTheTarget)
{
    const QRectF screen(0, 0, 1440, 900);
    const QRectF window(100, 100, 600, 500); // top at 600
    const QSizeF menu(270, 80);
    const QSizeF arrow(25, 25);
    struct Row {
        const char *name;
        QRectF target;
        QSizeF menu;
        bool below;
        QPointF point;
        QRectF frame;
    };
    // The point's x is the target's middle, kept 35 from the screen's edges: 1435 becomes 1405.
    // The menu is centred on it and then pushed onto the screen, so 1405 - 135 = 1270 becomes 1440
    // - 270 = 1170. A menu of 1460 can't fit and ends flush with the right edge, at -20. The odd
    // width spans 214.5 to 485.5, which grows to 214 to 486.
    const Row rows[] = {
        {"middle: above the target", {300, 300, 100, 20}, menu, false, {350, 305}, {215, 310, 270, 80}},
        {"near the window's top: below", {300, 560, 100, 20}, menu, true, {350, 545}, {215, 489, 270, 80}},
        {"far left: 35 from the edge", {0, 300, 10, 20}, menu, false, {35, 305}, {0, 310, 270, 80}},
        {"far right", {1430, 300, 10, 20}, menu, false, {1405, 305}, {1170, 310, 270, 80}},
        {"odd width rounds outward", {300, 300, 100, 20}, QSizeF(271, 80), false, {350, 305}, {214, 310, 272, 80}},
        {"wider than the screen", {300, 300, 100, 20}, QSizeF(1460, 80), false, {350, 305}, {-20, 310, 1460, 80}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const RBMenuView::Placement place = RBMenuView::placement(row.target, window, screen, row.menu, arrow);
        EXPECT_EQ(place.below, row.below);
        EXPECT_EQ(place.arrowPoint, row.point);
        EXPECT_EQ(place.frame, row.frame);
        // The arrow frame checked next means something just when the arrow was placed.
        ASSERT_TRUE(place.arrowPlaced);
        // Centred on the point, in the 20-point margin under the row or 2 points higher over
        // it, made integral.
        const qreal localX = row.point.x() - place.frame.x();
        // In the first row localX is 350 - 215 = 135, so the arrow spans 122.5 to 147.5 and grows
        // to 122 to 148, a width of 26.
        const qreal left = std::floor(localX - 12.5);
        EXPECT_EQ(place.arrowFrame, QRectF(left, row.below ? 58 : -5, std::ceil(localX + 12.5) - left, 25));
    }
}

// Releasing outside the segment still counts up to 20 points away: x 95 is within 80 + 20, x 105
// is not, and y 65 is beyond 40 + 20.
TEST(PopupRowMenu, APressEndsWithin20PointsOfTheSegment)
{
    struct Row {
        QPointF release;
        bool runs;
    };
    const Row rows[] = {
        {{40, 20}, true},
        {{80 + 15, 20}, true},
        {{-15, -15}, true},
        {{80 + 25, 20}, false},
        {{40, 40 + 25}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.release.x() << "," << row.release.y());
        int ran = 0;
        auto item = imageItem(80, [&] { ++ran; });
        // The button stands alone here, with no menu for a tap to hide.
        item->setHideWhenTapped(false);
        auto button = std::make_shared<RBMenuItemButton>(item);
        button->setFrame(QRectF(0, 0, 80, 40));
        int redraws = 0;
        button->setNeedsDisplayHandler([&] { ++redraws; });
        button->mouseDown();
        EXPECT_TRUE(button->isHighlighted());
        button->mouseUp(row.release);
        EXPECT_EQ(ran, 0) << "the action waits 0.2 s";
        // The extra 100 ms leave room for a late timer; the releases that must not run anything
        // wait just as long, so a delayed action would be noticed.
        QTest::qWait(RBMenuItemButton::kActionDelayMilliseconds + 100);
        EXPECT_EQ(ran, row.runs ? 1 : 0);
        EXPECT_FALSE(button->isHighlighted()) << "drawn normal again";
        // One redraw for the highlight and one for its removal at the least.
        EXPECT_GE(redraws, 2);
    }

    // A disabled or selected segment ignores the press.
    auto item = imageItem(80);
    item->setDisabled(true);
    RBMenuItemButton disabled(item);
    disabled.mouseDown();
    EXPECT_FALSE(disabled.isHighlighted());
}

TEST(PopupRowMenu, HiddenMeansNotShownAndTappingReturnsToThePrimaryPage)
{
    QRasterWindow target;
    target.setGeometry(100, 100, 400, 300);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));

    RBMenuView menu(QRectF(0, 0, 200, 60));
    EXPECT_FALSE(menu.isVisible()) << "made hidden";
    int tapped = 0;
    auto item = imageItem(80, [&] { ++tapped; });
    menu.setWindow(&target);
    menu.setTargetRect(QRectF(100, 100, 50, 20));
    menu.setItems(imageItems({80, 90}), ItemList{item});
    EXPECT_FALSE(menu.isVisible()) << "setting items does not show it";

    menu.showSecondaryItems();
    ASSERT_TRUE(menu.isVisible());
    EXPECT_EQ(menu.opacity(), 1.0);
    EXPECT_EQ(menu.pageIndex(), 1);
    // The switch segment is button 0 on the secondary page, which makes the item button 1 and the
    // width 36 + 80 + 40.
    ASSERT_EQ(menu.buttons().size(), 2);
    EXPECT_EQ(menu.frame().size(), QSizeF(36 + 80 + 40, 80));
    EXPECT_EQ(menu.arrow().alpha(), 1.0);

    // A click on the page's item through the window: it hides the menu, back on page 0.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    // The row fills 20 to 60 of the 80-point height, so its centre has the same y counted from the
    // top, as mouse events do, or from the bottom.
    const QPoint inItem = menu.buttons()[1]->frame().center().toPoint();
    QTest::mousePress(&menu, Qt::LeftButton, {}, inItem);
    EXPECT_TRUE(menu.buttons()[1]->isHighlighted());
    QTest::mouseRelease(&menu, Qt::LeftButton, {}, inItem);
    // The release only starts the action's delay, so the count changes later, from the event loop.
    EXPECT_TRUE(waitFor([&] { return tapped == 1; }));
    EXPECT_FALSE(menu.isVisible()) << "hidden, not left in front at opacity 0";
    EXPECT_EQ(menu.pageIndex(), 0);

    menu.setHidden(false);
    EXPECT_TRUE(menu.isVisible());
    menu.hideWithAnimation();
    // Checked without running the event loop in between: the menu has to be gone when the call
    // returns.
    EXPECT_FALSE(menu.isVisible());
}

TEST(PopupRowMenu, TheMenuFollowsItsWindow)
{
    QRasterWindow target;
    target.setGeometry(100, 100, 400, 300);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    RBMenuView menu(QRectF(0, 0, 200, 60));
    menu.setWindow(&target);
    menu.setTargetRect(QRectF(100, 100, 50, 20));
    menu.setItems(imageItems({80}));
    menu.setHidden(false);
    const QRectF before = menu.frame();
    // The target rectangle isn't set again, so the menu can follow only by taking it relative to
    // its window. The move is noticed through the event loop, hence the wait before the exact
    // shift of 30 is compared.
    target.setPosition(target.position() + QPoint(30, 0));
    EXPECT_TRUE(waitFor([&] { return menu.frame().x() != before.x(); }));
    EXPECT_EQ(menu.frame().x(), before.x() + 30);
    menu.setHidden(true);
}

TEST(PopupRowMenu, SegmentsAndArrowDraw)
{
    QRasterWindow target;
    target.setGeometry(100, 100, 400, 300);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    RBMenuView menu(QRectF(0, 0, 200, 60));
    menu.setWindow(&target);
    menu.setTargetRect(QRectF(100, 100, 50, 20));
    menu.setItems(imageItems({80, 90}));
    menu.setHidden(false);
    // The pixel positions below assume the arrow under the row.
    ASSERT_FALSE(menu.arrow().isTop());

    const auto grey = [](const QImage &image, int x, int y) { return qGray(image.pixel(x, y)); };
    QImage image = menu.render();
    // Two segments of 80 and 90 with 20 points on either side make 210.
    ASSERT_EQ(image.size(), QSize(210, 80));
    // The first segment's plain area, left of its image: a lighter upper half over a darker
    // lower one.
    const int x = 24;
    // Column 24 is 4 points into the first segment, and rows 26 and 52 fall on either side of the
    // row's middle at 40.
    EXPECT_GT(grey(image, x, 26), 84) << "upper half";
    EXPECT_LE(grey(image, x, 26), 139);
    EXPECT_GE(grey(image, x, 52), 20) << "lower half";
    EXPECT_LE(grey(image, x, 52), 58);
    EXPECT_EQ(qAlpha(image.pixel(5, 5)), 0) << "clear outside the row";

    // The arrow under the row, pointing down: dark, with its tip toward the target.
    const QRectF arrow = menu.arrow().frame();
    const int arrowX = int(arrow.x() + arrow.width() / 2);
    // The frame is y-up, where QRectF's bottom() is the upper edge; subtracting it from the height
    // gives an image row. An arrow frame of y -5 and height 25 would start at row 60, right at the
    // row's lower edge.
    const int arrowTop = int(80 - arrow.bottom());
    EXPECT_LE(grey(image, arrowX, arrowTop + 4), 30);
    EXPECT_EQ(qAlpha(image.pixel(arrowX, arrowTop + 16)), 0) << "below the tip";

    // Without a release the button stays highlighted for the next render, and no action is
    // started.
    menu.buttons()[0]->mouseDown();
    image = menu.render();
    const QRgb pressed = image.pixel(x, 26);
    EXPECT_GT(qBlue(pressed), qRed(pressed) + 60) << "pressed segments are blue";
    menu.setHidden(true);
}
