/*
 * Lists real temporary folders and compares the answers with what was just put on disk. The first
 * test fills a folder with files of known times, two subfolders and three symbolic links, then
 * checks the number of entries, their order against the plain name listing, and the kind or time
 * of each. The second asks about a path that does not exist. The helpers call POSIX directly and
 * return false on failure, so the tests assert on them before listing.
 */
#include "platform/folderlisting/FolderListing.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHash>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::FolderEntry;
using testsupport::makeTempDir;
using testsupport::writeFile;

namespace {

bool setMTime(const QString &path, qint64 seconds, long nanoseconds)
{
    // The slots are access time, then modification time; both get the same value.
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool makeLink(const QString &target, const QString &link)
{
    // The target need not exist for this to succeed, which is how the test can make its dangling
    // link.
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

} // namespace

// Small folders are listed on the calling thread, large ones on several: both give every entry
// once, in directory order, with its own kind and modification time.
TEST(FolderListing, EveryEntryOnceWithItsKindAndTimeSmallOrLarge)
{
    for (const int files : {6, 3000}) {
        SCOPED_TRACE(files);
        const QString dir = makeTempDir(QStringLiteral("listing"));
        QHash<QString, qint64> mtimes;
        for (int i = 0; i < files; ++i) {
            const QString name = QStringLiteral("file %1.txt").arg(i);
            ASSERT_TRUE(writeFile(dir + u'/' + name, "x"));
            const qint64 seconds = 1'600'000'000 + i;
            ASSERT_TRUE(setMTime(dir + u'/' + name, seconds, 250'000'000));
            // A different second per file exposes times attached to the wrong entry, and the
            // fraction exposes lost milliseconds: file 2 expects 1600000002 * 1000 + 250 =
            // 1600000002250.
            mtimes.insert(name, seconds * 1000 + 250);
        }
        ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("Folder")));
        ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral(".hidden folder")));
        ASSERT_TRUE(makeLink(dir + QStringLiteral("/Folder"), dir + QStringLiteral("/link to folder")));
        ASSERT_TRUE(makeLink(dir + QStringLiteral("/file 0.txt"), dir + QStringLiteral("/link to file")));
        ASSERT_TRUE(makeLink(dir + QStringLiteral("/nowhere"), dir + QStringLiteral("/dangling")));

        const std::optional<QList<FolderEntry>> entries = platform::listFolder(dir);
        ASSERT_TRUE(entries);
        const std::optional<QStringList> names = platform::listFolderNames(dir);
        ASSERT_TRUE(names);
        // The five extras are two folders and three links, so 6 files give 11 entries: the hidden
        // folder counts, "." and ".." do not.
        ASSERT_EQ(entries->size(), files + 5);
        QStringList listed;
        for (const FolderEntry &entry : *entries)
            listed << entry.name;
        EXPECT_EQ(listed, *names) << "directory order";

        for (const FolderEntry &entry : *entries) {
            SCOPED_TRACE(entry.name.toStdString());
            if (mtimes.contains(entry.name)) {
                EXPECT_FALSE(entry.isFolder);
                EXPECT_FALSE(entry.isSymLink);
                EXPECT_EQ(entry.modifiedMSecs, mtimes.value(entry.name));
            } else if (entry.name == QLatin1String("Folder") || entry.name == QLatin1String(".hidden folder")) {
                EXPECT_TRUE(entry.isFolder);
                EXPECT_FALSE(entry.isSymLink);
            } else {
                // A link reports the kind of its target while still being marked as a link; the
                // dangling one counts as no folder. An unexpected name also ends up here and
                // fails.
                EXPECT_TRUE(entry.isSymLink);
                EXPECT_EQ(entry.isFolder, entry.name == QLatin1String("link to folder"));
            }
        }
    }
}

TEST(FolderListing, AMissingFolderGivesNoneAndTheReason)
{
    const QString dir = makeTempDir(QStringLiteral("listing")) + QStringLiteral("/gone");
    platform::Error error;
    EXPECT_FALSE(platform::listFolder(dir, &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_FALSE(platform::listFolderNames(dir));
    EXPECT_FALSE(platform::folderEntry(dir, QStringLiteral("x")));
}
