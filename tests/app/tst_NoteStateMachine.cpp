// The note window controller's states driven headlessly: start-up, unfold and fold, spring
// back, shrink, dragging along and between edges and screens, resizing, levels and hiding.
// Geometry: screen 0 is (0, 0, 1440, 900); a 250 x 337 note in the middle of the bottom edge
// has its collapsed tab at (595, 0) and its open tab at (595, 337).

#include "tests/app/tst_NoteStateMachineHarness.h"

#include "app/settings/PreferenceController.h"
#include "platform/foundation/NumberString.h"

namespace {

using namespace notestage;

// A location is a pair of fractions of the screen with y growing upward: (0.5, 0) is the middle of
// the bottom edge, (1, 0.5) the middle of the right one.
const QPointF Bottom(0.5, 0);
// The length a fully open note unfolds from the bottom edge, which is its height. Subtracting the
// pushed-in distance gives the snapshot height expected during a drag.
constexpr double Extent = 337;

bool contains(const Log &log, const std::string &entry)
{
    return std::find(log.begin(), log.end(), entry) != log.end();
}

// Finds the first occurrence. The -1 for an absent entry sorts before every real position, which
// matters when two results are compared for order.
qsizetype indexOf(const Log &log, const std::string &entry)
{
    const auto it = std::find(log.begin(), log.end(), entry);
    return it == log.end() ? -1 : it - log.begin();
}

class NoteStateMachine : public NoteStage {};

TEST_F(NoteStateMachine, StartUpBuildsWindowsForTheStoredState)
{
    SCOPED_TRACE("collapsed: the tab only, raised for half a second");
    // The tab is 250 wide and 30 high, so centred on a 1440-point screen it starts at (1440 - 250)
    // / 2 = 595.
    makeNote(Bottom);
    EXPECT_EQ(tab().frame(), QRectF(595, 0, 250, 30));
    EXPECT_FALSE(controller->contentWindow());
    EXPECT_FALSE(controller->animationWindow());
    EXPECT_FALSE(controller->loadedContentView());
    EXPECT_EQ(tab().level(), platform::MainMenuWindowLevel + 4);
    // The raised level is held on a timer, and only advancing the test's time lets it fall back to
    // the level configured for this edge.
    advance(0.5);
    EXPECT_EQ(tab().level(), PreferenceController::sharedPreferenceController().windowLevelForAnchor(AnchorBottom));
    EXPECT_EQ(tab().keys, 0); // tabs never take the focus at start-up

    SCOPED_TRACE("open: content below the tab, the snapshot above it and transparent");
    // The fixture holds one controller at a time. Dropping the old one first keeps its windows and
    // timers from mixing with those of the new note.
    controller.reset();
    makeNote(Bottom, true);
    ASSERT_TRUE(content() && animation());
    EXPECT_EQ(tab().frame(), QRectF(595, 337, 250, 30));
    // The content window is 10 points larger on every side than the 250 by 337 note it draws, so
    // it reaches past the screen edge to y = -10.
    EXPECT_EQ(content()->frame(), QRectF(585, -10, 270, 357));
    EXPECT_EQ(animation()->frame(), QRectF(575, -70, 290, 437)); // 70 below, the tab above, 20 aside
    // The snapshot window is ready but invisible. Drags and folds can then switch to it by
    // changing alpha, without building a window at that moment.
    EXPECT_EQ(animation()->alpha, 0);
    EXPECT_EQ(tab().children.at(content()), NoteWindowOrder::Below);
    EXPECT_EQ(tab().children.at(animation()), NoteWindowOrder::Above);
    EXPECT_EQ(animation()->layer.opacity, 1.0);
    EXPECT_TRUE(tab().mask);
}

TEST_F(NoteStateMachine, OpenAttachedContentTouchesItsEdge)
{
    struct Row {
        QPointF location;
        QRectF rect;
    };
    // With a descender of 4 the tab reaches over the content; the content itself ends on the
    // screen edge.
    const Row rows[] = {
        {{0.5, 0}, {595, 0, 250, 337}},
        {{0.5, 1}, {595, 900 - 337, 250, 337}},
        {{0, 0.5}, {0, 282, 250, 337}},
        {{1, 0.5}, {1440 - 250, 282, 250, 337}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.location.x() << "," << row.location.y());
        controller.reset();
        makeNote(row.location, true, false, 4);
        // The top row starts at 900 - 337 = 563. On the side edges the note is centred in height:
        // (900 - 337) / 2 = 281.5, expected as the whole number 282. The descender of 4 must not
        // show in any of these.
        EXPECT_EQ(controller->mainRectInScreen(), row.rect);
        EXPECT_EQ(content()->frame(), row.rect.adjusted(-10, -10, 10, 10));
    }
    controller.reset();
    // A collapsed note has no content on screen, so the empty rectangle is expected and not the
    // tab's frame.
    makeNote(QPointF(0.5, 0.5));
    EXPECT_EQ(controller->mainRectInScreen(), QRectF());
}

// Follows one unfold from start to end. While it runs the snapshot is the only visible part; the
// real windows already stand at their final place, transparent, and replace it at the end. Both
// passes must match except for the focus request.
TEST_F(NoteStateMachine, ExpandUnfoldsTheSnapshotAndShowsTheRealWindowsAtTheEnd)
{
    for (bool avoidKey : {false, true}) {
        SCOPED_TRACE(avoidKey ? "without making the note key" : "making the note key");
        controller.reset();
        makeNote(Bottom);
        // The argument only suppresses the request for keyboard focus, checked at the end by
        // counting such requests on the content window: 0 when true, 1 when false.
        controller->expandWithoutMakingKeyWindow(avoidKey);
        EXPECT_TRUE(model()->isExpanded()); // set when the unfold starts
        ASSERT_TRUE(content() && animation());
        EXPECT_TRUE(controller->isAnimating());
        EXPECT_TRUE(tab().floating);
        EXPECT_EQ(tab().alpha, 0);
        EXPECT_EQ(content()->alpha, 0);
        EXPECT_EQ(animation()->layer.heights.front(), 0); // folded flat
        advance(0.15);
        EXPECT_TRUE(animation()->shown);
        EXPECT_EQ(animation()->alpha, 1);
        // The windows stand at the open place; the layer shows the part unfolded so far.
        EXPECT_EQ(tab().frame().y(), 337);
        // Strictly between nothing and the full 337, which shows that the layer is really partway
        // after 0.15 seconds and has not jumped to either end.
        EXPECT_GT(animation()->layer.height, 0);
        EXPECT_LT(animation()->layer.height, Extent);
        settle();
        EXPECT_FALSE(controller->isAnimating());
        EXPECT_FALSE(tab().floating);
        EXPECT_EQ(tab().frame(), QRectF(595, 337, 250, 30));
        EXPECT_EQ(tab().alpha, 1);
        EXPECT_EQ(content()->alpha, 1);
        EXPECT_FALSE(animation()->shown);
        EXPECT_EQ(animation()->layer.height, Extent);
        EXPECT_EQ(content()->keys, avoidKey ? 0 : 1);
        EXPECT_TRUE(model()->isExpanded());
        EXPECT_FALSE(model()->isDetached());
    }
}

TEST_F(NoteStateMachine, UnfoldNearACornerShiftsTheSnapshotNotTheWindows)
{
    makeNote(QPointF(0.99, 0));
    const double collapsedX = model()->headerOriginWhenCollapsed().x();
    const double openX = model()->expandedHeaderOrigin().x();
    // Near the corner the open note is kept 10 points from the screen's side, at x = 1180, while
    // the collapsed tab may sit further along. The difference between the two is what the
    // animation has to bridge.
    ASSERT_EQ(openX, 1440 - 250 - 10);
    controller->expand();
    EXPECT_EQ(tab().frame().x(), openX);
    // At the start the layer is shifted by exactly that difference, so the snapshot appears over
    // the collapsed tab although its window is already at the open place. The shift runs down to 0
    // as the note unfolds.
    EXPECT_DOUBLE_EQ(animation()->layer.transform.dx(), collapsedX - openX);
    advance(0.2);
    EXPECT_EQ(tab().frame().x(), openX);
    settle();
    EXPECT_DOUBLE_EQ(animation()->layer.transform.dx(), 0);
}

TEST_F(NoteStateMachine, ExpandTwiceSpringsBack)
{
    makeNote(Bottom);
    controller->expand();
    advance(0.1);
    // Arrives in the middle of the first unfold. The counts below stay at 1, so the running set of
    // windows is reused, and the note still has to end open, attached and at rest.
    controller->expand();
    EXPECT_EQ(factory.animationsMade, 1);
    EXPECT_EQ(factory.contentsMade, 1);
    settle();
    EXPECT_TRUE(model()->isExpanded());
    EXPECT_FALSE(model()->isDetached());
    EXPECT_EQ(tab().frame().topLeft(), QPointF(595, 337));
    EXPECT_FALSE(controller->isAnimating());
}

TEST_F(NoteStateMachine, CollapseDuringAnUnfoldFoldsAfterIt)
{
    makeNote(Bottom);
    controller->expand();
    advance(0.1);
    // A fold asked for during an unfold is remembered, not started at once. That is why the note
    // still counts as expanded 0.2 seconds later and turns collapsed only once everything has
    // settled.
    controller->collapeWithRefreshing();
    // The unfold runs to its end; the fold starts with its end step 0.15 s later.
    advance(0.2);
    EXPECT_TRUE(model()->isExpanded());
    settle();
    EXPECT_FALSE(model()->isExpanded());
    // Both windows and the content view are released when the fold ends, which leaves only the tab
    // at its place on the edge.
    EXPECT_FALSE(controller->contentWindow());
    EXPECT_FALSE(controller->animationWindow());
    EXPECT_FALSE(controller->loadedContentView());
    EXPECT_EQ(tab().frame(), QRectF(595, 0, 250, 30));
    EXPECT_EQ(tab().alpha, 1);
}

TEST_F(NoteStateMachine, DirtyNoteIsWrittenOnceBeforeTheFold)
{
    makeNote(Bottom, true);
    model()->setDirty(true);
    controller->collapse();
    // The save happens inside the call, before any time passes. The same count after settling
    // shows that the end of the fold does not write a second time.
    EXPECT_EQ(controller->saves, 1);
    EXPECT_TRUE(controller->isAnimating());
    settle();
    EXPECT_EQ(controller->saves, 1);
    EXPECT_FALSE(model()->isExpanded());
    // The content is unloaded only after it was saved.
    EXPECT_LT(indexOf(factory.log, "save"), indexOf(factory.log, "unloadNib"));
    // Together with the line above this fixes the order save, unload, release. Unloading before
    // the save would take away the view the text is written from.
    EXPECT_LT(indexOf(factory.log, "unloadNib"), indexOf(factory.log, "content dropped"));
}

TEST_F(NoteStateMachine, FailedSaveKeepsTheNoteOpenAndDirty)
{
    makeNote(Bottom, true);
    // Every save now fails, so the fold has to be given up before it starts. The note stays open
    // with its content loaded and still dirty, which leaves the unsaved text in place for another
    // attempt.
    controller->failSaves = true;
    model()->setDirty(true);
    controller->collapse();
    EXPECT_EQ(controller->saves, 1);
    EXPECT_FALSE(controller->isAnimating());
    settle();
    EXPECT_TRUE(model()->isExpanded());
    EXPECT_TRUE(model()->isDirty());
    EXPECT_TRUE(controller->contentWindow());
    EXPECT_TRUE(controller->loadedContentView());
}

TEST_F(NoteStateMachine, CollapseEndClearsBothFlagsAndHidesOrRestoresTheLevel)
{
    for (bool autoHide : {false, true}) {
        SCOPED_TRACE(autoHide ? "RBAutoHide on" : "RBAutoHide off");
        // Set before the note is made and folded, so the setting holds for the whole pass. It
        // decides whether the tab is hidden once when the fold ends or just left at its configured
        // level.
        platform::UserDefaults::standard().setBool(QStringLiteral("RBAutoHide"), autoHide);
        controller.reset();
        // The note starts open and detached. Folding has to clear both flags, otherwise a
        // collapsed tab would still count as lying away from its edge.
        makeNote(Bottom, true, true);
        settle();
        controller->collapse();
        settle();
        EXPECT_FALSE(model()->isExpanded());
        EXPECT_FALSE(model()->isDetached());
        EXPECT_EQ(tab().hides, autoHide ? 1 : 0);
        EXPECT_EQ(tab().level(), PreferenceController::sharedPreferenceController().windowLevelForAnchor(AnchorBottom));
    }
}

TEST_F(NoteStateMachine, MoveClampOnEveryEdge)
{
    struct Row {
        QPointF location;
        bool expanded;
        QPointF asked;
        QPointF allowed;
        double excess;
    };
    // Descender 4, tab 30: bottom limit 0 + 337 - 4; top 900 - 337 - 30 + 4; left 250 - 4;
    // right 1440 - 250 - 30 + 4. A collapsed tab is pinned to its edge.
    const Row rows[] = {
        {{0.5, 0}, true, {600, 200}, {600, 333}, 133},
        {{0.5, 0}, true, {600, 400}, {600, 400}, 0},
        {{0.5, 1}, true, {600, 600}, {600, 537}, 63},
        {{0.5, 1}, true, {600, 500}, {600, 500}, 0},
        {{0, 0.5}, true, {100, 300}, {246, 300}, 146},
        {{1, 0.5}, true, {1200, 300}, {1164, 300}, 36},
        {{0.5, 0}, false, {600, 200}, {600, 0}, 0},
        {{0.5, 1}, false, {600, 200}, {600, 870}, 0},
        {{0, 0.5}, false, {100, 200}, {0, 200}, 0},
        {{1, 0.5}, false, {100, 200}, {1410, 200}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.location.x() << "," << row.location.y() << (row.expanded ? " open " : " closed ")
                                        << row.asked.x() << "," << row.asked.y());
        controller.reset();
        makeNote(row.location, row.expanded, false, 4);
        // This call also records how far the request went past the limit, so it has to come before
        // the excess is read. In the first row the limit is 333 and 200 was asked: the result is
        // 333 with 133 in excess. Only the axis across the edge is limited; x stays at 600.
        EXPECT_EQ(controller->windowShouldMoveToPoint(row.asked, model()->screen()), row.allowed);
        EXPECT_DOUBLE_EQ(controller->excessHeight(), row.excess);
    }
}

TEST_F(NoteStateMachine, DraggingAClosedTab)
{
    SCOPED_TRACE("along the edge only: the tab is shown as itself");
    makeNote(Bottom);
    press(QPointF(720, 15));
    // 100 points along the edge but only 25 across it, which is not enough to open the note. The
    // position follows the pointer along the edge, 820 of 1440, and the moved note becomes dirty.
    drag(QPointF(820, 40));
    EXPECT_FALSE(model()->isExpanded());
    EXPECT_FALSE(controller->animationWindow());
    EXPECT_EQ(tab().alpha, 1);
    EXPECT_TRUE(tab().floating);
    EXPECT_NEAR(model()->location().x(), 820.0 / 1440, 1e-9);
    EXPECT_EQ(model()->location().y(), 0);
    EXPECT_TRUE(model()->isDirty());
    release(QPointF(820, 40));
    EXPECT_FALSE(model()->isExpanded());
    EXPECT_EQ(tab().frame().y(), 0);

    struct Row {
        double pulled; // across the edge, after opening
        bool opensFully;
    };
    // The rows sit on both sides of the release limit: 20 points of visible note are enough to go
    // on opening, 19 fold back.
    for (const Row &row : {Row{60, true}, Row{20, true}, Row{19, false}}) {
        SCOPED_TRACE(testing::Message() << "pulled open " << row.pulled);
        controller.reset();
        makeNote(Bottom);
        press(QPointF(720, 15));
        drag(QPointF(720, 65)); // 50: still closed
        EXPECT_FALSE(model()->isExpanded());
        drag(QPointF(720, 66)); // 51: opens, shown as the flat snapshot
        EXPECT_TRUE(model()->isExpanded());
        ASSERT_TRUE(animation());
        EXPECT_TRUE(animation()->shown);
        EXPECT_EQ(tab().alpha, 0);
        // The pointer comes back toward the edge after the note has opened. The height follows the
        // distance from the press at y = 15, so 20 points pulled shows 20 points of note, and
        // going below the opening distance again does not close it.
        drag(QPointF(720, 15 + row.pulled));
        EXPECT_DOUBLE_EQ(animation()->layer.heights.back(), row.pulled);
        release(QPointF(720, 15 + row.pulled));
        settle();
        EXPECT_EQ(model()->isExpanded(), row.opensFully);
        EXPECT_EQ(tab().frame().y(), row.opensFully ? 337 : 0);
        expectSaneHeights(Extent);
    }
}

TEST_F(NoteStateMachine, StickyDetachedAndShrinking)
{
    makeNote(Bottom, true);
    settle();
    // The middle of the open tab: 337 plus half of its 30 points.
    press(QPointF(720, 352));
    EXPECT_TRUE(animation()->shown); // an open note is dragged as its snapshot
    EXPECT_EQ(tab().alpha, 0);
    drag(QPointF(720, 352 + 69));
    // At 69 points the note still clings to its edge and the snapshot is stretched by exactly the
    // distance pulled. One point more is the limit tested further down, where it lets go.
    EXPECT_TRUE(controller->sticky());
    EXPECT_FALSE(model()->isDetached());
    ASSERT_FALSE(animation()->layer.stretches.empty());
    EXPECT_EQ(animation()->layer.stretches.back().amount, 69);

    SCOPED_TRACE("released while sticky: shrinks onto the edge, overshooting");
    release(QPointF(720, 352 + 69));
    EXPECT_TRUE(controller->isAnimating());
    double least = 0;
    // Samples the return one sixtieth of a second at a time, because the overshoot is brief. A
    // negative value means that the note swung past its resting place, which looking only at the
    // settled state would miss.
    for (int i = 0; i < 6; ++i) {
        advance(1.0 / 60);
        least = std::min(least, controller->stickDif());
    }
    settle();
    EXPECT_LT(least, 0);
    EXPECT_NEAR(controller->stickDif(), 0, 1e-3);
    EXPECT_TRUE(model()->isExpanded());
    EXPECT_FALSE(model()->isDetached());
    EXPECT_NEAR(tab().frame().y(), 337, 0.5);

    SCOPED_TRACE("dragged 70 points off: detaches, the stretch springs back");
    press(QPointF(720, 352));
    drag(QPointF(720, 352 + 60));
    // Crosses the limit in a step of its own, after the note was sticky at 60. The last stretch
    // recorded then has to be an animated return to 0, not a jump.
    drag(QPointF(720, 352 + 70));
    EXPECT_TRUE(model()->isDetached());
    EXPECT_FALSE(controller->sticky());
    ASSERT_FALSE(animation()->layer.stretches.empty());
    EXPECT_EQ(animation()->layer.stretches.back().amount, 0);
    EXPECT_TRUE(animation()->layer.stretches.back().animated);
    release(QPointF(720, 352 + 70));
    settle();
    EXPECT_TRUE(model()->isDetached());
    // A detached note stays where it was dropped, 70 points above its attached place, and does not
    // return to the edge.
    EXPECT_EQ(tab().frame().y(), 337 + 70);
}

TEST_F(NoteStateMachine, CompressedNoteCollapsesOrSpringsBack)
{
    struct Row {
        double pushed;
        bool staysOpen;
    };
    // With a height of 337, pushing in 317 points leaves 20 visible and the note opens again,
    // while 318 leaves 19 and it folds. This is the same limit that applies when a closed tab is
    // pulled open.
    for (const Row &row : {Row{100, true}, Row{317, true}, Row{318, false}}) {
        SCOPED_TRACE(testing::Message() << "pushed " << row.pushed);
        controller.reset();
        makeNote(Bottom, true);
        settle();
        press(QPointF(720, 352));
        drag(QPointF(720, 352 - row.pushed));
        EXPECT_DOUBLE_EQ(controller->excessHeight(), row.pushed);
        EXPECT_DOUBLE_EQ(animation()->layer.heights.back(), Extent - row.pushed);
        release(QPointF(720, 352 - row.pushed));
        settle();
        EXPECT_EQ(model()->isExpanded(), row.staysOpen);
        EXPECT_FALSE(model()->isDetached());
        EXPECT_EQ(tab().frame().y(), row.staysOpen ? 337 : 0);
        expectSaneHeights(Extent);
    }
}

TEST_F(NoteStateMachine, FlingsAndClicks)
{
    struct Row {
        const char *name;
        QPointF location;
        bool open;
        bool detached;
        // At 20.5 points in 0.1 seconds the speed is 205 points per second, at 19.5 it is 195, so
        // the two sides of the fling limit are tested. Neither distance is enough to open or fold
        // a note by position alone, so the result depends on speed.
        QPointF move; // over 0.1 s just before the release
        bool openAfter;
    };
    const Row rows[] = {
        {"closed, flung away from the bottom edge", {0.5, 0}, false, false, {0, 20.5}, true},
        {"closed, too slow", {0.5, 0}, false, false, {0, 19.5}, false},
        {"open, flung toward the bottom edge", {0.5, 0}, true, false, {0, -20.5}, false},
        {"detached, never collapsed by a fling", {0.5, 0}, true, true, {0, -20.5}, true},
        {"closed, flung away from the right edge", {1, 0.5}, false, false, {-20.5, 0}, true},
        {"open, flung toward the right edge", {1, 0.5}, true, false, {20.5, 0}, false},
        {"click on a closed tab", {0.5, 0}, false, false, {3.9, 3.9}, true},
        {"click on an open note", {0.5, 0}, true, false, {-3.9, -3.9}, false},
        {"a small pull on an open note is a shrink, not a click", {0.5, 0}, true, false, {0, 3.9}, true},
        {"4 points is no click", {0.5, 0}, false, false, {4, 0}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        controller.reset();
        makeNote(row.location, row.open, row.detached);
        if (row.detached) {
            // Well away from the edge, so the push toward it does not attach it again.
            model()->setHeaderPosition(model()->headerPosition() + QPointF(0, 200));
            // Changing the model does not move the windows by itself. The layout must be updated
            // before the tab's frame is read below, or the press would land on the old place.
            controller->updateLayout();
        }
        settle();
        const QPointF start = tab().frame().center();
        press(start);
        // Time has to pass between press and drag, since the speed is distance over time. The
        // release follows at the same instant as the drag, so the movement still counts as recent.
        advance(0.1);
        drag(start + row.move);
        release(start + row.move);
        settle();
        EXPECT_EQ(model()->isExpanded(), row.openAfter);
    }
}

TEST_F(NoteStateMachine, EdgeAndScreenChanges)
{
    SCOPED_TRACE("near another edge of the same screen: the note moves there");
    makeNote(Bottom, true);
    settle();
    press(QPointF(720, 352));
    // 10 points from the right edge and at half the screen's height, so the note changes to that
    // edge with y = 450 / 900 = 0.5. It is pushed against the edge by then, hence the large
    // excess.
    drag(QPointF(1430, 450));
    EXPECT_EQ(model()->anchor(), AnchorRight);
    EXPECT_NEAR(model()->location().y(), 0.5, 1e-9);
    EXPECT_GT(controller->excessHeight(), 200); // arrives nearly folded
    // Pulled 340 points inward, further than the note is wide. It unfolds completely, the excess
    // falls to 0, and the new edge is kept.
    drag(QPointF(1100, 450));
    EXPECT_EQ(model()->anchor(), AnchorRight);
    EXPECT_EQ(controller->excessHeight(), 0);
    release(QPointF(1100, 450));
    settle();

    SCOPED_TRACE("in a corner of its own edge: it stays, and the step ends");
    controller.reset();
    makeNote(Bottom, true);
    settle();
    press(QPointF(720, 352));
    // Within reach of both the bottom and the right edge. The note already belongs to the bottom
    // one, so the nearness of another edge must not move it.
    drag(QPointF(1430, 10));
    EXPECT_EQ(model()->anchor(), AnchorBottom);
    release(QPointF(1430, 10));
    settle();

    SCOPED_TRACE("into a corner of two other edges: the later test wins, one change per step");
    controller.reset();
    makeNote(QPointF(0, 0.5), true);
    settle();
    press(tab().frame().center());
    drag(QPointF(1430, 10));
    EXPECT_EQ(model()->anchor(), AnchorRight);
    // A second step in the same corner, where the bottom edge is as near as before. Staying on the
    // right edge shows that the note does not flip between the two from step to step.
    drag(QPointF(1431, 11));
    EXPECT_EQ(model()->anchor(), AnchorRight);
    release(QPointF(1431, 11));
    settle();

    SCOPED_TRACE("onto the other screen: the screen first, the edge on a later step");
    controller.reset();
    makeNote(Bottom, true);
    settle();
    press(QPointF(720, 352));
    drag(QPointF(2000, 400));
    EXPECT_EQ(model()->screenIndex(), 1u);
    EXPECT_EQ(model()->anchor(), AnchorBottom);
    // Now close to the far edge of the second screen. The previous step changed only the screen
    // and this one changes only the edge, so each change starts from a settled position.
    drag(QPointF(2710, 400));
    EXPECT_EQ(model()->anchor(), AnchorRight);
    EXPECT_EQ(model()->screenIndex(), 1u);
    release(QPointF(2710, 400));
    settle();
    expectSaneHeights(Extent);
}

TEST_F(NoteStateMachine, ResizingFromTheMouseDownState)
{
    struct Row {
        const char *name;
        qint64 handle;
        QPointF delta;
        QSizeF size;
        QPointF headerPosition;
    };
    const Row rows[] = {
        {"bottom-right corner 30 right, 20 down", MovableView::MoveBottom | MovableView::MoveRight, {30, -20}, {280, 357}, {735, 352}},
        {"sub-point movement is rounded", MovableView::MoveBottom | MovableView::MoveRight, {30.4, -19.6}, {280, 357}, {735, 352}},
        {"left side past the right one stops at 160", MovableView::MoveLeft, {500, 0}, {160, 337}, {765, 352}},
        {"top side past the bottom one stops at 160", MovableView::MoveTop, {0, -500}, {250, 160}, {720, 175}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        controller.reset();
        makeNote(Bottom, true, true);
        settle();
        // The bottom-right corner of the note. Every row presses here, even those that move the
        // left or top side, because the handle passed along decides which sides move, not the
        // position.
        const QPointF at(845, 0);
        press(at, row.handle);
        EXPECT_FALSE(controller->animationWindow()); // the real windows are what the user resizes
        drag(at + row.delta / 2);
        // Every step is measured from the state at mouse down. Half the movement followed by all
        // of it must give the full movement once; adding the steps up would give one and a half
        // times as much.
        drag(at + row.delta);
        EXPECT_EQ(model()->windowSize(), row.size);
        // The side opposite the handle stays fixed. Stopped at 160 wide with its right side at
        // 845, the note has its tab centre at 845 - 80 = 765; stopped at 160 high from y = 0, it
        // has it at 160 + 15 = 175.
        EXPECT_EQ(model()->headerPosition(), row.headerPosition);
        EXPECT_TRUE(model()->isDirty());
        // The size is stored while the drag is still going on, under a key for this document type.
        // The folder note at the end of the test is expected under the key without a suffix.
        EXPECT_EQ(platform::UserDefaults::standard().stringForKey(QStringLiteral("DataModelWindowSizeRTFDocumentType")),
                  platform::NumberString::stringFromSize(row.size));
        release(at + row.delta);
        ASSERT_TRUE(animation());
        EXPECT_FALSE(animation()->shown);
        // The snapshot is rendered again at release in the new size. An old picture would have the
        // wrong proportions in the next fold or drag, so it must match although it is not shown
        // yet.
        EXPECT_EQ(animation()->snapshot, row.size.toSize());
        EXPECT_TRUE(model()->isDetached());
    }
    controller.reset();
    makeNote(Bottom, true, true, 0, FolderDocumentType);
    settle();
    press(QPointF(845, 0), MovableView::MoveRight);
    drag(QPointF(875, 0));
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(QStringLiteral("DataModelWindowSize")),
              platform::NumberString::stringFromSize(QSizeF(280, 337)));
    release(QPointF(875, 0));
}

TEST_F(NoteStateMachine, LevelsAndHiding)
{
    const long configured = PreferenceController::sharedPreferenceController().windowLevelForAnchor(AnchorBottom);
    makeNote(Bottom);
    // Lets the raise at start-up run out first, so the raise seen next can come only from
    // orderFront.
    advance(0.5);

    controller->orderFront();
    EXPECT_EQ(tab().level(), platform::MainMenuWindowLevel + 4);
    advance(0.5);
    EXPECT_EQ(tab().level(), configured);

    platform::UserDefaults::standard().setBool(QStringLiteral("RBCanJoinAllSpaces"), true);
    controller->updateWindowLevel();
    EXPECT_EQ(tab().behavior, platform::WindowTransient | platform::WindowCanJoinAllSpaces);
    platform::UserDefaults::standard().removeObject(QStringLiteral("RBCanJoinAllSpaces"));

    controller->hide();
    EXPECT_EQ(tab().hides, 1);
    // The setting is changed while the tab is hidden, and unhiding has to pick it up: after a
    // short delay the tab is expected at the normal level.
    platform::UserDefaults::standard().setInteger(QStringLiteral("RBFloatOnTop"), 0);
    controller->unhide();
    EXPECT_EQ(tab().unhides, 1);
    advance(0.1);
    EXPECT_EQ(tab().level(), platform::NormalWindowLevel);
    platform::UserDefaults::standard().setInteger(QStringLiteral("RBFloatOnTop"), 1);

    SCOPED_TRACE("an open or animating note: no hiding, no level change");
    expandFully();
    // Counts how often a level was set, which also catches a call that sets the same value again.
    // Comparing the levels themselves would miss it.
    const std::size_t levelsBefore = tab().levels.size();
    controller->updateWindowLevel();
    controller->hide();
    controller->unhide();
    EXPECT_EQ(tab().hides, 1);
    EXPECT_EQ(tab().unhides, 1);
    EXPECT_EQ(tab().levels.size(), levelsBefore);
}

TEST_F(NoteStateMachine, ContentOutlivesItsWindows)
{
    makeNote(Bottom, true);
    settle();
    QPointer<QWidget> view = controller->loadedContentView();
    ASSERT_TRUE(view);
    ASSERT_EQ(factory.content->view, view);
    // The window's own child, as a real window would hold it.
    auto *holder = new QWidget;
    // Deleting a Qt widget deletes its children. With the view placed under this holder, it
    // survives only if closing the controller takes it out first, which deleting the holder then
    // puts to the test.
    view->setParent(holder);
    factory.content->view = holder;
    controller->close();
    EXPECT_FALSE(controller->contentWindow());
    EXPECT_FALSE(controller->headerWindow());
    delete holder;
    EXPECT_TRUE(view); // still there for the document to write from
    EXPECT_EQ(controller->contentView(), view.data());
    EXPECT_EQ(factory.log.back(), "tab close");
    // Closing ends the windows but not the content: without an unload the view stays usable, and
    // the controller still returns the same one.
    EXPECT_FALSE(contains(factory.log, "unloadNib"));
}

TEST_F(NoteStateMachine, MissingWindowsAndBadNumbersAreHarmless)
{
    // Every operation on a controller whose windows were never built or are gone.
    makeNote(Bottom);
    // From here on the controller has no windows at all. The calls below have no result to
    // compare; the test is that each returns normally, the two mouse handlers with a null event as
    // well, and that settling finds no leftover timer at work.
    controller->close();
    controller->expand();
    controller->collapeWithRefreshing();
    controller->updateLayout();
    controller->scaleChanged();
    controller->themeDidChange();
    controller->updateHeaderWindow();
    controller->orderFront();
    controller->hide();
    controller->unhide();
    controller->windowDraggingMouseDown(nullptr);
    controller->windowDraggingMouseUp(nullptr);
    settle();

    SCOPED_TRACE("a pointer position that is not a number never reaches the layer as a height");
    controller.reset();
    makeNote(Bottom, true);
    settle();
    press(QPointF(720, 352));
    drag(QPointF(std::nan(""), std::nan("")));
    // A valid position follows the invalid one, so a value that is not a number must not linger in
    // the drag's state. Being far below the screen, it also pushes the note in by more than its
    // 337 points, where the height has to stop instead of turning negative.
    drag(QPointF(720, -5000));
    expectSaneHeights(Extent);
    release(QPointF(720, -5000));
    settle();
}

} // namespace
