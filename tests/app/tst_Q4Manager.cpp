/*
 * Checks how names, version text and store links are derived from the property lists of a bundle.
 * Two tests write small bundles into temporary folders: the identifier in Info.plist is looked up
 * in the store directory beside it, and the id found there ends up in the links. The last test
 * uses the application's real bundle instead, so it depends on the resources installed with it.
 */
#include <gtest/gtest.h>

#include "app/settings/Q4Manager.h"
#include "platform/bundle/Bundle.h"
#include "platform/foundation/PlistValue.h"
#include "tests/support/TestSupport.h"

#include <QDir>

namespace {

// An invalid storeDirectory leaves the directory file out altogether, which differs from writing
// an empty list. EXPECT is used because ASSERT cannot appear in a function that returns a value.
QString makeBundle(const QVariantMap &info, const QVariant &storeDirectory)
{
    const QString dir = testsupport::makeTempDir(QStringLiteral("bundle"));
    EXPECT_TRUE(platform::writePlistFile(dir + QStringLiteral("/Info.plist"), info, platform::PlistFormat::Xml));
    if (storeDirectory.isValid()) {
        EXPECT_TRUE(platform::writePlistFile(dir + QStringLiteral("/PellmoorApps.plist"), storeDirectory, platform::PlistFormat::Xml));
    }
    return dir;
}

QVariantMap entry(const char *bundleId, const char *storeId)
{
    return {{QStringLiteral("Bundle ID"), QString::fromLatin1(bundleId)}, {QStringLiteral("Apple ID"), QString::fromLatin1(storeId)}};
}

TEST(Q4Manager, NamesAndVersionFromTheBundle)
{
    const QVariantMap info{
        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.1")},
        {QStringLiteral("CFBundleVersion"), QStringLiteral("210")},
        {QStringLiteral("CFBundleName"), QStringLiteral("Skerrit")},
        {QStringLiteral("CFBundleDisplayName"), QStringLiteral("Skerrit Notes")},
        {QStringLiteral("CFBundleIdentifier"), QStringLiteral("org.example.notes")},
        {QStringLiteral("NSHumanReadableCopyright"), QStringLiteral("(c) us")},
    };
    platform::Bundle bundle(makeBundle(info, QVariantList{entry("org.example.notes", "12345")}));
    Q4Manager manager(bundle);
    EXPECT_EQ(manager.versionString(), QStringLiteral("Version 2.1 (210)"));
    EXPECT_EQ(manager.bundleName(), QStringLiteral("Skerrit"));
    EXPECT_EQ(manager.displayName(), QStringLiteral("Skerrit Notes"));
    EXPECT_EQ(manager.bundleID(), QStringLiteral("org.example.notes"));
    EXPECT_EQ(manager.copyrightString(), QStringLiteral("(c) us"));
    EXPECT_EQ(manager.productAppleID(), QStringLiteral("12345"));
    EXPECT_TRUE(manager.macAppStoreURL().toString().contains(QStringLiteral("12345")));
    EXPECT_TRUE(manager.macAppStoreInSafariURL().toString().contains(QStringLiteral("12345")));
    EXPECT_EQ(manager.storeLinkURL(), manager.storeReviewURL());
}

TEST(Q4Manager, StoreDirectoryLookup)
{
    // The string is no map and has to be passed over. b is listed twice and the first entry wins,
    // so its answer is 2, not 3.
    const QVariantList dir{entry("a", "1"), QStringLiteral("not a dict"), entry("b", "2"), entry("b", "3")};
    EXPECT_EQ(Q4Manager::storeIdentifier(dir, QStringLiteral("b")), QStringLiteral("2"));
    EXPECT_EQ(Q4Manager::storeIdentifier(dir, QStringLiteral("a")), QStringLiteral("1"));
    EXPECT_TRUE(Q4Manager::storeIdentifier(dir, QStringLiteral("c")).isEmpty());
    // A directory of the wrong type, a map instead of a list, gives the same empty result as an
    // unknown identifier.
    EXPECT_TRUE(Q4Manager::storeIdentifier(QVariantMap(), QStringLiteral("a")).isEmpty());

    const QVariantMap info{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("unlisted")}};
    platform::Bundle listed(makeBundle(info, dir));
    // The identifier has no entry in the directory, so the link must be invalid rather than built
    // around an empty id.
    EXPECT_FALSE(Q4Manager(listed).macAppStoreURL().isValid());
    platform::Bundle withoutDirectory(makeBundle(info, QVariant()));
    EXPECT_TRUE(Q4Manager(withoutDirectory).productAppleID().isEmpty());
}

TEST(Q4Manager, TheShippedBundleListsItself)
{
    Q4Manager manager;
    EXPECT_EQ(manager.bundleName(), QStringLiteral("Skerrit"));
    EXPECT_FALSE(manager.productAppleID().isEmpty());
    EXPECT_FALSE(manager.appIcon().isNull());
}

} // namespace
