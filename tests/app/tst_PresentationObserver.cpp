/*
 * Checks when the application hides itself because of presentation options. Two table tests run
 * plain functions: one turns an option mask into a yes or no, the other turns the state of the
 * active window into a mask. A third test hands an observer a fake source, whose signal makes it
 * hide and unhide real widgets, and the last asks the factory for a source when X11 is absent.
 */
#include <gtest/gtest.h>

#include "app/shell/RBPresentationObserver.h"
#include "platform/app/ApplicationHiding.h"
#include "platform/presentation/PresentationOptions.h"

#include <QWidget>

namespace {

class FakeSource : public platform::PresentationObserver {
public:
    unsigned options = 0;
    unsigned currentSystemPresentationOptions() const override { return options; }
    void change(unsigned o)
    {
        // Stored before the signal, because a listener that reads the options back while handling
        // it must find the new value.
        options = o;
        Q_EMIT presentationOptionsChanged();
    }
};

TEST(PresentationObserver, WhichOptionsHideTheApplication)
{
    struct Row { unsigned options; bool hides; };
    // Neither 1 nor 4 hides, but together, as 5, they do, while 2 or 8 is enough alone. Adding 16
    // or 32 to 5 cancels the hiding: 21 and 37 stay visible.
    const Row rows[] = {
        {0, false}, {1, false}, {4, false}, {5, true}, {2, true}, {8, true}, {10, true}, {5 | 8, true}, {5 | 2, true},
        {5 | 16, false}, {5 | 32, false}, {1 | 2, true}, {4 | 8, true}, {16, false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(shouldHideForPresentationOptions(row.options), row.hides) << row.options;
}

TEST(PresentationObserver, WhichWindowStatesGiveWhichOptions)
{
    using platform::ActiveWindowState;
    struct Row { ActiveWindowState state; unsigned options; };
    const unsigned hidden = platform::PresentationOption::HideDock | platform::PresentationOption::HideMenuBar;
    const Row rows[] = {
        {{false, false, false}, 0},
        {{true, false, false}, 0},     // another program, windowed
        {{true, false, true}, hidden},  // another program in full screen
        {{true, true, true}, 0},       // our own window in full screen
        {{true, true, false}, 0},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(platform::presentationOptionsFor(row.state), row.options)
            << row.state.exists << row.state.isOwn << row.state.isFullScreen;
        EXPECT_EQ(shouldHideForPresentationOptions(platform::presentationOptionsFor(row.state)), row.options != 0);
    }
}

TEST(PresentationObserver, HidesAndUnhidesTheWindowsThatWereShown)
{
    auto source = std::make_unique<FakeSource>();
    // Taken before the move empties the unique_ptr; usable as long as the observer keeps the
    // source.
    FakeSource *fake = source.get();
    RBPresentationObserver observer(std::move(source));
    QWidget shown;
    shown.show();
    // Never shown, so the unhide must not bring it up.
    QWidget notShown;

    fake->change(10);
    EXPECT_TRUE(platform::ApplicationHiding::isHidden());
    EXPECT_FALSE(shown.isVisible());
    fake->change(10);   // again: still hidden, nothing forgotten
    fake->change(5 | 16);
    EXPECT_FALSE(platform::ApplicationHiding::isHidden());
    EXPECT_TRUE(shown.isVisible());
    EXPECT_FALSE(notShown.isVisible());
    fake->change(0);
    EXPECT_TRUE(shown.isVisible());
}

TEST(PresentationObserver, WithoutX11NothingIsReported)
{
    const std::unique_ptr<platform::PresentationObserver> observer = platform::PresentationObserver::create();
    ASSERT_TRUE(observer);
    EXPECT_EQ(observer->currentSystemPresentationOptions(), 0u);
}

} // namespace
