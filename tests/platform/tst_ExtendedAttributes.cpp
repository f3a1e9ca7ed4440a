/*
 * Checks attribute and label storage by working one side through the classes under test and the
 * other through raw getxattr and setxattr calls, so a naming or encoding mistake made alike in
 * reading and writing still shows. Values set through ExtendedAttributes must appear on disk with
 * "user." before their name. FileLabels is tested on top of that, down to the single byte that
 * holds the label. The tests that touch files first probe whether the temporary folder's file
 * system keeps user attributes, and skip themselves if it does not.
 */
#include "platform/xattr/ExtendedAttributes.h"
#include "platform/xattr/FileLabels.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

using platform::Error;
using platform::ExtendedAttributes;
using platform::FileLabels;

namespace {

const QString finderInfo = QStringLiteral("com.apple.FinderInfo");

QString newFile(const QString &name = QStringLiteral("item.txt"))
{
    const QString path = testsupport::makeTempDir(QStringLiteral("xattr")) + QLatin1Char('/') + name;
    testsupport::writeFile(path, "contents");
    return path;
}

// The attribute as the system stores it, under its full name.
std::optional<QByteArray> rawValue(const QString &path, const QByteArray &fullName)
{
    // Linux limits one attribute value to 65536 bytes, so this buffer holds whatever can be stored
    // and the call cannot fail for lack of room.
    QByteArray buffer(70000, '\0');
    const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), fullName.constData(), buffer.data(),
                                 size_t(buffer.size()));
    // Each kind of failure becomes nullopt, an absent attribute as well as an absent file. An
    // attribute that exists but is empty gives n = 0 and so an empty array, which is not nullopt.
    if (n < 0)
        return std::nullopt;
    return buffer.left(n);
}

// Flags of 0 let the call create the attribute or replace one already there, so a test can plant a
// value whatever the file held before.
bool setRaw(const QString &path, const QByteArray &fullName, const QByteArray &value)
{
    return ::setxattr(QFile::encodeName(path).constData(), fullName.constData(), value.constData(),
                      size_t(value.size()), 0) == 0;
}

// Writes a real attribute to a scratch file, since support depends on the file system behind the
// temporary folder and not only on the platform.
bool userAttributesSupported()
{
    const QString path = newFile(QStringLiteral("probe"));
    return setRaw(path, "user.probe", "1");
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function it would leave only the helper and the test body would run on.
#define SKIP_WITHOUT_USER_XATTRS()                                                                 \
    if (!userAttributesSupported())                                                                \
        GTEST_SKIP() << "the temporary folder's file system keeps no user extended attributes";

} // namespace

TEST(ExtendedAttributes, StoresUnderUserNamespaceAndReadsLongBinaryValuesWhole)
{
    SKIP_WITHOUT_USER_XATTRS();
    const QString path = newFile();
    // The pattern runs through all 256 byte values eleven times and then part of a twelfth, so a
    // value cut at a NUL or changed by a text conversion no longer compares equal.
    QByteArray value;
    for (int i = 0; i < 3000; ++i)
        value.append(char(i % 256));   // includes NUL bytes, longer than 255
    const QString name = QStringLiteral("com.apple.metadata:_kMDItemUserTags");

    Error error;
    ASSERT_TRUE(ExtendedAttributes::setValue(path, name, value, &error)) << error.description.toStdString();
    EXPECT_EQ(rawValue(path, "user.com.apple.metadata:_kMDItemUserTags"), value);
    EXPECT_EQ(ExtendedAttributes::value(path, name, &error), value);
    EXPECT_TRUE(error.isNull());

    // Replaces 3000 bytes with 5. A write that kept the old tail, or a read that used the old
    // length, would fail the comparison.
    ASSERT_TRUE(ExtendedAttributes::setValue(path, name, "short"));
    EXPECT_EQ(ExtendedAttributes::value(path, name), QByteArray("short"));
}

TEST(ExtendedAttributes, MissingAttributeIsNotAnError)
{
    SKIP_WITHOUT_USER_XATTRS();
    const QString path = newFile();
    // Both rows return nullopt, so only the error tells a caller whether the attribute or the file
    // itself is absent.
    struct Row {
        const char *what;
        QString path;
        bool expectError;
    } rows[] = {
        {"no such attribute", path, false},
        {"no such file", path + QStringLiteral(".gone"), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Error error;
        EXPECT_EQ(ExtendedAttributes::value(row.path, QStringLiteral("nothing"), &error), std::nullopt);
        EXPECT_EQ(!error.isNull(), row.expectError);
        if (row.expectError) {
            EXPECT_EQ(error.domain, platform::PosixErrorDomain);
            EXPECT_EQ(error.code, ENOENT);
        }
    }
}

TEST(ExtendedAttributes, ValueTooLargeIsReportedAsSuch)
{
    SKIP_WITHOUT_USER_XATTRS();
    // The exact limit depends on the file system, so its type and block size decide below whether
    // the row just past the limit can be tested.
    struct statfs fs {};
    const QString probe = newFile();
    ASSERT_EQ(::statfs(QFile::encodeName(probe).constData(), &fs), 0);
    // ext4 with 4 KiB blocks keeps at most 4008 bytes under this name in a fresh file.
    const bool ext4 = fs.f_type == 0xEF53 && fs.f_bsize == 4096;
    const QString name = QStringLiteral("com.apple.metadata:_kMDItemUserTags");

    // A row with check false is passed over. 4009 bytes must fail only on ext4 with 4096-byte
    // blocks, as other file systems may have room for them, while 70000 is above the kernel's own
    // limit of 65536 and fails everywhere.
    struct Row {
        qsizetype size;
        bool fits;
        bool check;
    } rows[] = {
        {4008, true, true},
        {4009, false, ext4},
        {70000, false, true},
    };
    for (const Row &row : rows) {
        if (!row.check)
            continue;
        SCOPED_TRACE(row.size);
        const QString path = newFile();
        Error error;
        const bool ok = ExtendedAttributes::setValue(path, name, QByteArray(row.size, 'x'), &error);
        EXPECT_EQ(ok, row.fits);
        if (!row.fits) {
            // The error number depends on who refuses: ENOSPC comes from a file system without
            // room for the value, E2BIG from a size limit. Both must reach the user as the same
            // "too large" description.
            EXPECT_TRUE(error.code == ENOSPC || error.code == E2BIG) << error.code;
            EXPECT_TRUE(error.description.contains(QStringLiteral("too large"))) << error.description.toStdString();
            EXPECT_EQ(ExtendedAttributes::value(path, name), std::nullopt);
        } else {
            EXPECT_EQ(ExtendedAttributes::value(path, name)->size(), row.size);
        }
    }
}

TEST(ExtendedAttributes, FollowsSymbolicLinks)
{
    SKIP_WITHOUT_USER_XATTRS();
    const QString target = newFile();
    // On Linux a symbolic link cannot carry user attributes itself, so the value has to land on
    // the target. The raw read of the target confirms that.
    const QString link = target + QStringLiteral(".link");
    ASSERT_TRUE(QFile::link(target, link));

    ASSERT_TRUE(ExtendedAttributes::setValue(link, QStringLiteral("tag"), "through the link"));
    EXPECT_EQ(rawValue(target, "user.tag"), QByteArray("through the link"));
    EXPECT_EQ(ExtendedAttributes::value(link, QStringLiteral("tag")), QByteArray("through the link"));
}

TEST(ExtendedAttributes, RemoveValue)
{
    SKIP_WITHOUT_USER_XATTRS();
    const QString path = newFile();
    ASSERT_TRUE(ExtendedAttributes::setValue(path, QStringLiteral("gone"), "x"));
    EXPECT_TRUE(ExtendedAttributes::removeValue(path, QStringLiteral("gone")));
    EXPECT_EQ(rawValue(path, "user.gone"), std::nullopt);
    EXPECT_TRUE(ExtendedAttributes::removeValue(path, QStringLiteral("gone")));   // already absent

    Error error;
    // An absent attribute counts as removed, but an absent file is still an error.
    EXPECT_FALSE(ExtendedAttributes::removeValue(path + QStringLiteral(".gone"), QStringLiteral("gone"), &error));
    EXPECT_EQ(error.code, ENOENT);
}

TEST(FileLabels, LabelNumberLivesInFinderInfoColourBits)
{
    SKIP_WITHOUT_USER_XATTRS();
    const QString path = newFile();
    // A file without the attribute has label 0. It does not give nullopt, which is kept for a file
    // that cannot be read.
    EXPECT_EQ(FileLabels::labelNumber(path), 0);

    ASSERT_TRUE(FileLabels::setLabelNumber(path, 6));
    const std::optional<QByteArray> info = rawValue(path, "user.com.apple.FinderInfo");
    ASSERT_TRUE(info);
    // The label sits in bits 1 to 3 of byte 9, so 6 is stored as 6 << 1 = 0x0C. The other 31 bytes
    // of the 32 stay zero.
    QByteArray expected(32, '\0');
    expected[9] = 0x0C;
    EXPECT_EQ(*info, expected);
    EXPECT_EQ(FileLabels::labelNumber(path), 6);

    // Back to no label and nothing else in it: the attribute goes.
    ASSERT_TRUE(FileLabels::setLabelNumber(path, 0));
    EXPECT_EQ(rawValue(path, "user.com.apple.FinderInfo"), std::nullopt);
}

TEST(FileLabels, KeepsTheRestOfTheFinderInfo)
{
    SKIP_WITHOUT_USER_XATTRS();
    const QString path = newFile();
    // 0x81 has its top and bottom bits set and the three label bits clear. Label 3 adds 3 << 1 =
    // 0x06, giving 0x87, and both neighbouring bits must survive.
    QByteArray info(32, '\0');
    info.replace(0, 8, "TEXTttxt");
    info[8] = char(0x40);
    info[9] = char(0x81);   // other flag bits around the colour bits
    ASSERT_TRUE(setRaw(path, "user.com.apple.FinderInfo", info));

    ASSERT_TRUE(FileLabels::setLabelNumber(path, 3));
    QByteArray expected = info;
    expected[9] = char(0x87);
    EXPECT_EQ(rawValue(path, "user.com.apple.FinderInfo"), expected);
    EXPECT_EQ(FileLabels::labelNumber(path), 3);

    // Label 0 clears only the colour bits here. Other bytes are still in use, so the attribute
    // stays and equals the bytes planted at the start.
    ASSERT_TRUE(FileLabels::setLabelNumber(path, 0));
    EXPECT_EQ(rawValue(path, "user.com.apple.FinderInfo"), info);
}

TEST(FileLabels, RefusesWhatItCannotWrite)
{
    SKIP_WITHOUT_USER_XATTRS();
    const QString path = newFile();
    // These are the nearest numbers outside the valid range of 0 to 7.
    for (int number : {-1, 8}) {
        SCOPED_TRACE(number);
        Error error;
        EXPECT_FALSE(FileLabels::setLabelNumber(path, number, &error));
        EXPECT_FALSE(error.isNull());
    }

    // Ten bytes instead of 32. Reading treats this as no label, while writing refuses and leaves
    // the bytes as they are, so data of unknown layout is not overwritten.
    const QByteArray damaged("short info");
    ASSERT_TRUE(setRaw(path, "user.com.apple.FinderInfo", damaged));
    EXPECT_EQ(FileLabels::labelNumber(path), 0);
    EXPECT_FALSE(FileLabels::setLabelNumber(path, 2));
    EXPECT_EQ(rawValue(path, "user.com.apple.FinderInfo"), damaged);

    Error error;
    // Here nullopt comes with an error, which keeps an unreadable file apart from one with label
    // 0.
    EXPECT_EQ(FileLabels::labelNumber(path + QStringLiteral(".gone"), &error), std::nullopt);
    EXPECT_EQ(error.code, ENOENT);
}

TEST(FileLabels, NamesAndColours)
{
    // The position in the list is the label number, so the order matters: 6 is "Red". Reordering
    // the names would change the meaning of labels already stored on files.
    EXPECT_EQ(FileLabels::labelNames(),
              QStringList({"None", "Gray", "Green", "Purple", "Blue", "Yellow", "Red", "Orange"}));
    EXPECT_EQ(FileLabels::labelColor(0), QColor(Qt::white));
    // Numbers outside 0 to 7 fall back to the colour of label 0 instead of indexing past the
    // table.
    for (qint64 number : {-1LL, 8LL, 1000LL}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(FileLabels::labelColor(number), FileLabels::labelColor(0));
    }
}
