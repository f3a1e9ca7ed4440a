/*
 * Checks how grants of access to folders are stored, matched against paths, listed in rows and
 * used when a link or an unreadable file is resolved. The solver is one shared controller with its
 * list in the user defaults, so the fixture resets it before and after a test: it removes the key,
 * then has loadBookmarks() read the missing value. The alert, the file chooser and the access
 * check are process-wide hooks, and the first two answer from the fixture's fields. The tests work
 * on real folders and links below a temp folder.
 */
#include <gtest/gtest.h>

#include "app/settings/RBAliasSolverWindowController.h"
#include "app/settings/SUAliases.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/PlistValue.h"
#include "platform/ui/Alert.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMimeData>

namespace {

using testsupport::makeTempDir;

class AliasSolverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::UserDefaults::standard().removeObject(RBAliasSolverWindowController::bookmarksDefaultsKey());
        solver().loadBookmarks();
        platform::Alert::setResponder([this](const platform::AlertSpec &spec) {
            alerts.append(spec.title);
            return answer;
        });
        RBAliasSolverWindowController::setChooserForTesting([this](const QString &start, const QString &) {
            chooserStarts.append(start);
            // Hands back an empty list unless a test fills chosen, and never nullopt.
            return std::optional<QStringList>(chosen);
        });
        root = makeTempDir();
        // "Doc" is a string prefix of "Documents", so matching by bare prefix would let a grant of
        // the first cover the second.
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Doc")));
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Documents")));
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Other")));
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Links")));
    }
    void TearDown() override
    {
        // Clears the hooks, which capture the fixture. Those that single tests install are cleared
        // here too, because a failed ASSERT leaves a test before its last line.
        platform::Alert::setResponder({});
        RBAliasSolverWindowController::setChooserForTesting({});
        RBAliasSolverWindowController::setFolderNotePathsProvider({});
        SUAliases::setAccessCheckForTesting({});
        platform::UserDefaults::standard().removeObject(RBAliasSolverWindowController::bookmarksDefaultsKey());
        solver().loadBookmarks();
    }
    static RBAliasSolverWindowController &solver() { return RBAliasSolverWindowController::sharedController(); }

    QString root;
    QStringList alerts;
    QStringList chooserStarts;
    QStringList chosen;
    int answer = 0;
};

TEST_F(AliasSolverTest, AGrantCoversItselfAndWhatIsInsideItOnly)
{
    struct Row { const char *granted; const char *path; bool covers; };
    // A match has to end at a path separator, and a trailing slash on the grant makes no
    // difference. "/" covers what is below it, while an empty grant or an empty path matches
    // nothing.
    const Row rows[] = {
        {"/home/a/Doc", "/home/a/Doc", true},
        {"/home/a/Doc", "/home/a/Doc/x", true},
        {"/home/a/Doc/", "/home/a/Doc/x/y", true},
        {"/home/a/Doc", "/home/a/Documents", false},
        {"/home/a/Doc", "/home/a/Documents/x", false},
        {"/home/a/Doc", "/home/a/Do", false},
        {"/home/a/Doc", "/home/a", false},
        {"/", "/etc/x", true},
        {"", "/home/a/Doc", false},
        {"/home/a/Doc", "", false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(RBAliasSolverWindowController::covers(QString::fromLatin1(row.granted), QString::fromLatin1(row.path)), row.covers)
            << row.granted << " / " << row.path;

    // The same rule through the stored list; the lookup returns the granted folder, not the path
    // asked for.
    solver().appendBookmarksFor({root + QStringLiteral("/Doc")}, true);
    EXPECT_TRUE(solver().bookmarkedURLForPath(root + QStringLiteral("/Documents/x")).isEmpty());
    EXPECT_EQ(solver().bookmarkedURLForPath(root + QStringLiteral("/Doc/x")), root + QStringLiteral("/Doc"));
}

TEST_F(AliasSolverTest, ResolutionTable)
{
    const QString file = root + QStringLiteral("/Other/file.txt");
    ASSERT_TRUE(testsupport::writeFile(file, "x"));
    // A relative target counts from the link's own folder: "../Other" seen from Links is
    // root/Other.
    ASSERT_TRUE(QFile::link(QStringLiteral("../Other"), root + QStringLiteral("/Links/relative")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/Other"), root + QStringLiteral("/Links/absolute")));
    EXPECT_TRUE(SUAliases::isAlias(root + QStringLiteral("/Links/relative")));
    EXPECT_FALSE(SUAliases::isAlias(file));

    // A marker value: finding it afterwards proves the out-parameter was not written, which an
    // empty URL could not tell from being cleared.
    const QUrl untouched(QStringLiteral("https://untouched.example/"));
    struct Row { const char *what; QString path; QString expected; };
    const Row readable[] = {
        {"a plain file", file, file},
        {"a relative link", root + QStringLiteral("/Links/relative"), root + QStringLiteral("/Other")},
        {"an absolute link", root + QStringLiteral("/Links/absolute"), root + QStringLiteral("/Other")},
    };
    for (const Row &row : readable) {
        SCOPED_TRACE(row.what);
        QUrl bookmark = untouched;
        EXPECT_EQ(SUAliases::aliasResolvedTest(QUrl::fromLocalFile(row.path), &bookmark, true), QUrl::fromLocalFile(row.expected));
        EXPECT_EQ(bookmark, untouched);
    }
    EXPECT_TRUE(alerts.isEmpty());

    // Unreadable paths (the check is injected: tests may run as root).
    const QString locked = root + QStringLiteral("/Documents/locked.txt");
    ASSERT_TRUE(testsupport::writeFile(locked, "x"));
    // Denies every path, so the file just written counts as unreadable.
    SUAliases::setAccessCheckForTesting([](const QString &) { return false; });
    // The number is the button index, so 0 is Yes and 1 is No.
    for (int yes : {0, 1}) {
        SCOPED_TRACE(yes == 0 ? "asked, Yes" : "asked, No");
        alerts.clear();
        chooserStarts.clear();
        answer = yes;
        QUrl bookmark = untouched;
        // Empty for both answers: on Yes the chooser opens, but chosen is empty in this test and
        // so no grant comes of it.
        EXPECT_TRUE(SUAliases::aliasResolvedTest(QUrl::fromLocalFile(locked), &bookmark, true).isEmpty());
        EXPECT_EQ(alerts, QStringList{platform::localized(QStringLiteral("Not permitted"))});
        // The chooser starts in the folder that holds the file, and only after Yes.
        EXPECT_EQ(chooserStarts, yes == 0 ? QStringList{root + QStringLiteral("/Documents")} : QStringList());
        EXPECT_EQ(bookmark, untouched);
    }
    alerts.clear();
    // With false as last argument nobody is asked and the URL comes back although the file is
    // unreadable. A null out-parameter is allowed.
    EXPECT_EQ(SUAliases::aliasResolvedTest(QUrl::fromLocalFile(locked), nullptr, false), QUrl::fromLocalFile(locked));
    EXPECT_TRUE(alerts.isEmpty());

    // A grant of the folder: the URL, and the grant in the out-parameter; no question.
    solver().appendBookmarksFor({root + QStringLiteral("/Documents")}, true);
    QUrl bookmark;
    EXPECT_EQ(SUAliases::aliasResolvedTest(QUrl::fromLocalFile(locked), &bookmark, true), QUrl::fromLocalFile(locked));
    EXPECT_EQ(bookmark, QUrl::fromLocalFile(root + QStringLiteral("/Documents")));
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(AliasSolverTest, TheListIsABinaryPropertyListAndRowsMapPastTheFolderNotes)
{
    // These three folders are never created; they serve to shift the rows of the grants.
    RBAliasSolverWindowController::setFolderNotePathsProvider(
        [this] { return QStringList{root + QStringLiteral("/F1"), root + QStringLiteral("/F2"), root + QStringLiteral("/F3")}; });
    chosen = {root + QStringLiteral("/Doc"), root + QStringLiteral("/Missing"), root + QStringLiteral("/Other")};
    solver().addFile();   // the missing item gets no bookmark and is skipped
    ASSERT_EQ(solver().bookmarks().size(), 2);

    const QVariant stored = platform::UserDefaults::standard().objectForKey(RBAliasSolverWindowController::bookmarksDefaultsKey());
    // The setting holds one block of bytes, not a list: the whole list is serialized as a binary
    // property list, whose format starts with "bplist00".
    ASSERT_EQ(stored.typeId(), QMetaType::QByteArray);
    EXPECT_TRUE(stored.toByteArray().startsWith("bplist00"));
    const std::optional<QVariant> list = platform::readPlist(stored.toByteArray());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->toList().size(), 2);
    EXPECT_EQ(list->toList().at(0).toByteArray(), solver().bookmarks().at(0));

    // A drop adds too; one without file names adds nothing and still succeeds.
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(root + QStringLiteral("/Documents"))});
    EXPECT_TRUE(solver().acceptDrop(&drop));
    QMimeData empty;
    empty.setText(QStringLiteral("not a file"));
    EXPECT_TRUE(solver().acceptDrop(&empty));
    ASSERT_EQ(solver().bookmarks().size(), 3);

    // Three folder notes: rows 0 to 4 are headers and folder notes, the first grant is row 5.
    ASSERT_EQ(solver().numberOfRows(), 3 + 3 + 2);
    for (int row = 0; row < 5; ++row)
        EXPECT_FALSE(solver().isSelectableRow(row)) << row;
    EXPECT_TRUE(solver().isGroupRow(0));
    EXPECT_TRUE(solver().isGroupRow(4));
    EXPECT_TRUE(solver().isSelectableRow(5));
    EXPECT_EQ(solver().textOfRow(5), root + QStringLiteral("/Doc"));

    // Both rows count from before the removal. Less the 5 rows above they are grants 0 and 2, Doc
    // and Documents, which leaves Other. Taking out 0 first and then 2 from the shortened list
    // would miss the second.
    solver().removeRows({5, 7});
    ASSERT_EQ(solver().bookmarks().size(), 1);
    EXPECT_EQ(solver().bookmarkedURLForPath(root + QStringLiteral("/Other/x")), root + QStringLiteral("/Other"));

    // As the next launch reads it; an entry whose item went away shows "Unknown".
    solver().loadBookmarks();
    ASSERT_EQ(solver().bookmarks().size(), 1);
    // Only the folder goes; its entry stays in the list but no longer leads anywhere, so it covers
    // no path either.
    ASSERT_TRUE(QDir(root + QStringLiteral("/Other")).removeRecursively());
    solver().numberOfRows();
    EXPECT_EQ(solver().textOfRow(5), platform::localized(QStringLiteral("Unknown")));
    EXPECT_TRUE(solver().bookmarkedURLForPath(root + QStringLiteral("/Other/x")).isEmpty());

    // A value that is no property list reads as an empty list.
    platform::UserDefaults::standard().setObject(RBAliasSolverWindowController::bookmarksDefaultsKey(), QByteArray("garbage"));
    solver().loadBookmarks();
    EXPECT_TRUE(solver().bookmarks().isEmpty());
}

} // namespace
