/*
 * Lets several KeyValueStore objects share one file to play separate machines, and checks what
 * each reads, keeps and announces. A write goes to the file at once; another store sees it on
 * synchronize or when its watch on the file fires, and then posts a notification with the changed
 * keys. The last test covers CloudContainer, whose process-wide folder setting also decides where
 * the default store keeps its file. It clears that setting before and after, as other tests share
 * it.
 */
#include "platform/ubiquity/CloudContainer.h"
#include "platform/ubiquity/KeyValueStore.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/notifications/NotificationCenter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QTest>

using platform::CloudContainer;
using platform::KeyValueStore;
using platform::NotificationCenter;

namespace {

// Only the folder is made here; the store file comes into being with the first write, so stores
// begin empty.
QString storeFile(const QString &name)
{
    return testsupport::makeTempDir(name) + QLatin1Char('/') + KeyValueStore::fileName();
}

// Counts the change notifications of one store and gathers their keys. The observer captures this,
// so a recorder must stay where it was built and must unregister before its fields go away.
struct ChangeRecorder {
    explicit ChangeRecorder(const KeyValueStore *store)
    {
        // Filtering by the store as sender keeps two recorders in one test apart, although both
        // listen for the same name.
        token = NotificationCenter::defaultCenter().addObserver(
            platform::KeyValueStoreDidChangeExternallyNotification, store,
            [this](const platform::Notification &n) {
                // Keys add up over several posts, so the list is not just that of the latest
                // change.
                changedKeys << n.userInfo.value(platform::KeyValueStoreChangedKeysKey).toStringList();
                ++posts;
            });
    }
    ~ChangeRecorder() { NotificationCenter::defaultCenter().removeObserver(token); }
    platform::ObserverToken token;
    QStringList changedKeys;
    int posts = 0;
};

} // namespace

TEST(KeyValueStore, ValuesWrittenOnOneMachineAreReadOnAnotherAndAnnounced)
{
    const QString path = storeFile(QStringLiteral("kvs-share"));
    KeyValueStore here(path);
    KeyValueStore there(path);
    ChangeRecorder hereChanges(&here);
    ChangeRecorder thereChanges(&there);

    ASSERT_TRUE(here.setObject(QStringLiteral("BGColorSet0"), QStringLiteral("#ff8000")));
    ASSERT_TRUE(here.setObject(QStringLiteral("Sets"), QVariantList{1, QStringLiteral("two"), true}));
    EXPECT_EQ(hereChanges.posts, 0) << "own writes are not external changes";

    ASSERT_TRUE(there.synchronize());
    EXPECT_EQ(there.stringForKey(QStringLiteral("BGColorSet0")), QStringLiteral("#ff8000"));
    EXPECT_EQ(there.objectForKey(QStringLiteral("Sets")).toList().size(), 3);
    // One synchronize picks up both writes, so there is a single post that carries both keys.
    EXPECT_EQ(thereChanges.posts, 1);
    // Sorted because the order of the keys within a post is not part of what is tested.
    thereChanges.changedKeys.sort();
    EXPECT_EQ(thereChanges.changedKeys, (QStringList{QStringLiteral("BGColorSet0"), QStringLiteral("Sets")}));

    // A removal elsewhere is a change too; a read that finds nothing new says nothing.
    ASSERT_TRUE(here.removeObject(QStringLiteral("Sets")));
    ASSERT_TRUE(there.synchronize());
    ASSERT_TRUE(there.synchronize());
    EXPECT_FALSE(there.objectForKey(QStringLiteral("Sets")).isValid());
    // The first synchronize finds the removal and makes the second post; the repeat finds the same
    // content and adds none.
    EXPECT_EQ(thereChanges.posts, 2);
}

TEST(KeyValueStore, AWriteKeepsKeysAnotherWriterAddedMeanwhile)
{
    const QString path = storeFile(QStringLiteral("kvs-merge"));
    KeyValueStore first(path);
    // Built while the file is still missing, so this store knows nothing of "a". Its write below
    // has to take in the file's content first, or it would leave only "b" there.
    KeyValueStore second(path);
    ASSERT_TRUE(first.setObject(QStringLiteral("a"), QStringLiteral("1")));
    ASSERT_TRUE(second.setObject(QStringLiteral("b"), QStringLiteral("2")));   // never synchronised before

    // A store reads its file when it is built; no synchronize is needed before these lookups.
    KeyValueStore reader(path);
    EXPECT_EQ(reader.stringForKey(QStringLiteral("a")), QStringLiteral("1"));
    EXPECT_EQ(reader.stringForKey(QStringLiteral("b")), QStringLiteral("2"));
}

TEST(KeyValueStore, RefusesValuesJsonCannotHoldAndSurvivesABrokenFile)
{
    const QString path = storeFile(QStringLiteral("kvs-bad"));
    KeyValueStore store(path);
    ASSERT_TRUE(store.setObject(QStringLiteral("kept"), QStringLiteral("yes")));
    // The refusal must leave no trace in memory either, or the store would return a value that is
    // not in the file.
    EXPECT_FALSE(store.setObject(QStringLiteral("data"), QByteArray("\x01\x02", 2)));
    EXPECT_FALSE(store.objectForKey(QStringLiteral("data")).isValid());

    ASSERT_TRUE(testsupport::writeFile(path, "{not json"));
    EXPECT_FALSE(store.synchronize());
    EXPECT_EQ(store.stringForKey(QStringLiteral("kept")), QStringLiteral("yes"));
    // This text is valid JSON but not an object, so it fails at a later point than the broken text
    // above. In both cases the values read last stay in place.
    ASSERT_TRUE(testsupport::writeFile(path, "[1,2]"));
    EXPECT_FALSE(store.synchronize());
    EXPECT_EQ(store.stringForKey(QStringLiteral("kept")), QStringLiteral("yes"));

    // Without a path there is no file to write, and setting a value still succeeds.
    KeyValueStore memoryOnly;
    EXPECT_TRUE(memoryOnly.setObject(QStringLiteral("k"), 3));
    EXPECT_EQ(memoryOnly.objectForKey(QStringLiteral("k")).toInt(), 3);
}

TEST(KeyValueStore, AnnouncesAFileReplacedFromOutsideWithoutBeingAsked)
{
    const QString path = storeFile(QStringLiteral("kvs-watch"));
    KeyValueStore store(path);
    ChangeRecorder changes(&store);
    {
        // The other store is gone before the wait begins, so the change has to arrive through the
        // file alone.
        KeyValueStore otherMachine(path);
        ASSERT_TRUE(otherMachine.setObject(QStringLiteral("RBDefaultThemeIdentifier"), QStringLiteral("cat")));
    }
    // qWaitFor runs the event loop, which the file watch needs to deliver its change. It returns
    // as soon as a post arrives and gives up after 5 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes.posts > 0; }, 5000));
    EXPECT_EQ(store.stringForKey(QStringLiteral("RBDefaultThemeIdentifier")), QStringLiteral("cat"));
}

TEST(CloudContainer, WithoutAFolderNothingIsInTheCloudAndAFolderMakesOneContainer)
{
    CloudContainer::setContainerPath({});
    EXPECT_TRUE(CloudContainer::containerPath().isEmpty());
    EXPECT_TRUE(CloudContainer::ubiquityContainerPath().isEmpty());
    EXPECT_FALSE(CloudContainer::isUbiquitousItem(QStringLiteral("/tmp/x")));
    // An item outside any container counts as downloaded, since there is nothing to fetch for it.
    EXPECT_TRUE(CloudContainer::isDownloaded(QStringLiteral("/tmp/x")));
    EXPECT_TRUE(KeyValueStore::defaultStore().filePath().isEmpty());

    int identityChanges = 0;
    // Registered after the first clearing, so that call is not counted. The lambda refers to a
    // local counter, which is why the token is removed at the end.
    const platform::ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        platform::UbiquityIdentityDidChangeNotification, nullptr,
        [&](const platform::Notification &) { ++identityChanges; });

    const QString root = testsupport::makeTempDir(QStringLiteral("container"));
    const QString container = root + QStringLiteral("/cloud");
    // The trailing slash is dropped when the path is stored, so the next call without it names the
    // same folder and posts nothing.
    CloudContainer::setContainerPath(container + QLatin1Char('/'));
    EXPECT_EQ(identityChanges, 1);
    CloudContainer::setContainerPath(container);
    EXPECT_EQ(identityChanges, 1) << "the same folder is no change";
    EXPECT_EQ(CloudContainer::containerPath(), container);
    EXPECT_TRUE(CloudContainer::ubiquityContainerPath().isEmpty()) << "a folder that does not exist is no container";
    ASSERT_TRUE(QDir().mkpath(container));
    // The folder is looked for on each call: containerPath returns the setting as it is, while
    // ubiquityContainerPath stays empty until the folder exists, with no need to set the path
    // again.
    EXPECT_EQ(CloudContainer::ubiquityContainerPath(), container);

    EXPECT_TRUE(CloudContainer::isUbiquitousItem(container + QStringLiteral("/Mobile Themes/a")));
    // A plain prefix test would get both of these wrong: "/cloud2" begins with "/cloud", and
    // "/cloud/../elsewhere" begins with the folder but leads out of it.
    EXPECT_FALSE(CloudContainer::isUbiquitousItem(root + QStringLiteral("/cloud2/a")));
    EXPECT_FALSE(CloudContainer::isUbiquitousItem(container + QStringLiteral("/../elsewhere")));
    EXPECT_EQ(KeyValueStore::defaultStore().filePath(), container + QLatin1Char('/') + KeyValueStore::fileName());

    CloudContainer::setContainerPath({});
    EXPECT_EQ(identityChanges, 2);
    EXPECT_TRUE(KeyValueStore::defaultStore().filePath().isEmpty());
    NotificationCenter::defaultCenter().removeObserver(token);
}
