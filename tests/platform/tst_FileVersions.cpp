/*
 * Exercises a version store that keeps earlier copies of notes, both plain files and packages, in
 * a folder apart from the notes. A typical test writes a note, adds a version, moves a fake clock
 * and then compares the listed versions with the bytes stored on disk. Inode numbers show where
 * files are shared between versions and where they must be separate. Later tests cover the limits
 * on count, age and size, the choice of store folder, remains of interrupted work, and the refusal
 * of versions that do not belong to the store.
 */
#include "platform/document/FileVersions.h"

#include "platform/document/FileWrapper.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

#include <memory>
#include <sys/stat.h>
#include <sys/xattr.h>

using platform::Error;
using platform::FileVersion;
using platform::FileVersions;
using platform::FileWrapper;
using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// A store in a folder of the test's own, with a clock the test moves.
struct Fixture {
    // The notes and the store get separate folders because a store that overlaps the notes folder
    // is not used.
    QString notes = makeTempDir(QStringLiteral("notes"));
    QString store = makeTempDir(QStringLiteral("store"));
    // Held through a shared pointer so that the clock function in the settings and the fixture see
    // the same time. Moving it therefore also affects a FileVersions object that was built
    // earlier.
    std::shared_ptr<QDateTime> time = std::make_shared<QDateTime>(QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC));

    FileVersions::Settings settings() const
    {
        FileVersions::Settings s;
        s.storeFolders = {store};
        auto t = time;
        // Captures the pointer and not the fixture, so the clock stays valid even if the settings
        // outlive it.
        s.clock = [t] { return *t; };
        return s;
    }
    // Can be const because it changes the time pointed to and not the pointer, which lets tests
    // declare the fixture const.
    void advance(qint64 seconds) const { *time = time->addSecs(seconds); }
    QString note(const QString &name = QStringLiteral("Note.rtf")) const { return notes + QLatin1Char('/') + name; }
};

// Reads the stored copies in the order of the list, so one comparison checks both the content and
// the newest-first order. It works only for plain files, as the path of a package version is a
// folder.
QByteArrayList contentsOf(const QList<FileVersion> &versions)
{
    QByteArrayList out;
    for (const FileVersion &v : versions)
        out << readFile(v.path);
    return out;
}

// Everything below a folder, hidden entries included.
QStringList treeOf(const QString &folder)
{
    QStringList out;
    // The iterator gives entries in no fixed order, hence the sort before returning. Paths are
    // relative so that the result can be compared with literal names.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

quint64 inodeOf(const QString &path)
{
    // lstat looks at the entry itself and does not follow a symbolic link. 0 stands for a path
    // that could not be examined.
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

// An empty picture leaves the file out of the package altogether, which lets a test drop the
// picture from one save to the next.
FileWrapper package(const QByteArray &text, const QByteArray &picture)
{
    FileWrapper p = FileWrapper::directory();
    p.addRegularFile(text, QStringLiteral("TXT.rtf"));
    if (!picture.isEmpty())
        p.addRegularFile(picture, QStringLiteral("picture.png"));
    return p;
}

} // namespace

TEST(FileVersions, AddedVersionsAreListedNewestFirst)
{
    const Fixture f;
    FileVersions versions(f.settings());
    // A copy of the time, not the pointer, so later advances leave it at the date of the first
    // version.
    const QDateTime start = *f.time;
    for (const QByteArray &text : {QByteArray("one"), QByteArray("two!"), QByteArray("three")}) {
        ASSERT_TRUE(writeFile(f.note(), text));
        Error error;
        const std::optional<FileVersion> added = versions.addVersionOfItemAtPath(f.note(), &error);
        ASSERT_TRUE(added) << error.description.toStdString();
        EXPECT_EQ(readFile(added->path), text);
        f.advance(60);
    }
    // The versions were added at 0, 60 and 120 seconds, so entry 0 carries start + 120 and entry 2
    // carries start itself.
    const QList<FileVersion> list = versions.versionsOfItemAtPath(f.note());
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(contentsOf(list), (QByteArrayList{"three", "two!", "one"}));
    EXPECT_EQ(list[0].date, start.addSecs(120));
    EXPECT_EQ(list[2].date, start);
    // Entry 1 is "two!", which is 4 bytes long.
    EXPECT_EQ(list[1].size, 4);
    EXPECT_EQ(list[0].originalName, QStringLiteral("Note.rtf"));
    EXPECT_TRUE(list[0].path.startsWith(f.store + QLatin1Char('/')));

    // A new store object reads the same history from disk, and the note itself is untouched.
    EXPECT_EQ(contentsOf(FileVersions(f.settings()).versionsOfItemAtPath(f.note())), contentsOf(list));
    // Adding versions only reads the note, which still has the text written last.
    EXPECT_EQ(readFile(f.note()), "three");
}

TEST(FileVersions, IdenticalContentAddsNoVersion)
{
    const Fixture f;
    FileVersions versions(f.settings());
    ASSERT_TRUE(writeFile(f.note(), "A"));
    const std::optional<FileVersion> first = versions.addVersionOfItemAtPath(f.note());
    ASSERT_TRUE(first);
    f.advance(60);
    // Success without a new version: the call returns the existing newest one with its old date,
    // although the clock has moved on by a minute.
    const std::optional<FileVersion> again = versions.addVersionOfItemAtPath(f.note());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->path, first->path);
    EXPECT_EQ(again->date, first->date);
    EXPECT_EQ(versions.versionsOfItemAtPath(f.note()).size(), 1);

    // Only the newest version counts: going back to earlier bytes is a change.
    ASSERT_TRUE(writeFile(f.note(), "B"));
    ASSERT_TRUE(versions.addVersionOfItemAtPath(f.note()));
    ASSERT_TRUE(writeFile(f.note(), "A"));
    ASSERT_TRUE(versions.addVersionOfItemAtPath(f.note()));
    // The second "A" equals the oldest version but not the newest, "B", so it is stored and the
    // history has three entries.
    EXPECT_EQ(contentsOf(versions.versionsOfItemAtPath(f.note())), (QByteArrayList{"A", "B", "A"}));
}

TEST(FileVersions, RestoreWritesTheCopyBackAndKeepsAttributes)
{
    const Fixture f;
    FileVersions versions(f.settings());
    ASSERT_TRUE(writeFile(f.note(), "{\\rtf1 before}"));
    const QByteArray tag = "user.test.tag";
    // The attribute is set before the version is added, so restoring can bring it back only if it
    // was saved with the copy or kept on the note.
    ASSERT_EQ(::setxattr(QFile::encodeName(f.note()).constData(), tag.constData(), "Red", 3, 0), 0);
    const std::optional<FileVersion> version = versions.addVersionOfItemAtPath(f.note());
    ASSERT_TRUE(version);
    // Longer than the stored text, so a restore that overwrote the start without shortening the
    // file would leave a visible tail.
    ASSERT_TRUE(writeFile(f.note(), "{\\rtf1 after, much longer than before}"));

    Error error;
    ASSERT_TRUE(versions.restoreVersion(*version, f.note(), &error)) << error.description.toStdString();
    EXPECT_EQ(readFile(f.note()), "{\\rtf1 before}");
    // Attribute values have no terminator. The zeroed 16-byte buffer supplies one after the 3
    // bytes, so the value can be read as a C string below.
    char value[16] = {};
    EXPECT_EQ(::getxattr(QFile::encodeName(f.note()).constData(), tag.constData(), value, sizeof value), 3);
    EXPECT_EQ(QByteArray(value), "Red");
    // The note is a file of its own again, not a link into the store.
    EXPECT_NE(inodeOf(f.note()), inodeOf(version->path));
    // The stored copy must come through the restore unchanged, as the same version may be restored
    // again.
    EXPECT_EQ(readFile(version->path), "{\\rtf1 before}");
}

TEST(FileVersions, PackageVersionsShareUnchangedFiles)
{
    const Fixture f;
    FileVersions versions(f.settings());
    const QString note = f.note(QStringLiteral("Pictures.rtfd"));
    const QByteArray picture(5000, 'p');
    ASSERT_TRUE(package("{\\rtf1 one}", picture).writeToPath(note));
    const std::optional<FileVersion> first = versions.addVersionOfItemAtPath(note);
    ASSERT_TRUE(first);
    // The size of a package is the sum of its files: 5000 for the picture and 11 for the text.
    EXPECT_EQ(first->size, 5000 + 11);
    EXPECT_EQ(readFile(first->path + QStringLiteral("/picture.png")), picture);

    ASSERT_TRUE(package("{\\rtf1 two}", picture).writeToPath(note));
    const std::optional<FileVersion> second = versions.addVersionOfItemAtPath(note);
    ASSERT_TRUE(second);
    EXPECT_NE(second->path, first->path);
    // Equal inodes mean that both versions hold hard links to one file, so an unchanged picture
    // takes up space only once.
    EXPECT_EQ(inodeOf(second->path + QStringLiteral("/picture.png")), inodeOf(first->path + QStringLiteral("/picture.png")));
    // The note must not share that inode. If it did, editing the picture in place would also alter
    // every version linked to it.
    EXPECT_NE(inodeOf(note + QStringLiteral("/picture.png")), inodeOf(second->path + QStringLiteral("/picture.png")));

    // The picture goes from the note; restoring the first version brings the whole package back.
    ASSERT_TRUE(package("{\\rtf1 three}", {}).writeToPath(note));
    // This third version has no picture, so the restore below cannot get it from the note or from
    // the newest version.
    ASSERT_TRUE(versions.addVersionOfItemAtPath(note));
    Error error;
    ASSERT_TRUE(versions.restoreVersion(*first, note, &error)) << error.description.toStdString();
    // The exact listing shows that the missing picture is back and that the restore left no
    // temporary entries inside the package.
    EXPECT_EQ(treeOf(note), (QStringList{QStringLiteral("TXT.rtf"), QStringLiteral("picture.png")}));
    EXPECT_EQ(readFile(note + QStringLiteral("/TXT.rtf")), "{\\rtf1 one}");
    EXPECT_EQ(readFile(note + QStringLiteral("/picture.png")), picture);

    // Removing the version that first held the picture leaves the later one whole.
    ASSERT_TRUE(versions.removeVersion(*first, &error)) << error.description.toStdString();
    // Removing one hard link leaves the data in place while another link remains.
    EXPECT_EQ(readFile(second->path + QStringLiteral("/picture.png")), picture);
    // Three versions were added and one was removed. The restore did not add one of its own.
    EXPECT_EQ(versions.versionsOfItemAtPath(note).size(), 2);
}

TEST(FileVersions, PrunesByCount)
{
    const Fixture f;
    // The settings are copied into the store object, so a limit has to be set before the object is
    // built.
    FileVersions::Settings s = f.settings();
    s.maximumCount = 3;
    FileVersions versions(s);
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(writeFile(f.note(), QByteArray::number(i)));
        ASSERT_TRUE(versions.addVersionOfItemAtPath(f.note()));
        f.advance(1);
    }
    // Five versions are added under a limit of three, so "1" and "2" must go. The check after this
    // counts only folders because the store also keeps an item.json file beside the version
    // folders.
    EXPECT_EQ(contentsOf(versions.versionsOfItemAtPath(f.note())), (QByteArrayList{"5", "4", "3"}));
    // Pruned versions leave nothing behind in the store.
    EXPECT_EQ(QDir(versions.storeFolderForItemAtPath(f.note())).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3);
}

TEST(FileVersions, PrunesByAge)
{
    const Fixture f;
    FileVersions::Settings s = f.settings();
    s.maximumAgeDays = 30;
    FileVersions versions(s);
    // The days are counted from the previous call, not from the start, so 0, 10 and 21 land on
    // days 0, 10 and 31. The helper uses EXPECT because ASSERT cannot be used where a value is
    // returned.
    auto addAfterDays = [&](int days, const QByteArray &text) {
        *f.time = f.time->addDays(days);
        EXPECT_TRUE(writeFile(f.note(), text));
        return versions.addVersionOfItemAtPath(f.note());
    };
    ASSERT_TRUE(addAfterDays(0, "day 0"));
    ASSERT_TRUE(addAfterDays(10, "day 10"));
    ASSERT_TRUE(addAfterDays(21, "day 31"));
    // On day 31 the first version is 31 days old, past the limit of 30, and goes. The one from day
    // 10 is 21 days old and stays.
    EXPECT_EQ(contentsOf(versions.versionsOfItemAtPath(f.note())), (QByteArrayList{"day 31", "day 10"}));

    // An unchanged note whose only version has aged out gets a fresh one rather than none.
    const std::optional<FileVersion> late = addAfterDays(60, "day 31");
    // It is now day 91 and the newest version is 60 days old. Its content matches the note, so the
    // rule against duplicates alone would add nothing while pruning removed the old copy, leaving
    // no history. A new version dated now must be made instead.
    ASSERT_TRUE(late);
    EXPECT_EQ(late->date, *f.time);
    EXPECT_EQ(versions.versionsOfItemAtPath(f.note()).size(), 1);
}

TEST(FileVersions, PrunesBySizeCountingSharedFilesOnce)
{
    const Fixture f;
    FileVersions::Settings s = f.settings();
    // The cap applies to the history of one item: the plain note and the package below are each
    // measured against 1000 bytes on their own.
    s.maximumTotalBytes = 1000;
    FileVersions versions(s);

    // Plain files of 400 bytes: two fit, the third pushes the oldest out.
    for (char c : {'a', 'b', 'c'}) {
        // Two versions take 800 bytes and a third would make 1200. The clock stands still here, so
        // the versions have equal dates and their order cannot come from the date alone.
        ASSERT_TRUE(writeFile(f.note(), QByteArray(400, c)));
        ASSERT_TRUE(versions.addVersionOfItemAtPath(f.note()));
    }
    QList<FileVersion> list = versions.versionsOfItemAtPath(f.note());
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(readFile(list.last().path), QByteArray(400, 'b'));

    // A package whose 600-byte picture never changes: only the text is new each time.
    const QString note = f.note(QStringLiteral("Big.rtfd"));
    // Each text is 6 bytes. Counted once, the picture gives 600 + 5 * 6 = 630 bytes and all five
    // versions fit. Counted for each version, the total would be 3030 and the older ones would be
    // pruned.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(package("text " + QByteArray::number(i), QByteArray(600, 'p')).writeToPath(note));
        ASSERT_TRUE(versions.addVersionOfItemAtPath(note));
    }
    EXPECT_EQ(versions.versionsOfItemAtPath(note).size(), 5);

    // An item above the cap is refused and nothing is stored for it.
    const QString huge = f.note(QStringLiteral("Huge.rtf"));
    // One byte over the cap. Even with every older version pruned it could not fit, so it is
    // refused with an error.
    ASSERT_TRUE(writeFile(huge, QByteArray(1001, 'h')));
    Error error;
    EXPECT_FALSE(versions.addVersionOfItemAtPath(huge, &error));
    EXPECT_EQ(error.code, platform::FileReadTooLargeError);
    EXPECT_TRUE(versions.versionsOfItemAtPath(huge).isEmpty());
}

TEST(FileVersions, SameNameInDifferentFoldersKeepsSeparateHistories)
{
    const Fixture f;
    FileVersions versions(f.settings());
    // The file name is the same in both folders, so only the location can keep the two histories
    // apart.
    const QString other = makeTempDir(QStringLiteral("other-notes"));
    ASSERT_TRUE(writeFile(f.note(), "first folder"));
    ASSERT_TRUE(writeFile(other + QStringLiteral("/Note.rtf"), "second folder"));
    ASSERT_TRUE(versions.addVersionOfItemAtPath(f.note()));
    ASSERT_TRUE(versions.addVersionOfItemAtPath(other + QStringLiteral("/Note.rtf")));

    EXPECT_EQ(contentsOf(versions.versionsOfItemAtPath(f.note())), QByteArrayList{"first folder"});
    EXPECT_EQ(contentsOf(versions.versionsOfItemAtPath(other + QStringLiteral("/Note.rtf"))), QByteArrayList{"second folder"});

    // The history records where its note was.
    const QString keyFolder = versions.storeFolderForItemAtPath(f.note());
    // item.json lies beside the versions and holds the canonical path of the note, with links and
    // ".." resolved.
    const QJsonObject record = QJsonDocument::fromJson(readFile(keyFolder + QStringLiteral("/item.json"))).object();
    EXPECT_EQ(record.value(QStringLiteral("path")).toString(), QFileInfo(f.note()).canonicalFilePath());

    // The same folder reached through a link, or by a path with "..", is the same note.
    const QString link = makeTempDir(QStringLiteral("links")) + QStringLiteral("/notes-link");
    // These lookups add nothing. They find the existing history only if the path is resolved
    // before the store folder is derived from it.
    ASSERT_TRUE(QFile::link(f.notes, link));
    EXPECT_EQ(contentsOf(versions.versionsOfItemAtPath(link + QStringLiteral("/Note.rtf"))), QByteArrayList{"first folder"});
    EXPECT_EQ(versions.versionsOfItemAtPath(f.notes + QStringLiteral("/../") + QFileInfo(f.notes).fileName() + QStringLiteral("/Note.rtf")).size(), 1);
}

TEST(FileVersions, StoreIsNeverInsideTheNotesFolder)
{
    // The default store serves the default notes folder from outside it.
    {
        // No settings are given in this block, so the real default locations apply and the result
        // depends on the data folder the test run is set up with.
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        const QString notes = data + QStringLiteral("/Skerrit");
        ASSERT_TRUE(QDir().mkpath(notes));
        ASSERT_TRUE(writeFile(notes + QStringLiteral("/Note.rtf"), "default"));
        FileVersions versions;
        const std::optional<FileVersion> v = versions.addVersionOfItemAtPath(notes + QStringLiteral("/Note.rtf"));
        ASSERT_TRUE(v);
        // The store works with resolved paths, so the expected prefix has to be canonical too, or
        // a linked data folder would break the comparison.
        EXPECT_TRUE(v->path.startsWith(QFileInfo(data).canonicalFilePath() + QStringLiteral("/skerrit-versions/")));
        EXPECT_EQ(treeOf(notes), QStringList{QStringLiteral("Note.rtf")});
    }

    // A notes folder holding a store folder (or held by one) makes the next candidate serve.
    const QString outer = makeTempDir(QStringLiteral("outer"));
    const QString inner = outer + QStringLiteral("/deep/store");
    const QString elsewhere = makeTempDir(QStringLiteral("elsewhere"));
    // Candidate stores are tried in order. One is passed over if it equals the notes folder, lies
    // below it or contains it, and when none is left the add fails.
    struct Row {
        const char *name;
        QString notes;
        QStringList stores;
        QString expectedStore;   // empty: refused
    } rows[] = {
        {"store below the notes folder", outer, {inner, elsewhere}, elsewhere},
        {"store is the notes folder", outer, {outer, elsewhere}, elsewhere},
        {"notes folder below the store", inner + QStringLiteral("/notes"), {outer, elsewhere}, elsewhere},
        {"unrelated store", elsewhere + QStringLiteral("/notes"), {inner}, inner},
        {"no store fits", outer, {inner, outer + QStringLiteral("/other")}, {}},
    };
    int index = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(QDir().mkpath(row.notes));
        // The number gives each row its own file name. Several rows share a notes folder and a
        // store, and a reused name would join their histories and break the check for exactly one
        // version.
        const QString note = row.notes + QStringLiteral("/Row %1.rtf").arg(++index);
        ASSERT_TRUE(writeFile(note, row.name));
        // Taken after the note is written, so any difference later was caused by adding the
        // version.
        const QStringList before = treeOf(row.notes);
        FileVersions::Settings s;
        s.storeFolders = row.stores;
        FileVersions versions(s);
        Error error;
        const std::optional<FileVersion> v = versions.addVersionOfItemAtPath(note, &error);
        EXPECT_EQ(treeOf(row.notes), before);
        // In the refused case the store folder is reported as empty as well, so a caller can tell
        // that this note has no place for versions.
        if (row.expectedStore.isEmpty()) {
            EXPECT_FALSE(v);
            EXPECT_TRUE(error);
            EXPECT_TRUE(versions.storeFolderForItemAtPath(note).isEmpty());
            continue;
        }
        ASSERT_TRUE(v) << error.description.toStdString();
        EXPECT_TRUE(v->path.startsWith(QFileInfo(row.expectedStore).canonicalFilePath() + QLatin1Char('/')));
        EXPECT_EQ(versions.versionsOfItemAtPath(note).size(), 1);
    }
}

TEST(FileVersions, UnfinishedVersionIsNotListedAndIsCleanedUp)
{
    const Fixture f;
    FileVersions versions(f.settings());
    ASSERT_TRUE(writeFile(f.note(), "complete"));
    ASSERT_TRUE(versions.addVersionOfItemAtPath(f.note()));

    // What a crash half-way through an add or a removal leaves: a hidden folder with a partial
    // copy, with and without its info.
    const QString keyFolder = versions.storeFolderForItemAtPath(f.note());
    // A leading dot marks a version folder that is not complete or is on its way out. Listing has
    // to go by the name and not by what the folder contains.
    for (const QString &name : {QStringLiteral(".new-abc123"), QStringLiteral(".removed-def456")}) {
        ASSERT_TRUE(QDir().mkpath(keyFolder + QLatin1Char('/') + name + QStringLiteral("/copy")));
        ASSERT_TRUE(writeFile(keyFolder + QLatin1Char('/') + name + QStringLiteral("/copy/Note.rtf"), "compl"));
    }
    // This info is well formed: the size of 5 matches "compl", and the date is an hour past the
    // fixture's clock. If the dotted name were ignored, this entry would look like a genuine,
    // newer version.
    ASSERT_TRUE(writeFile(keyFolder + QStringLiteral("/.removed-def456/info.json"),
                          R"({"date":"2024-03-01T13:00:00.000Z","name":"Note.rtf","size":5,"sequence":9})"));
    EXPECT_EQ(contentsOf(versions.versionsOfItemAtPath(f.note())), QByteArrayList{"complete"});

    // The next add is what clears the leftovers. The content has to differ so that a new version
    // is really written.
    ASSERT_TRUE(writeFile(f.note(), "changed"));
    ASSERT_TRUE(versions.addVersionOfItemAtPath(f.note()));
    EXPECT_EQ(contentsOf(versions.versionsOfItemAtPath(f.note())), (QByteArrayList{"changed", "complete"}));
    // The filter keeps names that begin with a dot, so an empty result means both leftover folders
    // are gone.
    EXPECT_TRUE(QDir(keyFolder).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot).filter(QRegularExpression(QStringLiteral("^\\."))).isEmpty());
}

TEST(FileVersions, RemoveVersion)
{
    const Fixture f;
    FileVersions versions(f.settings());
    // The clock does not move between these adds, so all three versions carry the same date and
    // must still be listed as 3, 2, 1.
    for (const QByteArray &text : {QByteArray("1"), QByteArray("2"), QByteArray("3")}) {
        ASSERT_TRUE(writeFile(f.note(), text));
        ASSERT_TRUE(versions.addVersionOfItemAtPath(f.note()));
    }
    const QList<FileVersion> list = versions.versionsOfItemAtPath(f.note());
    Error error;
    // Takes out the middle version, "2", so both neighbours must stay and keep their order.
    ASSERT_TRUE(versions.removeVersion(list[1], &error)) << error.description.toStdString();
    EXPECT_EQ(contentsOf(versions.versionsOfItemAtPath(f.note())), (QByteArrayList{"3", "1"}));

    // Values naming nothing of the store are refused and touch nothing.
    FileVersion forged;
    // A caller can fill in any path. This one names the live note, which would be deleted if the
    // path were not checked against the store.
    forged.path = f.note();
    // Its folder was removed just above, so this is the same as removing a version twice.
    FileVersion gone = list[1];
    const struct {
        const char *name;
        FileVersion version;
    } rows[] = {{"null", FileVersion{}}, {"the note itself", forged}, {"already removed", gone}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Error refused;
        EXPECT_FALSE(versions.removeVersion(row.version, &refused));
        EXPECT_EQ(refused.code, platform::FileNoSuchFileError);
    }
    // The refused calls left both the note and the two remaining versions alone.
    EXPECT_EQ(readFile(f.note()), "3");
    EXPECT_EQ(versions.versionsOfItemAtPath(f.note()).size(), 2);
}

TEST(FileVersions, MissingItemIsNoSuchFile)
{
    const Fixture f;
    FileVersions versions(f.settings());
    Error error;
    EXPECT_FALSE(versions.addVersionOfItemAtPath(f.note(QStringLiteral("Gone.rtf")), &error));
    EXPECT_EQ(error.domain, platform::CocoaErrorDomain);
    EXPECT_EQ(error.code, platform::FileNoSuchFileError);
    // The store stays completely empty: a failed add must not leave even a folder for the item.
    EXPECT_TRUE(treeOf(f.store).isEmpty());

    Error restoreError;
    // A default-constructed version names no stored copy. The restore has to fail before it
    // touches the destination, so no empty note appears.
    EXPECT_FALSE(versions.restoreVersion(FileVersion{}, f.note(), &restoreError));
    EXPECT_EQ(restoreError.code, platform::FileNoSuchFileError);
    EXPECT_FALSE(QFileInfo::exists(f.note()));
}
