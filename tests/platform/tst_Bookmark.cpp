/*
 * Checks that a bookmark leads back to its file or folder, reports a replaced item as stale, and
 * is refused once its data or the signing key has changed. Bookmarks are created for items in
 * temporary folders, then the item, the bookmark's property list or the key file is altered before
 * resolving. The key file is shared by all these tests, so the one that overwrites it puts the old
 * content back.
 */
#include "platform/bookmarks/Bookmark.h"
#include "platform/foundation/PlistValue.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sys/stat.h>

using platform::Bookmark;
using platform::Error;
using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The tests overwrite this file, so XDG_CONFIG_HOME has to name a folder that belongs to the test
// run.
QString keyFile()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Skerrit/bookmark.key");
}

// Returns an empty array on failure and records the failure; gtest's ASSERT macros cannot be used
// in a function that returns a value.
QByteArray bookmarkOf(const QString &path)
{
    Error error;
    std::optional<QByteArray> data = Bookmark::create(path, &error);
    EXPECT_TRUE(data) << error.description.toStdString();
    return data.value_or(QByteArray());
}

// The bookmark's property list with one field changed, written back in the same form.
QByteArray withField(const QByteArray &data, const QString &key, const QVariant &value)
{
    // An invalid QVariant removes the field. The signature is not computed again, so the result
    // carries the old signature over new content. Unreadable data turns into an empty map.
    QVariantMap map = platform::readPlist(data).value_or(QVariant()).toMap();
    if (value.isValid())
        map.insert(key, value);
    else
        map.remove(key);
    return platform::writePlist(map, platform::PlistFormat::Binary).value_or(QByteArray());
}

} // namespace

TEST(Bookmark, ResolvesFilesAndFoldersWhereTheyAre)
{
    const QString dir = makeTempDir();
    const QString unicodeFolder = dir + QStringLiteral("/Notizen für Ünïcødé 日本");
    ASSERT_TRUE(QDir().mkpath(unicodeFolder));
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/Note.rtf"), "note"));
    ASSERT_TRUE(writeFile(unicodeFolder + QStringLiteral("/Ünï.rtf"), "note"));
    const QString rows[] = {
        dir + QStringLiteral("/Note.rtf"),
        dir,
        unicodeFolder,
        unicodeFolder + QStringLiteral("/Ünï.rtf"),
    };
    for (const QString &path : rows) {
        SCOPED_TRACE(path.toStdString());
        Error error;
        std::optional<platform::ResolvedBookmark> resolved = Bookmark::resolve(bookmarkOf(path), &error);
        ASSERT_TRUE(resolved) << error.description.toStdString();
        EXPECT_EQ(resolved->path, path);
        EXPECT_FALSE(resolved->isStale);
    }

    // The key was made on first use, private to the user.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(keyFile()).constData(), &st), 0);
    // The mask drops the file type bits, leaving read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
}

TEST(Bookmark, ReplacedItemIsStaleAndMissingItemFails)
{
    const QString dir = makeTempDir();
    const QString path = dir + QStringLiteral("/Note.rtf");
    ASSERT_TRUE(writeFile(path, "old"));
    const QByteArray data = bookmarkOf(path);

    // Replaced as an atomic save does: a new inode under the same name.
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/new"), "new"));
    // rename() replaces an existing target in one step, whereas QFile::rename() refuses to. Both
    // files exist up to this point, so their inodes differ.
    ASSERT_EQ(::rename(QFile::encodeName(dir + QStringLiteral("/new")).constData(), QFile::encodeName(path).constData()), 0);
    std::optional<platform::ResolvedBookmark> resolved = Bookmark::resolve(data);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path, path);
    // The item at the path still resolves; only the flag tells that it is not the one the bookmark
    // was made for.
    EXPECT_TRUE(resolved->isStale);

    // A folder where the file was is not the file either.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path));
    resolved = Bookmark::resolve(data);
    ASSERT_TRUE(resolved);
    EXPECT_TRUE(resolved->isStale);

    // With nothing left at the path there is no stale result to give, and resolving fails.
    ASSERT_TRUE(QDir(path).removeRecursively());
    Error error;
    EXPECT_FALSE(Bookmark::resolve(data, &error));
    EXPECT_EQ(error.domain, platform::CocoaErrorDomain);
    EXPECT_EQ(error.code, platform::FileNoSuchFileError);

    EXPECT_FALSE(Bookmark::create(path, &error));
    EXPECT_EQ(error.code, platform::FileNoSuchFileError);
}

TEST(Bookmark, ForeignOrAlteredDataDoesNotResolve)
{
    const QString dir = makeTempDir();
    const QString path = dir + QStringLiteral("/Folder");
    const QString elsewhere = dir + QStringLiteral("/Elsewhere");
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QByteArray good = bookmarkOf(path);
    ASSERT_FALSE(good.isEmpty());
    struct stat elsewhereSt {};
    ASSERT_EQ(::stat(QFile::encodeName(elsewhere).constData(), &elsewhereSt), 0);
    // Belongs to a folder that exists, so the forged bookmark below is plausible in everything but
    // its signature.
    const qint64 elsewhereInode = qint64(elsewhereSt.st_ino);
    // The path is stored as plain ASCII in the binary form: alter one letter of it in place.
    QByteArray letterChanged = good;
    const qsizetype at = letterChanged.indexOf(QFile::encodeName(path));
    ASSERT_GE(at, 0);
    // Changes the first character after the leading slash by one bit, for example t (0x74) to u
    // (0x75). The length stays the same, so the property list remains readable and the signature
    // has to catch the change.
    letterChanged[at + 1] = char(letterChanged[at + 1] ^ 0x01);

    QByteArray randomBytes(200, '\0');
    for (char &c : randomBytes)
        c = char(QRandomGenerator::global()->bounded(256));
    QVariantMap unsignedMap{{QStringLiteral("version"), 1}, {QStringLiteral("path"), path}};
    // Unreadable, unsigned and tampered data all have to give the same error code, so a caller
    // needs just one case for them. The shortened row keeps the first 16 bytes of the genuine
    // signature: a matching beginning is not enough.
    struct Row {
        const char *name;
        QByteArray data;
    } rows[] = {
        {"empty", QByteArray()},
        {"random bytes", randomBytes},
        {"a plain path", path.toUtf8()},
        {"a plist that is not a dictionary", platform::writePlist(QVariantList{path}, platform::PlistFormat::Binary).value()},
        {"no signature", withField(good, QStringLiteral("signature"), QVariant())},
        {"an unsigned plist of a path", platform::writePlist(unsignedMap, platform::PlistFormat::Xml).value()},
        {"path changed", withField(good, QStringLiteral("path"), elsewhere)},
        {"inode changed to the other folder's", withField(good, QStringLiteral("inode"), elsewhereInode)},
        {"signature of the wrong type", withField(good, QStringLiteral("signature"), QStringLiteral("sig"))},
        {"signature shortened", withField(good, QStringLiteral("signature"),
                                          platform::readPlist(good)->toMap().value(QStringLiteral("signature")).toByteArray().left(16))},
        {"unknown version", withField(good, QStringLiteral("version"), 2)},
        {"truncated", good.left(good.size() / 2)},
        {"one letter of the path changed in place", letterChanged},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Error error;
        EXPECT_FALSE(Bookmark::resolve(row.data, &error));
        EXPECT_EQ(error.domain, platform::CocoaErrorDomain);
        EXPECT_EQ(error.code, platform::FileReadCorruptFileError);
    }
    // The untouched data still resolves, so the failures above come from the changes and not from
    // the item or the key.
    EXPECT_TRUE(Bookmark::resolve(good));
}

TEST(Bookmark, DataSignedUnderAnotherKeyDoesNotResolve)
{
    const QString dir = makeTempDir();
    const QByteArray data = bookmarkOf(dir);
    // Kept so that the end of the test can put it back.
    const QByteArray ourKey = readFile(keyFile());
    ASSERT_EQ(ourKey.size(), 32);

    // Another user's or machine's key in place of ours.
    QByteArray otherKey(32, '\0');
    for (char &c : otherKey)
        c = char(QRandomGenerator::global()->bounded(256));
    ASSERT_TRUE(writeFile(keyFile(), otherKey));
    Error error;
    // The folder has not changed, so the key alone explains the failure. It also shows that a new
    // key file takes effect within the running process.
    EXPECT_FALSE(Bookmark::resolve(data, &error));
    EXPECT_EQ(error.code, platform::FileReadCorruptFileError);

    // A damaged key verifies nothing and is not replaced behind the user's back.
    ASSERT_TRUE(writeFile(keyFile(), ourKey.left(10)));
    EXPECT_FALSE(Bookmark::resolve(data, &error));
    EXPECT_EQ(error.code, platform::FileReadCorruptFileError);
    // Creating fails as well with a key of 10 bytes instead of 32, and the file keeps those 10
    // bytes. Making a new key would invalidate all bookmarks signed with the old one.
    EXPECT_FALSE(Bookmark::create(dir, &error));
    EXPECT_EQ(readFile(keyFile()), ourKey.left(10));

    ASSERT_TRUE(writeFile(keyFile(), ourKey));
    EXPECT_TRUE(Bookmark::resolve(data));
}
