/*
 * Checks screen geometry against made-up screens: the frame left for edge windows, whether the
 * Dock is hidden, the screen under the mouse and the largest scale factor. Tests build screens
 * with screen() and install them in ScreenList, some adding user defaults or a mouse position. The
 * list and the defaults outlive a single test, so the fixture clears them in TearDown. The anchor
 * checks at the end need none of this.
 */
#include <gtest/gtest.h>

#include "app/settings/RimletsExtension.h"
#include "platform/defaults/UserDefaults.h"

namespace {

platform::Screen screen(int id, QRectF frame, QRectF visible, double scale = 1.0)
{
    platform::Screen s;
    s.id = id;
    s.frame = frame;
    s.visibleFrame = visible;
    s.backingScaleFactor = scale;
    return s;
}

class RimletsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        platform::ScreenList::clearFake();
        platform::UserDefaults::standard().removeObject(QStringLiteral("RBFloatOnTop"));
        platform::UserDefaults::standard().removeObject(QStringLiteral("RBEdgeBelowMenuBar"));
    }
};

TEST_F(RimletsTest, EdgyFrameAndHiddenDock)
{
    struct Row {
        const char *name;
        QRectF frame, visible;
        qint64 floatOnTop;
        bool belowMenuBar;
        QRectF expected;
        bool dockHidden;
    };
    const QRectF full(0, 0, 1440, 900);
    // The y axis points up. In (0, 4, 1440, 874) the lowest 4 points belong to a hidden Dock and
    // the top 900 - 878 = 22 to the menu bar. The strip is given back, 4 + 874 = 878, while the
    // menu bar stays excluded unless the window floats without the second setting. A strip of 70
    // is a visible Dock and is left alone.
    const Row rows[] = {
        {"floating, full screen", full, QRectF(0, 4, 1440, 874), 1, false, full, true},
        {"floating below menu bar", full, QRectF(0, 4, 1440, 874), 1, true, QRectF(0, 0, 1440, 878), true},
        {"hidden dock bottom", full, QRectF(0, 4, 1440, 874), 0, false, QRectF(0, 0, 1440, 878), true},
        {"hidden dock left", full, QRectF(4, 0, 1436, 878), 0, false, QRectF(0, 0, 1440, 878), true},
        {"hidden dock right", full, QRectF(0, 0, 1436, 878), 0, false, QRectF(0, 0, 1440, 878), true},
        {"visible dock", full, QRectF(0, 70, 1440, 808), 0, false, QRectF(0, 70, 1440, 808), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const platform::Screen s = screen(1, row.frame, row.visible);
        // dockIsHidden takes no screen, so the row's screen must be installed as well as passed to
        // edgyFrame.
        platform::ScreenList::setFake({s});
        platform::UserDefaults::standard().setInteger(QStringLiteral("RBFloatOnTop"), row.floatOnTop);
        platform::UserDefaults::standard().setBool(QStringLiteral("RBEdgeBelowMenuBar"), row.belowMenuBar);
        EXPECT_EQ(RimletsExtension::edgyFrame(s), row.expected);
        EXPECT_EQ(RimletsExtension::dockIsHidden(), row.dockHidden);
    }
}

TEST_F(RimletsTest, SecondaryScreenBottomIsNotCorrected)
{
    // The bottom gap is again 4 points, -196 against -200, but this is not the main screen, so the
    // visible frame comes back unchanged.
    const platform::Screen s = screen(2, QRectF(1440, -200, 1280, 800), QRectF(1440, -196, 1280, 796));
    platform::ScreenList::setFake({screen(1, QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 878)), s});
    EXPECT_EQ(RimletsExtension::edgyFrame(s), s.visibleFrame);
}

TEST_F(RimletsTest, MouseScreenAndScale)
{
    const platform::Screen a = screen(1, QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 878), 1.0);
    const platform::Screen b = screen(2, QRectF(1440, 0, 1280, 800), QRectF(1440, 0, 1280, 800), 2.0);
    platform::ScreenList::setFake({a, b});
    struct Row { QPointF p; int id; };
    // The top and right edges count as inside: y = 900 is still screen 1, and the shared edge x =
    // 1440 goes to the first screen. A point on no screen falls back to screen 1.
    const Row rows[] = {{{10, 10}, 1}, {{100, 900}, 1}, {{1440, 10}, 1}, {{1441, 10}, 2}, {{-5000, -5000}, 1}};
    for (const Row &row : rows) {
        platform::ScreenList::setFakeMouseLocation(row.p);
        EXPECT_EQ(RimletsExtension::mouseScreen().id, row.id) << row.p.x() << "," << row.p.y();
    }
    EXPECT_EQ(RimletsExtension::maximumScaleFactor(), 2.0);
    EXPECT_TRUE(RimletsExtension::isMainScreen(a));
    EXPECT_FALSE(RimletsExtension::isMainScreen(b));
    // The maximum does not go below 1.0, even when the one screen reports 0.5.
    platform::ScreenList::setFake({screen(1, QRectF(0, 0, 100, 100), QRectF(0, 0, 100, 100), 0.5)});
    EXPECT_EQ(RimletsExtension::maximumScaleFactor(), 1.0);
}

TEST(Anchors, HorizontalAndContentRect)
{
    EXPECT_TRUE(isHorizontalAnchor(AnchorBottom));
    EXPECT_TRUE(isHorizontalAnchor(AnchorTop));
    EXPECT_FALSE(isHorizontalAnchor(AnchorLeft));
    EXPECT_FALSE(isHorizontalAnchor(AnchorRight));
    EXPECT_FALSE(isHorizontalAnchor(AnchorNone));
    EXPECT_FALSE(isHorizontalAnchor(-1));
    // The inset is 10 on each side and is not clamped: 15 - 20 gives a width of -5, so callers
    // must cope with negative sizes.
    EXPECT_EQ(noteContentRect(QRectF(0, 0, 15, 100)), QRectF(10, 10, -5, 80));
}

} // namespace
