/*
 * Checks how a tab window places its picture along a screen edge, maps its opacity, picks its
 * level and slides out of sight and back. Two tests feed tables of numbers straight to free
 * functions; the others build a window on a note model through makeTabWindow and read back frames,
 * alpha, flags or the view's layer transform. Settings are put in place before the window is
 * built, since it takes its starting opacity and behaviour from them. Slides run on a manual
 * clock, so a test moves time itself and can look at the middle of an animation.
 */
#include "app/settings/RimletsExtension.h"
#include "app/windows/HeaderImageView.h"
#include "app/windows/HeaderWindow.h"
#include "app/windows/OverrideAlpha_p.h"
#include "app/windows/TabPlacement_p.h"
#include "platform/animation/ManualAnimationClock.h"
#include "platform/windows/WindowCollectionBehavior.h"
#include "platform/windows/WindowLevel.h"

#include "tests/app/TabWindowTestSupport.h"

#include <gtest/gtest.h>

using tabtest::Defaults;
using tabtest::makeNote;
using tabtest::Screens;

namespace {

// A tab window as the controller makes it, then sized to frameSize.
std::unique_ptr<HeaderWindow> makeTabWindow(DataModel *model, QSizeF frameSize)
{
    // Built at the model's content width and header height first; the frame set next replaces that
    // size, so a test can make the window thicker or longer than the tab.
    auto window = std::make_unique<HeaderWindow>(QRectF(0, 0, model->contentSize().width(), model->headerHeight()), model,
                                                 nullptr, false);
    // The x of 100 keeps window and screen coordinates apart: a tab centred in a 300 wide window
    // must report x 110, not 210.
    window->setFrame(QRectF(QPointF(100, 0), frameSize));
    window->updateLayout();
    return window;
}

} // namespace

TEST(HeaderWindow, TabPlacementPerEdge)
{
    struct Row {
        const char *name;
        long anchor;
        QSizeF tab;
        QSizeF bounds;
        QRectF expected; // y-up
    };
    // The tab is centred along its edge and hugs it across: (250 - 80) / 2 = 85 for the bottom,
    // (300 - 80) / 2 = 110 for the sides. With y up, a top tab sits at 40 - 30 = 10 and a right
    // one at x 10. A tab longer than the window is cut to its length and starts at 0.
    const Row rows[] = {
        {"bottom", AnchorBottom, {80, 30}, {250, 30}, {85, 0, 80, 30}},
        {"top", AnchorTop, {80, 30}, {250, 40}, {85, 10, 80, 30}},
        {"left", AnchorLeft, {30, 80}, {40, 300}, {0, 110, 30, 80}},
        {"right", AnchorRight, {30, 80}, {40, 300}, {10, 110, 30, 80}},
        {"bottom, theme wider than the window", AnchorBottom, {300, 30}, {250, 30}, {0, 0, 250, 30}},
        {"top, theme wider than the window", AnchorTop, {300, 30}, {250, 30}, {0, 0, 250, 30}},
        {"left, theme taller than the window", AnchorLeft, {30, 400}, {30, 300}, {0, 0, 30, 300}},
        {"right, theme taller than the window", AnchorRight, {30, 400}, {30, 300}, {0, 0, 30, 300}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(tabFrameInWindow(row.anchor, row.tab, row.bounds), row.expected);
    }
}

TEST(HeaderWindow, OpacityMapping)
{
    struct Row {
        double setting;
        double requested;
        double stored;
        double reported;
    };
    // A request of 1 or more is stored as the setting, so 2.0 gives 0.6; a lower one is stored as
    // it is. Reading back, a stored value above the setting reports 1, while one equal to it
    // reports itself: 0.8 reads as 1.0 but 0.6 stays 0.6.
    const Row rows[] = {
        {0.6, 1.0, 0.6, 0.6}, {0.6, 0.3, 0.3, 0.3}, {0.6, 0.0, 0.0, 0.0},
        {0.6, 0.8, 0.8, 1.0}, {1.0, 1.0, 1.0, 1.0}, {0.6, 2.0, 0.6, 0.6},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "setting " << row.setting << ", requested " << row.requested);
        // The stored result is fed into the second function, so each row checks the round trip a
        // window makes from setter to getter.
        const double stored = overridealpha::storedAlpha(row.requested, row.setting);
        EXPECT_DOUBLE_EQ(stored, row.stored);
        EXPECT_DOUBLE_EQ(overridealpha::reportedAlpha(stored, row.setting), row.reported);
    }
}

// The tab view in a window 10 points thicker than the tab: it hugs the side facing the edge.
TEST(HeaderWindow, PlacesTheTabViewForTheEdge)
{
    Screens screens;
    struct Row {
        const char *name;
        long anchor;
        QSize art; // the bottom art in pixels, points at scale 1
        QSizeF window;
        QRectF expected; // y-up
        // The same rectangle counted from the top, as Qt does: window height 40 - y 0 - tab height
        // 30 = 10 for the bottom row.
        QRect expectedQt;
    };
    // The art is given as for a bottom tab, so on the left and right its sides swap: 80 by 30
    // becomes a tab 30 wide and 80 high, centred at (200 - 80) / 2 = 60.
    const Row rows[] = {
        {"bottom", AnchorBottom, {80, 30}, {300, 40}, {110, 0, 80, 30}, {110, 10, 80, 30}},
        {"top", AnchorTop, {80, 30}, {300, 40}, {110, 10, 80, 30}, {110, 0, 80, 30}},
        {"left", AnchorLeft, {80, 30}, {40, 200}, {0, 60, 30, 80}, {0, 60, 30, 80}},
        {"right", AnchorRight, {80, 30}, {40, 200}, {10, 60, 30, 80}, {10, 60, 30, 80}},
        {"bottom, theme wider than the window", AnchorBottom, {400, 30}, {300, 30}, {0, 0, 300, 30}, {0, 0, 300, 30}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto model = makeNote(row.anchor, row.art);
        auto window = makeTabWindow(model.get(), row.window);
        EXPECT_EQ(window->headerImageFrame(), row.expected);
        EXPECT_EQ(window->headerImageView()->geometry(), row.expectedQt);
        // Only the tab takes clicks.
        EXPECT_EQ(window->inputShape(), std::optional<QList<QRectF>>(QList<QRectF>{row.expected}));
    }
}

TEST(HeaderWindow, OpacityFollowsTheSettingsForTextNotes)
{
    Screens screens;
    // Two different values, so a row shows which setting was used: 0.6 for a closed note, 0.8 for
    // an open one.
    Defaults defaults{{QStringLiteral("RBNotesTransparencyCollapsed"), 0.6}, {QStringLiteral("RBNotesTransparency"), 0.8}};
    struct Row {
        const char *name;
        QString type;
        bool expanded;
        double requested;
        double stored;
        double reported;
    };
    // Only the text types go through the settings; a folder note stores and reports exactly what
    // was asked, even at 1.
    const Row rows[] = {
        {"text, 1 is the collapsed setting", RTFDocumentType, false, 1.0, 0.6, 0.6},
        {"text, a fraction is kept", RTFDocumentType, false, 0.3, 0.3, 0.3},
        {"text, 0 hides", RTFDDocumentType, false, 0.0, 0.0, 0.0},
        {"text, open: the expanded setting", RTFDocumentType, true, 1.0, 0.8, 0.8},
        {"text, above the setting reads as 1", RTFDocumentType, false, 0.7, 0.7, 1.0},
        {"folder, literal", FolderDocumentType, false, 1.0, 1.0, 1.0},
        {"folder, a fraction", FolderDocumentType, false, 0.3, 0.3, 0.3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto model = makeNote(AnchorBottom, {80, 30}, row.type);
        model->setExpanded(row.expanded);
        auto window = makeTabWindow(model.get(), {300, 30});
        window->setAlphaValue(row.requested);
        // The qualified call reads the base window's alpha, which is the stored value. The plain
        // call below goes through HeaderWindow and gives the reported one, so 0.7 is seen here and
        // 1.0 there.
        EXPECT_NEAR(window->platform::Window::alphaValue(), row.stored, 1e-6);
        EXPECT_NEAR(window->alphaValue(), row.reported, 1e-6);
    }
}

TEST(HeaderWindow, StartsAtTheOpacitySettingAndTheTabBehaviour)
{
    Screens screens;
    struct Row {
        const char *name;
        QString type;
        bool allSpaces, missionControl;
        double stored;
        unsigned behavior;
    };
    // Joining every Space adds a flag to the transient one, while showing in Mission Control puts
    // the stationary flag in its place. The folder row also starts at 1.0 in spite of the 0.6
    // setting.
    const Row rows[] = {
        {"text", RTFDocumentType, false, false, 0.6, platform::WindowTransient},
        {"text, every Space", RTFDocumentType, true, false, 0.6, platform::WindowTransient | platform::WindowCanJoinAllSpaces},
        {"folder, Mission Control", FolderDocumentType, false, true, 1.0, platform::WindowStationary},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Made anew for each row and ahead of the window, because this test never sets alpha or
        // behaviour itself and checks what construction leaves.
        Defaults defaults{{QStringLiteral("RBNotesTransparencyCollapsed"), 0.6},
                          {QStringLiteral("RBCanJoinAllSpaces"), row.allSpaces},
                          {QStringLiteral("RBShowInMissionControl"), row.missionControl}};
        auto model = makeNote(AnchorBottom, {80, 30}, row.type);
        auto window = makeTabWindow(model.get(), {300, 30});
        EXPECT_NEAR(window->platform::Window::alphaValue(), row.stored, 1e-6);
        EXPECT_EQ(window->collectionBehavior(), row.behavior);
    }
}

TEST(HeaderWindow, FloatingKeepsTheRaisedLevel)
{
    Screens screens;
    auto model = makeNote(AnchorBottom);
    auto window = makeTabWindow(model.get(), {300, 30});
    window->setLevel(platform::NormalWindowLevel);
    // The flag is only looked at when a level is set, so a caller has to set the level again after
    // changing it in either direction.
    window->setFloating(true);
    EXPECT_EQ(window->level(), platform::NormalWindowLevel) << "the flag alone changes no level";
    window->setLevel(platform::NormalWindowLevel);
    EXPECT_EQ(window->level(), 28);
    // Another requested level ends at the same 28, so while the flag is on the request does not
    // decide the result.
    window->setLevel(platform::DockWindowLevel - 2);
    EXPECT_EQ(window->level(), 28);
    window->setFloating(false);
    window->setLevel(platform::NormalWindowLevel);
    EXPECT_EQ(window->level(), platform::NormalWindowLevel);
}

// Hide over 0.2 s: halfway the eased progress is 0.25, so the tab is a quarter of the way out.
TEST(HeaderWindow, HideSlidesTheTabOffItsEdge)
{
    Screens screens;
    Defaults defaults{{QStringLiteral("RBHideAnimationSpeed"), 0.2}, {QStringLiteral("RBNotesTransparencyCollapsed"), 0.6}};
    struct Row {
        const char *name;
        long anchor;
        QSizeF window;
        QPointF halfway; // y-up offset of the tab view
    };
    // The tab is 30 points thick and travels that far, so a quarter of the way is 7.5. The sign
    // points out of the screen with y up: down is negative for the bottom, up is positive for the
    // top.
    const Row rows[] = {
        {"bottom", AnchorBottom, {300, 30}, {0, -7.5}},
        {"top", AnchorTop, {300, 30}, {0, 7.5}},
        {"left", AnchorLeft, {30, 200}, {-7.5, 0}},
        {"right", AnchorRight, {30, 200}, {7.5, 0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Declared before the window, so it is destroyed after it and is already there when the
        // slide starts.
        platform::ManualAnimationClock clock;
        auto model = makeNote(row.anchor);
        auto window = makeTabWindow(model.get(), row.window);
        const QRectF frame = window->frame();
        window->hideWithAnimation();
        ASSERT_NE(window->hideAnimation(), nullptr);
        clock.advance(0.1);
        const QTransform t = window->headerImageView()->layerTransform();
        EXPECT_NEAR(t.dx(), row.halfway.x(), 1e-4);
        EXPECT_NEAR(t.dy(), row.halfway.y(), 1e-4);
        // The opacity holds through the slide and drops to 0 only at its end; a fade would already
        // show here.
        EXPECT_NEAR(window->alphaValue(), 0.6, 1e-6);
        clock.advance(0.1);
        EXPECT_EQ(window->hideAnimation(), nullptr);
        EXPECT_NEAR(window->alphaValue(), 0.0, 1e-6);
        EXPECT_TRUE(window->isTransparentForInput());
        // Once alpha 0 hides the tab the offset is taken back, so the view rests at its normal
        // place while hidden.
        EXPECT_TRUE(window->headerImageView()->layerTransform().isIdentity());
        EXPECT_EQ(window->frame(), frame) << "the window itself does not move";
    }
}

TEST(HeaderWindow, UnhideSlidesBackAndRestoresTheOpacity)
{
    Screens screens;
    Defaults defaults{{QStringLiteral("RBHideAnimationSpeed"), 0.2}, {QStringLiteral("RBNotesTransparencyCollapsed"), 0.6}};
    struct Row {
        const char *name;
        QString type;
        double shown; // alpha once back
    };
    const Row rows[] = {{"text note", RTFDocumentType, 0.6}, {"folder note", FolderDocumentType, 1.0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        platform::ManualAnimationClock clock;
        auto model = makeNote(AnchorBottom, {80, 30}, row.type);
        auto window = makeTabWindow(model.get(), {300, 30});

        window->unhideWithAnimation();
        EXPECT_EQ(window->hideAnimation(), nullptr) << "a visible tab is not slid";

        // Alpha 0 is what makes the tab count as hidden; without this line the next call would
        // start no slide, as just checked.
        window->setAlphaValue(0);
        window->unhideWithAnimation();
        ASSERT_NE(window->hideAnimation(), nullptr);
        clock.advance(0.05); // eased 0.0625: still hidden
        // The way back starts a full 30 points out and shrinks with the eased progress, here the
        // square of the time share: 0.05 of 0.2 s is 0.25, squared 0.0625, which leaves -28.125.
        EXPECT_NEAR(window->headerImageView()->layerTransform().dy(), -30 * (1 - 0.0625), 1e-4);
        EXPECT_NEAR(window->alphaValue(), 0.0, 1e-6);
        clock.advance(0.05); // eased 0.25
        EXPECT_NEAR(window->headerImageView()->layerTransform().dy(), -22.5, 1e-4);
        // The opacity is back at its full value while the tab is still 22.5 points out, so most of
        // the slide can be seen.
        EXPECT_NEAR(window->platform::Window::alphaValue(), row.shown, 1e-6);
        clock.advance(0.1);
        EXPECT_EQ(window->hideAnimation(), nullptr);
        EXPECT_TRUE(window->headerImageView()->layerTransform().isIdentity());
        EXPECT_NEAR(window->platform::Window::alphaValue(), row.shown, 1e-6);
        EXPECT_FALSE(window->isTransparentForInput());
    }
}

TEST(HeaderWindow, ANewSlideReplacesTheRunningOne)
{
    Screens screens;
    Defaults defaults{{QStringLiteral("RBHideAnimationSpeed"), 0.2}};
    platform::ManualAnimationClock clock;
    auto model = makeNote(AnchorBottom);
    auto window = makeTabWindow(model.get(), {300, 30});
    window->hideWithAnimation();
    clock.advance(0.1);
    // The second call starts over from the tab's resting place and does not go on from the offset
    // reached so far.
    window->hideWithAnimation();
    clock.advance(0.1); // the first would end now; the second is halfway
    ASSERT_NE(window->hideAnimation(), nullptr);
    EXPECT_NEAR(window->headerImageView()->layerTransform().dy(), -7.5, 1e-4);
    // The end of the replaced slide must not hide the window. No opacity setting is given in this
    // test, so only being above 0 is checked.
    EXPECT_GT(window->alphaValue(), 0.0);
    clock.advance(0.1);
    EXPECT_NEAR(window->alphaValue(), 0.0, 1e-6);
}

// The tab's outline comes back in window coordinates, and a mask given in window
// coordinates reaches the view in its own.
TEST(HeaderWindow, MasksMoveBetweenWindowAndViewCoordinates)
{
    Screens screens;
    auto model = makeNote(AnchorBottom);
    auto window = makeTabWindow(model.get(), {300, 30});
    EXPECT_FALSE(window->createMaskPath()) << "a picture theme has no outline";
    QPainterPath mask;
    mask.addRect(QRectF(10, 0, 280, 30));
    window->setCombinedMask(mask);
    ASSERT_TRUE(window->headerImageView()->combinedMask());
    // The tab starts at (300 - 80) / 2 = 110 in the window, so the mask's x of 10 becomes 10 - 110
    // = -100 in the view; y stays 0 as a bottom tab starts there.
    EXPECT_EQ(window->headerImageView()->combinedMask()->boundingRect(), QRectF(-100, 0, 280, 30));
    window->setCombinedMask(std::nullopt);
    EXPECT_FALSE(window->headerImageView()->combinedMask());
}
