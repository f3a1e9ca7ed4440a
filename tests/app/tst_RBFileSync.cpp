/*
 * Runs the theme mirror on two temporary folders, one local and one standing for the cloud, and
 * checks which bundles get copied, replaced, renamed or removed. A test lays out bundles with
 * makeBundle(), calls Mirror::start() to build the RBFileSync and let its start-up run, then
 * changes one side and calls syncNow() or waits for the mirror to react. The outcomes depend on
 * modification times down to the nanosecond and on what both sides held at the previous run. The
 * delegate keeps only the latest change list, so results of the first run must be read before the
 * next one.
 */
#include "app/themes/RBFileSync.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/ubiquity/CloudContainer.h"
#include "platform/ubiquity/KeyValueStore.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The clock of these tests: every item gets an explicit modification time in whole seconds.
constexpr qint64 T0 = 1'700'000'000;

// Sets access and modification time alike, on the item itself and not on a link's target. The
// assertion leaves only this helper, so a failure is recorded while the calling test carries on.
void setTime(const QString &path, qint64 seconds, long nanoseconds = 0)
{
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Uses lstat, so a symbolic link reports its own time. A missing item gives no value instead of a
// zero time that could match another.
std::optional<timespec> timeOf(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return st.st_mtim;
}

// Two missing items do not count as equal: both must exist, and seconds and nanoseconds must
// match.
bool sameTime(const QString &a, const QString &b)
{
    const auto ta = timeOf(a), tb = timeOf(b);
    return ta && tb && ta->tv_sec == tb->tv_sec && ta->tv_nsec == tb->tv_nsec;
}

// A theme bundle with one art file and a nested folder; the bundle's time is set last.
void makeBundle(const QString &folder, const QString &name, const QByteArray &text, qint64 seconds, long ns = 0)
{
    // The text marks which copy a bundle is: "old" ends up in Info.plist and "png:old" in the art
    // file, so a half-replaced bundle can be recognised.
    const QString bundle = folder + QLatin1Char('/') + name;
    ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/art")));
    ASSERT_TRUE(testsupport::writeFile(bundle + QStringLiteral("/Info.plist"), text));
    ASSERT_TRUE(testsupport::writeFile(bundle + QStringLiteral("/art/bottom.png"), "png:" + text));
    // Times are set after all files exist, because creating an entry updates its folder's time.
    // Each item gets a different one: for T0 the picture has 1699999950, Info.plist 1699999960,
    // art 1699999970 and the bundle T0. A copy that stamped everything alike would be noticed.
    setTime(bundle + QStringLiteral("/art/bottom.png"), seconds - 50);
    setTime(bundle + QStringLiteral("/Info.plist"), seconds - 40);
    setTime(bundle + QStringLiteral("/art"), seconds - 30);
    setTime(bundle, seconds, ns);
}

// A bundle that is missing or unreadable gives an empty array, so this can be polled while a copy
// is still under way.
QByteArray textOf(const QString &bundle)
{
    QFile file(bundle + QStringLiteral("/Info.plist"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden and system entries are included so that leftovers with a leading dot, and broken links,
// are seen too.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Each call replaces the list and raises the count, also when the list is empty. The count is how
// tests tell a run without changes from no run at all.
struct RecordingDelegate : RBFileSyncDelegate {
    void syncDidEnd(const QStringList &list) override
    {
        changes = list;
        ++calls;
    }
    QStringList changes;
    int calls = 0;
};

// The two copies of a theme are matched by this name, so using it in both folders makes them
// twins.
const QString Bundle = QStringLiteral("Cats.notesthemebundle");

// Two temporary folders standing for this machine's custom themes and the cloud container.
struct Mirror {
    explicit Mirror(const QString &label, bool withContainer = true)
    {
        root = testsupport::makeTempDir(label);
        local = root + QStringLiteral("/local");
        container = root + QStringLiteral("/cloud");
        // Only the path is worked out here; the folder itself is not created. Tests that need
        // something in it beforehand create it themselves.
        remote = container + QLatin1Char('/') + RBFileSync::remoteFolderName();
        QDir().mkpath(local);
        QDir().mkpath(container);
        defaults = std::make_unique<platform::UserDefaults>(root + QStringLiteral("/defaults.plist"));
        store = std::make_unique<platform::KeyValueStore>(container + QLatin1Char('/') + platform::KeyValueStore::fileName());
        // The container folder exists on disk either way. An empty answer only makes the lookup
        // behave as if no cloud account were available.
        containerAnswer = withContainer ? container : QString();
    }

    // Makes the mirror and lets its start-up run, including the first synchronisation.
    void start(std::function<bool(const QString &, const QString &)> mayCopy = {})
    {
        RBFileSync::Environment env;
        env.defaults = defaults.get();
        env.keyValueStore = store.get();
        // Reads the member at each call, so a test can change containerAnswer later and have the
        // next lookup see it.
        env.containerLookup = [this] { return containerAnswer; };
        env.mayCopyFile = std::move(mayCopy);
        // The delegate can only be attached after construction, so the first synchronisation has
        // to wait for the event loop; otherwise its report would be missed.
        sync = std::make_unique<RBFileSync>(local, env);
        sync->setDelegate(&delegate);
        const bool expectSync = !containerAnswer.isEmpty();
        // With a container the first report marks the end of start-up, with a limit of five
        // seconds. Without one no report is due, so a fixed pause gives start-up its time.
        if (expectSync)
            EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.calls > 0; }, 5000));
        else
            QTest::qWait(300);
    }

    // Expects exactly one report before sync() returns, even when nothing changed. Without that
    // report, the list returned would be the one from an earlier run.
    QStringList syncNow()
    {
        const int before = delegate.calls;
        sync->sync();
        EXPECT_EQ(delegate.calls, before + 1);
        return delegate.changes;
    }

    QString root, local, container, remote, containerAnswer;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<platform::KeyValueStore> store;
    RecordingDelegate delegate;
    // Declared last and therefore destroyed first, while the delegate, store and defaults it was
    // given as raw pointers still exist.
    std::unique_ptr<RBFileSync> sync;
};

} // namespace

// One item in every state the two folders can be in, synchronised twice: the second run must
// change nothing, or copies lost their times and the mirror would flip direction forever.
TEST(RBFileSync, SynchronisesEachItemStateAndSettles)
{
    enum Side { None, Local, Remote };
    struct Row {
        const char *name;
        // No value means that the bundle does not exist on that side. Rows with heldAtLastSync do
        // not read these times: both sides start at T0 and the remote copy is then deleted.
        std::optional<qint64> localTime, remoteTime;
        long remoteNs;
        bool heldAtLastSync;      // both sides had it at a first sync, then the remote lost it
        bool otherRemoteItem;     // the remote still holds something else
        bool expectLocal, expectRemote;
        Side winner;              // whose contents both sides have afterwards
        Side changed;             // which side's path the change list names
    };
    // The last two rows differ only in what else the remote holds. With another bundle still
    // there, the missing one counts as removed and the local copy goes too. If the remote folder
    // is empty, the loss is not taken as a deletion, and the local copy is sent up again.
    const Row rows[] = {
        {"local only, never uploaded", T0, {}, 0, false, false, true, true, Local, Remote},
        {"remote only", {}, T0, 0, false, false, true, true, Remote, Local},
        {"equal times", T0, T0, 0, false, false, true, true, None, None},
        {"local newer", T0 + 10, T0, 0, false, false, true, true, Local, Remote},
        {"remote newer", T0, T0 + 10, 0, false, false, true, true, Remote, Local},
        {"remote newer by a nanosecond", T0, T0, 1, false, false, true, true, Remote, Local},
        {"removed remotely since the last sync", T0, {}, 0, true, true, false, false, None, Remote},
        {"remote folder empty after the last sync", T0, {}, 0, true, false, true, true, Local, Remote},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Mirror m(QStringLiteral("state"));
        const QString localBundle = m.local + QLatin1Char('/') + Bundle;
        const QString remoteBundle = m.remote + QLatin1Char('/') + Bundle;
        QDir().mkpath(m.remote);
        if (row.otherRemoteItem)
            makeBundle(m.remote, QStringLiteral("Other.notesthemebundle"), "other", T0);
        if (row.heldAtLastSync) {
            // Equal copies at equal times make the first run change nothing for this bundle, but
            // the mirror now knows that both sides had it. That memory separates a removal from a
            // local theme never uploaded.
            makeBundle(m.local, Bundle, "local", T0);
            makeBundle(m.remote, Bundle, "local", T0);
            m.start();
            ASSERT_TRUE(QDir(remoteBundle).removeRecursively());
        } else {
            if (row.localTime)
                makeBundle(m.local, Bundle, "local", *row.localTime);
            if (row.remoteTime)
                makeBundle(m.remote, Bundle, "remote", *row.remoteTime, row.remoteNs);
            m.start();
        }
        // Copied now, because syncNow() overwrites the delegate's list.
        const QStringList startChanges = m.delegate.changes;
        // For most rows this is already the second run and must find nothing to do. For the held
        // rows it is the first run that sees the loss.
        const QStringList changes = m.syncNow();

        EXPECT_EQ(QFileInfo::exists(localBundle), row.expectLocal);
        EXPECT_EQ(QFileInfo::exists(remoteBundle), row.expectRemote);
        if (row.winner != None) {
            const QByteArray text = row.winner == Local ? "local" : "remote";
            EXPECT_EQ(textOf(localBundle), text);
            EXPECT_EQ(textOf(remoteBundle), text);
        }
        if (row.expectLocal && row.expectRemote) {
            EXPECT_TRUE(sameTime(localBundle, remoteBundle));
            // Checks inside the bundle as well: copying the art file into its folder changes the
            // folder's time, so nested times have to be restored and not just the outermost one.
            EXPECT_TRUE(sameTime(localBundle + QStringLiteral("/art/bottom.png"), remoteBundle + QStringLiteral("/art/bottom.png")));
            EXPECT_TRUE(sameTime(localBundle + QStringLiteral("/art"), remoteBundle + QStringLiteral("/art")));
        }
        // The first synchronisation ran at start-up, before the remote lost a held item.
        const QStringList expected = row.changed == None ? QStringList()
            : row.changed == Local ? QStringList{localBundle} : QStringList{remoteBundle};
        // For the removed theme, the list names the remote path that vanished, although the folder
        // changed by this run is the local one.
        EXPECT_EQ(row.heldAtLastSync ? changes : startChanges, expected);
        // The held rows have used their syncNow() for the actual change, so they need one more to
        // show that things have settled.
        const QStringList settling = row.heldAtLastSync ? m.syncNow() : changes;
        EXPECT_TRUE(settling.isEmpty()) << settling.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(entries(m.local).filter(QStringLiteral(".sync")), QStringList());
        EXPECT_EQ(entries(m.remote).filter(QStringLiteral(".sync")), QStringList()) << "no staging copies left";
    }
}

TEST(RBFileSync, FirstSynchronisationReportsWhatItChanged)
{
    Mirror m(QStringLiteral("first"));
    QDir().mkpath(m.remote);
    makeBundle(m.local, QStringLiteral("Up.notesthemebundle"), "up", T0);
    makeBundle(m.remote, QStringLiteral("Down.notesthemebundle"), "down", T0);
    makeBundle(m.local, Bundle, "old", T0);
    // One second and five nanoseconds newer than the local copy, so the remote wins, and the last
    // check can tell whether the copy kept the nanoseconds.
    makeBundle(m.remote, Bundle, "new", T0 + 1, 5);
    m.start();
    QStringList changes = m.delegate.changes;
    QStringList expected{m.local + QStringLiteral("/") + Bundle, m.local + QStringLiteral("/Down.notesthemebundle"),
                         m.remote + QStringLiteral("/Up.notesthemebundle")};
    // Both lists are sorted because the order of the reported paths is not part of what is tested.
    changes.sort();
    expected.sort();
    EXPECT_EQ(changes.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
    EXPECT_EQ(textOf(m.local + QLatin1Char('/') + Bundle), "new");
    EXPECT_TRUE(sameTime(m.local + QLatin1Char('/') + Bundle, m.remote + QLatin1Char('/') + Bundle)) << "nanoseconds kept";
}

TEST(RBFileSync, NeverRemovesALocalThemeWhenTheRemoteCannotBeListed)
{
    Mirror m(QStringLiteral("unlistable"));
    QDir().mkpath(m.remote);
    makeBundle(m.local, Bundle, "local", T0);
    makeBundle(m.local, QStringLiteral("Second.notesthemebundle"), "second", T0);
    // Uploads both themes, so the mirror remembers them as held on both sides. From then on, their
    // absence from the remote could be read as a removal.
    m.start();
    ASSERT_TRUE(QFileInfo::exists(m.remote + QLatin1Char('/') + Bundle));

    // The remote folder vanishes and something that is not a folder takes its place.
    ASSERT_TRUE(QDir(m.remote).removeRecursively());
    // Listing a plain file as a folder yields nothing, just as an empty folder would. The mirror
    // must not draw deletions from that: both local themes stay and no change is reported.
    ASSERT_TRUE(testsupport::writeFile(m.remote, "not a folder"));
    EXPECT_TRUE(m.syncNow().isEmpty());
    EXPECT_EQ(textOf(m.local + QLatin1Char('/') + Bundle), "local");
    EXPECT_TRUE(QFileInfo::exists(m.local + QStringLiteral("/Second.notesthemebundle")));
}

TEST(RBFileSync, AFailedCopyLeavesTheOlderTwinIntact)
{
    Mirror m(QStringLiteral("copyfail"));
    QDir().mkpath(m.remote);
    makeBundle(m.local, Bundle, "old", T0);
    makeBundle(m.remote, Bundle, "new", T0 + 10);
    int refused = 0;
    // Refuses just the nested picture, so the copy fails part of the way through instead of at its
    // start. The first argument is the source path.
    m.start([&](const QString &from, const QString &) {
        if (from.endsWith(QStringLiteral("bottom.png"))) {
            ++refused;
            return false;
        }
        return true;
    });
    // Shows that a copy was really attempted; if none had been, the remaining checks would pass
    // without testing anything.
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(m.delegate.changes.isEmpty());
    const QString localBundle = m.local + QLatin1Char('/') + Bundle;
    EXPECT_EQ(textOf(localBundle), "old");
    // Both files of the local bundle must still be the old ones. New text beside an old picture
    // would mean that the copy had been written straight over the existing bundle.
    EXPECT_EQ(testsupport::readFile(localBundle + QStringLiteral("/art/bottom.png")), QByteArray("png:old"));
    EXPECT_EQ(textOf(m.remote + QLatin1Char('/') + Bundle), "new");
    // Compares the whole folder listing, hidden entries included, so that a partial copy under any
    // name is caught.
    EXPECT_EQ(entries(m.local), QStringList{Bundle}) << "no staging copy left behind";
}

TEST(RBFileSync, CopiesNeverFollowSymbolicLinks)
{
    Mirror m(QStringLiteral("links"));
    QDir().mkpath(m.remote);
    const QString secret = m.root + QStringLiteral("/secret.txt");
    ASSERT_TRUE(testsupport::writeFile(secret, "private"));
    makeBundle(m.remote, Bundle, "remote", T0);
    const QString remoteBundle = m.remote + QLatin1Char('/') + Bundle;
    ASSERT_EQ(::symlink(QFile::encodeName(secret).constData(), QFile::encodeName(remoteBundle + QStringLiteral("/leak.png")).constData()), 0);
    // Adding the link changed the bundle's time, so it is put back to T0.
    setTime(remoteBundle, T0);
    // Links in place of whole bundles, on either side.
    ASSERT_EQ(::symlink(QFile::encodeName(m.root).constData(), QFile::encodeName(m.remote + QStringLiteral("/Root.notesthemebundle")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(m.root).constData(), QFile::encodeName(m.local + QStringLiteral("/Mine.notesthemebundle")).constData()), 0);

    m.start();
    const QString localBundle = m.local + QLatin1Char('/') + Bundle;
    EXPECT_EQ(textOf(localBundle), "remote");
    // exists() follows links and catches a copied file or a working link; isSymLink() below also
    // catches a link whose target is missing. The ordinary files of the bundle must have arrived
    // all the same.
    EXPECT_FALSE(QFileInfo::exists(localBundle + QStringLiteral("/leak.png")));
    EXPECT_FALSE(QFileInfo(localBundle + QStringLiteral("/leak.png")).isSymLink());
    EXPECT_FALSE(QFileInfo(m.local + QStringLiteral("/Root.notesthemebundle")).exists());
    EXPECT_FALSE(QFileInfo(m.remote + QStringLiteral("/Mine.notesthemebundle")).exists());
    EXPECT_TRUE(QFileInfo(m.local + QStringLiteral("/Mine.notesthemebundle")).isSymLink()) << "a local link is left alone";
    // Skipped links must not be reported as changes, nor be tried again as if they were unfinished
    // work.
    EXPECT_TRUE(m.syncNow().isEmpty());
}

TEST(RBFileSync, WithoutAContainerNothingSynchronisesButColourSetsAreTaken)
{
    Mirror m(QStringLiteral("nocontainer"), false);
    makeBundle(m.local, Bundle, "local", T0);
    // The store's colour values win over the defaults: "Home" for title 5 becomes "Work". Keys the
    // store lacks keep their local value, and index 6 lies beyond the sets that are taken over, so
    // it must not appear.
    ASSERT_TRUE(m.store->setObject(QStringLiteral("BGColorSet0"), QStringLiteral("#ff8000")));
    ASSERT_TRUE(m.store->setObject(QStringLiteral("BGColorSetTitle5"), QStringLiteral("Work")));
    ASSERT_TRUE(m.store->setObject(QStringLiteral("BGColorSet6"), QStringLiteral("#000000")));
    m.defaults->setObject(QStringLiteral("BGColorSet3"), QStringLiteral("#123456"));
    m.defaults->setObject(QStringLiteral("BGColorSetTitle5"), QStringLiteral("Home"));
    m.start();

    EXPECT_TRUE(m.sync->remoteFolder().isEmpty());
    EXPECT_EQ(m.defaults->stringForKey(QStringLiteral("BGColorSet0")), QStringLiteral("#ff8000"));
    EXPECT_EQ(m.defaults->stringForKey(QStringLiteral("BGColorSetTitle5")), QStringLiteral("Work"));
    EXPECT_EQ(m.defaults->stringForKey(QStringLiteral("BGColorSet3")), QStringLiteral("#123456")) << "absent in the store: untouched";
    EXPECT_FALSE(m.defaults->hasKey(QStringLiteral("BGColorSet6")));

    // Without a container, each of these calls must do nothing, not even report to the delegate.
    // The pause afterwards covers work that would finish later, such as an upload.
    m.sync->sync();
    m.sync->updateIfNecessary();
    m.sync->addFileToRemote(m.local + QLatin1Char('/') + Bundle);
    m.sync->localFileDeleted(m.local + QLatin1Char('/') + Bundle);
    QTest::qWait(100);
    EXPECT_EQ(m.delegate.calls, 0);
    // The remote folder was never created by this test, so finding it would mean that one of the
    // calls had made it.
    EXPECT_FALSE(QFileInfo::exists(m.remote));
    EXPECT_EQ(textOf(m.local + QLatin1Char('/') + Bundle), "local");
}

TEST(RBFileSync, CopyUpRenameAndDeleteActOnTheRemoteTwinOnly)
{
    Mirror m(QStringLiteral("calls"));
    // Nothing exists on either side yet, but the remote path must already be known.
    m.start();
    ASSERT_EQ(m.sync->remoteFolder(), m.remote);

    // Copy up, replacing an older remote copy, with times kept.
    makeBundle(m.remote, Bundle, "remote", T0);
    makeBundle(m.local, Bundle, "imported", T0 + 100);
    m.sync->addFileToRemote(m.local + QLatin1Char('/') + Bundle);
    const QString remoteBundle = m.remote + QLatin1Char('/') + Bundle;
    // The upload may finish after addFileToRemote() returns, so the result is polled. The rename
    // and delete calls further down are checked immediately and must be complete on return.
    EXPECT_TRUE(QTest::qWaitFor([&] { return textOf(remoteBundle) == "imported"; }, 5000));
    EXPECT_TRUE(sameTime(remoteBundle, m.local + QLatin1Char('/') + Bundle));

    // Rename: the twin follows; a missing twin or a taken name changes nothing.
    const QString renamed = QStringLiteral("Dogs.notesthemebundle");
    // The caller renames the local bundle first; renameFile() is then told both paths and moves
    // only the remote twin.
    ASSERT_TRUE(QFile::rename(m.local + QLatin1Char('/') + Bundle, m.local + QLatin1Char('/') + renamed));
    m.sync->renameFile(m.local + QLatin1Char('/') + Bundle, m.local + QLatin1Char('/') + renamed);
    EXPECT_FALSE(QFileInfo::exists(remoteBundle));
    EXPECT_EQ(textOf(m.remote + QLatin1Char('/') + renamed), "imported");
    makeBundle(m.remote, QStringLiteral("Taken.notesthemebundle"), "taken", T0);
    // The new name is already in use remotely, so the call must leave both bundles in place
    // instead of overwriting one with the other.
    m.sync->renameFile(m.local + QLatin1Char('/') + renamed, m.local + QStringLiteral("/Taken.notesthemebundle"));
    EXPECT_EQ(textOf(m.remote + QStringLiteral("/Taken.notesthemebundle")), "taken");
    EXPECT_EQ(textOf(m.remote + QLatin1Char('/') + renamed), "imported");
    m.sync->renameFile(m.local + QStringLiteral("/Missing.notesthemebundle"), m.local + QStringLiteral("/Other.notesthemebundle"));
    EXPECT_FALSE(QFileInfo::exists(m.remote + QStringLiteral("/Other.notesthemebundle")));

    // Delete: the twin goes; other remote items stay.
    m.sync->localFileDeleted(m.local + QLatin1Char('/') + renamed);
    EXPECT_FALSE(QFileInfo::exists(m.remote + QLatin1Char('/') + renamed));
    m.sync->localFileDeleted(m.local + QStringLiteral("/Missing.notesthemebundle"));
    EXPECT_TRUE(QFileInfo::exists(m.remote + QStringLiteral("/Taken.notesthemebundle")));
}

TEST(RBFileSync, FollowsAChangeOfContainerAndRemoteChanges)
{
    Mirror m(QStringLiteral("account"), false);
    m.start();
    ASSERT_TRUE(m.sync->remoteFolder().isEmpty());
    QDir().mkpath(m.remote);
    makeBundle(m.remote, Bundle, "remote", T0);

    // Changing the answer alone has no effect on a running mirror. The notification makes it look
    // the container up again and synchronise with what it finds.
    m.containerAnswer = m.container;
    platform::NotificationCenter::defaultCenter().post(platform::UbiquityIdentityDidChangeNotification);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m.delegate.calls > 0; }, 5000));
    EXPECT_EQ(m.sync->remoteFolder(), m.remote);
    EXPECT_EQ(textOf(m.local + QLatin1Char('/') + Bundle), "remote");

    // Another device adds a theme: the watch on the remote folder brings it down.
    const int before = m.delegate.calls;
    makeBundle(m.remote, QStringLiteral("New.notesthemebundle"), "new", T0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(m.local + QStringLiteral("/New.notesthemebundle")); }, 5000));
    EXPECT_GT(m.delegate.calls, before);

    // updateIfNecessary only runs when the remote folder is newer than at the last sync.
    QTest::qWait(700);
    const int settled = m.delegate.calls;
    m.sync->updateIfNecessary();
    EXPECT_EQ(m.delegate.calls, settled);
    // One hour ahead of the present, so the folder is certainly newer than whatever time the last
    // run noted. The next call must then run exactly once, before it returns.
    setTime(m.remote, QDateTime::currentSecsSinceEpoch() + 3600);
    m.sync->updateIfNecessary();
    EXPECT_EQ(m.delegate.calls, settled + 1);
}
