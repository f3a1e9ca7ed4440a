// The browser level: its listing, sorting, saved-search placeholders, the coalesced reloads,
// the refresh after changes in its folder and its loaders.

#include "app/browser/VLTCollectionView.h"
#include "app/browser/VLTIconCache.h"
#include "app/browser/VLTViewController.h"
#include "app/controls/WQCollectionViewCell.h"
#include "app/settings/Xattr.h"
#include "app/settings/XattrTag.h"
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/folderevents/FolderEvents.h"
#include "platform/folderlisting/FolderListing.h"
#include "platform/foundation/PlistValue.h"
#include "platform/screens/ScreenList.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>

#include <unistd.h>

using testsupport::makeTempDir;
using testsupport::writeFile;

namespace {

// Runs real browser levels over temporary folders and saved searches and compares their records
// with what is on disk. The document made here carries the sort key and direction; a level gets a
// plain pointer to it, so the document is declared first and outlives the level. Some tests
// refresh by calling fileModifiedAtPath and look at the result at once, while others let the
// folder watch or a timer act and wait in the event loop. Record pointers are compared to tell a
// kept record from a rebuilt one.
std::unique_ptr<RBDocument> folderDocument(const QString &sortKey = {}, bool ascending = true)
{
    auto doc = std::make_unique<RBDocument>();
    auto model = DataModel::defaultModelForType(FolderDocumentType);
    model->setSortKey(sortKey);
    model->setAscending(ascending);
    doc->setModel(std::move(model));
    return doc;
}

// Writes to the shared defaults, not to a level. A level built afterwards follows the value, and
// one that already exists picks it up when it lists again.
void setIncludeReveal(bool on)
{
    platform::UserDefaults::standard().setBool(QStringLiteral("RBIncludeRevealInFinder"), on);
}

// Keeps the order of images(), so comparing the result checks sorting as well as content. The
// special item gets a fixed text, and a record without a special value counts as an ordinary file.
QStringList names(const VLTViewController &level)
{
    QStringList out;
    for (const auto &record : level.images())
        out << (record->special.value_or(0) == 1 ? QStringLiteral("<reveal>") : record->name);
    return out;
}

// The file is opened for reading and writing because setFileTime needs an open file, and this mode
// keeps the content. Call it after the file is written, as a later write would move the time
// again. A failed assertion leaves this helper but not the calling test.
void setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// Lets running loads end and the reloads they arm pass.
void settle(VLTViewController &level)
{
    // Three quiet checks in a row, about 90 ms, outlast the 0.05 s reload timer, and a pending
    // reload starts the count again. After 200 rounds, about 6 s, it gives up without reporting a
    // failure.
    for (int quiet = 0, i = 0; quiet < 3 && i < 200; ++i) {
        QTest::qWait(30);
        quiet = level.pendingReload() == VLTViewController::PendingReload::None ? quiet + 1 : 0;
    }
}

// The query sits at the top of the plist and the scopes inside SearchCriteria. The file name is
// fixed, so a second call for the same folder replaces the first search. The path is returned even
// if writing fails, though the failure is recorded.
QString writeSavedSearch(const QString &folder, const QString &rawQuery, const QStringList &scopes)
{
    const QVariantMap file{{QStringLiteral("RawQuery"), rawQuery},
                           {QStringLiteral("SearchCriteria"), QVariantMap{{QStringLiteral("FXScopeArrayOfPaths"), scopes}}}};
    const QString path = folder + QStringLiteral("/s.savedSearch");
    EXPECT_TRUE(platform::writePlistFile(path, file, platform::PlistFormat::Xml));
    return path;
}

} // namespace

TEST(BrowserLevel, ListingHidesDotFilesAndTheIconFile)
{
    const QString dir = makeTempDir(QStringLiteral("level-list"));
    // The two Icon names differ by a trailing carriage return, and the one that has it is hidden.
    // A plain "Icon" is an ordinary file and must stay listed.
    for (const char *name : {".hidden", "Icon\r", "Icon", "a.txt"})
        writeFile(dir + u'/' + QString::fromUtf8(name), "x");
    QDir(dir).mkdir(QStringLiteral(".git"));
    auto doc = folderDocument(QStringLiteral("name"));

    for (const bool reveal : {false, true}) {
        SCOPED_TRACE(reveal ? "with Reveal in Finder" : "without Reveal in Finder");
        setIncludeReveal(reveal);
        VLTViewController level(QUrl::fromLocalFile(dir), doc.get(), nullptr, nullptr);
        // Names are compared without case: by character code the capital I (73) would come before
        // a (97).
        QStringList expected{QStringLiteral("a.txt"), QStringLiteral("Icon")};
        if (reveal)
            expected << QStringLiteral("<reveal>");
        EXPECT_EQ(names(level), expected);
    }

    // Only hidden files: nothing, or only the special item.
    const QString hidden = makeTempDir(QStringLiteral("level-hidden"));
    writeFile(hidden + QStringLiteral("/.DS_Store"), "x");
    writeFile(hidden + QStringLiteral("/Icon\r"), "x");
    // The loop's last pass left the setting on, so this level starts with the special item.
    // Turning it off changes the existing level through the reload below.
    VLTViewController level(QUrl::fromLocalFile(hidden), doc.get(), nullptr, nullptr);
    EXPECT_EQ(names(level), QStringList{QStringLiteral("<reveal>")});
    setIncludeReveal(false);
    level.reloadIconsAndReloadData();
    EXPECT_TRUE(level.images().isEmpty());
}

TEST(BrowserLevel, SortsByEveryKeyInBothDirectionsWithTheSpecialItemLast)
{
    const QString dir = makeTempDir(QStringLiteral("level-sort"));
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
    // Made in this order, so that their creation order is cherry, apple, Banana.
    const struct {
        const char *name;
        int minutes;
    } files[] = {{"cherry.html", 1}, {"apple.txt", 2}, {"Banana.png", 0}};
    for (const auto &f : files) {
        const QString path = dir + u'/' + QString::fromUtf8(f.name);
        writeFile(path, "x");
        // The minutes give the date order Banana (0), cherry (1), apple (2), apart from the order
        // in which the files were made.
        setModified(path, base.addSecs(60 * f.minutes));
        // Keeps the creation times of neighbouring files apart, so that sorting by them has no
        // ties.
        QThread::msleep(15);
    }
    setIncludeReveal(true);

    // These three orders and their reverses are the six possible orders of three files, so sorting
    // by the wrong key or in the wrong direction cannot pass by chance.
    const QStringList byName{QStringLiteral("apple.txt"), QStringLiteral("Banana.png"), QStringLiteral("cherry.html")};
    const QStringList byDate{QStringLiteral("Banana.png"), QStringLiteral("cherry.html"), QStringLiteral("apple.txt")};
    const QStringList byCreation{QStringLiteral("cherry.html"), QStringLiteral("apple.txt"), QStringLiteral("Banana.png")};
    // Not every file system records creation times. Without them the creationDate rows still check
    // the count and the special item, but not the order.
    const bool birthTimes = QFileInfo(dir + QStringLiteral("/apple.txt")).birthTime().isValid();

    // An empty key sorts like modDate. The filetype row has no fixed order, because its
    // expectation is worked out from the records themselves.
    const struct {
        const char *key;
        QStringList ascending;
    } rows[] = {{"name", byName}, {"modDate", byDate}, {"", byDate}, {"creationDate", byCreation}, {"filetype", {}}};
    for (const auto &row : rows) {
        for (const bool ascending : {true, false}) {
            SCOPED_TRACE(std::string("key \"") + row.key + (ascending ? "\" ascending" : "\" descending"));
            auto doc = folderDocument(QString::fromUtf8(row.key), ascending);
            VLTViewController level(QUrl::fromLocalFile(dir), doc.get(), nullptr, nullptr);
            QStringList shown = names(level);
            ASSERT_EQ(shown.size(), 4);
            // Taking the special item off here checks that it stays last in both directions and
            // leaves the three files to be compared.
            EXPECT_EQ(shown.takeLast(), QStringLiteral("<reveal>"));
            // The wording of the types is left to the level: the test sorts the texts it finds and
            // expects the same sequence. The fourth record is the special item, so the loop stops
            // at 3.
            if (row.key == std::string("filetype")) {
                QStringList types;
                for (qsizetype i = 0; i < 3; ++i)
                    types << *level.images().at(i)->filetype;
                QStringList sorted = types;
                std::sort(sorted.begin(), sorted.end());
                if (!ascending)
                    std::reverse(sorted.begin(), sorted.end());
                EXPECT_EQ(types, sorted);
                // With equal types the order check above would pass whatever the level did.
                EXPECT_EQ(QSet<QString>(types.begin(), types.end()).size(), 3) << "three kinds of file";
                continue;
            }
            if (row.key == std::string("creationDate") && !birthTimes)
                continue;
            QStringList expected = row.ascending;
            if (!ascending)
                std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(shown, expected);
        }
    }
}

// A large folder is folded and sorted on several threads: the same order as a stable sort of
// the listing by names compared without case, both ways, names equal but for case kept in
// listing order; a new item goes to its place.
TEST(BrowserLevel, ALargeFolderSortsByNameLikeAStableSortWithoutCase)
{
    const QString dir = makeTempDir(QStringLiteral("level-large"));
    const char *stems[] = {"report", "Report", "REPORT", "zeta", "Äpfel", "apfel", "image", "Image", "ïle"};
    // 9 and 700 share no factor, so a pair of stem and number would first repeat at 6300 and all
    // 3000 names differ. Some differ by case alone: 0 gives "report 0.txt" and 2800 gives "Report
    // 0.txt".
    for (int i = 0; i < 3000; ++i)
        ASSERT_TRUE(writeFile(dir + u'/' + QStringLiteral("%1 %2.txt").arg(QString::fromUtf8(stems[i % 9])).arg(i % 700),
                              "x"));
    setIncludeReveal(false);
    // The order of this listing decides between names that are equal but for case, so the
    // expectation has to start from it and not from the order of creation.
    const std::optional<QList<platform::FolderEntry>> entries = platform::listFolder(dir);
    ASSERT_TRUE(entries);
    QStringList listed;
    for (const platform::FolderEntry &entry : *entries)
        listed << entry.name;

    for (const bool ascending : {true, false}) {
        SCOPED_TRACE(ascending ? "ascending" : "descending");
        QStringList expected = listed;
        // The descending order is sorted from the listing again, not made by reversing the
        // ascending one. Reversing would also turn round the names that compare equal, which must
        // keep their listing order both ways.
        std::stable_sort(expected.begin(), expected.end(), [ascending](const QString &a, const QString &b) {
            const int order = QString::compare(a, b, Qt::CaseInsensitive);
            return ascending ? order < 0 : order > 0;
        });
        auto doc = folderDocument(QStringLiteral("name"), ascending);
        VLTViewController level(QUrl::fromLocalFile(dir), doc.get(), nullptr, nullptr);
        EXPECT_EQ(names(level), expected);

        const QString arrived = QStringLiteral("Report 350.txt.new");
        ASSERT_TRUE(writeFile(dir + u'/' + arrived, "x"));
        level.fileModifiedAtPath();
        const QStringList shown = names(level);
        ASSERT_EQ(shown.size(), expected.size() + 1);
        const qsizetype at = shown.indexOf(arrived);
        // Rejects both -1 for a missing item and 0, so shown[at - 1] exists. The zeta names follow
        // in ascending order and the apfel names in descending order, so shown[at + 1] exists too.
        ASSERT_GT(at, 0);
        // Equality is allowed here because the check is about neighbours in order, not about a
        // strict gap between them.
        const auto before = [ascending](const QString &a, const QString &b) {
            const int order = QString::compare(a, b, Qt::CaseInsensitive);
            return ascending ? order <= 0 : order >= 0;
        };
        EXPECT_TRUE(before(shown[at - 1], arrived) && before(arrived, shown[at + 1]));
        QStringList without = shown;
        without.removeAt(at);
        EXPECT_EQ(without, expected) << "the others keep their places";
        // The next pass compares with the listing taken before this file existed, so it must be
        // gone by then.
        ASSERT_TRUE(QFile::remove(dir + u'/' + arrived));
    }
}

TEST(BrowserLevel, DescendingSavedSearchPlaceholdersAskForReversedResults)
{
    const QString root = makeTempDir(QStringLiteral("level-search"));
    QDir(root).mkdir(QStringLiteral("scope"));
    for (const char *name : {"a.note", "b.note", "c.note"})
        writeFile(root + QStringLiteral("/scope/") + QString::fromUtf8(name), "x");
    const QString search = writeSavedSearch(root, QStringLiteral("kMDItemFSName == \"*.note\""),
                                            {root + QStringLiteral("/scope")});

    for (const bool reveal : {true, false}) {
        SCOPED_TRACE(reveal ? "with Reveal in Finder" : "without Reveal in Finder");
        setIncludeReveal(reveal);
        auto doc = folderDocument(QStringLiteral("name"), false);
        VLTViewController level(QUrl::fromLocalFile(search), doc.get(), nullptr, nullptr);
        level.view()->resize(400, 400);
        // The query delivers its results later, so the count is polled. Each result first appears
        // as a placeholder record, with the special item on top of the three when it is switched
        // on.
        QTRY_COMPARE_WITH_TIMEOUT(level.images().size(), reveal ? 4 : 3, 10000);
        // Cell 0 asks for the last of three results, 3 - 1 - 0 = 2. The special item must not be
        // counted: with four records, 4 - 1 - 0 = 3 would be past the end of the results.
        EXPECT_EQ(level.queryIndexForCell(0), 2);
        EXPECT_EQ(level.queryIndexForCell(1), 1);
        EXPECT_EQ(level.queryIndexForCell(2), 0);
        // The cells load the results they ask for: descending, by name.
        level.collectionView()->reloadData();
        // A placeholder has no URL until its cell has loaded the result. The third cell is waited
        // for, then settle lets the reloads that follow go by before the names are read.
        QTRY_VERIFY_WITH_TIMEOUT(level.images().at(2)->url.has_value(), 10000);
        settle(level);
        QStringList shown = names(level);
        EXPECT_EQ(shown.mid(0, 3), (QStringList{QStringLiteral("c.note"), QStringLiteral("b.note"),
                                                QStringLiteral("a.note")}));
        if (reveal) {
            EXPECT_EQ(shown.last(), QStringLiteral("<reveal>"));
        }
    }
}

TEST(BrowserLevel, SavedSearchRestartsOnlyWhenTheSortKeyChanges)
{
    const QString root = makeTempDir(QStringLiteral("level-restart"));
    writeFile(root + QStringLiteral("/a.note"), "x");
    const QString search = writeSavedSearch(root, QStringLiteral("kMDItemFSName == \"*.note\""), {root});
    setIncludeReveal(false);
    auto doc = folderDocument(QStringLiteral("name"));
    VLTViewController level(QUrl::fromLocalFile(search), doc.get(), nullptr, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(level.images().size(), 1, 10000);
    EXPECT_EQ(level.queryStarts(), 1);

    level.updateCellSize();
    // The size change arms a delayed reload. It has to run before the count is checked, or a
    // restart caused by it would go unseen.
    settle(level);
    // Changing the model alone does not sort the level; sort() applies it. A new direction can be
    // served by turning the result indexes round, so the running query is kept.
    doc->model()->setAscending(false);
    level.sort();
    level.fileModifiedAtPath();
    EXPECT_EQ(level.queryStarts(), 1) << "a resize, a new direction and a refresh keep the query";
    EXPECT_EQ(level.images().size(), 1);

    // A new key needs the results in another order, which takes a second query.
    doc->model()->setSortKey(QStringLiteral("modDate"));
    level.sort();
    EXPECT_EQ(level.queryStarts(), 2);
}

TEST(BrowserLevel, ReloadsAreCoalescedAndTheLatestKindWins)
{
    const QString dir = makeTempDir(QStringLiteral("level-reload"));
    writeFile(dir + QStringLiteral("/a.txt"), "x");
    setIncludeReveal(false);
    auto doc = folderDocument(QStringLiteral("name"));
    VLTViewController level(QUrl::fromLocalFile(dir), doc.get(), nullptr, nullptr);
    level.view()->resize(300, 300);
    // Reloads left over from building and resizing the level must be done before the counter is
    // read, or they would be counted below.
    settle(level);
    VLTCollectionView *grid = level.collectionView();

    // Two finished loads within 0.05 s: one reload.
    int before = grid->reloadCount();
    level.scheduleReload(VLTViewController::PendingReload::Reload);
    QTest::qWait(20);
    level.scheduleReload(VLTViewController::PendingReload::Reload);
    QTest::qWait(20);
    // About 40 ms have passed since the first request, less than the 50 ms of the timer. After a
    // further 120 ms both requests must have ended in a single reload.
    EXPECT_EQ(grid->reloadCount(), before) << "nothing before the timer";
    QTest::qWait(120);
    EXPECT_EQ(grid->reloadCount(), before + 1);

    // A cell-size change, then a finished load: a plain reload, no new listing.
    writeFile(dir + QStringLiteral("/b.txt"), "x");
    // Holding the first record lets the test tell a plain reload, which keeps it, from a rebuilt
    // list.
    const auto first = level.images().first();
    before = grid->reloadCount();
    level.updateCellSize();
    // The later request replaces the one from the size change. The file b.txt is already on disk,
    // so its absence from the names shows that the folder was not listed again.
    level.scheduleReload(VLTViewController::PendingReload::Reload);
    QTest::qWait(150);
    EXPECT_EQ(grid->reloadCount(), before + 1);
    EXPECT_EQ(names(level), QStringList{QStringLiteral("a.txt")});
    EXPECT_EQ(level.images().first(), first);

    // A cell-size change alone lists the folder again.
    level.updateCellSize();
    QTest::qWait(150);
    EXPECT_EQ(names(level), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
}

// Gives each test a settled level over a folder with b.txt and d.txt, the special item switched on
// and an icon cache that the test can inspect or share with another level.
class BrowserLevelRefresh : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the level is built, because the level starts its watch while it is
        // constructed. The short latency keeps the waits for folder events brief.
        VLTViewController::setWatchLatencyForTesting(0.05);
        setIncludeReveal(true);
        dir = makeTempDir(QStringLiteral("level-refresh"));
        writeFile(dir + QStringLiteral("/b.txt"), "x");
        writeFile(dir + QStringLiteral("/d.txt"), "x");
        doc = folderDocument(QStringLiteral("name"));
        cache = std::make_shared<VLTIconCache>();
        level = std::make_unique<VLTViewController>(QUrl::fromLocalFile(dir), doc.get(), nullptr, cache);
        settle(*level);
    }
    void TearDown() override
    {
        // The level goes first, and with it its watch, before the latency shared by all levels is
        // set back.
        level.reset();
        VLTViewController::setWatchLatencyForTesting(0);
    }

    // Looks the name up in the current list, so the same name can give another record after a
    // refresh. Returns null when there is no such item, which callers must rule out before using
    // the result.
    VLTViewController::Record record(const QString &name) const
    {
        for (const auto &r : level->images()) {
            if (r->name == name)
                return r;
        }
        return nullptr;
    }

    QString dir;
    std::unique_ptr<RBDocument> doc;
    std::shared_ptr<VLTIconCache> cache;
    // Declared last, so that it is destroyed before the document and the cache it was given.
    std::unique_ptr<VLTViewController> level;
};

TEST_F(BrowserLevelRefresh, CopyInAndRenameThroughTheWatch)
{
    // This test makes no refresh call of its own: what changes below has to arrive through this
    // stream.
    ASSERT_TRUE(level->eventStream());
    const auto kept = record(QStringLiteral("d.txt"));
    writeFile(dir + QStringLiteral("/c.txt"), "x");
    writeFile(dir + QStringLiteral("/.hidden"), "x");
    QTRY_COMPARE_WITH_TIMEOUT(names(*level), (QStringList{QStringLiteral("b.txt"), QStringLiteral("c.txt"),
                                                          QStringLiteral("d.txt"), QStringLiteral("<reveal>")}),
                              5000);
    EXPECT_EQ(record(QStringLiteral("d.txt")), kept) << "records of items still there are kept";
    // The new record must have its icon by the time its name is listed, with no further waiting.
    ASSERT_TRUE(record(QStringLiteral("c.txt"))->icon);
    EXPECT_EQ(record(QStringLiteral("c.txt"))->icon->size(), VLTViewController::iconPixelSize());

    // Holding the old record keeps its memory in use, so the record of e.txt cannot get the same
    // address by chance. A rename counts as one item gone and another arrived.
    const auto renamed = record(QStringLiteral("b.txt"));
    ASSERT_TRUE(QFile::rename(dir + QStringLiteral("/b.txt"), dir + QStringLiteral("/e.txt")));
    QTRY_COMPARE_WITH_TIMEOUT(names(*level), (QStringList{QStringLiteral("c.txt"), QStringLiteral("d.txt"),
                                                          QStringLiteral("e.txt"), QStringLiteral("<reveal>")}),
                              5000);
    EXPECT_NE(record(QStringLiteral("e.txt")), renamed);
    EXPECT_EQ(record(QStringLiteral("d.txt")), kept);
}

// The folder is watched before it is listed and its subfolders from the listing, hidden ones
// too: a change deep inside one reaches the level as a change of that subfolder.
TEST(BrowserLevelWatch, ChangesInsideSubfoldersFoundByTheListingArrive)
{
    // There is no fixture here, so the test sets the latency before building its level and resets
    // it at the end.
    VLTViewController::setWatchLatencyForTesting(0.05);
    const QString dir = makeTempDir(QStringLiteral("level-watch"));
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/Sub/Inner")));
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/.hidden")));
    auto doc = folderDocument(QStringLiteral("name"));
    VLTViewController level(QUrl::fromLocalFile(dir), doc.get(), nullptr, nullptr);
    ASSERT_TRUE(level.eventStream());
    QStringList changed;
    QObject::connect(level.eventStream(), &platform::FolderEvents::eventsArrived, &level,
                     [&](const QList<platform::FolderEvent> &batch) {
                         // Only the last part of each path is collected, which is enough to tell
                         // which direct subfolder was reported.
                         for (const platform::FolderEvent &event : batch)
                             changed << QFileInfo(event.path).fileName();
                     });
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/Sub/Inner/deep.txt"), "x"));
    // The file lies two folders down, in Sub/Inner, yet the event must name Sub, the item the
    // level shows.
    QTRY_VERIFY_WITH_TIMEOUT(changed.contains(QStringLiteral("Sub")), 5000);
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/.hidden/x"), "x"));
    QTRY_VERIFY_WITH_TIMEOUT(changed.contains(QStringLiteral(".hidden")), 5000);
    VLTViewController::setWatchLatencyForTesting(0);
}

TEST_F(BrowserLevelRefresh, NewIconsUseThePixelSizeOnDenseScreens)
{
    platform::Screen screen;
    screen.id = 1;
    screen.frame = screen.visibleFrame = QRectF(0, 0, 1000, 800);
    screen.backingScaleFactor = 2.0;
    // The fake screen comes after SetUp has built the level, so the test looks at an icon made
    // from now on, that of the new c.txt.
    platform::ScreenList::setFake({screen});
    writeFile(dir + QStringLiteral("/c.txt"), "x");
    level->fileModifiedAtPath();
    const auto added = record(QStringLiteral("c.txt"));
    ASSERT_TRUE(added && added->icon);
    // Rounded up, so that a fractional product still gives whole pixels that cover the icon.
    const int side = int(std::ceil(WQCollectionViewCell::iconWidth() * 2));
    EXPECT_EQ(added->icon->size(), QSize(side, side));
}

TEST_F(BrowserLevelRefresh, TagOnlyChangeRenewsTheColoursOfEveryItem)
{
    Xattr &xattr = Xattr::sharedXattr();
    xattr.setTags({XattrTag(QStringLiteral("Red"), 6)}, dir + QStringLiteral("/b.txt"));
    // Two tags with the same colour number: the cell is expected to show 4 once, not twice.
    xattr.setTags({XattrTag(QStringLiteral("Blue"), 4), XattrTag(QStringLiteral("Blue again"), 4)},
                  dir + QStringLiteral("/d.txt"));
    // Tags are kept in extended attributes. If the one just written cannot be read back, the file
    // system does not keep them and there is nothing to test.
    if (xattr.tagsAtURL(dir + QStringLiteral("/b.txt")).isEmpty())
        GTEST_SKIP() << "no extended attributes here";
    // The colours the drawn cells show.
    const auto dots = [&](const QString &name) {
        // Goes from the name to the record, its index and the cell drawn there. A missing cell is
        // reported and gives a list that matches no expected colours, in place of a null access.
        const qsizetype index = level->images().indexOf(record(name));
        auto *cell = dynamic_cast<WQCollectionViewCell *>(level->collectionView()->cellAtIndex(long(index)));
        EXPECT_TRUE(cell) << qPrintable(name) << " is not drawn";
        return cell ? cell->labelColors() : QVariantList{QStringLiteral("none")};
    };
    level->fileModifiedAtPath();
    EXPECT_EQ(dots(QStringLiteral("b.txt")), QVariantList{6});
    EXPECT_EQ(dots(QStringLiteral("d.txt")), QVariantList{4});

    // An event that also adds a file leaves the other colours as they were.
    xattr.setTags({}, dir + QStringLiteral("/b.txt"));
    writeFile(dir + QStringLiteral("/c.txt"), "x");
    // The refresh finds a new file and deals with that alone, so b.txt still shows 6 although its
    // tag is gone. The next one finds the same files as before and takes that as a sign to read
    // the tags again.
    level->fileModifiedAtPath();
    EXPECT_EQ(dots(QStringLiteral("b.txt")), QVariantList{6});
    level->fileModifiedAtPath();
    EXPECT_EQ(dots(QStringLiteral("b.txt")), QVariantList{});
    EXPECT_EQ(dots(QStringLiteral("d.txt")), QVariantList{4});
    EXPECT_EQ(names(*level).last(), QStringLiteral("<reveal>"));
}

TEST_F(BrowserLevelRefresh, AnUnlistableFolderEmptiesTheLevelUntilItIsBack)
{
    // Runs one round of breaking and mending. The refresh after each step is called directly, so
    // the outcome does not depend on whether the watch notices a folder that was moved or locked.
    const auto check = [&](const char *how, const std::function<void()> &breakIt, const std::function<void()> &mend) {
        SCOPED_TRACE(how);
        breakIt();
        level->fileModifiedAtPath();
        EXPECT_EQ(names(*level), QStringList{QStringLiteral("<reveal>")});
        mend();
        level->fileModifiedAtPath();
        EXPECT_EQ(names(*level), (QStringList{QStringLiteral("b.txt"), QStringLiteral("d.txt"),
                                              QStringLiteral("<reveal>")}));
    };
    const QString aside = dir + QStringLiteral(".aside");
    check(
        "folder moved away", [&] { ASSERT_TRUE(QDir().rename(dir, aside)); },
        [&] { ASSERT_TRUE(QDir().rename(aside, dir)); });
    if (geteuid() == 0)
        GTEST_SKIP() << "mode 000 does not stop the superuser";
    // Without permissions the folder is still there but cannot be read. Mending needs the execute
    // bit as well, since a folder cannot be entered without it.
    check(
        "mode 000", [&] { QFile::setPermissions(dir, {}); },
        [&] { QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner); });
}

TEST_F(BrowserLevelRefresh, RecordsOutsideTheFolderAreMovedOntoIt)
{
    // A sibling whose name begins with the folder's name is not inside it.
    const QString sibling = dir + QStringLiteral("-old");
    QDir().mkdir(sibling);
    // Records handed to the constructor take the place of a listing. Neither x.txt nor y.txt
    // exists on disk, so this is about rewriting the URLs and not about finding files.
    auto contents = std::make_shared<VLTViewController::Records>();
    for (const char *name : {"x.txt", "y.txt"}) {
        auto r = std::make_shared<VLTItemRecord>();
        r->name = QString::fromUtf8(name);
        // The sibling's path starts with the whole text of the folder's path, so comparing the
        // beginnings without a separator would take these records as being inside.
        r->url = QUrl::fromLocalFile(sibling + u'/' + r->name);
        *contents << r;
    }
    VLTViewController moved(QUrl::fromLocalFile(dir), doc.get(), contents, cache);
    QStringList messages;
    {
        // The block ends the capture before the messages are read and before the second capture
        // starts.
        testsupport::MessageCapture capture(&messages);
        moved.checkContentsValidity();
    }
    EXPECT_TRUE(messages.join(u'\n').contains(QStringLiteral("*** changed ***")));
    for (const auto &r : moved.images()) {
        // The special item has a URL of its own kind and is not expected to become a path in the
        // folder.
        if (r->special.value_or(0) == 1) {
            EXPECT_TRUE(RevealInFinder::isRevealInFinder(*r->url));
        } else {
            EXPECT_EQ(r->url->toLocalFile(), dir + u'/' + r->name);
        }
    }

    // Records inside it stay as they are.
    messages.clear();
    testsupport::MessageCapture capture(&messages);
    level->checkContentsValidity();
    EXPECT_FALSE(messages.join(u'\n').contains(QStringLiteral("*** changed ***")));
}

TEST_F(BrowserLevelRefresh, LoadersDropTheirResultWhenTheLevelIsGone)
{
    // An icon cached earlier could answer the request at once, and the final count of 0 would mean
    // nothing.
    cache->clear();
    auto r = std::make_shared<VLTItemRecord>();
    bool completed = false;
    level->loadIconAsynchronously(QUrl::fromLocalFile(dir + QStringLiteral("/b.txt")), QSize(64, 64), r,
                                  [&] { completed = true; });
    // The level goes before the event loop runs again, so the finished load finds no level to
    // report to. The record is still held here, which lets the test see that it was left alone.
    level.reset();
    // A fixed wait, because something that must not happen cannot be polled for.
    QTest::qWait(300);
    EXPECT_FALSE(completed);
    EXPECT_FALSE(r->icon.has_value());
    EXPECT_EQ(cache->count(), 0);
}

TEST_F(BrowserLevelRefresh, IconLoadsFillTheRecordAndTheNotesCache)
{
    auto r = std::make_shared<VLTItemRecord>();
    bool completed = false;
    const QString path = dir + QStringLiteral("/b.txt");
    // The record starts empty: the load fills in the name as well as the icon, and both must be
    // there once the completion has been called.
    level->loadIconAsynchronously(QUrl::fromLocalFile(path), QSize(64, 64), r, [&] { completed = true; });
    QTRY_VERIFY_WITH_TIMEOUT(completed, 5000);
    ASSERT_TRUE(r->icon);
    EXPECT_EQ(r->icon->size(), QSize(64, 64));
    EXPECT_EQ(r->name, QStringLiteral("b.txt"));
    EXPECT_TRUE(cache->object(path).has_value());

    // A new level takes the cached icon at once.
    VLTViewController again(QUrl::fromLocalFile(dir), doc.get(), nullptr, cache);
    // There is no waiting between building the level and this search, so an icon found here was
    // set during construction and not by a later load.
    bool found = false;
    for (const auto &item : again.images())
        found = found || (item->name == QStringLiteral("b.txt") && item->icon);
    EXPECT_TRUE(found);
}
