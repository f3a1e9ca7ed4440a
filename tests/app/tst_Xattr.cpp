/*
 * Checks how tags are read from and written to a file's extended attributes, how they get their
 * colours, and how they are drawn as dots. The tests put raw bytes on a file, call the service,
 * and compare the raw bytes afterwards, along with the label number and the comma-separated
 * xdg.tags value that go with them. Colours come from a granted tag list if there is one,
 * otherwise from the built-in colour tags and the names met while reading. Each Fixture has its
 * own folder and defaults, but the notification center and the system version are shared by the
 * whole process, so tests that touch them clean up after themselves.
 */
#include "app/settings/Xattr.h"
#include "app/settings/XattrTag.h"

#include "platform/app/SystemVersion.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/PlistValue.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/xattr/ExtendedAttributes.h"
#include "platform/xattr/FileLabels.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <memory>

using platform::ExtendedAttributes;
using platform::FileLabels;
using platform::PlistFormat;

namespace {

const QString tagsName = QStringLiteral("com.apple.metadata:_kMDItemUserTags");

// A value that cannot be written gives empty bytes instead of an error, so a test that depends on
// the form should check the result, as the "bplist00" assertion does.
QByteArray plistBytes(const QVariant &value, PlistFormat format = PlistFormat::Binary)
{
    return platform::writePlist(value, format).value_or(QByteArray());
}

QStringList descriptions(const QList<XattrTag> &tags)
{
    QStringList out;
    for (const XattrTag &tag : tags)
        out << tag.description();
    return out;
}

// A folder with its own settings file, a file to tag and a tag service on those settings.
struct Fixture {
    // The order of these members matters: file is built from dir, and xattr, declared last, is
    // destroyed before the defaults it was given.
    QString dir = testsupport::makeTempDir(QStringLiteral("tags"));
    QString file = dir + QStringLiteral("/note.txt");
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<Xattr> xattr;

    Fixture()
    {
        testsupport::writeFile(file, "text");
        defaults = std::make_unique<platform::UserDefaults>(dir + QStringLiteral("/defaults.plist"));
    }
    // Made on first use, because the service checks the granted list as soon as it is constructed.
    // Call grant() before the first service() call.
    Xattr &service()
    {
        if (!xattr)
            xattr = std::make_unique<Xattr>(*defaults);
        return *xattr;
    }
    // A failed ASSERT in a helper returns from the helper only; the test is marked as failed but
    // carries on.
    void setStored(const QByteArray &bytes) { ASSERT_TRUE(ExtendedAttributes::setValue(file, tagsName, bytes)); }
    void setStored(const QVariantList &entries, PlistFormat format = PlistFormat::Binary)
    {
        setStored(plistBytes(entries, format));
    }
    // Keeps "no attribute" (nullopt) apart from an attribute with an empty value.
    std::optional<QByteArray> stored() const { return ExtendedAttributes::value(file, tagsName); }
    // A missing attribute, unreadable bytes and a value that is no list all come back as an empty
    // list; use stored() where the difference counts.
    QVariantList storedList() const
    {
        const std::optional<QByteArray> bytes = stored();
        return bytes ? platform::readPlist(*bytes).value_or(QVariant()).toList() : QVariantList();
    }
    std::optional<QByteArray> desktopTags() const { return ExtendedAttributes::value(file, QStringLiteral("xdg.tags")); }
    // -1 stands for a label that could not be read, so it cannot pass for label 0, which means no
    // label.
    int label() const { return FileLabels::labelNumber(file).value_or(-1); }

    // Grants a property-list file as the user would, under the given settings key.
    void grant(const QString &key, const QString &fileName, const QVariant &contents)
    {
        // The settings hold a bookmark to the file, not its contents, so a test can rewrite the
        // file later and have the service pick up the change.
        const QString path = dir + QLatin1Char('/') + fileName;
        ASSERT_TRUE(platform::writePlistFile(path, contents, PlistFormat::Binary));
        const std::optional<QByteArray> bookmark = platform::Bookmark::create(path);
        ASSERT_TRUE(bookmark);
        defaults->setObject(key, *bookmark);
    }
};

// Wraps the tags in the nesting the service looks through: values, FinderTagDict, value,
// FinderTags.
QVariantMap syncedPreferences(const QVariantList &tags)
{
    return {{QStringLiteral("values"),
             QVariantMap{{QStringLiteral("FinderTagDict"),
                          QVariantMap{{QStringLiteral("value"), QVariantMap{{QStringLiteral("FinderTags"), tags}}}}}}}};
}

// Without a colour the "l" key is left out altogether, which is not the same entry as one with
// colour 0.
QVariantMap tagEntry(const QString &name, std::optional<qint64> color = std::nullopt)
{
    QVariantMap entry{{QStringLiteral("n"), name}};
    if (color)
        entry.insert(QStringLiteral("l"), *color);
    return entry;
}

// Tries a real write in the same kind of temporary folder the tests use, since support depends on
// the file system holding it.
bool userAttributesSupported()
{
    Fixture f;
    return ExtendedAttributes::setValue(f.file, QStringLiteral("probe"), "1");
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper function it
// would not end the test.
#define SKIP_WITHOUT_USER_XATTRS()                                                                 \
    if (!userAttributesSupported())                                                                \
        GTEST_SKIP() << "the temporary folder's file system keeps no user extended attributes";

} // namespace

TEST(XattrTag, EqualByNameDescribedWithColour)
{
    const XattrTag red(QStringLiteral("Red"), 6);
    EXPECT_EQ(red, XattrTag(QStringLiteral("Red"), 2));
    EXPECT_FALSE(red == XattrTag(QStringLiteral("red"), 6));
    EXPECT_EQ(red.description(), QStringLiteral("Red (6)"));
    EXPECT_EQ(red.plistRepresentation(), QStringLiteral("Red\n6"));

    QList<XattrTag> tags{XattrTag(QStringLiteral("Red"), 1), XattrTag(QStringLiteral("Work"), 0), red};
    // Colour plays no part in equality, so a Red with colour 0 removes both the Red with 1 and the
    // Red with 6. The case of the name does count.
    EXPECT_EQ(tags.removeAll(XattrTag(QStringLiteral("Red"), 0)), 2);
}

TEST(Xattr, WritesTheTagAttributeAsABinaryPlistOfNameAndColourStrings)
{
    SKIP_WITHOUT_USER_XATTRS();
    // With no tags the attribute is still written, as an empty array, while xdg.tags is absent. A
    // tag without colour is stored with an explicit 0, and xdg.tags carries names only, in UTF-8.
    struct Row {
        const char *what;
        QList<XattrTag> tags;
        QStringList strings;
        std::optional<QByteArray> desktop;
    } rows[] = {
        {"no tags", {}, {}, std::nullopt},
        {"one tag", {XattrTag(QStringLiteral("Red"), 6)}, {QStringLiteral("Red\n6")}, QByteArray("Red")},
        {"several, not ASCII",
         {XattrTag(QStringLiteral("Work"), 0), XattrTag(QStringLiteral("Café"), 2), XattrTag(QStringLiteral("日本語"), 4)},
         {QStringLiteral("Work\n0"), QStringLiteral("Café\n2"), QStringLiteral("日本語\n4")},
         QStringLiteral("Work,Café,日本語").toUtf8()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Fixture f;
        f.service().setTags(row.tags, f.file);
        const QByteArray expected = plistBytes(QVariantList(row.strings.cbegin(), row.strings.cend()));
        ASSERT_TRUE(expected.startsWith("bplist00"));
        EXPECT_EQ(f.stored(), expected);
        EXPECT_EQ(f.desktopTags(), row.desktop);
    }
}

TEST(Xattr, ReadsTheStoredTags)
{
    SKIP_WITHOUT_USER_XATTRS();
    QVariantList many;
    QStringList manyTags;
    for (int i = 0; i < 20; ++i) {
        many << QStringLiteral("Tag number %1\n0").arg(i);
        manyTags << QStringLiteral("Tag number %1 (0)").arg(i);
    }
    // Makes sure the long case really passes 255 bytes, whatever the writer's encoding saves.
    ASSERT_GT(plistBytes(many).size(), 255);
    // A binary property list ends with a trailer that is needed to find its objects, so cutting
    // off 4 bytes makes the whole value unreadable.
    const QByteArray valid = plistBytes(QVariantList{QStringLiteral("Red\n6")});

    // Bad input is dropped as narrowly as possible. A colour out of range, such as 99 or -1,
    // becomes 0 and the tag stays; an entry with three parts, a number or an empty name is skipped
    // while its neighbours are kept; only a value that is no readable array gives no tags at all.
    struct Row {
        const char *what;
        QByteArray bytes;
        QStringList expected;
    } rows[] = {
        // Without a granted tag list the colour tags keep their colours and other names the
        // colour stored with them; a bare name is a tag without colour.
        {"names with and without colour",
         plistBytes(QVariantList{QStringLiteral("Work\n0"), QStringLiteral("Red\n6"), QStringLiteral("Misc")}),
         {QStringLiteral("Work (0)"), QStringLiteral("Red (6)"), QStringLiteral("Misc (0)")}},
        {"a known name keeps its colour", plistBytes(QVariantList{QStringLiteral("Red\n3")}), {QStringLiteral("Red (6)")}},
        {"a new name brings its colour", plistBytes(QVariantList{QStringLiteral("Project\n4")}), {QStringLiteral("Project (4)")}},
        {"a colour out of range", plistBytes(QVariantList{QStringLiteral("Odd\n99"), QStringLiteral("Neg\n-1")}),
         {QStringLiteral("Odd (0)"), QStringLiteral("Neg (0)")}},
        {"XML form", plistBytes(QVariantList{QStringLiteral("Green\n2")}, PlistFormat::Xml), {QStringLiteral("Green (2)")}},
        {"entries that are no tags",
         plistBytes(QVariantList{QStringLiteral("a\nb\nc"), 42, QString(), QStringLiteral("\n5"), QStringLiteral("Ok\n1")}),
         {QStringLiteral("Ok (1)")}},
        {"more than 255 bytes", plistBytes(many), manyTags},
        {"not an array", plistBytes(QVariantMap{{QStringLiteral("Red"), 6}}), {}},
        {"not a property list", QByteArray("Red\n6"), {}},
        {"truncated", valid.left(valid.size() - 4), {}},
        {"empty value", QByteArray(), {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Reading makes the service remember new names with their colours, so a shared Fixture
        // could carry a colour from one row into the next.
        Fixture f;
        f.setStored(row.bytes);
        EXPECT_EQ(descriptions(f.service().xattrTagsAtURL(f.file)), row.expected);
    }

    Fixture untagged;
    EXPECT_TRUE(untagged.service().tagsAtURL(untagged.file).isEmpty());
    EXPECT_TRUE(untagged.service().tagsAtURL(untagged.dir + QStringLiteral("/missing")).isEmpty());
}

TEST(Xattr, LabelNumberIsReportedAsATagAfterTheStoredOnes)
{
    SKIP_WITHOUT_USER_XATTRS();
    Fixture f;
    f.setStored(QVariantList{QStringLiteral("Red\n6")});
    ASSERT_TRUE(FileLabels::setLabelNumber(f.file, 6));
    // The label tag is appended without removing duplicates: Red is listed once from the attribute
    // and once from label 6.
    EXPECT_EQ(descriptions(f.service().tagsAtURL(f.file)), QStringList({"Red (6)", "Red (6)"}));

    ASSERT_TRUE(FileLabels::setLabelNumber(f.file, 4));
    EXPECT_EQ(descriptions(f.service().labelTagAtURL(f.file)), QStringList({"Blue (4)"}));
    ASSERT_TRUE(FileLabels::setLabelNumber(f.file, 0));
    EXPECT_TRUE(f.service().labelTagAtURL(f.file).isEmpty());
}

TEST(Xattr, TagListWithoutGrantHoldsColourTagsAndTagsInUse)
{
    SKIP_WITHOUT_USER_XATTRS();
    Fixture f;
    // No preferences file is granted here, so the names of the seven colour tags stand in for the
    // favourites.
    EXPECT_EQ(f.service().finderFavoriteTags(),
              QStringList({"Gray", "Green", "Purple", "Blue", "Yellow", "Red", "Orange"}));
    EXPECT_EQ(f.service().labelColorIndexForTag(QStringLiteral("Orange")), 7);
    EXPECT_EQ(f.service().labelColorIndexForTag(QStringLiteral("Project")), 0);

    f.setStored(QVariantList{QStringLiteral("Project\n5"), QStringLiteral("Loose")});
    // Called for its side effect: Project and Loose join the tags in use, and Project's colour
    // goes from 0 to 5.
    f.service().xattrTagsAtURL(f.file);
    EXPECT_EQ(f.service().labelColorIndexForTag(QStringLiteral("Project")), 5);

    const QVariantList list = f.service().finderTags();
    // Seven colour tags plus Project and Loose. The list is sorted by colour number, so Project
    // with 5 comes after five colour tags, at index 5, and before Red (6) and Orange (7).
    ASSERT_EQ(list.size(), 9);
    EXPECT_EQ(list.last().toMap(), tagEntry(QStringLiteral("Loose")));   // no colour: last
    EXPECT_EQ(list.at(5).toMap(), tagEntry(QStringLiteral("Project"), 5));

    EXPECT_TRUE(Xattr::finderTagAvailable());
    // The version number is process-wide and must be put back below. The check in between is an
    // EXPECT, which does not return early, so the reset is always reached.
    platform::SystemVersion::setFoundationVersionNumber(945.0);
    EXPECT_FALSE(Xattr::finderTagAvailable());
    platform::SystemVersion::setFoundationVersionNumber(platform::SystemVersion::CurrentFoundationVersionNumber);
}

TEST(Xattr, GrantedTagListGivesTheColours)
{
    SKIP_WITHOUT_USER_XATTRS();
    Fixture f;
    // Work is listed twice on purpose, first with colour 5 and then with 2, to show how duplicates
    // are treated.
    f.grant(QStringLiteral("FinderTagBookmark"), QStringLiteral("synced.plist"),
            syncedPreferences({tagEntry(QStringLiteral("Plain")), tagEntry(QStringLiteral("Work"), 5),
                               tagEntry(QStringLiteral("Red"), 6), tagEntry(QStringLiteral("Work"), 2),
                               tagEntry(QStringLiteral("Blue"), 4)}));
    f.grant(QStringLiteral("FinderPreferences"), QStringLiteral("finder.plist"),
            QVariantMap{{QStringLiteral("FavoriteTagNames"), QStringList{QString(), QStringLiteral("Work")}}});

    QStringList order;
    for (const QVariant &entry : f.service().finderTags())
        order << entry.toMap().value(QStringLiteral("n")).toString();
    // Sorted by colour with duplicates kept: Work 2, Blue 4, Work 5, Red 6, then Plain, which has
    // no colour.
    EXPECT_EQ(order, QStringList({"Work", "Blue", "Work", "Red", "Plain"}));

    // For the doubled name the lookup gives 2, the first in sorted order, although 5 comes first
    // in the file. Orange gives 0: once a list is granted, the built-in colours no longer fill in
    // for names it lacks.
    struct Row {
        const char *name;
        qint64 color;
    } rows[] = {{"Work", 2}, {"Red", 6}, {"Plain", 0}, {"Orange", 0}, {"Unknown", 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(f.service().labelColorIndexForTag(QString::fromUtf8(row.name)), row.color);
    }

    // The stored numbers are not used: the list decides.
    f.setStored(QVariantList{QStringLiteral("Work\n0"), QStringLiteral("Red\n1"), QStringLiteral("Misc"),
                             QStringLiteral("Elsewhere\n3")});
    EXPECT_EQ(descriptions(f.service().xattrTagsAtURL(f.file)),
              QStringList({"Work (2)", "Red (6)", "Misc (0)", "Elsewhere (0)"}));
    // The empty name in the granted favourites is passed on, not filtered out.
    EXPECT_EQ(f.service().finderFavoriteTags(), QStringList({"", "Work"}));
}

TEST(Xattr, ChangedTagListFileIsReadAgainAndAnnouncedOnce)
{
    SKIP_WITHOUT_USER_XATTRS();
    Fixture f;
    const QString synced = f.dir + QStringLiteral("/synced.plist");
    f.grant(QStringLiteral("FinderTagBookmark"), QStringLiteral("synced.plist"),
            syncedPreferences({tagEntry(QStringLiteral("Work"), 2)}));

    QCoreApplication::sendPostedEvents();   // news of services made by earlier tests
    int posts = 0;
    auto &center = platform::NotificationCenter::defaultCenter();
    // The observer writes to a local variable by reference, and the shared center outlives this
    // test, so the token must be removed before the test ends.
    const platform::ObserverToken token =
        center.addObserver(XattrDidChangeNotification, nullptr, [&posts](const platform::Notification &) { ++posts; });

    Xattr &xattr = f.service();   // the first check runs at once, its news on the next turn
    EXPECT_EQ(posts, 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(xattr.labelColorIndexForTag(QStringLiteral("Work")), 2);

    // With the file unchanged, neither a direct check nor the application becoming active may
    // announce anything.
    xattr.checkUpdateTagFile();
    center.post(platform::ApplicationDidBecomeActiveNotification);
    EXPECT_EQ(posts, 1);

    ASSERT_TRUE(platform::writePlistFile(synced, syncedPreferences({tagEntry(QStringLiteral("Work"), 3)}), PlistFormat::Binary));
    {
        QFile file(synced);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Pushes the modification time 10 seconds ahead, so the rewrite differs in time even if
        // both writes fall within one tick of the file system's clock.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(10), QFileDevice::FileModificationTime));
    }
    center.post(platform::ApplicationDidBecomeActiveNotification);
    // Counted without processing events first: unlike the news from construction, this
    // notification arrives during the post itself.
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(xattr.labelColorIndexForTag(QStringLiteral("Work")), 3);

    center.removeObserver(token);
}

TEST(Xattr, AddTagAppendsAndKeepsEveryOtherEntry)
{
    SKIP_WITHOUT_USER_XATTRS();
    Fixture f;
    // Entries other programs may write: a bare name, a non-colour number, things that are no tags.
    const QVariantList before{QStringLiteral("Misc"), QStringLiteral("Work\n5"), 42, QStringLiteral("a\nb\nc"),
                              QStringLiteral("Café\n0")};
    f.setStored(before);

    f.service().addTag(XattrTag(QStringLiteral("Blue"), 4), f.file);
    QVariantList expected = before;
    expected << QStringLiteral("Blue\n4");
    // The byte comparison proves that the entries which are no tags keep their place and value,
    // with the new tag added at the end.
    EXPECT_EQ(f.stored(), plistBytes(expected));
    EXPECT_EQ(f.label(), 4);
    // Rebuilt from the real tags only: 42 and the three-part string stay in the attribute but do
    // not appear here.
    EXPECT_EQ(f.desktopTags(), QStringLiteral("Misc,Work,Café,Blue").toUtf8());

    // A tag without colour leaves the label number alone.
    f.service().addTag(XattrTag(QStringLiteral("Project"), 0), f.file);
    EXPECT_EQ(f.storedList().last(), QVariant(QStringLiteral("Project\n0")));
    EXPECT_EQ(f.label(), 4);

    // On an untagged file the attribute is made.
    Fixture fresh;
    fresh.service().addTag(XattrTag(QStringLiteral("Red"), 6), fresh.file);
    EXPECT_EQ(fresh.stored(), plistBytes(QVariantList{QStringLiteral("Red\n6")}));
    EXPECT_EQ(fresh.label(), 6);
}

TEST(Xattr, AddTagWritesNothingWhenTheTagIsThereOrTheStoredTagsCannotBeRead)
{
    SKIP_WITHOUT_USER_XATTRS();
    const QByteArray valid = plistBytes(QVariantList{QStringLiteral("Work\n0"), QStringLiteral("Red\n6")});
    // Two reasons to leave the file alone: the name is already there, in the attribute or through
    // the label number (6 counts as Red), or the stored value cannot be read and a rewrite would
    // lose it.
    struct Row {
        const char *what;
        std::optional<QByteArray> bytes;   // none: no attribute
        int label;
        QString name;
    } rows[] = {
        // XML form: any rewrite would turn it binary.
        {"name stored", plistBytes(QVariantList{QStringLiteral("Work\n0")}, PlistFormat::Xml), 0, QStringLiteral("Work")},
        {"bare name stored", plistBytes(QVariantList{QStringLiteral("Misc")}, PlistFormat::Xml), 0, QStringLiteral("Misc")},
        {"name from the label number", std::nullopt, 6, QStringLiteral("Red")},
        {"truncated attribute", valid.left(valid.size() - 4), 0, QStringLiteral("Blue")},
        {"not a property list", QByteArray("Work,Red"), 0, QStringLiteral("Blue")},
        {"not an array", plistBytes(QVariantMap{{QStringLiteral("Work"), 0}}), 0, QStringLiteral("Blue")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Fixture f;
        if (row.bytes)
            f.setStored(*row.bytes);
        ASSERT_TRUE(FileLabels::setLabelNumber(f.file, row.label));
        // Colour 4 differs from both labels used in the rows, 0 and 6, so a label written by
        // mistake would show.
        f.service().addTag(XattrTag(row.name, 4), f.file);
        EXPECT_EQ(f.stored(), row.bytes);
        EXPECT_EQ(f.label(), row.label);
        // No row sets xdg.tags, so finding it would mean that addTag had written after all.
        EXPECT_EQ(f.desktopTags(), std::nullopt);
    }
}

TEST(Xattr, RemoveTag)
{
    SKIP_WITHOUT_USER_XATTRS();
    const QVariantList before{QStringLiteral("Red\n6"), QStringLiteral("Misc"), QStringLiteral("Red\n2"), 42,
                              QStringLiteral("Work\n5")};
    // Entries are matched by name, so removing Red (6) also takes "Red\n2" away. The label is
    // cleared only if it equals the colour of the removed tag: 6 against 6 becomes 0, while 4
    // against Work's 5 stays. The number 42 survives in all rows.
    struct Row {
        const char *what;
        int labelBefore;
        XattrTag tag;
        QVariantList after;
        int labelAfter;
    } rows[] = {
        {"every entry of the name goes, label of its colour cleared", 6, XattrTag(QStringLiteral("Red"), 6),
         {QStringLiteral("Misc"), 42, QStringLiteral("Work\n5")}, 0},
        {"label of another colour stays", 4, XattrTag(QStringLiteral("Work"), 5),
         {QStringLiteral("Red\n6"), QStringLiteral("Misc"), QStringLiteral("Red\n2"), 42}, 4},
        {"bare name", 0, XattrTag(QStringLiteral("Misc"), 0),
         {QStringLiteral("Red\n6"), QStringLiteral("Red\n2"), 42, QStringLiteral("Work\n5")}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Fixture f;
        f.setStored(before);
        ASSERT_TRUE(FileLabels::setLabelNumber(f.file, row.labelBefore));
        f.service().removeTag(row.tag, f.file);
        EXPECT_EQ(f.stored(), plistBytes(row.after));
        EXPECT_EQ(f.label(), row.labelBefore == 0 ? 0 : row.labelAfter);
    }

    // A name that is not stored, or stored tags that cannot be read: nothing is written.
    for (const QByteArray &bytes : {plistBytes(before, PlistFormat::Xml), plistBytes(before).left(20)}) {
        Fixture f;
        f.setStored(bytes);
        ASSERT_TRUE(FileLabels::setLabelNumber(f.file, 6));
        f.service().removeTag(XattrTag(QStringLiteral("Other"), 6), f.file);
        // The truncated bytes are tried with Red, a name the full list did contain, so it is the
        // unreadable value and not a missing name that stops the write. The XML bytes are
        // readable, so they get a name that is not stored.
        f.service().removeTag(XattrTag(bytes.startsWith("bplist") ? QStringLiteral("Red") : QStringLiteral("Other"), 6), f.file);
        EXPECT_EQ(f.stored(), bytes);
        EXPECT_EQ(f.label(), 6);
    }
}

TEST(Xattr, RemoveAllTagsLeavesAnEmptyArray)
{
    SKIP_WITHOUT_USER_XATTRS();
    Fixture f;
    f.service().setTags({XattrTag(QStringLiteral("Red"), 6), XattrTag(QStringLiteral("Work"), 0)}, f.file);
    ASSERT_TRUE(FileLabels::setLabelNumber(f.file, 6));
    ASSERT_EQ(f.desktopTags(), QByteArray("Red,Work"));

    // The tag attribute is kept as an empty array, whereas the label goes back to 0 and xdg.tags
    // is removed entirely.
    f.service().removeAllTags(f.file);
    EXPECT_EQ(f.stored(), plistBytes(QVariantList()));
    EXPECT_EQ(f.label(), 0);
    EXPECT_EQ(f.desktopTags(), std::nullopt);
}

TEST(Xattr, WidthForTags)
{
    // One tag takes 13, the second and third add 5 each, and from three on the width stays at 23,
    // because only three dots are drawn.
    const double widths[] = {0, 13, 18, 23, 23, 23};
    for (int count = 0; count < 6; ++count) {
        SCOPED_TRACE(count);
        // The parentheses matter: QVariantList(count, 1) is count copies of colour 1, whereas
        // braces would make a list of the two values.
        EXPECT_EQ(Xattr::widthForTags(QVariantList(count, 1)), widths[count]);
    }
}

TEST(Xattr, DrawTagsShowsTheLastThreeLastOnTop)
{
    constexpr int height = 30;
    const QPointF origin(5, 5);   // y-up: dots span y 8 to 18, centred on y 13
    // After the flip, device row 16 of 30 covers y 13 to 14, so its middle is y 13.5.
    const int row = height - 14;  // the device row over y 13 to 14
    // The dots shade towards white with height. At this row t is 8.5 / 22, about 0.39, so a
    // channel at 0 is expected near 99 of 255, while a full channel stays at 255.
    const double t = (13.5 - origin.y()) / 22;
    auto expectedColor = [t](qint64 number) {
        const QColor c = FileLabels::labelColor(number);
        return QColor::fromRgbF(float(c.redF() + (1 - c.redF()) * t), float(c.greenF() + (1 - c.greenF()) * t),
                                float(c.blueF() + (1 - c.blueF()) * t));
    };

    struct Sample {
        int x;
        qint64 color;   // -1: nothing drawn
    };
    // Of the five colours only 3, 4 and 6 are drawn. The last one, 6, is leftmost and uncovered at
    // x 7 and 12, 3 shows at x 22, and nothing reaches x 29.
    struct Row {
        const char *what;
        QVariantList colors;
        std::vector<Sample> samples;
    } rows[] = {
        {"none", {}, {{7, -1}, {12, -1}}},
        {"one", {4}, {{7, 4}, {12, 4}, {22, -1}}},
        {"five", {1, 2, 3, 4, 6}, {{7, 6}, {12, 6}, {22, 3}, {29, -1}, {34, -1}}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        QImage image(50, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The block ends the painter before the pixels are read.
            QPainter painter(&image);
            // Turns the device's y-down axis into y-up: a point at y lands on device row 30 - y.
            painter.translate(0, height);
            painter.scale(1, -1);
            Xattr::drawTags(&painter, r.colors, origin);
        }
        for (const Sample &s : r.samples) {
            SCOPED_TRACE(s.x);
            const QColor found = image.pixelColor(s.x, row);
            if (s.color < 0) {
                EXPECT_EQ(found.alpha(), 0);
                continue;
            }
            const QColor want = expectedColor(s.color);
            // Full alpha confirms that the sample lies inside a dot and not on a blended edge,
            // where the colour comparison would mean little.
            EXPECT_EQ(found.alpha(), 255);
            EXPECT_NEAR(found.red(), want.red(), 10) << "colour " << s.color;
            EXPECT_NEAR(found.green(), want.green(), 10) << "colour " << s.color;
            EXPECT_NEAR(found.blue(), want.blue(), 10) << "colour " << s.color;
        }
    }
}

TEST(Xattr, DrawTagsLeavesThePainterAsItWas)
{
    QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Every setting from here on differs from a new painter's default, so one that was reset
    // instead of restored would be noticed.
    const QPen pen(Qt::red, 3);
    painter.setPen(pen);
    painter.setBrush(Qt::blue);
    painter.setOpacity(0.5);
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.setClipRect(QRect(1, 1, 30, 20));
    painter.translate(0, 30);
    painter.scale(1, -1);
    const QTransform transform = painter.transform();
    // clipRegion() answers in logical coordinates, so it is read after the flip and is comparable
    // later only because the transform must also be unchanged.
    const QRegion clip = painter.clipRegion();

    Xattr::drawTags(&painter, {1, 2, 3}, QPointF(2, 2));

    EXPECT_EQ(painter.pen(), pen);
    EXPECT_EQ(painter.brush(), QBrush(Qt::blue));
    EXPECT_EQ(painter.opacity(), 0.5);
    EXPECT_EQ(painter.compositionMode(), QPainter::CompositionMode_Plus);
    EXPECT_EQ(painter.transform(), transform);
    EXPECT_EQ(painter.clipRegion(), clip);
    // Antialiasing is off in a new painter and is not switched on in this test, so finding it on
    // would mean drawTags had left it behind.
    EXPECT_FALSE(painter.testRenderHint(QPainter::Antialiasing));
}
