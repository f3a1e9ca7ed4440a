/*
 * Runs a folder note against a real folder on disk. A helper builds the note in the order the
 * program needs, then each test changes the folder, triggers a menu action or calls the
 * controller, and looks at the model, the levels and the controller's counters. Folder changes and
 * delayed work arrive through the Qt event loop, so expected results are polled for, while a fixed
 * wait is used to show that something does not happen. A model that is not dirty after a change is
 * taken as the sign that the change was saved.
 */
#include "app/browser/RBFolderWindowController.h"
#include "app/browser/VLTCollectionView.h"
#include "app/browser/VLTIconCache.h"
#include "app/browser/VLTViewController.h"
#include "app/settings/Xattr.h"
#include "app/settings/XattrTag.h"
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "app/themes/Theme.h"
#include "platform/bundle/Bundle.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTest>

#include <memory>

using testsupport::makeTempDir;
using testsupport::writeFile;

namespace {

// A folder note on folder, its note file in notes/, with its content loaded. The document owns
// its controller, as when the notes folder is opened.
struct FolderNote {
    std::unique_ptr<RBDocument> document;
    // Points into the document and is valid only as long as it lives. Stays null when the window
    // controller is of another type.
    RBFolderWindowController *controller = nullptr;

    FolderNote(const QString &notes, const QString &folder)
    {
        document = std::make_unique<RBDocument>();
        auto model = DataModel::defaultModelForType(FolderDocumentType);
        Theme theme;
        // The title drops the last suffix while the file name below keeps it: the folder
        // "Trip.2019" gets the title "Trip" and the note file "Trip.2019.rbvlt".
        theme.setTitle(QFileInfo(folder).completeBaseName());
        model->setTheme(&theme);
        model->setFolderURL(folder);
        document->setModel(std::move(model));
        const QString file = notes + u'/' + QFileInfo(folder).fileName() + QStringLiteral(".rbvlt");
        // The model was moved into the document, so it is reached through that from here on.
        // Writing its own JSON makes file and model agree at the start. The check is not fatal
        // because the fatal macros cannot be used in a constructor.
        EXPECT_TRUE(writeFile(file, document->model()->jsonData()));
        document->setFileURL(file);
        document->setFileType(FolderDocumentType);
        // Comes after model, file and type are set, so that the window controller is made for a
        // complete folder note.
        document->makeWindowControllers();
        controller = dynamic_cast<RBFolderWindowController *>(document->windowController());
        EXPECT_TRUE(controller);
        if (controller)
            controller->loadNib();
    }
    DataModel *model() const { return document->model(); }
    // The first level is the one that shows the note's own folder; the result is null while no
    // level exists.
    VLTViewController *root() const
    {
        const auto levels = controller->levels();
        return levels.empty() ? nullptr : levels.front();
    }
};

// Compares with the localised text, as that is what the menu shows, and gives null when nothing
// matches. Some tests use that null to show that an entry is absent.
QAction *actionNamed(QMenu *menu, const char *key)
{
    const QString text = platform::localized(QString::fromLatin1(key));
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

bool rootListsName(VLTViewController *level, const QString &name)
{
    for (const auto &record : level->images())
        if (record && record->name == name)
            return true;
    return false;
}

// An upper limit and not a delay: the polling macros go on as soon as the condition holds.
constexpr int WatchWaitMs = 10000;

} // namespace

// Changes inside the folder are left to the levels; the folder itself given a new name, and
// then moved to another parent, is followed: new title, saved, new root, watch on the new path.
TEST(FolderNote, FollowsItsFolderAndIgnoresWhatHappensInside)
{
    const QString dir = makeTempDir();
    const QString notes = dir + QStringLiteral("/notes");
    const QString folder = dir + QStringLiteral("/Trip.2019");
    ASSERT_TRUE(QDir().mkpath(notes));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inner")));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/old.txt"), "x"));
    FolderNote note(notes, folder);
    VLTViewController *firstRoot = note.root();
    ASSERT_TRUE(firstRoot);
    ASSERT_TRUE(note.controller->isWatching());

    // One change of each sort: a new file, a file deeper down, a removal and a renamed subfolder.
    // None of them may count as a change of the note's folder itself.
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/new.txt"), "x"));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/inner/deep.txt"), "x"));
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/old.txt")));
    ASSERT_TRUE(QDir(folder).rename(QStringLiteral("inner"), QStringLiteral("renamed inner")));
    // The level has seen the batch; the note's own watch got it too and did nothing.
    QTRY_VERIFY_WITH_TIMEOUT(rootListsName(firstRoot, QStringLiteral("new.txt")), WatchWaitMs);
    // Leaves late events time to arrive; without it a wrong rebuild could come after the check for
    // zero.
    QTest::qWait(500);
    EXPECT_EQ(note.controller->rootRebuilds(), 0);
    EXPECT_EQ(note.root(), firstRoot);

    const QString renamed = dir + QStringLiteral("/Holiday.2020");
    ASSERT_TRUE(QDir().rename(folder, renamed));
    // The rebuild counter is polled first, and the checks after it read the state the rebuild left
    // behind.
    QTRY_COMPARE_WITH_TIMEOUT(note.controller->rootRebuilds(), 1, WatchWaitMs);
    EXPECT_EQ(note.model()->folderURL(), renamed);
    EXPECT_EQ(note.model()->theme()->title(), QStringLiteral("Holiday"));
    EXPECT_FALSE(note.model()->isDirty());
    ASSERT_TRUE(note.root());
    EXPECT_EQ(note.root()->folderPath(), renamed);
    // The old levels are replaced, not added to, so exactly one remains.
    EXPECT_EQ(note.controller->levels().size(), 1u);
    ASSERT_TRUE(note.controller->isWatching());
    EXPECT_EQ(note.controller->watchedPath(), renamed);

    const QString elsewhere = dir + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString moved = elsewhere + QStringLiteral("/Holiday.2020");
    // This move can be noticed only if the watch went over to the renamed path. The counter is
    // cumulative, hence 2 below.
    ASSERT_TRUE(QDir().rename(renamed, moved));
    QTRY_COMPARE_WITH_TIMEOUT(note.controller->rootRebuilds(), 2, WatchWaitMs);
    EXPECT_EQ(note.model()->folderURL(), moved);
    EXPECT_EQ(note.root()->folderPath(), moved);
    EXPECT_EQ(note.controller->watchedPath(), moved);
}

// A folder removed for good changes nothing but the menu, which then says so first.
TEST(FolderNote, RemovedFolderKeepsTheNoteAsItWas)
{
    const QString dir = makeTempDir();
    const QString notes = dir + QStringLiteral("/notes");
    const QString folder = dir + QStringLiteral("/Gone");
    ASSERT_TRUE(QDir().mkpath(notes));
    ASSERT_TRUE(QDir().mkpath(folder));
    FolderNote note(notes, folder);
    {
        // The caller owns the menu. The inner scope destroys it before the folder goes, and a new
        // one is built afterwards, because the entries are decided when the menu is made.
        std::unique_ptr<QMenu> menu(note.controller->contextualMenu());
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->actions().first()->text(), platform::localized(QStringLiteral("Close")));
    }
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // The root change comes with the watch's latency; whatever it brings, nothing is rebuilt.
    QTest::qWait(int(RBFolderWindowController::WatchLatency * 1000) + 1000);
    // Called directly as well, so that the result does not depend on whether the watch reported
    // the removal.
    note.controller->fileModifiedAtPath(folder);
    EXPECT_EQ(note.controller->rootRebuilds(), 0);
    EXPECT_EQ(note.model()->theme()->title(), QStringLiteral("Gone"));

    std::unique_ptr<QMenu> menu(note.controller->contextualMenu());
    ASSERT_TRUE(menu);
    // Fatal, since the next lines take the entries at 0 and 1 by index.
    ASSERT_GE(menu->actions().size(), 2);
    QAction *first = menu->actions().at(0);
    EXPECT_EQ(first->text(), platform::localized(QStringLiteral("This item no longer exists on this Mac")));
    EXPECT_FALSE(first->isEnabled());
    EXPECT_TRUE(menu->actions().at(1)->isSeparator());
}

// The check marks follow the note's settings (no sort key is "Modification Date"); a view
// style chosen on a closed note is saved and leaves the levels alone.
TEST(FolderNote, SortAndViewMenu)
{
    const QString dir = makeTempDir();
    const QString notes = dir + QStringLiteral("/notes");
    const QString folder = dir + QStringLiteral("/Docs");
    ASSERT_TRUE(QDir().mkpath(notes));
    ASSERT_TRUE(QDir().mkpath(folder));
    FolderNote note(notes, folder);
    // An empty sort key, descending order, stack type 0 and a closed note are the starting point
    // for the table: type 0 is the grid and type 1 the list.
    note.model()->setSortKey(QString());
    note.model()->setAscending(false);
    note.model()->setFolderStackType(0);
    note.model()->setExpanded(false);

    const struct { const char *key; bool checked; } unset[] = {
        {"Name", false}, {"Creation Date", false}, {"Modification Date", true}, {"File Type", false},
        {"Ascending", false}, {"Descending", true}, {"View Style Grid", true}, {"View Style List", false},
    };
    std::unique_ptr<QMenu> menu(note.controller->contextualMenu());
    for (const auto &row : unset) {
        SCOPED_TRACE(row.key);
        QAction *action = actionNamed(menu.get(), row.key);
        ASSERT_TRUE(action);
        EXPECT_EQ(action->isChecked(), row.checked);
    }
    // Headings are ordinary actions that are disabled, so they can be found by text but not
    // chosen.
    for (const char *heading : {"Sort Order", "View Style"}) {
        QAction *action = actionNamed(menu.get(), heading);
        ASSERT_TRUE(action);
        EXPECT_FALSE(action->isEnabled());
    }
    // Only the entry that changes the present state is offered: a closed note has "Expand" and no
    // "Collapse".
    EXPECT_TRUE(actionNamed(menu.get(), "Expand"));
    EXPECT_FALSE(actionNamed(menu.get(), "Collapse"));

    actionNamed(menu.get(), "File Type")->trigger();
    actionNamed(menu.get(), "Ascending")->trigger();
    EXPECT_EQ(note.model()->sortKey(), QStringLiteral("filetype"));
    EXPECT_TRUE(note.model()->ascending());
    EXPECT_FALSE(note.model()->isDirty());

    VLTViewController *root = note.root();
    ASSERT_TRUE(root && root->collectionView());
    // Taken before the style changes, so that an unwanted reload on the closed note shows up as a
    // difference.
    const int reloads = root->collectionView()->reloadCount();
    actionNamed(menu.get(), "View Style List")->trigger();
    EXPECT_EQ(note.model()->folderStackType(), 1);
    EXPECT_FALSE(note.model()->isDirty());
    EXPECT_FALSE(root->collectionView()->listMode());
    EXPECT_EQ(root->collectionView()->reloadCount(), reloads);

    // The check marks are compared on a newly built menu, which takes them from the settings just
    // changed.
    menu.reset(note.controller->contextualMenu());
    EXPECT_TRUE(actionNamed(menu.get(), "File Type")->isChecked());
    EXPECT_FALSE(actionNamed(menu.get(), "Modification Date")->isChecked());
    EXPECT_TRUE(actionNamed(menu.get(), "View Style List")->isChecked());

    // Open, the levels switch at once.
    note.model()->setExpanded(true);
    // Grid comes first because the model already says list from the step on the closed note. Going
    // to grid and back makes the last choice a real change, which the view has to follow.
    actionNamed(menu.get(), "View Style Grid")->trigger();
    EXPECT_FALSE(root->collectionView()->listMode());
    actionNamed(menu.get(), "View Style List")->trigger();
    EXPECT_TRUE(root->collectionView()->listMode());
    EXPECT_GT(root->collectionView()->reloadCount(), reloads);
}

// A run of size changes empties the icon cache once, a second after the last of them; a
// closed note does nothing.
TEST(FolderNote, IconCacheFlushesOnceAfterARunOfSizeChanges)
{
    const QString dir = makeTempDir();
    const QString notes = dir + QStringLiteral("/notes");
    const QString folder = dir + QStringLiteral("/Pictures");
    ASSERT_TRUE(QDir().mkpath(notes));
    ASSERT_TRUE(QDir().mkpath(folder));
    FolderNote note(notes, folder);
    std::shared_ptr<VLTIconCache> cache = note.controller->iconCache();
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->countLimit(), 500);

    // A size change on a closed note must not even start the timer.
    note.model()->setExpanded(false);
    note.controller->updateCollectionView();
    EXPECT_FALSE(note.controller->isIconCacheFlushPending());

    note.model()->setExpanded(true);
    // One entry is enough to tell a flushed cache from an untouched one: the count goes from 1 to
    // 0.
    cache->insert(folder + QStringLiteral("/a.png"), QImage(4, 4, QImage::Format_ARGB32));
    note.controller->updateCollectionView();
    QTest::qWait(600);
    note.controller->updateCollectionView();
    // Past a second after the first change, within one of the second.
    QTest::qWait(700);
    // By now 1300 ms have passed since the first change and 700 since the second. A timer that was
    // not restarted would have fired at 1000; the restarted one is due at about 1600.
    EXPECT_EQ(note.controller->iconCacheFlushes(), 0);
    EXPECT_EQ(cache->count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(note.controller->iconCacheFlushes(), 1, 2000);
    EXPECT_EQ(cache->count(), 0);
    // Longer than the one-second delay, so a second flush still waiting would have happened by
    // now.
    QTest::qWait(1200);
    EXPECT_EQ(note.controller->iconCacheFlushes(), 1);
    EXPECT_FALSE(note.controller->isIconCacheFlushPending());

    // Called directly it is one flush and leaves no timer behind.
    note.controller->updateCollectionViewClearingIconCache();
    EXPECT_EQ(note.controller->iconCacheFlushes(), 2);
    EXPECT_FALSE(note.controller->isIconCacheFlushPending());
}

// "Close" takes the note file away after the puff; the folder and what is in it stay.
TEST(FolderNote, CloseRemovesTheNoteButNeverTheFolder)
{
    const QString dir = makeTempDir();
    const QString notes = dir + QStringLiteral("/notes");
    const QString folder = dir + QStringLiteral("/Keep");
    ASSERT_TRUE(QDir().mkpath(notes));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/precious.txt"), "data"));
    FolderNote note(notes, folder);
    // Kept before closing, so the test can go on asking for the path whatever closing does to the
    // document.
    const QString file = note.document->fileURL();
    ASSERT_TRUE(QFileInfo::exists(file));

    std::unique_ptr<QMenu> menu(note.controller->contextualMenu());
    actionNamed(menu.get(), "Close")->trigger();
    // The file disappears only after the animation, so its removal is polled for and not checked
    // right after the trigger.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(file), 5000);
    EXPECT_TRUE(note.controller->isClosed());
    EXPECT_EQ(testsupport::readFile(folder + QStringLiteral("/precious.txt")), "data");
}

// The tab shows the folder's tag colours, each once in tag order; untagged, none.
TEST(FolderNote, TabShowsTheFolderTagColours)
{
    const QString dir = makeTempDir();
    const QString notes = dir + QStringLiteral("/notes");
    const QString folder = dir + QStringLiteral("/Tagged");
    ASSERT_TRUE(QDir().mkpath(notes));
    ASSERT_TRUE(QDir().mkpath(folder));
    FolderNote note(notes, folder);
    // Red comes twice and stands before Green, so the expected 6, 2 shows two things: the repeated
    // colour is dropped, and the order is that of the tags and not of the numbers.
    Xattr::sharedXattr().setTags({XattrTag(QStringLiteral("Red"), 6), XattrTag(QStringLiteral("Green"), 2),
                                  XattrTag(QStringLiteral("Red"), 6)},
                                 folder);
    note.controller->checkContentsValidity();
    EXPECT_EQ(note.model()->theme()->userInfo().value(QStringLiteral("labelColors")).toList(),
              (QVariantList{qint64(6), qint64(2)}));

    Xattr::sharedXattr().removeAllTags(folder);
    note.controller->checkContentsValidity();
    // Without tags the key is gone altogether, not left with an empty list.
    EXPECT_FALSE(note.model()->theme()->userInfo().contains(QStringLiteral("labelColors")));
}
