/*
 * Takes a stack of level views through pushes, pops, replacement and destruction, and checks the
 * order of the calls the levels hear, where their views end up and how the zoom between them runs.
 * The controller owns the fake levels; they write into one log kept by the test, which holds raw
 * pointers to look at them afterwards. Zooms advance with a manual clock and popped levels are
 * destroyed when the event loop is turned, so a test decides when either happens. The geometry
 * tests call the anchor, frame and easing functions directly, without a controller.
 */
#include <gtest/gtest.h>

#include "app/browser/VLTNavigationController.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "platform/animation/ManualAnimationClock.h"
#include "platform/notifications/NotificationCenter.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;
using VLTNavigationGeometry::Zoom;

// Counts key presses, so a test can tell whether a key sent to the controller's view was handed
// on. Accepting the event stops Qt from offering it to the parent widget, which for a pushed level
// is the controller's view again.
class LevelView final : public QWidget {
public:
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        ++keys;
        event->accept();
    }
};

// A level that writes every call it gets into a shared log, as "NAME:call".
class FakeLevel final : public VLTNavigationControllerViewController {
public:
    FakeLevel(std::string name, std::vector<std::string> *log) : name_(std::move(name)), log_(log), view_(new LevelView)
    {
        view_->setAutoFillBackground(true);
    }
    // A controller still set here means the level was destroyed without being cleared first. The
    // different log text then makes the exact comparisons of the log fail.
    ~FakeLevel() override
    {
        log_->push_back(name_ + (controller_ ? ":destroyed while pushed" : ":destroyed"));
        // The pointer is null when a test has already deleted the view, and deleting null does
        // nothing.
        delete view_.data();
    }

    QWidget *view() override { return view_; }
    LevelView *levelView() const { return view_; }
    VLTNavigationController *navigationController() const override { return controller_; }
    // A null controller is the sign that the level left the stack; it is logged as "clear",
    // anything else as "set".
    void setNavigationController(VLTNavigationController *controller) override
    {
        log_->push_back(name_ + (controller ? ":set" : ":clear"));
        controller_ = controller;
    }
    std::optional<QRectF> didAppearFromPop() override
    {
        log_->push_back(name_ + ":didAppearFromPop");
        return opened;
    }
    void willDisappearFromPop() override { log_->push_back(name_ + ":willDisappearFromPop"); }
    void didAppearByPush() override { log_->push_back(name_ + ":didAppearByPush"); }

    // The answer to didAppearFromPop(): the rectangle of the item the level had opened, which
    // becomes the anchor of the pop zoom. It starts empty, meaning no item is known.
    std::optional<QRectF> opened;

private:
    std::string name_;
    std::vector<std::string> *log_;
    QPointer<LevelView> view_;
    VLTNavigationController *controller_ = nullptr;
};

// Levels without the optional calls hear only the required ones.
class PlainLevel final : public VLTNavigationControllerViewController {
public:
    QWidget *view() override { return view_.get(); }
    VLTNavigationController *navigationController() const override { return controller_; }
    void setNavigationController(VLTNavigationController *controller) override { controller_ = controller; }
    std::optional<QRectF> didAppearFromPop() override { return std::nullopt; }

private:
    // Owned by the level even while it is a child of the controller's view. A QWidget takes itself
    // out of its parent when deleted, so the parent does not delete it a second time.
    std::unique_ptr<QWidget> view_ = std::make_unique<QWidget>();
    VLTNavigationController *controller_ = nullptr;
};

class BrowserNavigation : public ::testing::Test {
protected:
    // With this size a level's resting frame is (10, 10, 180, 80), which the expectations below
    // are built on.
    void SetUp() override { nav.view()->resize(200, 100); }

    // Ownership goes to the controller. The returned pointer stays usable while the level is on
    // the stack and, after a pop, until the event loop turns. The default zero rectangle asks for
    // a zoom about the centre.
    FakeLevel *push(const std::string &name, const QRectF &from = QRectF(0, 0, 0, 0))
    {
        auto level = std::make_unique<FakeLevel>(name, &log);
        FakeLevel *raw = level.get();
        nav.pushViewController(std::move(level), from);
        return raw;
    }

    // Lets the popped levels go, as the next turn of the event loop does.
    static void turnEventLoop() { QCoreApplication::processEvents(); }

    // The controller is not handed the clock, yet advancing it moves the zooms. Members are
    // destroyed in reverse order, so the controller goes before the log and the clock.
    platform::ManualAnimationClock clock;
    std::vector<std::string> log;
    VLTNavigationController nav;
};

// The anchor is the centre of the source as a fraction of the view: (10, 20, 40, 40) has its
// centre at (30, 40), which in 200 x 100 is (0.15, 0.4). A zero rectangle at the origin means "no
// item" and gives the middle, while an empty one elsewhere counts as a point. An empty view also
// gives the middle, since there is no size to divide by.
TEST(BrowserNavigationGeometry, AnchorPoints)
{
    struct Row {
        const char *name;
        QRectF source;
        QSizeF bounds;
        QPointF anchor;
    };
    const Row rows[] = {
        {"zero rectangle", QRectF(0, 0, 0, 0), QSizeF(200, 100), QPointF(0.5, 0.5)},
        {"item", QRectF(10, 20, 40, 40), QSizeF(200, 100), QPointF(0.15, 0.4)},
        {"item at the origin", QRectF(0, 0, 20, 10), QSizeF(200, 100), QPointF(0.05, 0.05)},
        {"empty rectangle away from the origin", QRectF(50, 50, 0, 0), QSizeF(200, 100), QPointF(0.25, 0.5)},
        {"item in the far corner", QRectF(180, 80, 20, 20), QSizeF(200, 100), QPointF(0.95, 0.9)},
        {"empty view", QRectF(10, 20, 40, 40), QSizeF(0, 0), QPointF(0.5, 0.5)},
    };
    for (const Row &row : rows) {
        const QPointF a = VLTNavigationGeometry::anchorPoint(row.source, row.bounds);
        EXPECT_NEAR(a.x(), row.anchor.x(), 1e-9) << row.name;
        EXPECT_NEAR(a.y(), row.anchor.y(), 1e-9) << row.name;
    }
}

TEST(BrowserNavigationGeometry, ZoomFrames)
{
    struct Row {
        const char *name;
        QPointF anchor;
        double scale;
        QRectF frame;
    };
    // A scaled frame starts at origin + anchor * size * (1 - scale). For the item row that is x =
    // 10 + 0.15 * 180 * 0.25 = 16.75 and y = 10 + 0.4 * 80 * 0.25 = 18.
    const QRectF level(10, 10, 180, 80);
    const Row rows[] = {
        {"at rest", QPointF(0.5, 0.5), 1.0, level},
        {"push start about the centre", QPointF(0.5, 0.5), 0.75, QRectF(32.5, 20, 135, 60)},
        {"pop start about the centre", QPointF(0.5, 0.5), 2.0, QRectF(-80, -30, 360, 160)},
        {"pop start about the top left", QPointF(0, 0), 2.0, QRectF(10, 10, 360, 160)},
        {"push start about the bottom right", QPointF(1, 1), 0.75, QRectF(55, 30, 135, 60)},
        {"push start about an item", QPointF(0.15, 0.4), 0.75, QRectF(16.75, 18, 135, 60)},
    };
    for (const Row &row : rows) {
        const QRectF r = VLTNavigationGeometry::zoomFrame(level, row.anchor, row.scale);
        EXPECT_NEAR(r.x(), row.frame.x(), 1e-9) << row.name;
        EXPECT_NEAR(r.y(), row.frame.y(), 1e-9) << row.name;
        EXPECT_NEAR(r.width(), row.frame.width(), 1e-9) << row.name;
        EXPECT_NEAR(r.height(), row.frame.height(), 1e-9) << row.name;
    }
    // The anchor is the one point that stays put.
    const QPointF fixed(10 + 0.15 * 180, 10 + 0.4 * 80);
    // At twice the size the frame starts at (-17, -22) and measures 360 x 160, so the anchor is at
    // -17 + 54 = 37 and -22 + 64 = 42, as before scaling.
    const QRectF scaled = VLTNavigationGeometry::zoomFrame(level, QPointF(0.15, 0.4), 2.0);
    EXPECT_NEAR(scaled.x() + 0.15 * scaled.width(), fixed.x(), 1e-9);
    EXPECT_NEAR(scaled.y() + 0.4 * scaled.height(), fixed.y(), 1e-9);
}

TEST(BrowserNavigationGeometry, ScaleEasesOutAndOpacityEasesIn)
{
    EXPECT_DOUBLE_EQ(VLTNavigationGeometry::zoomScale(Zoom::Push, 0), 0.75);
    EXPECT_DOUBLE_EQ(VLTNavigationGeometry::zoomScale(Zoom::Push, 1), 1.0);
    EXPECT_DOUBLE_EQ(VLTNavigationGeometry::zoomScale(Zoom::Pop, 0), 2.0);
    EXPECT_DOUBLE_EQ(VLTNavigationGeometry::zoomScale(Zoom::Pop, 1), 1.0);
    EXPECT_DOUBLE_EQ(VLTNavigationGeometry::zoomOpacity(0), 0.0);
    EXPECT_DOUBLE_EQ(VLTNavigationGeometry::zoomOpacity(1), 1.0);
    // Ease-out covers more than half the way by half time; ease-in less.
    EXPECT_GT(VLTNavigationGeometry::zoomScale(Zoom::Push, 0.5), 0.875);
    // The pop scale falls from 2 to 1, so being past the halfway point means being below 1.5.
    EXPECT_LT(VLTNavigationGeometry::zoomScale(Zoom::Pop, 0.5), 1.5);
    EXPECT_LT(VLTNavigationGeometry::zoomOpacity(0.5), 0.5);
    // Both start from their values at time 0. The steps of 0.05 then check that the scale does not
    // rise and the opacity does not fall on the way.
    double lastScale = 2.0;
    double lastOpacity = 0.0;
    for (int i = 1; i <= 20; ++i) {
        const double t = i / 20.0;
        EXPECT_LE(VLTNavigationGeometry::zoomScale(Zoom::Pop, t), lastScale) << t;
        EXPECT_GE(VLTNavigationGeometry::zoomOpacity(t), lastOpacity) << t;
        lastScale = VLTNavigationGeometry::zoomScale(Zoom::Pop, t);
        lastOpacity = VLTNavigationGeometry::zoomOpacity(t);
    }
}

TEST_F(BrowserNavigation, PushAddsTheLevelInFrontWithinTheMargin)
{
    FakeLevel *root = push("A");
    FakeLevel *second = push("B", QRectF(10, 20, 40, 40));

    // The controller is set before the level hears that it appeared, so the level can already use
    // it in that call.
    EXPECT_EQ(log, (Calls{"A:set", "A:didAppearByPush", "B:set", "B:didAppearByPush"}));
    EXPECT_EQ(nav.viewControllers(), (std::vector<VLTNavigationControllerViewController *>{root, second}));
    EXPECT_EQ(nav.nextResponder(), second);
    EXPECT_EQ(second->navigationController(), &nav);
    EXPECT_EQ(second->view()->parentWidget(), nav.view());
    EXPECT_EQ(second->view()->geometry(), QRect(10, 10, 180, 80));
    // The level below stays where it was: a level that opens a folder takes its own view out.
    EXPECT_EQ(root->view()->parentWidget(), nav.view());

    const auto zoom = nav.runningTransition();
    ASSERT_TRUE(zoom);
    EXPECT_EQ(zoom->zoom, Zoom::Push);
    EXPECT_NEAR(zoom->anchor.x(), 0.15, 1e-9);
    EXPECT_NEAR(zoom->anchor.y(), 0.4, 1e-9);
    // This is the resting frame, not the scaled one the zoom starts from, which would be (16.75,
    // 18, 135, 60).
    EXPECT_EQ(zoom->frame, QRectF(10, 10, 180, 80));
}

// The note's page gives the stack its size after the levels are in: they follow it.
TEST_F(BrowserNavigation, LevelsFollowTheSizeOfTheStack)
{
    FakeLevel *root = push("A");
    FakeLevel *second = push("B");
    nav.finishTransition();
    // Qt holds back resize events for a hidden widget, so the view is shown first and the next
    // resize reaches it at once.
    nav.view()->show();
    nav.view()->resize(520, 400);
    EXPECT_EQ(second->view()->geometry(), QRect(10, 10, 500, 380));
    // The covered level is resized too, so a later pop finds it at the right size.
    EXPECT_EQ(root->view()->geometry(), QRect(10, 10, 500, 380));
}

TEST_F(BrowserNavigation, PopShowsTheLevelBelowInTheSameFrame)
{
    push("A");
    FakeLevel *second = push("B");
    FakeLevel *third = push("C");
    // A frame unlike the default (10, 10, 180, 80), so the level below can only match it by taking
    // it over.
    third->view()->setGeometry(12, 14, 100, 50);
    second->view()->setParent(nullptr);   // as a level that opened a folder does
    second->opened = QRectF(10, 20, 40, 40);
    log.clear();

    nav.popViewController();

    // The leaving level is told and cleared before the one below appears; the latter's answer then
    // sets the anchor of the zoom.
    EXPECT_EQ(log, (Calls{"C:willDisappearFromPop", "C:clear", "B:didAppearFromPop"}));
    EXPECT_EQ(nav.viewControllers().size(), 2u);
    EXPECT_EQ(nav.nextResponder(), second);
    EXPECT_EQ(second->view()->parentWidget(), nav.view());
    EXPECT_EQ(second->view()->geometry(), QRect(12, 14, 100, 50));
    const auto zoom = nav.runningTransition();
    ASSERT_TRUE(zoom);
    EXPECT_EQ(zoom->zoom, Zoom::Pop);
    EXPECT_NEAR(zoom->anchor.x(), 0.15, 1e-9);
    EXPECT_NEAR(zoom->anchor.y(), 0.4, 1e-9);

    // The popped level lives until the event loop turns, so it may pop itself from its handlers.
    log.clear();
    turnEventLoop();
    EXPECT_EQ(log, (Calls{"C:destroyed"}));
}

TEST_F(BrowserNavigation, PopWithoutAnOpenedItemZoomsAboutTheCentre)
{
    const std::optional<QRectF> answers[] = {std::nullopt, QRectF(0, 0, 0, 0)};
    for (const std::optional<QRectF> &answer : answers) {
        FakeLevel *root = push("A");
        push("B");
        root->opened = answer;
        nav.popViewController();
        const auto zoom = nav.runningTransition();
        ASSERT_TRUE(zoom);
        EXPECT_EQ(zoom->anchor, QPointF(0.5, 0.5)) << (answer ? "zero rectangle" : "no rectangle");
        // Leaves one plain level, so the second round starts with a stack that is not empty. Its
        // pop still uncovers that round's A.
        nav.setRootViewController(std::make_unique<PlainLevel>());
        nav.popViewController();
        log.clear();
    }
}

TEST_F(BrowserNavigation, PopNeverTakesTheRoot)
{
    nav.popViewController();   // empty stack
    EXPECT_TRUE(nav.viewControllers().empty());
    EXPECT_TRUE(log.empty());

    FakeLevel *root = push("A");
    // Ends the push zoom, so that a transition found at the end could only come from the pop.
    nav.finishTransition();
    log.clear();
    nav.popViewController();
    turnEventLoop();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(nav.viewControllers(), (std::vector<VLTNavigationControllerViewController *>{root}));
    EXPECT_EQ(root->navigationController(), &nav);
    EXPECT_TRUE(root->view()->isVisibleTo(nav.view()));
    EXPECT_FALSE(nav.runningTransition());
}

TEST_F(BrowserNavigation, ReplacingTheStackTellsEveryLevelRootFirst)
{
    FakeLevel *a = push("A");
    push("B", QRectF(10, 20, 40, 40));
    push("C");
    log.clear();

    FakeLevel *root = nullptr;
    {
        auto level = std::make_unique<FakeLevel>("D", &log);
        root = level.get();
        nav.setRootViewController(std::move(level));
    }

    EXPECT_EQ(log, (Calls{"A:willDisappearFromPop", "A:clear", "B:willDisappearFromPop", "B:clear",
                             "C:willDisappearFromPop", "C:clear", "D:set", "D:didAppearByPush"}));
    EXPECT_EQ(nav.viewControllers(), (std::vector<VLTNavigationControllerViewController *>{root}));
    // The view is out at once, while the level itself is still alive until the event loop turns.
    EXPECT_EQ(a->view()->parentWidget(), nullptr);
    const auto zoom = nav.runningTransition();
    ASSERT_TRUE(zoom);
    EXPECT_EQ(zoom->anchor, QPointF(0.5, 0.5));

    log.clear();
    turnEventLoop();
    EXPECT_EQ(log, (Calls{"A:destroyed", "B:destroyed", "C:destroyed"}));
}

TEST_F(BrowserNavigation, LevelsWithoutTheOptionalCallsWork)
{
    nav.pushViewController(std::make_unique<PlainLevel>(), QRectF(0, 0, 0, 0));
    nav.pushViewController(std::make_unique<PlainLevel>(), QRectF(10, 20, 40, 40));
    nav.popViewController();
    EXPECT_EQ(nav.viewControllers().size(), 1u);
    // The pop uses the answer of the uncovered level, here none, and not the rectangle the popped
    // level was pushed from.
    EXPECT_EQ(nav.runningTransition()->anchor, QPointF(0.5, 0.5));
}

TEST_F(BrowserNavigation, TheZoomShowsASnapshotThenTheLevel)
{
    push("A");
    FakeLevel *second = push("B");
    QWidget *overlay = nav.transitionOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisibleTo(nav.view()));
    EXPECT_FALSE(second->view()->isVisibleTo(nav.view()));

    clock.advance(0.05);
    EXPECT_NE(nav.transitionOverlay(), nullptr);
    // The two steps add up to 0.11, so the zoom has to end after 0.05 and by 0.11.
    clock.advance(0.06);
    EXPECT_EQ(nav.transitionOverlay(), nullptr);
    EXPECT_FALSE(nav.runningTransition());
    EXPECT_TRUE(second->view()->isVisibleTo(nav.view()));

    // A new zoom ends the running one at once.
    push("C");
    // Becomes null when the overlay is deleted. The check comes before the event loop turns, so a
    // deferred deletion would not satisfy it.
    QPointer<QWidget> first = nav.transitionOverlay();
    FakeLevel *fourth = push("D");
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(nav.viewControllers()[2]->view()->isVisibleTo(nav.view()));
    EXPECT_FALSE(fourth->view()->isVisibleTo(nav.view()));
}

TEST_F(BrowserNavigation, ALevelGoneMidZoomIsSafe)
{
    // Popped while its own push zoom runs.
    FakeLevel *root = push("A");
    nav.finishTransition();
    push("B");
    nav.popViewController();
    turnEventLoop();
    clock.advance(0.2);
    EXPECT_TRUE(root->view()->isVisibleTo(nav.view()));
    EXPECT_EQ(nav.viewControllers().size(), 1u);

    // Its view deleted while it zooms in.
    FakeLevel *second = push("B");
    delete second->levelView();
    clock.advance(0.2);
    EXPECT_EQ(nav.transitionOverlay(), nullptr);

    // Its view taken out of the browser while it zooms in: it stays out.
    FakeLevel *third = push("C");
    third->view()->setParent(nullptr);
    // Showing a widget without a parent would open it as a window of its own, so the end of the
    // zoom must leave this one hidden.
    clock.advance(0.2);
    EXPECT_FALSE(third->view()->isVisible());
}

TEST_F(BrowserNavigation, ControllerGoneMidZoomClearsEveryLevel)
{
    auto controller = std::make_unique<VLTNavigationController>();
    controller->view()->resize(200, 100);
    controller->pushViewController(std::make_unique<FakeLevel>("A", &log), QRectF(0, 0, 0, 0));
    controller->pushViewController(std::make_unique<FakeLevel>("B", &log), QRectF(10, 20, 40, 40));
    controller->popViewController();
    log.clear();
    controller.reset();
    // The clock runs on past the end of the zoom, which must not reach the destroyed controller. B
    // was popped earlier and had its "clear" before the log was emptied, so only A has one here.
    clock.advance(0.2);
    turnEventLoop();
    EXPECT_EQ(log, (Calls{"A:clear", "A:destroyed", "B:destroyed"}));
}

TEST_F(BrowserNavigation, KeysReachingTheControllerGoToTheTopLevel)
{
    push("A");
    FakeLevel *top = push("B");
    // Brings the real view back in place of the overlay before the key is sent.
    nav.finishTransition();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(nav.view(), &press);
    EXPECT_EQ(top->levelView()->keys, 1);
}

TEST_F(BrowserNavigation, ColourThemeChangesAreObservedUntilTheControllerGoes)
{
    auto controller = std::make_unique<VLTNavigationController>();
    controller->view();
    platform::NotificationCenter::defaultCenter().post(RBVLTColorThemeDidChangeNotification);
    controller.reset();
    // A post after the controller went must find no observer left behind.
    platform::NotificationCenter::defaultCenter().post(RBVLTColorThemeDidChangeNotification);
    // Nothing is compared: a callback into the destroyed controller would show up as a crash or a
    // memory error.
    SUCCEED();
}

} // namespace
