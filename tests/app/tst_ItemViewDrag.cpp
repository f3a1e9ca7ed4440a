/*
 * Plays the drop side of a drag by calling draggingEntered, draggingUpdated, performDragOperation
 * and draggingEnded or draggingExited on a collection view directly, without real drag events. An
 * update chooses the target and may start the spring and blink timers, which run on a manual clock
 * through runDue; the drop then uses the target chosen last. The pointer position, the modifier
 * keys, the drag executor and the access check are process-wide hooks, and the count of
 * spring-opened levels is shared too, so tests clear them. The last test replaces the fake level
 * with a real document and navigation stack and looks at the files on disk.
 */
#include "tests/app/ItemViewTestSupport.h"

#include "app/browser/VLTCollectionView.h"
#include "app/browser/VLTIconCache.h"
#include "app/browser/VLTNavigationController.h"
#include "app/browser/VLTViewController.h"
#include "app/settings/SUAliases.h"
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "platform/animation/ManualAnimationClock.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QScrollBar>

#include <cmath>

using itemviewtest::Harness;
using testsupport::makeTempDir;
using testsupport::writeFile;

namespace {

// Puts the pointer and the modifier keys where a test says.
struct Pointer {
    // In screen coordinates. The hooks read both fields when they are called, so a test can change
    // them in the middle of a drag.
    QPoint global;
    Qt::KeyboardModifiers mods;
    // The lambdas capture this, so the object must not move and only one may be in use at a time.
    Pointer()
    {
        VLTCollectionView::setCursorPositionForTesting([this] { return global; });
        VLTCollectionView::setModifiersForTesting([this] { return mods; });
    }
    // Empty functions remove the hooks, which would otherwise point to a destroyed object.
    ~Pointer()
    {
        VLTCollectionView::setCursorPositionForTesting({});
        VLTCollectionView::setModifiersForTesting({});
    }
    // Converts once, with the view where it is now; the stored point stays put on the screen if
    // the view scrolls later.
    void over(VLTCollectionView *view, QPointF local) { global = view->mapToGlobal(local.toPoint()); }
};

// Folders "A" and "B", a file, a desktop entry, in a 3-wide grid.
struct Folders {
    // Initialised before the constructor body runs, which creates its entries below it.
    QString dir = makeTempDir();
    Folders()
    {
        QDir().mkpath(dir + QStringLiteral("/A"));
        QDir().mkpath(dir + QStringLiteral("/B"));
        writeFile(dir + QStringLiteral("/file.txt"), "x");
        writeFile(dir + QStringLiteral("/Editor.desktop"), "[Desktop Entry]\n");
    }
    // The order fixes the indexes used by the tests: 0 is A, 1 is B, 2 the file and 3 the desktop
    // entry.
    void fill(itemviewtest::FakeLevel &level) const
    {
        for (const char *name : {"A", "B", "file.txt", "Editor.desktop"})
            level.addFile(dir + QLatin1Char('/') + QString::fromLatin1(name));
    }
    QString path(const char *name) const { return dir + QLatin1Char('/') + QString::fromLatin1(name); }
};

} // namespace

TEST(ItemViewDrag, ModifierKeysChooseTheOperation)
{
    struct Row {
        Qt::KeyboardModifiers mods;
        int mask;
        Qt::DropAction action;
    };
    // Ctrl copies and Ctrl+Shift links, while Shift or Alt alone still moves. Alt together with
    // Ctrl cancels the copy and gives a move again.
    const Row rows[] = {
        {{}, VLTDragSupport::DropMove, Qt::MoveAction},
        {Qt::ShiftModifier, VLTDragSupport::DropMove, Qt::MoveAction},
        {Qt::ControlModifier, VLTDragSupport::DropCopy, Qt::CopyAction},
        {Qt::ControlModifier | Qt::ShiftModifier, VLTDragSupport::DropLink, Qt::LinkAction},
        {Qt::AltModifier, VLTDragSupport::DropMove, Qt::MoveAction},
        {Qt::ControlModifier | Qt::AltModifier, VLTDragSupport::DropMove, Qt::MoveAction},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(VLTDragSupport::dropMaskForModifiers(row.mods), row.mask) << row.mods.toInt();
        EXPECT_EQ(VLTDragSupport::dropActionForModifiers(row.mods), row.action) << row.mods.toInt();
    }
}

// Speeds in points a second, in a view 400 points high.
TEST(ItemViewDrag, AutoscrollBands)
{
    struct Row {
        double y;
        double speed;
    };
    // The speed depends on the distance to the nearer edge: 99 points from the bottom gives 100,
    // 49 gives 200 and 24 gives 600. The top mirrors this with negative speeds. At exactly 100
    // points from an edge, y 100 or 300, nothing scrolls yet.
    const Row rows[] = {
        {200, 0}, {301, 100}, {351, 200}, {376, 600}, {400, 600},
        {99, -100}, {49, -200}, {24, -600}, {0, -600}, {100, 0}, {300, 0},
    };
    // The fourth argument is the elapsed time, here half a second, so y 301 at 100 a second gives
    // a step of 50.
    for (const Row &row : rows)
        EXPECT_DOUBLE_EQ(VLTDragSupport::autoscrollDelta(row.y, 0, 400, 0.5), row.speed / 2) << row.y;
}

// The drag update timer scrolls a level while the pointer rests near its bottom edge.
TEST(ItemViewDrag, RestingNearTheEdgeScrolls)
{
    platform::ManualAnimationClock clock(5);
    Pointer pointer;
    Harness h(false, QSize(300, 200));
    // Thirty items overflow the 200-point view; they need no URL, as the drag only rests over
    // them.
    for (int i = 0; i < 30; ++i)
        h.level.add(QStringLiteral("%1").arg(i), std::nullopt);
    h.reload();
    h.area.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ASSERT_GT(h.area.verticalScrollBar()->maximum(), 100);
    // The flag tells whether the items come from this view. It is false here and true in the test
    // that drags a view's own item.
    h.view->draggingEntered({{QStringLiteral("/x")}, false});
    // The point stays fixed on the screen while the level slides beneath it, so the speed is the
    // same in all five steps.
    pointer.global = h.area.viewport()->mapToGlobal(QPoint(150, 190));   // 10 from the bottom: 600 a second
    // Five steps of 0.2 s make 1 s, at 600 points a second a scroll of 600. The tolerance of 2
    // leaves room for rounding in the steps.
    for (int i = 0; i < 5; ++i) {
        clock.advance(0.2);
        h.view->timers().runDue();
    }
    EXPECT_NEAR(h.area.verticalScrollBar()->value(), 600, 2);
    h.view->draggingExited();
}

// Over a folder the highlight blinks at 1.25, 1.35 and 1.45 s and the folder springs open at
// 1.5 s; another folder starts again; a file, an application or the background cancel.
TEST(ItemViewDrag, SpringLoadedFolderTimings)
{
    platform::ManualAnimationClock clock(50);
    Pointer pointer;
    Folders folders;
    Harness h;
    folders.fill(h.level);
    h.reload();
    const QPointF overA = h.view->frameForItemAtIndex(0).center();
    h.view->draggingEntered({{QStringLiteral("/elsewhere/x")}, false});
    pointer.over(h.view, overA);
    // No modifier is held, so the update answers with a move. The same call highlights A, makes it
    // the drop target and starts the timers.
    EXPECT_EQ(h.view->draggingUpdated(overA), Qt::MoveAction);
    EXPECT_EQ(h.view->highlightedIndex(), 0);
    EXPECT_EQ(h.view->droppingFolderPath(), folders.path("A"));
    EXPECT_TRUE(h.view->springPending());

    QList<double> blinks;
    // Negative means not opened yet and keeps the loop going.
    double opened = -1;
    double alpha = h.view->highlightAlpha();
    // Goes on in steps of 0.01 s for at most 2 s and stops at the opening. A blink is seen as a
    // change of the highlight's alpha against the last value noted.
    for (int step = 1; step <= 200 && opened < 0; ++step) {
        clock.advance(0.01);
        h.view->timers().runDue();
        // Taken from the step number and not summed up, so it gathers no rounding error. The clock
        // does add up its steps, so a timer may fire one step late, which the tolerance of 0.011
        // allows.
        const double t = std::round(step) / 100.0;
        if (h.view->highlightAlpha() != alpha) {
            blinks << t;
            alpha = h.view->highlightAlpha();
        }
        if (!h.level.openedFolders.isEmpty())
            opened = t;
    }
    ASSERT_EQ(blinks.size(), 3);
    EXPECT_NEAR(blinks[0], 1.25, 0.011);
    EXPECT_NEAR(blinks[1], 1.35, 0.011);
    EXPECT_NEAR(blinks[2], 1.45, 0.011);
    EXPECT_NEAR(opened, 1.5, 0.011);
    EXPECT_EQ(h.level.openedFolders, QStringList{folders.path("A")});
    // The count is static, shared by all views, and goes back to 0 when the drag ends.
    EXPECT_EQ(VLTCollectionView::springOpenCount(), 1);
    EXPECT_FALSE(h.view->blinkPending());
    h.view->draggingEnded();
    EXPECT_EQ(VLTCollectionView::springOpenCount(), 0);

    // Moving on to B after 1 s starts the 1.5 s again.
    h.view->draggingEntered({{QStringLiteral("/elsewhere/x")}, false});
    h.view->draggingUpdated(overA);
    // A would have opened 0.5 s from now. Moving to B must drop that deadline and set a new one a
    // full 1.5 s ahead.
    clock.advance(1.0);
    const double atB = clock.now();
    const QPointF overB = h.view->frameForItemAtIndex(1).center();
    h.view->draggingUpdated(overB);
    EXPECT_EQ(h.view->droppingFolderPath(), folders.path("B"));
    EXPECT_DOUBLE_EQ(h.view->timers().deadline(VLTClockTimers::Spring), atB + 1.5);
    // The same folder again keeps the timers running.
    clock.advance(0.3);
    // 0.3 s later the deadline is unchanged, with 1.2 s left; if each update restarted it, a
    // moving pointer would keep the folder from opening.
    h.view->draggingUpdated(overB);
    EXPECT_DOUBLE_EQ(h.view->timers().deadline(VLTClockTimers::Spring), atB + 1.5);

    // The target is the expected drop path, empty for the level itself; wholeLevel is whether the
    // highlight covers the level instead of one item.
    struct Away {
        const char *what;
        QPointF point;
        QString target;
        bool wholeLevel;
    };
    // The desktop entry is a drop target of its own but does not spring open. The last point lies
    // inside B's frame, 4 points from its corner, and still counts as background.
    const Away aways[] = {
        {"a file", h.view->frameForItemAtIndex(2).center(), QString(), true},
        {"an application", h.view->frameForItemAtIndex(3).center(), folders.path("Editor.desktop"), false},
        {"the background", QPointF(250, 150), QString(), true},
        {"a folder's inset margin", h.view->frameForItemAtIndex(1).topLeft() + QPointF(4, 4), QString(), true},
    };
    for (const Away &away : aways) {
        SCOPED_TRACE(away.what);
        // Goes back to B first, so that there is a pending spring for the next update to cancel.
        h.view->draggingUpdated(overB);
        ASSERT_TRUE(h.view->springPending());
        h.view->draggingUpdated(away.point);
        EXPECT_FALSE(h.view->springPending());
        EXPECT_FALSE(h.view->blinkPending());
        EXPECT_EQ(h.view->droppingFolderPath(), away.target);
        ASSERT_TRUE(h.view->highlightView());
        EXPECT_EQ(h.view->highlightView()->fullscreenMode(), away.wholeLevel);
    }
    h.view->draggingExited();
    h.view->draggingEnded();
}

// Items that cannot be reached take no drop (the whole level does); a saved-search level's
// background shows nothing while its folders still take drops.
TEST(ItemViewDrag, TargetsThatAreNotFolders)
{
    Folders folders;
    ASSERT_TRUE(QFile::link(folders.path("missing"), folders.path("Broken")));
    ASSERT_TRUE(QFile::link(folders.path("A"), folders.path("LinkA")));
    QDir().mkpath(folders.path("Locked"));
    QDir().mkpath(folders.path("Note.rtfd"));
    // Denies access by name, so the test does not depend on file permissions or on the user
    // running it.
    SUAliases::setAccessCheckForTesting([](const QString &path) { return !path.endsWith(QLatin1String("Locked")); });
    Harness h;
    for (const char *name : {"Broken", "Locked", "Note.rtfd", "LinkA", "A"})
        h.level.addFile(folders.path(name));
    h.reload();
    h.view->draggingEntered({{QStringLiteral("/elsewhere/x")}, false});
    // The broken link, the locked folder and the package: an empty path with a highlight over the
    // whole level means the drop would go to the level.
    for (long i : {0, 1, 2}) {
        h.view->draggingUpdated(h.view->frameForItemAtIndex(i).center());
        EXPECT_EQ(h.view->droppingFolderPath(), QString()) << i;
        ASSERT_TRUE(h.view->highlightView()) << i;
        EXPECT_TRUE(h.view->highlightView()->fullscreenMode()) << i;
    }
    h.view->draggingUpdated(h.view->frameForItemAtIndex(3).center());
    // The target keeps the path of the link and is not replaced by A, the folder it points to.
    EXPECT_EQ(h.view->droppingFolderPath(), folders.path("LinkA"));
    EXPECT_TRUE(h.view->springPending());

    // Takes effect with the next update. Over the background there is then no target left, so no
    // highlight either.
    h.level.acceptsDrops = false;
    h.view->draggingUpdated(QPointF(250, 150));
    EXPECT_FALSE(h.view->highlightView());
    h.view->draggingUpdated(h.view->frameForItemAtIndex(4).center());
    ASSERT_TRUE(h.view->highlightView());
    EXPECT_FALSE(h.view->highlightView()->fullscreenMode());
    EXPECT_TRUE(h.view->springPending());
    h.view->draggingExited();
    h.view->draggingEnded();
    // The check is process-wide, so later tests would find their folders judged by it too.
    SUAliases::setAccessCheckForTesting({});
}

// The drop: the operation from the modifier keys, the target folder or the level's own, and
// an item of this view never dropped on itself or on its own level.
TEST(ItemViewDrag, DropTargetsAndOwnItems)
{
    Pointer pointer;
    Folders folders;
    Harness h;
    folders.fill(h.level);
    h.reload();
    const QPointF overA = h.view->frameForItemAtIndex(0).center();

    struct Row {
        const char *what;
        Qt::KeyboardModifiers mods;
        std::optional<QPointF> over;
        int mask;
        // No value stands for the level's own folder, as opposed to a path for an item in it.
        std::optional<QString> onto;
    };
    // The masks follow the keys: 0 for a move without modifiers, 1 for a copy with Ctrl, 2 for a
    // link with Ctrl+Shift.
    const Row rows[] = {
        {"move onto a folder", {}, overA, 0, folders.path("A")},
        {"copy onto the level", Qt::ControlModifier, QPointF(250, 150), 1, std::nullopt},
        {"link onto a folder", Qt::ControlModifier | Qt::ShiftModifier, overA, 2, folders.path("A")},
        {"onto an application", {}, h.view->frameForItemAtIndex(3).center(), 0, folders.path("Editor.desktop")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The rows share one harness, so the drops of the row before have to go for the size check
        // to hold.
        h.level.drops.clear();
        pointer.mods = row.mods;
        h.view->draggingEntered({{QStringLiteral("/elsewhere/x")}, false});
        // The drop takes no position, so this update has to come first: it decides where
        // performDragOperation delivers.
        h.view->draggingUpdated(*row.over);
        EXPECT_TRUE(h.view->performDragOperation());
        h.view->draggingEnded();
        ASSERT_EQ(h.level.drops.size(), 1);
        EXPECT_EQ(h.level.drops[0].paths, QStringList{QStringLiteral("/elsewhere/x")});
        EXPECT_EQ(h.level.drops[0].mask, row.mask);
        EXPECT_EQ(h.level.drops[0].onto, row.onto);
        EXPECT_FALSE(h.view->highlightView());
    }
    pointer.mods = {};

    // Out of this view: over itself no highlight and no operation, onto its own level nothing.
    int drags = 0;
    // Runs inside dragItemOut, while the view is the source of a drag, and plays the destination
    // in the same view. That is the state in which the own-item rules apply.
    VLTCollectionView::setDragExecutorForTesting([&](QDrag *) {
        ++drags;
        h.level.drops.clear();
        h.view->draggingEntered({{folders.path("A")}, true});
        EXPECT_EQ(h.view->draggingUpdated(overA), Qt::IgnoreAction);
        EXPECT_FALSE(h.view->highlightView());
        // The background stands for the level the item already lies in, so the drop is refused and
        // nothing is recorded.
        h.view->draggingUpdated(QPointF(250, 150));
        EXPECT_FALSE(h.view->performDragOperation());
        h.view->draggingEnded();
        EXPECT_TRUE(h.level.drops.isEmpty());
        return Qt::IgnoreAction;
    });
    // A drag out begins with a press, so the view gets one before dragItemOut is called directly.
    QMouseEvent down(QEvent::MouseButtonPress, overA, h.view->mapToGlobal(overA), Qt::LeftButton, Qt::LeftButton, {});
    h.view->mouseDown(&down);
    // The executor's IgnoreAction comes back to the caller, and as nothing was moved, no
    // modification of the level is recorded.
    EXPECT_EQ(h.view->dragItemOut(0, overA), Qt::IgnoreAction);
    EXPECT_EQ(drags, 1);
    EXPECT_TRUE(h.level.modified.isEmpty());
    VLTCollectionView::setDragExecutorForTesting({});
}

// Levels opened by springing close again when the drag leaves the popup, not when it stays.
TEST(ItemViewDrag, LeavingThePopupClosesSpringOpenedLevels)
{
    platform::ManualAnimationClock clock(50);
    Pointer pointer;
    Folders folders;
    Harness h;
    folders.fill(h.level);
    h.reload();
    // Springs both folders open within one drag. There is no draggingEnded between them, since
    // that would set the count back to 0.
    for (int i = 0; i < 2; ++i) {
        const QPointF over = h.view->frameForItemAtIndex(i).center();
        pointer.over(h.view, over);
        h.view->draggingEntered({{QStringLiteral("/elsewhere/x")}, false});
        h.view->draggingUpdated(over);
        // Exactly the spring delay, so the folder is due when runDue is called.
        clock.advance(1.5);
        h.view->timers().runDue();
    }
    ASSERT_EQ(h.level.openedFolders.size(), 2);
    EXPECT_EQ(VLTCollectionView::springOpenCount(), 2);

    // The pointer is still inside the popup when the drag exits: the opened levels stay, but the
    // count is forgotten.
    pointer.over(h.view, QPointF(150, 100));
    h.view->draggingEntered({{QStringLiteral("/elsewhere/x")}, false});
    h.view->draggingExited();
    EXPECT_TRUE(h.level.closed.isEmpty());
    EXPECT_EQ(VLTCollectionView::springOpenCount(), 0);

    // Opens two more, counted from 0 again, so the 2 expected below covers just these and not all
    // four.
    for (int i = 0; i < 2; ++i) {
        const QPointF over = h.view->frameForItemAtIndex(i).center();
        pointer.over(h.view, over);
        h.view->draggingEntered({{QStringLiteral("/elsewhere/x")}, false});
        h.view->draggingUpdated(over);
        clock.advance(1.5);
        h.view->timers().runDue();
    }
    // 20 points left of the area, so outside the popup. Both levels must close in one call with
    // the number 2, not in two calls.
    pointer.global = h.area.mapToGlobal(QPoint(-20, 50));
    h.view->draggingEntered({{QStringLiteral("/elsewhere/x")}, false});
    h.view->draggingExited();
    EXPECT_EQ(h.level.closed, QList<int>{2});
    EXPECT_EQ(VLTCollectionView::springOpenCount(), 0);
}

// The whole path with a real level: a file moved onto the folder that already holds it stays
// as it is; copied there it gets the "-2" name.
TEST(ItemViewDrag, MoveOntoItsOwnParentChangesNothing)
{
    Pointer pointer;
    const QString dir = makeTempDir();
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/A")));
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/A/x.txt"), "keep"));
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/A"), dir + QStringLiteral("/LinkA")));

    auto document = std::make_unique<RBDocument>();
    auto model = DataModel::defaultModelForType(FolderDocumentType);
    model->setFolderURL(dir);
    // The document takes over the model, so the folder is set before this; the local pointer is
    // empty afterwards.
    document->setModel(std::move(model));
    auto stack = std::make_unique<VLTNavigationController>();
    // The stack gets a size and is shown so that the items have real frames to aim at.
    stack->view()->resize(400, 300);
    stack->view()->show();
    stack->pushViewController(std::make_unique<VLTViewController>(QUrl::fromLocalFile(dir), document.get(), nullptr,
                                                                  std::make_shared<VLTIconCache>()),
                              QRectF(0, 0, 0, 0));
    // Ends the push transition at once, so that the level is in its final place before frames are
    // asked for.
    stack->finishTransition();
    // Borrowed from the stack, which owns the controller; it and the view below are valid only
    // until the stack is reset.
    auto *level = dynamic_cast<VLTViewController *>(stack->viewControllers().back());
    ASSERT_TRUE(level);
    VLTCollectionView *view = level->collectionView();
    ASSERT_TRUE(view);
    // Finds an item by name, so the test does not depend on how the level sorts the folder; -1
    // means it is not there.
    auto indexOf = [level](const QString &name) {
        for (qsizetype i = 0; i < level->images().size(); ++i)
            if (level->images()[i]->name == name)
                return long(i);
        return long(-1);
    };
    const QStringList justX{QStringLiteral("x.txt")};
    // Reads the folder anew at each call. Hidden files are included, so a leftover under a hidden
    // name would show, and sorting by name makes the lists comparable.
    auto inA = [&] { return QDir(dir + QStringLiteral("/A")).entryList(QDir::Files | QDir::Hidden, QDir::Name); };

    // LinkA leads to the same folder by another path, so comparing path strings would not be
    // enough to see that the file is already there.
    for (const char *target : {"A", "LinkA"}) {
        SCOPED_TRACE(target);
        const long index = indexOf(QString::fromLatin1(target));
        ASSERT_GE(index, 0);
        const QPointF over = view->frameForItemAtIndex(index).center();
        pointer.mods = {};
        view->draggingEntered({{dir + QStringLiteral("/A/x.txt")}, false});
        view->draggingUpdated(over);
        // The drop counts as accepted although nothing is to be done; the file must neither vanish
        // nor be renamed to x-2.txt.
        EXPECT_TRUE(view->performDragOperation());
        view->draggingEnded();
        EXPECT_EQ(inA(), justX);
    }

    // Ctrl turns the same drop into a copy, where a second file is wanted and needs a free name.
    pointer.mods = Qt::ControlModifier;
    const long indexA = indexOf(QStringLiteral("A"));
    view->draggingEntered({{dir + QStringLiteral("/A/x.txt")}, false});
    view->draggingUpdated(view->frameForItemAtIndex(indexA).center());
    EXPECT_TRUE(view->performDragOperation());
    view->draggingEnded();
    // In name order "-" comes before ".", so the copy is listed first.
    EXPECT_EQ(inA(), (QStringList{QStringLiteral("x-2.txt"), QStringLiteral("x.txt")}));

    // The controllers in the stack hold a plain pointer to the document, so the stack has to go
    // first.
    stack.reset();
    document.reset();
}
