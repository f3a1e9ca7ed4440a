/*
 * Keeps the settings key table and the defaults resource in step. The first test walks the table
 * and looks each key up in the resource, then walks the resource and looks each key up in the
 * table, so an entry missing on either side is found. The second compares the key table with the
 * list of numeric range checks, and the third builds keys from numbers and names and looks them
 * up. Nothing is written to the stored settings.
 */
#include <gtest/gtest.h>

#include "app/settings/SettingsTable.h"
#include "platform/foundation/PlistValue.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QSet>

#include <optional>

namespace {

using SettingsTable::Key;
using SettingsTable::Type;

// Reads the defaults resource as a map. An unreadable file or a root that is not a dictionary
// gives an empty map, which the caller has to check for.
QVariantMap resourceDefaults()
{
    const QString path = QDir::cleanPath(testsupport::fixturePath() + QStringLiteral("/../../resources/UserDefaults.plist"));
    const std::optional<QVariant> root = platform::readPlistFile(path);
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return {};
    return root->toMap();
}

// Tells whether a default amounts to zero: false for a boolean, 0 for a number. Other types,
// strings among them, do not count as zero.
bool isZero(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return !value.toBool();
    case QMetaType::LongLong:
    case QMetaType::Double:
        return value.toDouble() == 0.0;
    default:
        return false;
    }
}

// Each default of the table is in the resource with the table's type and value, and the
// resource holds nothing the table does not know (a misspelt key would be copied in unread).
TEST(SettingsTableDefaults, TableAndResourceAgree)
{
    const QVariantMap resource = resourceDefaults();
    ASSERT_FALSE(resource.isEmpty());
    QSet<QString> listed;
    for (const Key &k : SettingsTable::keys()) {
        SCOPED_TRACE(k.key.toStdString());
        EXPECT_FALSE(listed.contains(k.key)) << "listed twice";
        listed.insert(k.key);
        const QVariant value = resource.value(k.key);
        // An invalid default means that the table gives none, and then the resource must not give
        // one either.
        if (!k.defaultValue.isValid()) {
            EXPECT_FALSE(value.isValid()) << "the resource has a default the table does not give";
            continue;
        }
        ASSERT_TRUE(value.isValid()) << "missing from the resource";
        // Types are checked apart from values because QVariant compares numbers across types: the
        // integer 1 equals the real 1.0, so the value check alone would accept the wrong type.
        EXPECT_EQ(value.typeId(), SettingsTable::metaTypeOf(k.type));
        EXPECT_EQ(k.defaultValue.typeId(), SettingsTable::metaTypeOf(k.type));
        EXPECT_EQ(value, k.defaultValue);
        if (k.zeroHarmful) {
            EXPECT_FALSE(isZero(value)) << "zero cannot serve here";
        }
    }
    for (auto it = resource.cbegin(); it != resource.cend(); ++it) {
        EXPECT_NE(SettingsTable::key(it.key()), nullptr) << it.key().toStdString() << " is not in the table";
    }
}

// The keys whose zero value is unusable are marked so, and the numeric checks agree with the
// key table on their defaults.
TEST(SettingsTableDefaults, ZeroHarmfulKeysAndNumericEntriesAgree)
{
    using namespace SettingsTable;
    // This mark concerns the default and is separate from ZeroUnusable on the numeric entries. A
    // stored 0 for KeyFoldAnimationSpeed, for example, is still read as 0 by the range checks,
    // while its default must not be zero.
    for (const QString &name : {KeyHeaderWindowSize, KeyHideAnimationSpeed, KeyFoldAnimationSpeed, KeyClickDelay, KeyFoldingEffect}) {
        SCOPED_TRACE(name.toStdString());
        const Key *k = key(name);
        ASSERT_NE(k, nullptr);
        EXPECT_TRUE(k->zeroHarmful);
    }
    for (const Entry &e : entries()) {
        SCOPED_TRACE(e.key.toStdString());
        const Key *k = key(e.key);
        ASSERT_NE(k, nullptr) << "a numeric setting outside the key table";
        EXPECT_EQ(k->type, e.kind == Kind::Integer ? Type::Integer : Type::Float);
        // Entries outside the resource are skipped, as the key table may hold no default to
        // compare their fallback with.
        if (!e.has(NotInResource)) {
            EXPECT_EQ(k->defaultValue.toDouble(), e.fallback);
        }
    }
}

// A key built at run time must have the expected spelling and must also be found by key(), either
// under its own name or under the format it was made from.
TEST(SettingsTableDefaults, KeysMadeFromNumbersAndNames)
{
    using namespace SettingsTable;
    struct Row {
        QString made;
        QString expected;
        const QString &format;
    };
    const Row rows[] = {
        {edgeClickWindowKey(0), QStringLiteral("RBEdgeClickWindow-0"), KeyEdgeClickWindowFormat},
        {edgeClickWindowKey(12), QStringLiteral("RBEdgeClickWindow-12"), KeyEdgeClickWindowFormat},
        {colorSetKey(5), QStringLiteral("BGColorSet5"), KeyColorSetFormat},
        {colorSetTitleKey(0), QStringLiteral("BGColorSetTitle0"), KeyColorSetTitleFormat},
        {shortcutKey(4), QStringLiteral("RBShortcut-4"), KeyShortcutFormat},
        {preferenceAlertKey(QStringLiteral("Folder")), QStringLiteral("PreferenceAlert_Folder"), KeyPreferenceAlertFormat},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.expected.toStdString());
        EXPECT_EQ(row.made, row.expected);
        // The lookup for RBEdgeClickWindow-12 returns the entry whose key still holds %1, while
        // BGColorSet5 returns an entry of exactly that name. The branch below accepts the form
        // that the entry found uses.
        const Key *k = key(row.made);
        ASSERT_NE(k, nullptr);
        // The colour sets are listed one by one; the other made keys by their format.
        if (row.format.contains(QLatin1String("%1")) && k->key.contains(QLatin1String("%1"))) {
            EXPECT_EQ(k->key, row.format);
        } else {
            EXPECT_EQ(k->key, row.made);
        }
    }
    // A bare prefix is not a key.
    EXPECT_EQ(key(QStringLiteral("RBEdgeClickWindow-")), nullptr);
    EXPECT_EQ(key(QStringLiteral("NoSuchKey")), nullptr);
}

} // namespace
