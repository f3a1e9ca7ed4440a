/*
 * Drives a stack of folder levels over real temporary folders: opening a folder pushes a level,
 * going back or closing pops levels, and drops copy, move or link files. Capture replaces the
 * static hooks for opening, launching, revealing and alerts with recorders, so the tests can see
 * what would have gone to the desktop. Files are made first, then Capture, then Browser; the
 * browser is thus destroyed while the hooks are still in place. Pops and zooms happen later than
 * the call that asks for them, so the tests run the event loop and wait.
 */
#include "app/browser/VLTCollectionView.h"
#include "app/browser/VLTIconCache.h"
#include "app/browser/VLTLevelActions.h"
#include "app/browser/VLTNavigationController.h"
#include "app/browser/VLTViewController.h"
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "platform/ui/Alert.h"
#include "platform/workspace/DesktopLaunch.h"
#include "platform/workspace/FileManager.h"

#include "tests/app/BrowserTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QWidget>

#include <memory>

using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

using browsertest::Browser;
using browsertest::recordNamed;

// Pairs the named record with a made-up frame of 100 by 100, since no icon is really clicked here.
VLTItemInfo infoFor(VLTViewController *level, const QString &name)
{
    VLTItemInfo info;
    info.dictionary = recordNamed(level, name);
    info.itemFrame = QRectF(0, 0, 100, 100);
    return info;
}

// Hidden entries are included so that leftovers of a failed copy would show too, and sorting by
// name lets two listings be compared as lists.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The hooks hold a pointer to this object, so it must stay where it is and outlive whatever may
// call them. Declare it before the Browser, as locals are destroyed in reverse order.
struct Capture {
    QStringList opened;
    QList<QUrl> revealed;
    QList<QPair<QString, QStringList>> launched;
    QStringList alerts;
    Capture()
    {
        platform::DesktopLaunch::setOpenerForTesting([this](const QString &path) {
            opened << path;
            return true;
        });
        platform::DesktopLaunch::setLauncherForTesting([this](const QString &entry, const QStringList &files) {
            launched.append({entry, files});
            return true;
        });
        // With the bus skipped, a reveal ends up at the fallback opener set next, where it is
        // recorded.
        platform::FileManager::setSkipBusForTesting(true);
        platform::FileManager::setFallbackOpenerForTesting([this](const QUrl &url) { revealed << url; });
        // Each alert is answered at once with 0, so no dialog waits for a user; only its title is
        // kept.
        platform::Alert::setResponder([this](const platform::AlertSpec &spec) {
            alerts << spec.title;
            return 0;
        });
    }
    // Clears the hooks so that later tests in the same process do not call into a destroyed
    // object.
    ~Capture()
    {
        platform::DesktopLaunch::setOpenerForTesting({});
        platform::DesktopLaunch::setLauncherForTesting({});
        platform::FileManager::setSkipBusForTesting(false);
        platform::FileManager::setFallbackOpenerForTesting({});
        platform::Alert::setResponder({});
    }
};

} // namespace

// A folder pushes a level of its own with a zoom out of its icon; back pops it 0.1 s later and
// the level below zooms the icon back into its place.
TEST(LevelActions, OpeningAFolderPushesALevelAndBackPopsIt)
{
    const QString dir = makeTempDir();
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/Sub/Deeper")));
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/Sub/inside.txt"), "x"));
    Capture capture;
    Browser browser(dir);
    VLTViewController *root = browser.top();
    ASSERT_TRUE(recordNamed(root, QStringLiteral("Sub")));

    root->openFolder(dir + QStringLiteral("/Sub"), infoFor(root, QStringLiteral("Sub")));
    // The push takes effect at once; only the zoom goes on after the call returns.
    ASSERT_EQ(browser.depth(), 2u);
    VLTViewController *sub = browser.top();
    EXPECT_EQ(sub->folderPath(), dir + QStringLiteral("/Sub"));
    // The new level shares the browser's icon cache instead of making its own.
    EXPECT_EQ(sub->givenIconCache(), browser.cache);
    EXPECT_TRUE(recordNamed(sub, QStringLiteral("inside.txt")));
    EXPECT_EQ(root->actions().openingItemPath(), QUrl::fromLocalFile(dir + QStringLiteral("/Sub")));
    // The window carries the zoom and exists only while that runs, so its disappearance below
    // marks the end.
    ASSERT_TRUE(root->actions().transitionWindow());
    QTRY_VERIFY_WITH_TIMEOUT(!root->actions().transitionWindow(), 2000);
    EXPECT_TRUE(capture.opened.isEmpty());

    sub->back();
    // The level is still on the stack right after the call, because the pop is delayed.
    EXPECT_EQ(browser.depth(), 2u);
    QTRY_COMPARE_WITH_TIMEOUT(browser.depth(), 1u, 2000);
    // Ends any running slide so that the root is settled before it is told that it has appeared.
    browser.stack->finishTransition();

    // On top again, the level finds the folder it had opened and zooms its icon back.
    const std::optional<QRectF> opened = root->didAppearFromPop();
    ASSERT_TRUE(opened);
    EXPECT_GT(opened->width(), 0);
    EXPECT_TRUE(root->actions().transitionWindow());
}

// A file goes to the desktop's opener and the stack stays; the Reveal item shows the level's
// folder in the file manager instead.
TEST(LevelActions, OpeningAFileHandsItToTheOpener)
{
    const QString dir = makeTempDir();
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/a.txt"), "x"));
    Capture capture;
    Browser browser(dir);
    VLTViewController *root = browser.top();

    root->openFile(dir + QStringLiteral("/a.txt"), infoFor(root, QStringLiteral("a.txt")));
    EXPECT_EQ(capture.opened, QStringList{dir + QStringLiteral("/a.txt")});
    EXPECT_EQ(browser.depth(), 1u);
    // The zoom for a file does not start within the call, so the window is absent here and appears
    // only once the event loop has run.
    EXPECT_FALSE(root->actions().transitionWindow());
    QTRY_VERIFY_WITH_TIMEOUT(root->actions().transitionWindow(), 2000);

    VLTItemInfo reveal;
    reveal.dictionary = std::make_shared<VLTItemRecord>(VLTItemRecord::revealItem());
    root->openFile(QStringLiteral("RevealInFinder"), reveal);
    // Still one: the Reveal item did not reach the opener, although it went through the same
    // openFile call as a real file.
    EXPECT_EQ(capture.opened.size(), 1);
    ASSERT_EQ(capture.revealed.size(), 1);
}

// Closing three levels pops them at 0, 0.2 and 0.4 seconds.
TEST(LevelActions, ClosingLevelsPopsThemApart)
{
    const QString dir = makeTempDir();
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/A/B/C")));
    Capture capture;
    Browser browser(dir);
    for (const char *name : {"A", "B", "C"}) {
        VLTViewController *top = browser.top();
        top->openFolder(top->folderPath() + u'/' + QLatin1String(name), infoFor(top, QLatin1String(name)));
        // Each push is finished before the next one starts, so three folders on top of the root
        // give a settled depth of 4.
        browser.stack->finishTransition();
    }
    ASSERT_EQ(browser.depth(), 4u);

    QElapsedTimer clock;
    clock.start();
    browser.top()->closeViewControllers(3);
    QList<qint64> popped;
    size_t depth = browser.depth();
    // The limit of three seconds turns a missing pop into a failed count instead of an endless
    // loop.
    while (browser.depth() > 1 && clock.elapsed() < 3000) {
        // Short slices keep the samples close together. Two pops within one slice would be noted
        // as a single time, and the count of three would then fail.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (browser.depth() != depth) {
            depth = browser.depth();
            popped << clock.elapsed();
        }
    }
    ASSERT_EQ(popped.size(), 3);
    EXPECT_LT(popped[0], 150);
    // The lower bounds leave 10 ms of slack below 200 and 400. There is no upper bound for these
    // two, as a busy machine may deliver them late.
    EXPECT_GE(popped[1], 190);
    EXPECT_GE(popped[2], 390);
    EXPECT_EQ(browser.top(), browser.level(0));
}

// Drops: moved or copied in under a free name, refreshed; a failing file is named in an alert
// and the others still arrive; a plain file item takes nothing; a move onto the folder the item
// is already in is no change.
TEST(LevelActions, DroppingFilesIntoTheLevelAndItsFolders)
{
    const QString dir = makeTempDir();
    const QString folder = dir + QStringLiteral("/folder");
    const QString outside = dir + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Sub")));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/a.txt"), "inside"));
    ASSERT_TRUE(writeFile(outside + QStringLiteral("/a.txt"), "outside"));
    ASSERT_TRUE(writeFile(outside + QStringLiteral("/b.txt"), "b"));
    Capture capture;
    Browser browser(folder);
    VLTViewController *root = browser.top();

    // Without a target the drop goes into the level's own folder. The name a.txt is taken there,
    // so the copy becomes a-2.txt and the existing file keeps its text.
    root->dropFiles({outside + QStringLiteral("/a.txt")}, std::nullopt, VLTLevelActions::DropCopy);
    EXPECT_EQ(readFile(folder + QStringLiteral("/a.txt")), "inside");
    EXPECT_EQ(readFile(folder + QStringLiteral("/a-2.txt")), "outside");
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/a.txt")));
    EXPECT_TRUE(recordNamed(root, QStringLiteral("a-2.txt")));

    // With a folder as target the file lands inside it, and a move removes the source.
    root->dropFiles({outside + QStringLiteral("/b.txt")}, folder + QStringLiteral("/Sub"), VLTLevelActions::DropMove);
    EXPECT_EQ(readFile(folder + QStringLiteral("/Sub/b.txt")), "b");
    EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/b.txt")));

    // Sub into itself fails; a.txt still comes.
    root->dropFiles({folder + QStringLiteral("/Sub"), outside + QStringLiteral("/a.txt")}, folder + QStringLiteral("/Sub"),
                    VLTLevelActions::DropCopy);
    // One alert for the folder that cannot go into itself. The other file keeps its name because
    // Sub has no a.txt yet; b.txt is there from the move above.
    EXPECT_EQ(capture.alerts.size(), 1);
    EXPECT_EQ(entries(folder + QStringLiteral("/Sub")), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));

    const QStringList before = entries(folder);
    // Neither call may change the folder: the first targets a plain file, the second moves a file
    // to where it already is. Treated as ordinary drops they would leave an a-3.txt or a renamed
    // a.txt.
    root->dropFiles({outside + QStringLiteral("/a.txt")}, folder + QStringLiteral("/a.txt"), VLTLevelActions::DropCopy);
    root->dropFiles({folder + QStringLiteral("/a.txt")}, std::nullopt, VLTLevelActions::DropMove);
    EXPECT_EQ(entries(folder), before);
    EXPECT_EQ(capture.alerts.size(), 1);

    root->dropFiles({outside + QStringLiteral("/a.txt")}, std::nullopt, VLTLevelActions::DropAlias);
    // Both a.txt and a-2.txt exist by now, so the link takes the next free name, and it points at
    // the original outside rather than at a copy.
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/a-3.txt")).symLinkTarget(), outside + QStringLiteral("/a.txt"));

    // Promised files are written by their source into the folder, and the level shows them.
    QString askedFor;
    // This overload takes a function in place of paths: it is handed the destination folder,
    // writes the files itself and returns their names.
    root->actions().dropFiles(
        [&](const QString &into) {
            askedFor = into;
            writeFile(into + QStringLiteral("/picture.png"), "png");
            return QStringList{QStringLiteral("picture.png")};
        },
        std::nullopt);
    EXPECT_EQ(askedFor, folder);
    EXPECT_TRUE(recordNamed(root, QStringLiteral("picture.png")));
}

// A desktop entry starts its application with the dropped files only when it may run, and
// nothing is copied either way.
TEST(LevelActions, DesktopEntryTakesDropsOnlyWhenExecutableOrTrusted)
{
    const QString dir = makeTempDir();
    const QString folder = dir + QStringLiteral("/folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString entry = folder + QStringLiteral("/viewer.desktop");
    ASSERT_TRUE(writeFile(entry, "[Desktop Entry]\nType=Application\nName=Viewer\nExec=/bin/true %F\n"));
    // Set explicitly so that the entry has no execute bit when the browser first reads the folder.
    ASSERT_TRUE(QFile::setPermissions(entry, QFile::ReadOwner | QFile::WriteOwner));
    const QString dropped = dir + QStringLiteral("/picture.png");
    ASSERT_TRUE(writeFile(dropped, "png"));
    Capture capture;
    Browser browser(folder);
    VLTViewController *root = browser.top();
    const QStringList before = entries(folder);

    const struct { const char *name; bool executable; bool launched; } rows[] = {
        {"not executable", false, false},
        {"executable", true, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The recorder lives across the rows, so launches of an earlier row must not be counted
        // again.
        capture.launched.clear();
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (row.executable)
            permissions |= QFile::ExeOwner;
        // The mode changes while the browser is already open, so the drop has to go by the file's
        // present permissions and not by what the level read at the start.
        ASSERT_TRUE(QFile::setPermissions(entry, permissions));
        EXPECT_EQ(platform::DesktopLaunch::isTrusted(entry), row.executable);
        root->dropFiles({dropped}, entry, VLTLevelActions::DropCopy);
        // Fatal on a mismatch, because the lines below read the first launch.
        ASSERT_EQ(capture.launched.size(), row.launched ? 1 : 0);
        if (row.launched) {
            EXPECT_EQ(capture.launched.at(0).first, entry);
            EXPECT_EQ(capture.launched.at(0).second, QStringList{dropped});
        }
        // Had the drop been handled as an ordinary copy, picture.png would now be in the folder.
        EXPECT_EQ(entries(folder), before);
        EXPECT_TRUE(QFileInfo::exists(dropped));
    }
}
