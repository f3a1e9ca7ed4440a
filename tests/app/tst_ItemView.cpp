/*
 * Drives a collection view inside a Harness with synthetic key, mouse and gesture events, then
 * compares the highlight, the calls recorded by the harness's level and the alerts or reveals with
 * expected values. The table tests build a fresh Harness for each row, so that counts start from
 * zero. Timed behaviour runs on a manual clock: a test advances the clock and, where a timer has
 * to fire, calls runDue on the view's timers. The hooks for file manager, alerts, drags and trash,
 * like the user defaults, are shared by the whole process, so a test that sets one has to put it
 * back before it ends.
 */
#include "tests/app/ItemViewTestSupport.h"

#include "app/browser/VLTCollectionView.h"
#include "app/browser/VLTItemMenu.h"
#include "app/browser/VLTQuickLookWindow.h"
#include "app/settings/SUAliases.h"
#include "platform/animation/ManualAnimationClock.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/workspace/FileManager.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMutex>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QTest>

using itemviewtest::Harness;
using testsupport::makeTempDir;
using testsupport::writeFile;

namespace {

// Delivers the key synchronously, so the view has handled it when this returns and a test can
// check the result on the next line. Type-select reads the text argument, while the navigation
// keys leave it empty.
void press(VLTCollectionView *view, int key, Qt::KeyboardModifiers mods = {}, const QString &text = {})
{
    QKeyEvent event(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(view, &event);
}

// The left button is always the one that changed, and buttons is the state after the event:
// LeftButton for a press or a move, NoButton for a release. The point is in view coordinates, and
// the global position is derived from it.
void mouse(VLTCollectionView *view, QEvent::Type type, QPoint at, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers mods = {})
{
    QMouseEvent event(type, QPointF(at), QPointF(view->mapToGlobal(at)), Qt::LeftButton, buttons, mods);
    QApplication::sendEvent(view, &event);
}

// Reveals and folder openings of the file manager, and alerts, answered with answer.
struct Workspace {
    QList<QUrl> revealed;
    QStringList alerts;
    // Returned for each alert, as if the user had pressed that button; a test can change it before
    // the alert comes.
    int answer = 1;
    // The hooks capture this, so the object must stay in place while they are set, and two of them
    // at once would overwrite each other. Declaring it before the Harness makes it outlive the
    // view that may call the hooks.
    Workspace()
    {
        platform::FileManager::setSkipBusForTesting(true);
        platform::FileManager::setFallbackOpenerForTesting([this](const QUrl &url) { revealed << url; });
        platform::Alert::setResponder([this](const platform::AlertSpec &alert) {
            alerts << alert.title;
            return answer;
        });
    }
    // Empty functions take out the lambdas that point into this object before its lists go away.
    ~Workspace()
    {
        platform::FileManager::setSkipBusForTesting(false);
        platform::FileManager::setFallbackOpenerForTesting({});
        platform::Alert::setResponder({});
    }
};

} // namespace

// The keys, in grid mode (three to a row, seven items) and list mode; each row starts from a
// highlighted index (or none) and names the index after the key and the calls made.
TEST(ItemView, KeyTableInGridAndListModes)
{
    const QString dir = makeTempDir();
    struct Row {
        const char *what;
        bool list;
        // Index highlighted before the key is pressed, or none to leave the view without a
        // highlight.
        long start;
        int key;
        Qt::KeyboardModifiers mods;
        // Highlighted index after the key; a key that opens, reveals or goes back leaves it equal
        // to start.
        long expected;
        int opened;      // openFolder calls
        int closed;      // closeViewControllers(1) calls
        int revealed;
    };
    const long none = VLTCollectionView::NotFound;
    const Row rows[] = {
        {"grid Right from none", false, none, Qt::Key_Right, {}, 0, 0, 0, 0},
        {"grid Right", false, 2, Qt::Key_Right, {}, 3, 0, 0, 0},
        {"grid Right at the end", false, 6, Qt::Key_Right, {}, 6, 0, 0, 0},
        {"grid Tab", false, 1, Qt::Key_Tab, {}, 2, 0, 0, 0},
        {"grid Left", false, 3, Qt::Key_Left, {}, 2, 0, 0, 0},
        {"grid Left at the start", false, 0, Qt::Key_Left, {}, 0, 0, 0, 0},
        {"grid Shift-Tab", false, 3, Qt::Key_Backtab, Qt::ShiftModifier, 2, 0, 0, 0},
        {"grid Left from none", false, none, Qt::Key_Left, {}, 6, 0, 0, 0},
        {"grid Down", false, 1, Qt::Key_Down, {}, 4, 0, 0, 0},
        {"grid Down past the end", false, 5, Qt::Key_Down, {}, 5, 0, 0, 0},
        {"grid Down from none", false, none, Qt::Key_Down, {}, 0, 0, 0, 0},
        {"grid Up", false, 4, Qt::Key_Up, {}, 1, 0, 0, 0},
        {"grid Up past the start", false, 1, Qt::Key_Up, {}, 1, 0, 0, 0},
        {"grid Up from none", false, none, Qt::Key_Up, {}, 6, 0, 0, 0},
        {"grid Return", false, 1, Qt::Key_Return, {}, 1, 1, 0, 0},
        {"grid Enter", false, 1, Qt::Key_Enter, {}, 1, 1, 0, 0},
        {"grid Ctrl+Down", false, 1, Qt::Key_Down, Qt::ControlModifier, 1, 1, 0, 0},
        {"grid Ctrl+O", false, 1, Qt::Key_O, Qt::ControlModifier, 1, 1, 0, 0},
        {"grid Ctrl+Return reveals", false, 1, Qt::Key_Return, Qt::ControlModifier, 1, 0, 0, 1},
        {"grid Ctrl+Up", false, 1, Qt::Key_Up, Qt::ControlModifier, 1, 0, 1, 0},
        {"grid Return with none", false, none, Qt::Key_Return, {}, none, 0, 0, 0},
        {"grid Ctrl+W does nothing", false, 1, Qt::Key_W, Qt::ControlModifier, 1, 0, 0, 0},
        {"list Right opens", true, 1, Qt::Key_Right, {}, 1, 1, 0, 0},
        {"list Tab opens", true, 1, Qt::Key_Tab, {}, 1, 1, 0, 0},
        {"list Right from none", true, none, Qt::Key_Right, {}, 0, 0, 0, 0},
        {"list Left goes back", true, 2, Qt::Key_Left, {}, 2, 0, 1, 0},
        {"list Shift-Tab goes back", true, 2, Qt::Key_Backtab, Qt::ShiftModifier, 2, 0, 1, 0},
        {"list Down", true, 2, Qt::Key_Down, {}, 3, 0, 0, 0},
        {"list Up", true, 2, Qt::Key_Up, {}, 1, 0, 0, 0},
        {"list Down at the end", true, 6, Qt::Key_Down, {}, 6, 0, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Workspace workspace;
        // A new view and level for each row, so openedFolders and closed hold just what this one
        // key caused.
        Harness h(row.list);
        for (int i = 0; i < 7; ++i) {
            // Real directories, because what opening does depends on the kind of item on disk.
            // From the second row on they exist already and mkpath simply succeeds.
            const QString path = dir + QStringLiteral("/Folder%1").arg(i);
            QDir().mkpath(path);
            h.level.addFile(path);
        }
        h.reload();
        // The expected indexes rest on this column count: with three columns Down takes 1 to 1 + 3
        // = 4, and from 5 it would reach 8, past the last index 6, so the highlight stays.
        ASSERT_EQ(h.view->numberOfColums(), row.list ? 1 : 3);
        if (row.start != none) {
            // The first step goes from no highlight to index 0, so start + 1 steps are needed: for
            // start 2, three calls give 0, 1, 2.
            for (long i = 0; i <= row.start; ++i)
                h.view->highlightNext(1);
            ASSERT_EQ(h.view->highlightedIndex(), row.start);
        }
        press(h.view, row.key, row.mods);
        EXPECT_EQ(h.view->highlightedIndex(), row.expected);
        EXPECT_EQ(h.level.openedFolders.size(), row.opened);
        // The size is checked first, since first() on an empty list is not allowed. The folder
        // opened must be the one highlighted before the key.
        if (row.opened == 1) {
            EXPECT_EQ(h.level.openedFolders.first(), dir + QStringLiteral("/Folder%1").arg(row.start));
        }
        EXPECT_EQ(h.level.closed.size(), row.closed);
        EXPECT_EQ(workspace.revealed.size(), row.revealed);
        // Holds for the rows where the key does nothing as well, such as Ctrl+W or Return without
        // a highlight.
        EXPECT_GE(h.level.validityChecks, 1);
    }
}

// Type-select looks for the typed text at the start of names, in any case, and starts again
// after more than a second without a key.
TEST(ItemView, TypeSelectWithinOneSecond)
{
    // Time stands still except for advance, so the one-second limit can be tested without waiting.
    platform::ManualAnimationClock clock(100);
    Harness h;
    // "Record" and "rEd" share the prefix "re" in different case, so the third letter decides
    // between index 1 and index 2.
    for (const char *name : {"alpha", "Record", "rEd", "echo", "beta"})
        h.level.add(QString::fromLatin1(name), QUrl::fromLocalFile(QStringLiteral("/x/") + QString::fromLatin1(name)));
    h.reload();

    press(h.view, Qt::Key_R, {}, QStringLiteral("r"));
    EXPECT_EQ(h.view->highlightedIndex(), 1);
    clock.advance(0.9);
    // The text is now "re", which index 1 still matches, so the highlight must stay there and not
    // move on to the next match.
    press(h.view, Qt::Key_E, {}, QStringLiteral("e"));
    EXPECT_EQ(h.view->highlightedIndex(), 1);
    // This makes 1.4 s since the first key but 0.5 s since the last one. The text survives, so the
    // limit runs from the latest key and not from the start of the word.
    clock.advance(0.5);
    press(h.view, Qt::Key_D, {}, QStringLiteral("D"));
    EXPECT_EQ(h.view->typeSelectText(), QStringLiteral("reD"));
    EXPECT_EQ(h.view->highlightedIndex(), 2);

    // After 2 s the old "reD" is dropped. The same pause before the "e" drops the "r" too: "re"
    // would have found index 1, while "e" alone finds "echo" at index 3.
    clock.advance(2);
    press(h.view, Qt::Key_R, {}, QStringLiteral("r"));
    clock.advance(2);
    press(h.view, Qt::Key_E, {}, QStringLiteral("e"));
    EXPECT_EQ(h.view->typeSelectText(), QStringLiteral("e"));
    EXPECT_EQ(h.view->highlightedIndex(), 3);

    // No match changes nothing.
    press(h.view, Qt::Key_Z, {}, QStringLiteral("z"));
    EXPECT_EQ(h.view->highlightedIndex(), 3);
}

// What opening an item does, for each kind of item and the link default.
TEST(ItemView, OpenDecisionTable)
{
    const QString dir = makeTempDir();
    QDir().mkpath(dir + QStringLiteral("/Dir"));
    // A directory on disk, yet the table expects it to open as a file.
    QDir().mkpath(dir + QStringLiteral("/Note.rtfd"));
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/file.txt"), "x"));
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/Find.savedSearch"), "x"));
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/Dir"), dir + QStringLiteral("/LinkDir")));
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/file.txt"), dir + QStringLiteral("/LinkFile")));
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/Find.savedSearch"), dir + QStringLiteral("/LinkSearch")));
    // The link can be made although its target does not exist, which gives the broken link of the
    // table.
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/missing"), dir + QStringLiteral("/Broken")));

    // Folder, File and Revealed each fill one of the recorded lists; Nothing leaves all three
    // empty. Each row checks all three, so an item that opened in two ways would fail.
    enum Outcome { Folder, File, Nothing, Revealed };
    struct Row {
        const char *what;
        // The word "reveal" is no file name: it makes the loop use the built-in reveal item.
        QString url;   // a file name in dir, or a whole URL
        bool aliasInFinder;
        Qt::KeyboardModifiers mods;
        Outcome outcome;
        // With the default off, a link to a folder opens under its target's path, while a link to
        // a file keeps its own path. An empty string means nothing is opened.
        QString opened;   // a file name in dir
        int alerts;
    };
    const Row rows[] = {
        {"folder", QStringLiteral("Dir"), false, {}, Folder, QStringLiteral("Dir"), 0},
        {"file", QStringLiteral("file.txt"), false, {}, File, QStringLiteral("file.txt"), 0},
        {"rtfd package", QStringLiteral("Note.rtfd"), false, {}, File, QStringLiteral("Note.rtfd"), 0},
        {"saved search", QStringLiteral("Find.savedSearch"), false, {}, Folder, QStringLiteral("Find.savedSearch"), 0},
        {"link to a folder", QStringLiteral("LinkDir"), false, {}, Folder, QStringLiteral("Dir"), 0},
        {"link to a folder, default on", QStringLiteral("LinkDir"), true, {}, File, QStringLiteral("LinkDir"), 0},
        {"link to a file", QStringLiteral("LinkFile"), false, {}, File, QStringLiteral("LinkFile"), 0},
        {"link to a saved search", QStringLiteral("LinkSearch"), true, {}, Folder, QStringLiteral("Find.savedSearch"), 0},
        {"broken link", QStringLiteral("Broken"), false, {}, Nothing, {}, 1},
        {"Ctrl reveals", QStringLiteral("file.txt"), false, Qt::ControlModifier, Revealed, {}, 0},
        {"access denied", QStringLiteral("accessdenied:"), false, {}, Nothing, {}, 1},
        {"reveal item", QStringLiteral("reveal"), false, {}, Revealed, {}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Workspace workspace;
        // Set before the item is opened and for each row, so a row that turns it on does not
        // affect the next one.
        platform::UserDefaults::standard().setBool(QStringLiteral("RBOpenFolderAliasInFinder"), row.aliasInFinder);
        Harness h;
        h.level.folder = dir;
        // The reveal item comes ready made and its url is left alone. The others start as an empty
        // record that gets either the literal access-denied URL or a file URL in dir.
        auto record = std::make_shared<VLTItemRecord>(row.url == QStringLiteral("reveal") ? VLTItemRecord::revealItem()
                                                                                           : VLTItemRecord());
        if (row.url == QStringLiteral("accessdenied:"))
            record->url = QUrl(row.url);
        else if (row.url != QStringLiteral("reveal"))
            record->url = QUrl::fromLocalFile(dir + QLatin1Char('/') + row.url);
        // Called directly, without a click or a highlight, so only the decision is tested and the
        // record need not belong to the level.
        h.view->openEntry(record, row.mods, QRectF(0, 0, 10, 10));

        // The empty name stays empty here; passing it to filePath would give a path in dir
        // instead.
        const QString opened = row.opened.isEmpty() ? QString() : QDir(dir).filePath(row.opened);
        EXPECT_EQ(h.level.openedFolders, row.outcome == Folder ? QStringList{opened} : QStringList());
        EXPECT_EQ(h.level.openedFiles, row.outcome == File ? QStringList{opened} : QStringList());
        EXPECT_EQ(workspace.revealed.size(), row.outcome == Revealed ? 1 : 0);
        EXPECT_EQ(workspace.alerts.size(), row.alerts);
    }
    // The default outlives the harness, so it is left off for the tests that follow.
    platform::UserDefaults::standard().setBool(QStringLiteral("RBOpenFolderAliasInFinder"), false);
}

// A clean click opens; a press that produced any drag event does not, and the second drag
// event past the threshold starts the drag.
TEST(ItemView, PressWithADragNeverOpens)
{
    const QString dir = makeTempDir();
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/a.txt"), "x"));
    int drags = 0;
    // Stands in for the real drag, which would block until the user lets go. IgnoreAction tells
    // the view that nobody took the item. The lambda refers to a local counter, so it is removed
    // at the end of the test.
    VLTCollectionView::setDragExecutorForTesting([&drags](QDrag *) {
        ++drags;
        return Qt::IgnoreAction;
    });
    Harness h;
    h.level.addFile(dir + QStringLiteral("/a.txt"));
    h.level.add(QStringLiteral("Reveal"), RevealInFinder::revealInFinder());
    h.reload();
    const QPoint at = h.centreOf(0);

    // Press and release at the same point with no move between them: the single opening that the
    // later counts of 1 still refer to.
    mouse(h.view, QEvent::MouseButtonPress, at, Qt::LeftButton);
    mouse(h.view, QEvent::MouseButtonRelease, at, Qt::NoButton);
    EXPECT_EQ(h.level.openedFiles.size(), 1);

    mouse(h.view, QEvent::MouseButtonPress, at, Qt::LeftButton);
    // The two moves lie 2 and 3 points from the press. The first must not start the drag, the
    // second must.
    mouse(h.view, QEvent::MouseMove, at + QPoint(2, 0), Qt::LeftButton);
    EXPECT_EQ(drags, 0);
    mouse(h.view, QEvent::MouseMove, at + QPoint(3, 0), Qt::LeftButton);
    EXPECT_EQ(drags, 1);
    // Further moves in the same press must not start a second drag.
    mouse(h.view, QEvent::MouseMove, at + QPoint(9, 0), Qt::LeftButton);
    EXPECT_EQ(drags, 1);
    mouse(h.view, QEvent::MouseButtonRelease, at, Qt::NoButton);
    EXPECT_EQ(h.level.openedFiles.size(), 1);

    // Only a wiggle, no drag: still no opening.
    mouse(h.view, QEvent::MouseButtonPress, at, Qt::LeftButton);
    mouse(h.view, QEvent::MouseMove, at + QPoint(1, 1), Qt::LeftButton);
    mouse(h.view, QEvent::MouseButtonRelease, at, Qt::NoButton);
    EXPECT_EQ(h.level.openedFiles.size(), 1);

    // The Reveal in Finder item never drags.
    const QPoint reveal = h.centreOf(1);
    mouse(h.view, QEvent::MouseButtonPress, reveal, Qt::LeftButton);
    mouse(h.view, QEvent::MouseMove, reveal + QPoint(10, 0), Qt::LeftButton);
    // Both moves go farther than the 3 points that were enough above, so it is the kind of item,
    // and not the distance, that holds the drag back.
    mouse(h.view, QEvent::MouseMove, reveal + QPoint(20, 0), Qt::LeftButton);
    mouse(h.view, QEvent::MouseButtonRelease, reveal, Qt::NoButton);
    EXPECT_EQ(drags, 1);
    VLTCollectionView::setDragExecutorForTesting({});
}

// The first tooltip waits half a second, later ones show at once; scrolling drops it.
TEST(ItemView, TooltipWaitsOnlyTheFirstTime)
{
    platform::ManualAnimationClock clock(10);
    // Nine items in a view 150 high overflow it, which gives the scroll bar the range needed in
    // the last step.
    Harness h(false, QSize(300, 150));
    for (int i = 0; i < 9; ++i)
        h.level.add(QStringLiteral("item %1").arg(i), QUrl::fromLocalFile(QStringLiteral("/x/%1").arg(i)));
    h.reload();
    // Frame and title are set before the tooltip is asked for; showTooltip takes no arguments of
    // its own.
    h.view->setTooltipTargetFrame(h.view->frameForItemAtIndex(0));
    h.view->setTooltipTitle(QStringLiteral("a long title that was cut"));
    h.view->showTooltip();
    EXPECT_FALSE(h.view->tooltipShown());
    EXPECT_TRUE(h.view->tooltipPending());
    // Advancing the clock only makes timers due, and runDue fires them. At 0.4 s nothing may show;
    // another 0.1 s completes the half second.
    clock.advance(0.4);
    h.view->timers().runDue();
    EXPECT_FALSE(h.view->tooltipShown());
    clock.advance(0.1);
    h.view->timers().runDue();
    EXPECT_TRUE(h.view->tooltipShown());

    h.view->hideTooltip();
    EXPECT_FALSE(h.view->tooltipShown());
    // Neither the clock nor the timers move here, so the tooltip must appear inside the call
    // itself.
    h.view->showTooltip();
    EXPECT_TRUE(h.view->tooltipShown());

    h.area.verticalScrollBar()->setValue(40);
    EXPECT_FALSE(h.view->tooltipShown());
}

// Where the bubble goes, and how it keeps within the screen.
TEST(ItemView, TooltipPlacementAndScreenClamp)
{
    // With the flag false the bubble is centred on the item: 100 + (100 - 80) / 2 = 110. With it
    // true the bubble starts at 20, not at the centre of the 300-wide row, which would be 110 as
    // well.
    EXPECT_EQ(VLTDragSupport::tooltipFrame(QRectF(0, 0, 300, 21), 80, true), QRectF(20, -3, 80, 32));
    EXPECT_EQ(VLTDragSupport::tooltipFrame(QRectF(100, 0, 100, 100), 80, false), QRectF(110, 74, 80, 32));
    struct Row {
        // The left edge and width of the bubble, then the edges of the screen. From 950 the bubble
        // would end at 1030, so it moves left by 30 to 920. The last row has a screen that starts
        // at 1000, where 1950 becomes 2000 - 80 = 1920.
        double x, width, left, right, expected;
    };
    const Row rows[] = {
        {100, 80, 0, 1000, 100},   // inside
        {950, 80, 0, 1000, 920},   // past the right edge: shifted left
        {-30, 80, 0, 1000, 0},     // past the left edge
        {1950, 80, 1000, 2000, 1920},
    };
    for (const Row &row : rows)
        EXPECT_EQ(VLTDragSupport::clampToScreen(row.x, row.width, row.left, row.right), row.expected) << row.x;
}

// A pinch changes the icon size in grid mode only, within 60 to 256, and drops the highlight.
TEST(ItemView, PinchChangesTheIconSizeInGridMode)
{
    auto &defaults = platform::UserDefaults::standard();
    const QString key = QStringLiteral("VLTIconSize");
    // The icon size is a shared default, so the value from before the test is kept and written
    // back at the end.
    const qint64 before = defaults.integerForKey(key);
    // The value is a relative change of size: 0.5 means half as large again, a negative value
    // shrinks.
    auto pinch = [](VLTCollectionView *view, double value) {
        QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(5, 5),
                                  QPointF(5, 5), QPointF(5, 5), value, QPointF());
        QApplication::sendEvent(view, &event);
    };
    {
        Harness h;
        h.level.add(QStringLiteral("a"), QUrl::fromLocalFile(QStringLiteral("/x/a")));
        h.reload();
        defaults.setInteger(key, 100);
        // Highlights the item first, so that the check for NotFound shows the pinch dropped it.
        h.view->highlightNext(1);
        // 100 * (1 + 0.5) = 150, inside the limits.
        pinch(h.view, 0.5);
        EXPECT_EQ(defaults.integerForKey(key), 150);
        EXPECT_EQ(h.view->highlightedIndex(), VLTCollectionView::NotFound);
        // 150 * (1 + 5) = 900, held at the upper limit of 256. The next pinch starts from that
        // held value: 256 * (1 - 0.9) = 25.6, raised to 60.
        pinch(h.view, 5);
        EXPECT_EQ(defaults.integerForKey(key), 256);
        pinch(h.view, -0.9);
        EXPECT_EQ(defaults.integerForKey(key), 60);
    }
    {
        // In list mode the same pinch that gave 150 above must leave the 100 alone.
        Harness h(true);
        defaults.setInteger(key, 100);
        pinch(h.view, 0.5);
        EXPECT_EQ(defaults.integerForKey(key), 100);
    }
    defaults.setInteger(key, before);
}

// Ctrl+Backspace moves the highlighted file to the Trash without asking; Space previews the
// highlighted item and closes the preview again.
TEST(ItemView, TrashAndQuickLookKeys)
{
    const QString dir = makeTempDir();
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/a.txt"), "x"));
    // The trasher runs off the main thread.
    QMutex mutex;
    QStringList trashed;
    // Records the path and reports success without touching the file. The mutex guards the list,
    // which the test reads from the main thread.
    VLTItemMenu::setTrasherForTesting([&](const QString &path) {
        QMutexLocker lock(&mutex);
        trashed << path;
        return true;
    });
    {
        Harness h;
        h.level.addFile(dir + QStringLiteral("/a.txt"));
        h.reload();
        // Nothing is highlighted yet, so this must trash nothing; otherwise the list compared
        // below would hold more than one entry.
        press(h.view, Qt::Key_Backspace, Qt::ControlModifier);
        h.view->highlightNext(1);
        press(h.view, Qt::Key_Space);
        EXPECT_TRUE(VLTQuickLookWindow::isShown());
        press(h.view, Qt::Key_Space);
        EXPECT_FALSE(VLTQuickLookWindow::isShown());

        press(h.view, Qt::Key_Backspace, Qt::ControlModifier);
        // The key returns before the trashing is finished. The macro runs the event loop until the
        // highlight is gone or 2 s have passed, which lets the result come back to the main
        // thread.
        QTRY_COMPARE_WITH_TIMEOUT(h.view->highlightedIndex(), VLTCollectionView::NotFound, 2000);
        // Declared after the harness, so the lock is released before the harness is destroyed when
        // the block ends.
        QMutexLocker lock(&mutex);
        EXPECT_EQ(trashed, QStringList{dir + QStringLiteral("/a.txt")});
    }
    // Comes after the block, once the view is gone, and removes the lambda before the mutex and
    // list it refers to.
    VLTItemMenu::setTrasherForTesting({});
}
