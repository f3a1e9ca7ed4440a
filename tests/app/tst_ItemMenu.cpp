/*
 * Drives the context menu of the file browser on real files in a temporary folder. A test fills
 * the folder, opens a browser on it, picks records by name and builds a menu from the collection
 * view, the level's controller and those records. It then triggers an action, applies a dot or
 * moves items to the Trash, and checks the result on disk, in the records and in the level shown.
 * Replacements for the desktop's opener, properties window and Trash are set through static
 * functions, so the fixture clears them after each test.
 */
#include "app/browser/VLTCollectionView.h"
#include "app/browser/VLTIconCache.h"
#include "app/browser/VLTItemInfoPanel.h"
#include "app/browser/VLTItemMenu.h"
#include "app/browser/VLTNavigationController.h"
#include "app/browser/VLTViewController.h"
#include "app/settings/Xattr.h"
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "platform/bundle/Bundle.h"
#include "platform/workspace/DesktopLaunch.h"
#include "platform/xattr/FileLabels.h"

#include "tests/app/BrowserTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <memory>

using testsupport::makeTempDir;
using testsupport::writeFile;

namespace {

// A browser on folder, with the records of its top level by name.
struct Browser : browsertest::Browser {
    using browsertest::Browser::Browser;
    // Looks in the level on top at the time of the call, so the answer changes once a folder is
    // pushed. It gives nullptr for a name that is not listed, which the Trash test relies on.
    std::shared_ptr<VLTItemRecord> record(const QString &name) const { return browsertest::recordNamed(top(), name); }
    // Keeps the order of names, which matters because the first record decides whether a dot adds
    // or removes a tag. A name that is not in the level would put a null pointer in the list.
    VLTItemMenu::Records records(const QStringList &names) const
    {
        VLTItemMenu::Records list;
        for (const QString &name : names)
            list << record(name);
        return list;
    }
};

// A folder with a subfolder and two files.
QString makeFolder()
{
    const QString folder = makeTempDir(QStringLiteral("ItemMenu"));
    QDir(folder).mkdir(QStringLiteral("Sub"));
    // The contents matter later: the failed Trash move reads "alpha" back to show that the file
    // came through whole.
    writeFile(folder + QStringLiteral("/a.txt"), "alpha");
    writeFile(folder + QStringLiteral("/b.txt"), "beta");
    return folder;
}

// The menu's titles, "-" for a separator.
QStringList titles(const QMenu *menu)
{
    QStringList list;
    for (const QAction *action : menu->actions())
        list << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return list;
}

// Expected titles go through the same lookup by key, so they are compared in their localized form.
QString L(const char *key)
{
    return platform::localized(QString::fromLatin1(key));
}

// Searches the menu's own actions, not those of submenus, and returns the first match or nullptr.
// Most callers use the result at once, so the title has to be there.
QAction *actionTitled(const QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

class ItemMenuTest : public ::testing::Test {
protected:
    // The replacements are static and some capture a test's local lists by reference, so one left
    // in place would write to variables that are gone. GoogleTest runs this after a failed ASSERT
    // too, which a reset at the end of a test body would miss.
    void TearDown() override
    {
        VLTItemMenu::setTagsAvailableForTesting(std::nullopt);
        VLTItemMenu::setTrasherForTesting({});
        VLTItemMenu::setShowPropertiesForTesting({});
        platform::DesktopLaunch::setOpenerForTesting({});
    }
};

TEST_F(ItemMenuTest, ItemsForAFileAFolderSeveralItemsAndTheRevealItem)
{
    const QString folder = makeFolder();
    Browser browser(folder);
    VLTViewController *level = browser.top();
    const QString reveal = L("Reveal in Finder");
    const QStringList one = {L("Open"), QStringLiteral("Open With"), QStringLiteral("-"),
                             L("Move to Trash"), QStringLiteral("-"), L("Get Info"),
                             reveal, L("Quick Look"), QStringLiteral("-"), L("Tags:"),
                             QStringLiteral("Label"), QStringLiteral("-")};
    // With more than one item, Open With and Get Info drop out, and with them the separator that
    // closed the group of Open With.
    const QStringList several = {L("Open"), QStringLiteral("-"), L("Move to Trash"),
                                 QStringLiteral("-"), reveal, L("Quick Look"), QStringLiteral("-"),
                                 L("Tags:"), QStringLiteral("Label"), QStringLiteral("-")};
    // These two do not stand for files in the folder, so they are made directly and not looked up
    // by name.
    auto revealItem = std::make_shared<VLTItemRecord>(VLTItemRecord::revealItem());
    auto placeholder = std::make_shared<VLTItemRecord>(VLTItemRecord::placeholder());

    struct Row {
        const char *name;
        VLTItemMenu::Records items;
        QStringList expected;   // empty: no menu
        int shownItems;
    };
    // Reveal items and placeholders are filtered out before the form of the menu is chosen: a
    // reveal item plus b.txt leaves one item and so gives the single-item menu. When nothing is
    // left there is no menu at all.
    const Row rows[] = {
        {"file", browser.records({QStringLiteral("a.txt")}), one, 1},
        {"folder", browser.records({QStringLiteral("Sub")}), one, 1},
        {"several", browser.records({QStringLiteral("a.txt"), QStringLiteral("Sub")}), several, 2},
        {"reveal item", {revealItem}, {}, 0},
        {"placeholder", {placeholder}, {}, 0},
        {"reveal item among files", {revealItem, browser.record(QStringLiteral("b.txt"))}, one, 1},
        {"nothing", {}, {}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        VLTItemMenu menu(level->collectionView(), level, row.items);
        EXPECT_EQ(menu.items().size(), row.shownItems);
        // The checks after this block use the menu pointer, so rows without a menu have to stop
        // here.
        if (row.expected.isEmpty()) {
            EXPECT_EQ(menu.menu(), nullptr);
            continue;
        }
        ASSERT_NE(menu.menu(), nullptr);
        EXPECT_EQ(titles(menu.menu()), row.expected);
        // The tags title is a caption for the row of dots and cannot be chosen.
        EXPECT_FALSE(actionTitled(menu.menu(), L("Tags:"))->isEnabled());
        ASSERT_NE(menu.labelView(), nullptr);
        EXPECT_EQ(menu.labelView()->height(), 45);
    }
}

TEST_F(ItemMenuTest, OpenPushesAFolderAndHandsAFileToTheDesktop)
{
    const QString folder = makeFolder();
    Browser browser(folder);
    QStringList opened;
    // Stands in for the desktop, so no real application starts; returning true reports the file as
    // opened.
    platform::DesktopLaunch::setOpenerForTesting([&](const QString &path) {
        opened << path;
        return true;
    });
    {
        // The inner block destroys this menu before the one for the folder is built.
        VLTItemMenu menu(browser.top()->collectionView(), browser.top(), browser.records({QStringLiteral("a.txt")}));
        actionTitled(menu.menu(), L("Open"))->trigger();
        // The opener may be called after trigger() has returned, so this waits for it, for up to
        // two seconds.
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 2000);
        EXPECT_EQ(QFileInfo(opened.first()).fileName(), QStringLiteral("a.txt"));
    }
    VLTItemMenu menu(browser.top()->collectionView(), browser.top(), browser.records({QStringLiteral("Sub")}));
    actionTitled(menu.menu(), L("Open"))->trigger();
    // Ends the push animation at once, so that the depth and the top level can be checked without
    // waiting for it to play.
    browser.stack->finishTransition();
    QTRY_COMPARE_WITH_TIMEOUT(browser.depth(), size_t(2), 2000);
    EXPECT_EQ(QFileInfo(browser.top()->folderPath()).fileName(), QStringLiteral("Sub"));
}

TEST_F(ItemMenuTest, GetInfoFallsBackToOurOwnWindow)
{
    const QString folder = makeFolder();
    Browser browser(folder);
    QStringList asked;
    // Returning false says that the desktop showed no properties window, which is what makes the
    // menu open its own. The path is noted to prove that the desktop was asked first, and only
    // once.
    VLTItemMenu::setShowPropertiesForTesting([&](const QString &path) {
        asked << path;
        return false;
    });
    VLTItemMenu menu(browser.top()->collectionView(), browser.top(), browser.records({QStringLiteral("a.txt")}));
    actionTitled(menu.menu(), L("Get Info"))->trigger();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(QFileInfo(asked.first()).fileName(), QStringLiteral("a.txt"));
    QWidget *window = VLTItemInfoPanel::lastInfoWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("a.txt"));
    // The window is separate from the menu and would otherwise stay open after the test.
    window->close();
}

// Each step clicks one dot of the first item's menu and checks the file's tags after it.
TEST_F(ItemMenuTest, DotsToggleTagsAndTheFirstRemovesThemAll)
{
    const QString folder = makeFolder();
    const QString a = folder + QStringLiteral("/a.txt");
    const QString b = folder + QStringLiteral("/b.txt");
    Xattr &xattr = Xattr::sharedXattr();
    xattr.addTag(XattrTag(QStringLiteral("Red"), 6), a);
    xattr.addTag(XattrTag(QStringLiteral("Blue"), 4), a);
    // Returns the tag names as a sorted set, so the steps compare which tags a file has and not
    // their order.
    auto names = [&](const QString &path) {
        QStringList list;
        for (const XattrTag &tag : xattr.tagsAtURL(path))
            list << tag.name();
        // The label number shows as a tag of its own name too.
        list.removeDuplicates();
        list.sort();
        return list;
    };
    // Tags were just added, so an empty list means that the file system does not store them, and
    // nothing below could hold.
    if (names(a).isEmpty())
        GTEST_SKIP() << "the temporary folder keeps no extended attributes";
    ASSERT_EQ(names(a), QStringList({QStringLiteral("Blue"), QStringLiteral("Red")}));
    Browser browser(folder);

    struct Step {
        const char *what;
        QStringList items;
        QString dot;           // the dot's title; empty for the first dot
        QStringList tagsOfA;   // sorted
        QStringList tagsOfB;
    };
    // The steps build on each other, so their order counts. File a goes from Blue and Red to Blue,
    // then back to both. With b first in the selection, Green is missing there and is added to
    // both files; then b has it and both lose it. The last step clears a.
    const Step steps[] = {
        {"a tag the file has goes", {QStringLiteral("a.txt")}, QStringLiteral("Red"), {QStringLiteral("Blue")}, {}},
        {"clicked again it comes back", {QStringLiteral("a.txt")}, QStringLiteral("Red"),
         {QStringLiteral("Blue"), QStringLiteral("Red")}, {}},
        {"the first item decides for all: added", {QStringLiteral("b.txt"), QStringLiteral("a.txt")},
         QStringLiteral("Green"), {QStringLiteral("Blue"), QStringLiteral("Green"), QStringLiteral("Red")},
         {QStringLiteral("Green")}},
        {"the first item decides for all: removed", {QStringLiteral("b.txt"), QStringLiteral("a.txt")},
         QStringLiteral("Green"), {QStringLiteral("Blue"), QStringLiteral("Red")}, {}},
        {"the first dot removes every tag", {QStringLiteral("a.txt")}, QString(), {}, {}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        // Built anew for each step, so the dot acts on the records as the previous step left them.
        VLTItemMenu menu(browser.top()->collectionView(), browser.top(), browser.records(step.items));
        HLWColorLabelMenuItemView *view = menu.labelView();
        ASSERT_NE(view, nullptr);
        // The first dot, which removes all tags, and seven that each stand for one tag.
        ASSERT_EQ(view->labelTitles().size(), 8);
        EXPECT_EQ(view->labelTitles().first(), L("Remove All Tags"));
        const long index = step.dot.isEmpty() ? 0 : long(view->labelTitles().indexOf(step.dot));
        // An unknown title gives -1, which must not reach applyLabel.
        ASSERT_GT(index, -1);
        menu.applyLabel(index);
        EXPECT_EQ(names(a), step.tagsOfA);
        EXPECT_EQ(names(b), step.tagsOfB);
    }
    // The fallback of -1 keeps a label number that cannot be read apart from one that is 0.
    EXPECT_EQ(platform::FileLabels::labelNumber(a).value_or(-1), 0);
    // The colours have to be known and empty; an unset value would turn into a list with -1 and
    // fail.
    EXPECT_EQ(browser.record(QStringLiteral("a.txt"))->colors.value_or(QList<int>{-1}), QList<int>());
}

TEST_F(ItemMenuTest, DotsShowTheTagsOfTheFileWithTheirOwnColours)
{
    const QString folder = makeFolder();
    const QString a = folder + QStringLiteral("/a.txt");
    Xattr &xattr = Xattr::sharedXattr();
    // Work is put between two favourites to show that it is skipped without breaking the order of
    // the others: the result is the dot of Orange followed by that of Gray.
    xattr.addTag(XattrTag(QStringLiteral("Orange"), 7), a);
    xattr.addTag(XattrTag(QStringLiteral("Work"), 0), a);
    xattr.addTag(XattrTag(QStringLiteral("Gray"), 1), a);
    if (xattr.tagsAtURL(a).isEmpty())
        GTEST_SKIP() << "the temporary folder keeps no extended attributes";
    Browser browser(folder);
    VLTItemMenu menu(browser.top()->collectionView(), browser.top(), browser.records({QStringLiteral("a.txt")}));
    HLWColorLabelMenuItemView *view = menu.labelView();
    const QStringList titles = view->labelTitles();
    // In the file's order; a tag that is not a favourite has no dot.
    const QList<int> expected = {int(titles.indexOf(QStringLiteral("Orange"))), int(titles.indexOf(QStringLiteral("Gray")))};
    EXPECT_EQ(menu.currentlySelectedLabels(view), expected);
    // Starts at 1 because dot 0 removes tags and has no tag name to look a colour up by.
    for (qsizetype i = 1; i < titles.size(); ++i) {
        SCOPED_TRACE(titles.at(i).toStdString());
        // The expected colour goes from the tag's name to its colour index and from there to the
        // colour, so the dot at each position has to match its own title.
        EXPECT_EQ(view->colors().at(i), platform::FileLabels::labelColor(xattr.labelColorIndexForTag(titles.at(i))));
    }
}

TEST_F(ItemMenuTest, WithoutTagsTheDotsSetTheLabelNumber)
{
    // Set before the menu is built, since it changes which entries and which kind of dot view the
    // menu gets.
    VLTItemMenu::setTagsAvailableForTesting(false);
    const QString folder = makeFolder();
    const QString a = folder + QStringLiteral("/a.txt");
    // Does two jobs: it finds out whether the folder can store a label number, and it starts the
    // file at 0, so no dot is selected at first.
    if (!platform::FileLabels::setLabelNumber(a, 0))
        GTEST_SKIP() << "the temporary folder keeps no extended attributes";
    Browser browser(folder);
    VLTItemMenu menu(browser.top()->collectionView(), browser.top(), browser.records({QStringLiteral("a.txt")}));
    EXPECT_FALSE(titles(menu.menu()).contains(L("Tags:")));
    HLWColorLabelMenuItemView *view = menu.labelView();
    // Taller than the 45 of the menu with tags; this form also shows the help about tags.
    EXPECT_EQ(view->height(), 55);
    EXPECT_TRUE(view->showMavericksTagHelp());
    EXPECT_TRUE(menu.answersMavericksTagHelp());
    EXPECT_EQ(menu.currentlySelectedLabels(view), std::nullopt);

    // This one record is kept through the whole loop, so the checks below show that its own
    // colours are updated and not just those of a new record.
    const std::shared_ptr<VLTItemRecord> record = browser.record(QStringLiteral("a.txt"));
    // Sets a label, replaces it and clears it. After 2 the colours hold only 2, not 6 and 2,
    // because a file has a single label number.
    for (int number : {6, 2, 0}) {
        SCOPED_TRACE(number);
        // A dot's position is not its label number, so the dot is found by the colour of that
        // number.
        const long index = long(view->colors().indexOf(platform::FileLabels::labelColor(number)));
        ASSERT_GE(index, 0);
        menu.applyLabel(index);
        EXPECT_EQ(platform::FileLabels::labelNumber(a).value_or(-1), number);
        if (number == 0) {
            // The entry is dropped, and the reload finds the file without colours.
            EXPECT_EQ(record->colors.value_or(QList<int>()), QList<int>());
            // With label 0 there is no selection at all, rather than dot 0 being shown as
            // selected.
            EXPECT_EQ(menu.currentlySelectedLabels(view), std::nullopt);
        } else {
            EXPECT_EQ(record->colors.value_or(QList<int>()), QList<int>{number});
            EXPECT_EQ(menu.currentlySelectedLabels(view), QList<int>{int(index)});
        }
    }
}

TEST_F(ItemMenuTest, MoveToTrashPutsTheFilesInTheTrashAndRefreshesTheLevel)
{
    const QString folder = makeFolder();
    Browser browser(folder);
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                          + QStringLiteral("/Trash");
    // Makes sure that the Trash lies under the home folder before anything is moved into it.
    ASSERT_TRUE(trash.startsWith(QDir::homePath())) << qPrintable(trash);
    VLTItemMenu menu(browser.top()->collectionView(), browser.top(),
                     browser.records({QStringLiteral("a.txt"), QStringLiteral("Sub")}));
    QStringList trashed;
    QStringList failed;
    bool done = false;
    // The outcome arrives through this callback, maybe after the call has returned. It writes to
    // locals by reference, so the test waits for it before reading them.
    menu.moveToTrash([&](const QStringList &t, const QStringList &f) {
        trashed = t;
        failed = f;
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
    EXPECT_EQ(trashed.size(), 2);
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/a.txt")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/Sub")));
    // The desktop's Trash keeps the item itself under "files" and a record of where it came from
    // under "info", named after the item with ".trashinfo" added.
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/files/a.txt")));
    EXPECT_TRUE(QFileInfo(trash + QStringLiteral("/files/Sub")).isDir());
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/info/a.txt.trashinfo")));
    // Read with no further wait, so the level has to be up to date by the time the callback has
    // run.
    EXPECT_EQ(browser.record(QStringLiteral("a.txt")), nullptr);
    EXPECT_EQ(browser.record(QStringLiteral("Sub")), nullptr);
    EXPECT_NE(browser.record(QStringLiteral("b.txt")), nullptr);
}

TEST_F(ItemMenuTest, AFailedMoveToTheTrashChangesNothingAndIsReported)
{
    const QString folder = makeFolder();
    Browser browser(folder);
    // A file where the Trash folder belongs: the desktop's Trash cannot be made.
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                          + QStringLiteral("/Trash");
    ASSERT_TRUE(trash.startsWith(QDir::homePath())) << qPrintable(trash);
    // A Trash folder left by an earlier test would stop the plain file from being written at this
    // path.
    QDir(trash).removeRecursively();
    ASSERT_TRUE(writeFile(trash, "not a folder"));
    // Qt then puts the file into the working folder's "files"; it must come back from there.
    const QString working = makeTempDir(QStringLiteral("ItemMenuWorking"));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(working));
    // The working folder belongs to the whole process. The destructor puts it back on every way
    // out, including the early return of a failed ASSERT.
    struct Restore {
        QString path;
        ~Restore() { QDir::setCurrent(path); }
    } restore{before};

    struct Row {
        const char *what;
        bool injected;
    };
    // The real failure has to come first: once the replacement is set it stays until the fixture's
    // TearDown, and the Trash itself would no longer be tried.
    for (const Row row : {Row{"the Trash cannot be made", false}, Row{"the move fails", true}}) {
        SCOPED_TRACE(row.what);
        if (row.injected)
            VLTItemMenu::setTrasherForTesting([](const QString &) { return false; });
        const int listed = int(browser.top()->images().size());
        QStringList messages;
        // The list and the capture are new for each row, so the count of one message below covers
        // that row's move alone.
        testsupport::MessageCapture capture(&messages);
        VLTItemMenu menu(browser.top()->collectionView(), browser.top(), browser.records({QStringLiteral("a.txt")}));
        QStringList failed;
        bool done = false;
        menu.moveToTrash([&](const QStringList &, const QStringList &f) {
            failed = f;
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
        // One failed item is reported, and the checks after it show that nothing else moved: a.txt
        // keeps its text, the file in the Trash's place is untouched and the level lists as many
        // items as before.
        ASSERT_EQ(failed.size(), 1);
        EXPECT_EQ(testsupport::readFile(folder + QStringLiteral("/a.txt")), QByteArray("alpha"));
        EXPECT_EQ(testsupport::readFile(trash), QByteArray("not a folder"));
        EXPECT_EQ(int(browser.top()->images().size()), listed);
        // Nothing may stay behind in the working folder, neither the file itself nor the record
        // written for it.
        EXPECT_TRUE(QDir(working + QStringLiteral("/files")).isEmpty());
        EXPECT_TRUE(QDir(working + QStringLiteral("/info")).isEmpty());
        EXPECT_TRUE(messages.filter(QStringLiteral("Could not move to the Trash")).size() == 1) << qPrintable(messages.join('\n'));
    }
}

} // namespace
