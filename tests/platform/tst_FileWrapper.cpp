/*
 * Checks FileWrapper by moving trees between memory and real temporary folders. The usual path is
 * to build a tree, save it with writeToPath and look at the result through plain Qt and POSIX
 * calls, so that a mistake shared by the reader and the writer still shows. Where a save is
 * expected to fail, the old contents are read back as well as the result. The helpers flatten a
 * tree into comparable text, list what lies beside the saved item, and cut a write short without
 * filling a disk. Tests share no state, as each makes its own folder.
 */
#include "platform/document/FileWrapper.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using platform::Error;
using platform::FileWrapper;
using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// A flat, sorted description of a tree: "dir/" for folders, "path=contents" for files.
QStringList describe(const FileWrapper &w, const QString &prefix = {})
{
    QStringList out;
    // The root has an empty prefix, so a folder starts with "/" and its children follow as
    // "/name". A folder "deeper" holding the file x with the text deep gives "/deeper/" and then
    // "/deeper/x=deep". The root's own name is left out, which lets a package read from disk equal
    // one built in memory.
    if (w.isRegularFile()) {
        out << prefix + QLatin1Char('=') + QString::fromUtf8(w.regularFileContents());
        return out;
    }
    out << prefix + QLatin1Char('/');
    const auto children = w.fileWrappers();
    for (auto it = children.cbegin(); it != children.cend(); ++it)
        out << describe(it.value(), prefix + QLatin1Char('/') + it.key());
    return out;
}

// Entries of a folder other than the expected ones: temporary copies left behind by a save.
QStringList entriesOf(const QString &folder)
{
    // Hidden is needed to see names with a leading dot, a common form for temporary copies, and
    // System to see dangling links and other special entries. Without them a leftover could go
    // unnoticed.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

bool setUserXattr(const QString &path, const QByteArray &name, const QByteArray &value)
{
    return ::setxattr(QFile::encodeName(path).constData(), name.constData(), value.constData(),
                      size_t(value.size()), 0) == 0;
}

QByteArray userXattr(const QString &path, const QByteArray &name)
{
    char buffer[256];
    // The value has no terminating zero, so the returned length decides its end. A missing
    // attribute, a failed call and a value longer than 256 bytes give -1 here and come back as an
    // empty array, just like an attribute with no contents.
    ssize_t n = ::getxattr(QFile::encodeName(path).constData(), name.constData(), buffer, sizeof buffer);
    return n < 0 ? QByteArray() : QByteArray(buffer, n);
}

// Gathers the cases that tend to break saving and loading: shell characters, a space, non-ASCII
// letters, a leading dot, an empty file, an empty folder and two levels of nesting. The argument
// sets the contents of TXT.rtf, so that a caller can tell a new package from an old one.
FileWrapper samplePackage(const QByteArray &text = "{\\rtf1 text}")
{
    FileWrapper deeper = FileWrapper::directory({{QStringLiteral("x"), FileWrapper::regularFile("deep")}});
    FileWrapper sub = FileWrapper::directory({
        {QStringLiteral("inner.txt"), FileWrapper::regularFile("inner")},
        {QStringLiteral("deeper"), deeper},
    });
    return FileWrapper::directory({
        {QStringLiteral("TXT.rtf"), FileWrapper::regularFile(text)},
        {QStringLiteral("1__#$!@%!#__"), FileWrapper::regularFile("odd")},
        {QStringLiteral("with space.png"), FileWrapper::regularFile(QByteArray("\x89PNG\0\1\2", 7))},
        {QStringLiteral("é ü 日本.txt"), FileWrapper::regularFile("unicode")},
        {QStringLiteral(".hidden"), FileWrapper::regularFile("hidden")},
        {QStringLiteral("empty"), FileWrapper::regularFile({})},
        {QStringLiteral("sub dir"), sub},
        {QStringLiteral("emptydir"), FileWrapper::directory()},
    });
}

// Lowers the file-size limit of this process for one call, so that a write fails half-way as
// on a full disk (root ignores permissions, but not this).
template <typename F>
auto withFileSizeLimit(rlim_t bytes, F &&f)
{
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Passing the limit raises SIGXFSZ, whose default action ends the process. With the signal
    // ignored, the write returns an error (EFBIG) that the code under test can handle, so this
    // must come before the limit is lowered.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    // Only the soft limit drops. The hard limit stays as it was, since a process without
    // privileges could not raise it again and the limit would stick for the later tests.
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    auto result = f();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);
    return result;
}

} // namespace

TEST(FileWrapper, PackageRoundTripKeepsOddNamesAndNesting)
{
    const QString dir = makeTempDir();
    const QString path = dir + QStringLiteral("/Note.rtfd");
    const FileWrapper package = samplePackage();
    Error error;
    ASSERT_TRUE(package.writeToPath(path, &error)) << error.description.toStdString();

    // What is on disk, read without our reader.
    EXPECT_EQ(readFile(path + QStringLiteral("/1__#$!@%!#__")), "odd");
    EXPECT_EQ(readFile(path + QStringLiteral("/é ü 日本.txt")), "unicode");
    EXPECT_EQ(readFile(path + QStringLiteral("/sub dir/deeper/x")), "deep");
    EXPECT_TRUE(QFileInfo(path + QStringLiteral("/emptydir")).isDir());
    EXPECT_EQ(entriesOf(dir), QStringList{QStringLiteral("Note.rtfd")});

    std::optional<FileWrapper> read = FileWrapper::readFromPath(path, &error);
    ASSERT_TRUE(read) << error.description.toStdString();
    EXPECT_EQ(read->filename(), QStringLiteral("Note.rtfd"));
    // describe takes names from the keys of the parent, not from the wrappers. The file names that
    // reading sets are therefore checked separately, at the root and one level down.
    EXPECT_EQ(describe(*read), describe(package));
    EXPECT_EQ(read->fileWrappers().value(QStringLiteral("sub dir")).filename(), QStringLiteral("sub dir"));
}

TEST(FileWrapper, ReadErrors)
{
    const QString dir = makeTempDir();
    ASSERT_TRUE(samplePackage().writeToPath(dir + QStringLiteral("/P.rtfd")));
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/plain.rtf"), "0123456789"));

    // The last column is the expected error code. A path that runs through a plain file counts as
    // missing, though the system reports it differently (ENOTDIR). For the package the bound
    // applies to the sum: its files hold 12 + 3 + 7 + 7 + 6 + 0 + 5 + 4 = 44 bytes and the largest
    // just 12, so a bound of 20 can fail only on the total.
    struct Row {
        const char *name;
        QString path;
        qint64 maxBytes;
        long long code;
    } rows[] = {
        {"missing", dir + QStringLiteral("/missing.rtf"), 1 << 20, platform::FileNoSuchFileError},
        {"below a file", dir + QStringLiteral("/plain.rtf/x"), 1 << 20, platform::FileNoSuchFileError},
        {"file over the bound", dir + QStringLiteral("/plain.rtf"), 9, platform::FileReadTooLargeError},
        {"package over the bound", dir + QStringLiteral("/P.rtfd"), 20, platform::FileReadTooLargeError},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Error error;
        EXPECT_FALSE(FileWrapper::readFromPath(row.path, &error, row.maxBytes));
        EXPECT_EQ(error.domain, platform::CocoaErrorDomain);
        EXPECT_EQ(error.code, row.code);
    }
    // The bound is inclusive: ten bytes pass with a bound of 10 and failed above with 9. A null
    // error pointer is accepted.
    std::optional<FileWrapper> exact = FileWrapper::readFromPath(dir + QStringLiteral("/plain.rtf"), nullptr, 10);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->regularFileContents(), "0123456789");
    EXPECT_EQ(exact->filename(), QStringLiteral("plain.rtf"));
}

TEST(FileWrapper, SymbolicLinksInsideAPackageAreNeitherFollowedNorEmptied)
{
    const QString dir = makeTempDir();
    const QString outside = dir + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/folder")));
    ASSERT_TRUE(writeFile(outside + QStringLiteral("/secret.txt"), "secret"));
    ASSERT_TRUE(writeFile(outside + QStringLiteral("/folder/kept.txt"), "kept"));
    const QString package = dir + QStringLiteral("/Note.rtfd");
    ASSERT_TRUE(QDir().mkpath(package));
    ASSERT_TRUE(writeFile(package + QStringLiteral("/TXT.rtf"), "text"));
    ASSERT_EQ(::symlink("../outside/secret.txt", QFile::encodeName(package + QStringLiteral("/file-link")).constData()), 0);
    ASSERT_EQ(::symlink("../outside/folder", QFile::encodeName(package + QStringLiteral("/dir-link")).constData()), 0);
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(package + QStringLiteral("/dangling")).constData()), 0);

    std::optional<FileWrapper> read = FileWrapper::readFromPath(package);
    ASSERT_TRUE(read);
    // The links are left out of the tree without making the read fail, including the one that
    // points nowhere.
    EXPECT_EQ(read->fileWrappers().keys(), QStringList{QStringLiteral("TXT.rtf")});

    // Saving over the package removes the old tree, links included, but nothing they point at.
    ASSERT_TRUE(read->writeToPath(package));
    EXPECT_EQ(entriesOf(package), QStringList{QStringLiteral("TXT.rtf")});
    EXPECT_EQ(readFile(outside + QStringLiteral("/secret.txt")), "secret");
    EXPECT_EQ(readFile(outside + QStringLiteral("/folder/kept.txt")), "kept");
}

// Runs through the pairings of old and new item, including a change between file and folder, where
// a plain rename over the old item would be refused by the system.
TEST(FileWrapper, ReplacementKeepsAttributesModeAndLeavesNoTemporaryItems)
{
    enum Old { None, File, Package };
    struct Row {
        const char *name;
        Old old;
        bool newIsPackage;
    } rows[] = {
        {"file over nothing", None, false},   {"package over nothing", None, true},
        {"file over file", File, false},      {"package over package", Package, true},
        {"package over file (RTF to RTFD)", File, true},
        {"file over package (RTFD to RTF)", Package, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString dir = makeTempDir();
        const QString path = dir + QStringLiteral("/Shopping");
        bool xattrs = false;
        if (row.old == File) {
            ASSERT_TRUE(writeFile(path, "old file"));
            // Mode 0640, and 0750 for the package below, differ from the 0644 and 0755 that new
            // items get under the common umask of 022. A mode that was not carried over therefore
            // shows.
            ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        } else if (row.old == Package) {
            ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/old dir")));
            ASSERT_TRUE(writeFile(path + QStringLiteral("/TXT.rtf"), "old package"));
            ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                        | QFile::ReadGroup | QFile::ExeGroup));
        }
        // xattrs stays false if there is no old item or the file system refuses user attributes,
        // and the attribute check is then left out rather than failed.
        if (row.old != None)
            xattrs = setUserXattr(path, "user.test", "tag value");
        const QFileDevice::Permissions oldPermissions = QFile::permissions(path);

        const FileWrapper replacement = row.newIsPackage ? samplePackage("new package")
                                                         : FileWrapper::regularFile("new file");
        Error error;
        ASSERT_TRUE(replacement.writeToPath(path, &error)) << error.description.toStdString();

        EXPECT_EQ(entriesOf(dir), QStringList{QStringLiteral("Shopping")});
        if (row.newIsPackage) {
            EXPECT_TRUE(QFileInfo(path).isDir());
            EXPECT_EQ(readFile(path + QStringLiteral("/TXT.rtf")), "new package");
            EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("/old dir")));
        } else {
            EXPECT_TRUE(QFileInfo(path).isFile());
            EXPECT_EQ(readFile(path), "new file");
        }
        if (xattrs) {
            EXPECT_EQ(userXattr(path, "user.test"), "tag value");
        }
        // Modes are compared only when the kind stays the same. A file's 0640 lacks the execute
        // bit that a folder needs to be entered, so it can't simply pass from one kind to the
        // other; attributes are expected to pass in both cases.
        if ((row.old == File && !row.newIsPackage) || (row.old == Package && row.newIsPackage)) {
            EXPECT_EQ(QFile::permissions(path), oldPermissions);
        }
    }
}

// A link given as the save path is followed and kept, unlike links inside a package, which a full
// save drops.
TEST(FileWrapper, WritingThroughASymbolicLinkReplacesItsTarget)
{
    const QString dir = makeTempDir();
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/real")));
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/real/Note.rtf"), "old"));
    const QString link = dir + QStringLiteral("/Note.rtf");
    ASSERT_EQ(::symlink("real/Note.rtf", QFile::encodeName(link).constData()), 0);

    ASSERT_TRUE(FileWrapper::regularFile("new").writeToPath(link));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(dir + QStringLiteral("/real/Note.rtf")), "new");
}

TEST(FileWrapper, FailedWritesLeaveTheOldItemIntact)
{
    // 256 KiB against a limit of 64 KiB: writing stops after 65536 of 262144 bytes. The one-byte
    // TXT.rtf in the package row fits, so only the picture breaks that save.
    const QByteArray big(256 * 1024, 'x');
    struct Row {
        const char *name;
        bool oldIsPackage;
        FileWrapper replacement;
        bool limitFileSize;
    } rows[] = {
        {"file cut short (disk full)", false, FileWrapper::regularFile(big), true},
        {"package cut short (disk full)", true,
         FileWrapper::directory({{QStringLiteral("TXT.rtf"), FileWrapper::regularFile("t")},
                                 {QStringLiteral("picture.png"), FileWrapper::regularFile(big)}}),
         true},
        {"child name ..", true, FileWrapper::directory({{QStringLiteral(".."), FileWrapper::regularFile("x")}}), false},
        {"child name with a slash", true,
         FileWrapper::directory({{QStringLiteral("../../escape"), FileWrapper::regularFile("x")}}), false},
        {"empty child name", false, FileWrapper::directory({{QString(), FileWrapper::regularFile("x")}}), false},
        {"null child", false, FileWrapper::directory({{QStringLiteral("a"), FileWrapper()}}), false},
        {"null wrapper", false, FileWrapper(), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString dir = makeTempDir();
        const QString path = dir + QStringLiteral("/Note");
        // The file whose old contents must survive: TXT.rtf inside an old package, or the item
        // itself. An old package therefore needs its folder made first.
        const QString probe = row.oldIsPackage ? path + QStringLiteral("/TXT.rtf") : path;
        if (row.oldIsPackage) {
            ASSERT_TRUE(QDir().mkpath(path));
        }
        ASSERT_TRUE(writeFile(probe, "old contents"));

        Error error;
        // The limit covers the save alone. It applies to the whole process, so the setup and the
        // checks stay outside it.
        const bool ok = row.limitFileSize
                            ? withFileSizeLimit(64 * 1024, [&] { return row.replacement.writeToPath(path, &error); })
                            : row.replacement.writeToPath(path, &error);
        EXPECT_FALSE(ok);
        EXPECT_EQ(error.domain, platform::CocoaErrorDomain);
        EXPECT_NE(error.code, 0);
        EXPECT_EQ(readFile(probe), "old contents");
        EXPECT_EQ(entriesOf(dir), QStringList{QStringLiteral("Note")});
        EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/escape")));
    }
}

TEST(FileWrapper, WriteFailsWhereNoFileCanBe)
{
    const QString dir = makeTempDir();
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/plain"), "plain"));
    Error error;
    EXPECT_FALSE(FileWrapper::regularFile("x").writeToPath(dir + QStringLiteral("/plain/Note.rtf"), &error));
    EXPECT_EQ(error.code, platform::FileWriteUnknownError);
    // Missing parent folders are not created by a save. The Error is reused from the call above,
    // so for this call the result alone is checked.
    EXPECT_FALSE(samplePackage().writeToPath(dir + QStringLiteral("/missing/Note.rtfd"), &error));
    EXPECT_EQ(readFile(dir + QStringLiteral("/plain")), "plain");
}

TEST(FileWrapper, WriteFailsInAReadOnlyFolder)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores folder permissions";
    const QString dir = makeTempDir();
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/Note.rtf"), "old"));
    // Mode 0500 forbids adding, renaming or removing entries, while Note.rtf itself stays
    // writable. Overwriting the file in place would still be possible, so the expected failure
    // depends on the save needing a new entry in the folder.
    ASSERT_TRUE(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
    Error error;
    EXPECT_FALSE(FileWrapper::regularFile("new").writeToPath(dir + QStringLiteral("/Note.rtf"), &error));
    EXPECT_EQ(error.code, platform::FileWriteNoPermissionError);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(readFile(dir + QStringLiteral("/Note.rtf")), "old");
}

TEST(FileWrapper, AddFileWrapperMakesNamesUnique)
{
    FileWrapper package = FileWrapper::directory({{QStringLiteral("TXT.rtf"), FileWrapper::regularFile("t")}});
    // The rows build on one another, as the names go into the same package, so their order
    // matters. For Image.PNG both image.png and image-2.png are taken when case is ignored, which
    // gives Image-3.PNG. The number goes before the last dot, as in archive.tar-2.gz, but a
    // leading dot starts no extension, hence .hidden-2. A slash becomes an underscore, and an
    // empty name becomes Untitled.
    struct Row {
        QString preferred;
        QString expected;
    } rows[] = {
        {QStringLiteral("image.png"), QStringLiteral("image.png")},
        {QStringLiteral("image.png"), QStringLiteral("image-2.png")},
        {QStringLiteral("Image.PNG"), QStringLiteral("Image-3.PNG")},   // taken apart from case
        {QStringLiteral("README"), QStringLiteral("README")},
        {QStringLiteral("README"), QStringLiteral("README-2")},
        {QStringLiteral("archive.tar.gz"), QStringLiteral("archive.tar.gz")},
        {QStringLiteral("archive.tar.gz"), QStringLiteral("archive.tar-2.gz")},
        {QStringLiteral(".hidden"), QStringLiteral(".hidden")},
        {QStringLiteral(".hidden"), QStringLiteral(".hidden-2")},
        {QStringLiteral("txt.rtf"), QStringLiteral("txt-2.rtf")},
        {QStringLiteral("../x"), QStringLiteral(".._x")},
        {QString(), QStringLiteral("Untitled")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.preferred.toStdString() + " -> " + row.expected.toStdString());
        const QString used = package.addRegularFile(row.expected.toUtf8(), row.preferred);
        EXPECT_EQ(used, row.expected);
        EXPECT_EQ(package.fileWrappers().value(used).filename(), used);
        EXPECT_EQ(package.fileWrappers().value(used).regularFileContents(), row.expected.toUtf8());
    }
    package.removeFileWrapper(QStringLiteral("image.png"));
    EXPECT_EQ(package.addRegularFile("again", QStringLiteral("image.png")), QStringLiteral("image.png"));

    // The package writes as built, and copies of a wrapper do not share later changes.
    FileWrapper copy = package;
    copy.addRegularFile("only in the copy", QStringLiteral("extra"));
    EXPECT_FALSE(package.fileWrappers().contains(QStringLiteral("extra")));
    const QString dir = makeTempDir();
    ASSERT_TRUE(package.writeToPath(dir + QStringLiteral("/P.rtfd")));
    EXPECT_EQ(readFile(dir + QStringLiteral("/P.rtfd/image-2.png")), "image-2.png");
}

// A package update writes only its own children into the folder on disk: the other files stay
// untouched, a link inside is replaced rather than written through, and with no folder there
// the update is written as a package of its own.
TEST(FileWrapper, PackageUpdateInPlaceTouchesOnlyItsChildren)
{
    const QString dir = makeTempDir();
    const QString package = dir + QStringLiteral("/Note.rtfd");
    const QString outside = dir + QStringLiteral("/outside.txt");
    ASSERT_TRUE(QDir().mkpath(package));
    ASSERT_TRUE(writeFile(package + QStringLiteral("/TXT.rtf"), "old text"));
    ASSERT_TRUE(writeFile(package + QStringLiteral("/picture.png"), "png bytes"));
    ASSERT_TRUE(writeFile(outside, "not the package's"));
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(package + QStringLiteral("/linked.rtf")).constData()), 0);
    // The inode number identifies the file itself. Had the picture been rewritten through a
    // temporary copy, its bytes would match but the inode would differ.
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(package + QStringLiteral("/picture.png")).constData(), &before), 0);

    platform::FileWrapper update = platform::FileWrapper::directory({
        {QStringLiteral("TXT.rtf"), platform::FileWrapper::regularFile("new text")},
        {QStringLiteral("linked.rtf"), platform::FileWrapper::regularFile("replaced link")},
    });
    // Without this the save would replace the whole package, as the replacement test above shows,
    // and picture.png would be lost.
    update.setUpdatesPackageInPlace(true);
    platform::Error error;
    ASSERT_TRUE(update.writeToPath(package, &error)) << error.description.toStdString();
    EXPECT_EQ(readFile(package + QStringLiteral("/TXT.rtf")), "new text");
    EXPECT_EQ(readFile(package + QStringLiteral("/picture.png")), "png bytes");
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(package + QStringLiteral("/picture.png")).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_FALSE(QFileInfo(package + QStringLiteral("/linked.rtf")).isSymLink());
    EXPECT_EQ(readFile(package + QStringLiteral("/linked.rtf")), "replaced link");
    EXPECT_EQ(readFile(outside), "not the package's");

    const QString fresh = dir + QStringLiteral("/Fresh.rtfd");
    ASSERT_TRUE(update.writeToPath(fresh, &error));
    EXPECT_EQ(QDir(fresh).entryList(QDir::Files, QDir::Name), (QStringList{QStringLiteral("TXT.rtf"), QStringLiteral("linked.rtf")}));
}
