/*
 * Checks how a window turns its own state (level, alpha, mouse handling, frame, parent) into Qt
 * flags and geometry, and how nested screen update batches end. The flag tests change a window
 * through its setters and compare the result with the native window's flags. The frame test puts a
 * fake screen in place first, because the step between frames and Qt geometry depends on the
 * screen's height. The fake screen, the fake compositor and the flush count belong to the whole
 * process, so the tests put the hooks back and compare the count with a starting value.
 */
#include "platform/screens/ScreenList.h"
#include "platform/windows/ScreenUpdateBatch.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowLevel.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWindow>

#include <memory>

using platform::Window;

namespace {

// One fake screen of 1000 x 800 points, so the y flip is known.
class FakeScreen {
public:
    // The fake list is global and stays until the destructor clears it. Declare this object before
    // the windows of a test, so that they are destroyed while the fake is still in place.
    FakeScreen()
    {
        platform::Screen s;
        s.id = 0;
        s.name = QStringLiteral("fake");
        s.frame = s.visibleFrame = QRectF(0, 0, 1000, 800);
        platform::ScreenList::setFake({s});
    }
    ~FakeScreen() { platform::ScreenList::clearFake(); }
};

// A QWidget keeps its own copy of the flags beside those of its QWindow, and the two can differ.
// The native ones are read when there is a native window; before that only the widget's copy
// exists.
Qt::WindowFlags nativeFlags(const Window &w)
{
    return w.windowHandle() ? w.windowHandle()->flags() : w.windowFlags();
}

// Records what the window is told about its parent.
class ChildWindow : public Window {
public:
    QList<Window *> parents;

protected:
    // Being virtual, this sees what other windows tell the child. The list keeps the calls in
    // order, with nullptr for being taken from a parent.
    void setParentWindow(Window *parent) override
    {
        parents << parent;
        Window::setParentWindow(parent);
    }
};

} // namespace

TEST(Window, LevelsMapToStaysOnTopAndTheNativeWindowSurvivesEveryChange)
{
    Window w;
    w.setFrame(QRectF(10, 10, 80, 40));
    w.show();
    // QWidget::setWindowFlags hides the widget and can recreate its native window. The same id,
    // handle and visibility at the end show that the changes went to the existing window instead.
    const WId id = w.winId();
    QWindow *const handle = w.windowHandle();
    ASSERT_TRUE(handle);

    // The last row returns to the normal level, so the hint has to be cleared again and not only
    // set.
    const struct {
        long level;
        bool onTop;
    } rows[] = {
        {platform::NormalWindowLevel, false},
        {platform::DockWindowLevel - 2, true},
        {platform::MainMenuWindowLevel + 4, true},
        {platform::NormalWindowLevel, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.level);
        w.setLevel(row.level);
        EXPECT_EQ(w.level(), row.level);
        EXPECT_EQ(nativeFlags(w).testFlag(Qt::WindowStaysOnTopHint), row.onTop);
        EXPECT_EQ(w.windowFlags(), nativeFlags(w)) << "the widget's flags fell out of step";
    }
    // Both setters switch input transparency on and off again, so these flag changes too are
    // covered by the id and handle checks below.
    w.setAlphaValue(0);
    w.setIgnoresMouseEvents(true);
    w.setAlphaValue(1);
    w.setIgnoresMouseEvents(false);
    EXPECT_EQ(w.winId(), id);
    EXPECT_EQ(w.windowHandle(), handle);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(nativeFlags(w).testFlag(Qt::FramelessWindowHint));
}

TEST(Window, AlphaZeroOrIgnoringMouseEventsLetsClicksThrough)
{
    Window w;
    w.show();
    // Clicks pass through when alpha is 0 or mouse events are ignored. The rows run in order on
    // one window, so each also tests the step from the row before: taking mouse events again at
    // alpha 0 must leave the window transparent.
    const struct {
        const char *step;
        double alpha;
        bool ignores;
        double storedAlpha;
        bool transparent;
    } rows[] = {
        {"visible", 1.0, false, 1.0, false},
        {"alpha 0", 0.0, false, 0.0, true},
        {"faded back in", 0.4, false, 0.4, false},
        {"ignores mouse events", 0.4, true, 0.4, true},
        {"ignores, alpha 0", 0.0, true, 0.0, true},
        {"takes mouse events again at alpha 0", 0.0, false, 0.0, true},
        {"clamped above 1", 1.5, false, 1.0, false},
        {"clamped below 0", -0.5, false, 0.0, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.step);
        w.setAlphaValue(row.alpha);
        w.setIgnoresMouseEvents(row.ignores);
        EXPECT_EQ(w.alphaValue(), row.storedAlpha);
        EXPECT_EQ(w.ignoresMouseEvents(), row.ignores);
        EXPECT_EQ(w.isTransparentForInput(), row.transparent);
        EXPECT_EQ(nativeFlags(w).testFlag(Qt::WindowTransparentForInput), row.transparent);
    }
}

TEST(Window, FlagsGivenAtCreationAreKeptAndTheManagedOnesFollowTheState)
{
    // The transparent-for-input flag is taken over as the ignoring state, so the setter can clear
    // it later. The stays-on-top flag is dropped while the level has not been raised.
    Window w(Window::defaultFlags() | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput
             | Qt::WindowStaysOnTopHint);
    w.show();
    EXPECT_TRUE(w.ignoresMouseEvents());
    EXPECT_TRUE(nativeFlags(w).testFlag(Qt::WindowTransparentForInput));
    EXPECT_FALSE(nativeFlags(w).testFlag(Qt::WindowStaysOnTopHint)) << "the level decides";
    w.setLevel(platform::DockWindowLevel - 2);
    w.setIgnoresMouseEvents(false);
    EXPECT_TRUE(nativeFlags(w).testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(nativeFlags(w).testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(nativeFlags(w).testFlag(Qt::WindowTransparentForInput));
}

TEST(Window, FrameIsInScreenSpaceAndChildrenMoveWithTheirParent)
{
    FakeScreen screen;
    Window parent;
    Window child;
    parent.setFrame(QRectF(100, 200, 300, 50));
    // Frames count y from the bottom of the screen and Qt counts from the top, so the y here is
    // 550.
    EXPECT_EQ(parent.geometry(), QRect(100, 800 - 200 - 50, 300, 50));
    // Fractions are kept as given; Qt gets whole points.
    child.setFrame(QRectF(90.5, 100.25, 320, 110));
    EXPECT_EQ(child.frame(), QRectF(90.5, 100.25, 320, 110));
    // 90.5 rounds to 91 and 589.75 rounds to 590.
    EXPECT_EQ(child.geometry(), QRect(91, 590, 320, 110));   // y = 800 - 100.25 - 110

    parent.addChildWindow(&child, Window::Ordering::Below);
    // The parent's origin moves by +10 and -20, and the child's by the same: 90.5 + 10 = 100.5 and
    // 100.25 - 20 = 80.25. The fraction survives because the move works on the frame, not on the
    // rounded geometry.
    parent.setFrame(QRectF(110, 180, 300, 50));
    EXPECT_EQ(child.frame(), QRectF(100.5, 80.25, 320, 110));
    // A change of size alone leaves the children where they are.
    parent.setFrame(QRectF(110, 180, 200, 90));
    EXPECT_EQ(child.frame(), QRectF(100.5, 80.25, 320, 110));

    parent.removeChildWindow(&child);
    parent.setFrame(QRectF(0, 0, 200, 90));
    EXPECT_EQ(child.frame(), QRectF(100.5, 80.25, 320, 110));
}

TEST(Window, ChildWindowsFollowTheParentsLevelAndForgetDeadRelatives)
{
    Window parent;
    Window other;
    ChildWindow child;
    // Raised before the child is added, so the child has to take the level on joining; the later
    // change tests that it also follows.
    parent.setLevel(platform::MainMenuWindowLevel + 4);
    parent.addChildWindow(&child, Window::Ordering::Above);
    EXPECT_EQ(child.parentWindow(), &parent);
    EXPECT_EQ(child.level(), platform::MainMenuWindowLevel + 4);
    parent.setLevel(platform::NormalWindowLevel);
    EXPECT_EQ(child.level(), platform::NormalWindowLevel);
    EXPECT_EQ(parent.childWindows(), QList<Window *>{&child});

    // Adding it elsewhere takes it from its first parent.
    other.addChildWindow(&child, Window::Ordering::Below);
    EXPECT_TRUE(parent.childWindows().isEmpty());
    // The nullptr between the two parents shows that the child is detached from the first before
    // it joins the second.
    EXPECT_EQ(child.parents, (QList<Window *>{&parent, nullptr, &other}));

    {
        // Destroyed at the end of this block while still listed, so the parent's list must lose it
        // without a call to removeChildWindow.
        auto shortLived = std::make_unique<Window>();
        other.addChildWindow(shortLived.get(), Window::Ordering::Above);
        EXPECT_EQ(other.childWindows().size(), 2);
    }
    EXPECT_EQ(other.childWindows(), QList<Window *>{&child});

    auto dyingParent = std::make_unique<Window>();
    Window orphan;
    dyingParent->addChildWindow(&orphan, Window::Ordering::Below);
    dyingParent.reset();
    EXPECT_EQ(orphan.parentWindow(), nullptr);
    orphan.setFrame(QRectF(1, 2, 3, 4));   // no dangling parent to tell
}

TEST(Window, OrderFrontShowsWithoutActivatingAndOrderOutHides)
{
    Window parent;
    Window child;
    parent.addChildWindow(&child, Window::Ordering::Below);
    child.orderFront();
    EXPECT_TRUE(child.isVisible());
    EXPECT_FALSE(parent.isVisible()) << "ordering a child in leaves its parent alone";
    parent.orderFront();
    EXPECT_TRUE(parent.isVisible());
    EXPECT_TRUE(parent.testAttribute(Qt::WA_ShowWithoutActivating));
    parent.orderOut();
    EXPECT_FALSE(parent.isVisible());
}

TEST(Window, CompositorIsAbsentOffscreenUnlessFaked)
{
    // On another platform the answer depends on the desktop the test runs on.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP() << "only meaningful on the offscreen platform";
    EXPECT_FALSE(Window::hasCompositor());
    Window::setFakeCompositor(true);
    EXPECT_TRUE(Window::hasCompositor());
    // An empty optional takes the fake away, which is different from faking false.
    Window::setFakeCompositor(std::nullopt);
    EXPECT_FALSE(Window::hasCompositor());
}

TEST(ScreenUpdateBatch, NestedBatchesFlushOnceAtTheOutermostEnd)
{
    // The count keeps growing over the life of the process, so only the difference from here means
    // anything.
    const int flushes = platform::ScreenUpdateBatch::flushCount();
    {
        platform::ScreenUpdateBatch outer;
        EXPECT_EQ(platform::ScreenUpdateBatch::depth(), 1);
        {
            platform::ScreenUpdateBatch inner;
            EXPECT_EQ(platform::ScreenUpdateBatch::depth(), 2);
        }
        // The inner batch has ended but the depth is still 1, so nothing may be flushed yet.
        EXPECT_EQ(platform::ScreenUpdateBatch::flushCount(), flushes);
    }
    EXPECT_EQ(platform::ScreenUpdateBatch::depth(), 0);
    EXPECT_EQ(platform::ScreenUpdateBatch::flushCount(), flushes + 1);
}
