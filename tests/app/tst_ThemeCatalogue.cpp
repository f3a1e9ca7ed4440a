/*
 * Checks the catalogue that ThemeManager builds from collections on disk: their order and on/off
 * state, look-ups by character ID, recent characters, the default theme and the prototype kept for
 * a key. The tests write bundles and stored settings first and then ask for the shared manager;
 * where the disk changes later, loadThemes or syncDidEnd makes it read again. UserDefaults works
 * in both directions, feeding the manager its settings and showing what it wrote back. A
 * collection goes by its key, the base name of its property list, and not by its folder name.
 */
#include "app/storage/RBDocumentController.h"
#include "app/themes/NoteTheme.h"
#include "app/themes/ThemeManager.h"
#include "app/themes/TitleTheme.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/ubiquity/KeyValueStore.h"

#include "tests/app/ThemeTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

using themetest::record;

namespace {

// A custom collection "<folder>.notesthemebundle" whose property list is "<key>.plist".
QString addCollection(const QString &folder, const QString &key, const QStringList &ids)
{
    // Writes the bundle without telling the manager, so a test decides when the catalogue takes
    // notice of it.
    return themetest::makeBundle(RBDocumentController::customThemesFolderPath(), folder, key, ids);
}

// Keeps the order of the entries and drops keys the test did not ask for, so collections such as
// the built-in ones do not disturb the comparison.
QStringList keysOf(const QList<CharacterThemeEntry *> &entries, const QStringList &only)
{
    QStringList keys;
    for (const CharacterThemeEntry *e : entries)
        if (only.contains(e->key()))
            keys.append(e->key());
    return keys;
}

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standard();
}

} // namespace

TEST(ThemeCatalogue, CollectionsFollowTheStoredOrder)
{
    for (const char *k : {"A", "B", "C", "D"})
        addCollection(QStringLiteral("coll-%1").arg(QLatin1String(k)), QLatin1String(k), {QStringLiteral("id-%1").arg(QLatin1String(k))});
    // Both settings are stored before the manager is fetched, because this test makes no reload of
    // its own. They name collections by key, the disabled list included.
    defaults().setObject(QStringLiteral("ThemeIdentifierOrder"), QVariantList{QStringLiteral("C"), QStringLiteral("A")});
    defaults().setObject(QStringLiteral("disabledCollectionPaths"), QVariantList{QStringLiteral("B")});
    ThemeManager &manager = ThemeManager::sharedManager();

    const QStringList ours = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")};
    // C and A come first as stored; B and D are not listed and follow in their own order. The
    // disabled B keeps its place in this list and is missing from allCharacterThemes below.
    EXPECT_EQ(keysOf(manager.characterThemeEntries(), ours), (QStringList{"C", "A", "B", "D"}));
    // Listed keys come before every collection that is not listed.
    EXPECT_EQ(manager.characterThemeEntries().at(0)->key(), QStringLiteral("C"));
    EXPECT_EQ(manager.characterThemeEntries().at(1)->key(), QStringLiteral("A"));
    EXPECT_EQ(keysOf(manager.allCharacterThemes(), ours), (QStringList{"C", "A", "D"}));
    // An off collection still answers look-ups.
    EXPECT_TRUE(manager.hasCharacterWithID(QStringLiteral("id-B")));
    EXPECT_EQ(manager.numberOfCharactersInCharacterThemeKey(QStringLiteral("B")), 1);
    EXPECT_EQ(manager.characterIDAtIndex(0, QStringLiteral("D")), QStringLiteral("id-D"));
    // An index past the end gives an empty ID, and an unknown key counts as a collection of no
    // characters.
    EXPECT_TRUE(manager.characterIDAtIndex(1, QStringLiteral("D")).isEmpty());
    EXPECT_EQ(manager.numberOfCharactersInCharacterThemeKey(QStringLiteral("nope")), 0);

    // Saving writes the full current order, not just the two keys stored before, so the list grows
    // to one key per entry.
    manager.saveThemeOrder();
    const QVariantList saved = defaults().arrayForKey(QStringLiteral("ThemeIdentifierOrder"));
    ASSERT_GE(saved.size(), 4);
    EXPECT_EQ(saved.at(0).toString(), QStringLiteral("C"));
    EXPECT_EQ(saved.size(), manager.characterThemeEntries().size());
}

// Two custom collections with one key: the second (by name) gets a fresh key on disk, and a
// disabled entry of the old key no longer applies to it.
TEST(ThemeCatalogue, ClashingKeyIsRenamedToAUuid)
{
    const QString first = addCollection(QStringLiteral("a-first"), QStringLiteral("Shared"), {QStringLiteral("one")});
    const QString second = addCollection(QStringLiteral("b-second"), QStringLiteral("Shared"), {QStringLiteral("two")});
    // The disabled key matches both bundles as written. It must go on applying to the first, which
    // keeps the key, while the renamed second one is on.
    defaults().setObject(QStringLiteral("disabledCollectionPaths"), QVariantList{QStringLiteral("Shared")});
    ThemeManager &manager = ThemeManager::sharedManager();

    CharacterThemeEntry *a = manager.characterThemeThatContainsCharacterWithID(QStringLiteral("one"));
    CharacterThemeEntry *b = manager.characterThemeThatContainsCharacterWithID(QStringLiteral("two"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->key(), QStringLiteral("Shared"));
    EXPECT_FALSE(a->isOn());
    // A UUID without braces has 36 characters: 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(b->key().size(), 36);
    EXPECT_TRUE(b->isOn());
    // The new key exists on disk as the name of the property list, so the old file must be gone
    // from the second bundle while the first bundle is left untouched.
    EXPECT_TRUE(QFileInfo::exists(second + QLatin1Char('/') + b->key() + QStringLiteral(".plist")));
    EXPECT_FALSE(QFileInfo::exists(second + QStringLiteral("/Shared.plist")));
    EXPECT_TRUE(QFileInfo::exists(first + QStringLiteral("/Shared.plist")));

    // The next load keeps the new key.
    const QString renamed = b->key();
    manager.loadThemes();
    EXPECT_EQ(manager.characterThemeThatContainsCharacterWithID(QStringLiteral("two"))->key(), renamed);
}

TEST(ThemeCatalogue, RecentsMoveToTheFrontAndKeepTen)
{
    QStringList ids;
    for (int i = 0; i < 12; ++i)
        ids.append(QStringLiteral("r%1").arg(i));
    addCollection(QStringLiteral("recents"), QStringLiteral("Recents"), ids);
    // Stored recents: unknown IDs are skipped on load.
    defaults().setObject(QStringLiteral("ThemeManagerRecents"), QVariantList{QStringLiteral("r5"), QStringLiteral("gone"), QStringLiteral("r6")});
    ThemeManager &manager = ThemeManager::sharedManager();
    // Fetches the entry anew at each call, so the list reflects the state after the latest
    // addToRecents.
    const auto recentIds = [&manager] {
        QStringList list;
        for (const QVariant &r : manager.recentEntry()->characters())
            list.append(r.toMap().value(QStringLiteral("ID")).toString());
        return list;
    };
    EXPECT_EQ(recentIds(), (QStringList{"r5", "r6"}));
    EXPECT_EQ(manager.recentEntry()->path(), QStringLiteral("RecentThemes"));

    for (int i = 0; i < 10; ++i)
        manager.addToRecents(ids.at(i));
    // Each addition goes to the front, so adding r0 to r9 leaves r9 first and r0 last. The r5 and
    // r6 loaded from the settings are moved rather than doubled, which keeps the list at ten.
    QStringList expected;
    for (int i = 9; i >= 0; --i)
        expected.append(ids.at(i));
    EXPECT_EQ(recentIds(), expected);

    manager.addToRecents(QStringLiteral("r6")); // at position 4 of 10
    EXPECT_EQ(recentIds().first(), QStringLiteral("r6"));
    EXPECT_EQ(recentIds().size(), 10);
    EXPECT_EQ(recentIds().count(QStringLiteral("r6")), 1);

    manager.addToRecents(QStringLiteral("r11")); // an eleventh drops the oldest
    EXPECT_EQ(recentIds().size(), 10);
    EXPECT_FALSE(recentIds().contains(QStringLiteral("r0")));

    // An ID that no collection has is ignored, leaving r11 in front.
    manager.addToRecents(QStringLiteral("unknown"));
    EXPECT_EQ(recentIds().first(), QStringLiteral("r11"));

    // The stored list must match the one in memory, order included, or the next start would show
    // other recents.
    QStringList stored;
    for (const QVariant &v : defaults().arrayForKey(QStringLiteral("ThemeManagerRecents")))
        stored.append(v.toString());
    EXPECT_EQ(stored, recentIds());
}

TEST(ThemeCatalogue, KeysAndPrototypes)
{
    addCollection(QStringLiteral("keys"), QStringLiteral("Keys"), {QStringLiteral("owl"), QStringLiteral("Theme2")});
    ThemeManager &manager = ThemeManager::sharedManager();

    // An empty key and "Theme" name the same prototype. The pointers are compared, not the
    // contents: asking again must return the kept object and not build another.
    Theme *plain = manager.themeForKey(QString());
    EXPECT_EQ(plain, manager.themeForKey(QStringLiteral("Theme")));
    EXPECT_EQ(plain, manager.themeForKey(QString()));
    EXPECT_TRUE(plain->identifier().isEmpty());

    Theme *owl = manager.themeForKey(QStringLiteral("owl"));
    EXPECT_TRUE(dynamic_cast<NoteTheme *>(owl));
    EXPECT_EQ(owl->identifier(), QStringLiteral("owl"));
    EXPECT_EQ(owl, manager.themeForKey(QStringLiteral("owl")));
    EXPECT_TRUE(manager.allThemes().contains(owl));

    struct Row {
        const char *what;
        std::unique_ptr<Theme> theme;
        // The keys accepted as an answer. A copy is a different object from the prototype, so
        // keyForTheme cannot go by address; for the two title tabs either of their keys will do.
        QStringList keys;
    };
    Row rows[] = {
        {"plain theme", std::make_unique<Theme>(), {"Theme"}},
        {"copy of the owl", owl->copy(), {"owl"}},
        {"copy of the mini title tab", manager.themeForKey(QStringLiteral("minirbvlt"))->copy(), {"rbvlt", "minirbvlt"}},
        {"copy of the full title tab", manager.themeForKey(QStringLiteral("rbvlt"))->copy(), {"rbvlt", "minirbvlt"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_TRUE(row.keys.contains(manager.keyForTheme(row.theme.get()))) << manager.keyForTheme(row.theme.get()).toStdString();
    }
    // The full title tab's prototype carries a title of eleven spaces, so its title is not empty.
    EXPECT_EQ(manager.themeForKey(QStringLiteral("rbvlt"))->title(), QString(11, QLatin1Char(' ')));
    EXPECT_DOUBLE_EQ(manager.themeForKey(QStringLiteral("minirbvlt"))->scale(), 1.0);
}

TEST(ThemeCatalogue, DefaultThemeFallsBackToTheFirstCharacter)
{
    addCollection(QStringLiteral("default"), QStringLiteral("Default"), {QStringLiteral("first-char"), QStringLiteral("second-char")});
    ThemeManager &manager = ThemeManager::sharedManager();
    const QString fallback = CharacterThemeEntry::fallbackCharacterID();
    ASSERT_FALSE(fallback.isEmpty());
    // With no default chosen by this test, the manager must hand out the very prototype kept for
    // the fallback ID, not an equal copy.
    EXPECT_EQ(manager.defaultCharacterTheme(), manager.themeForKey(fallback));

    manager.setDefaultThemeIdentifier(QStringLiteral("second-char"));
    // The choice is written to the local settings and to the key-value store under one name; both
    // must hold it, and the manager must use it at once.
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("RBDefaultThemeIdentifier")), QStringLiteral("second-char"));
    EXPECT_EQ(platform::KeyValueStore::defaultStore().stringForKey(QStringLiteral("RBDefaultThemeIdentifier")), QStringLiteral("second-char"));
    EXPECT_EQ(manager.defaultCharacterTheme()->identifier(), QStringLiteral("second-char"));
}

TEST(ThemeCatalogue, UnknownCharacterGetsThePlaceholderOnTheBottomEdgeOnly)
{
    ThemeManager &manager = ThemeManager::sharedManager();
    // 7 is an arbitrary marker: it must still be there afterwards, which shows that the
    // placeholder leaves the caller's descender alone.
    double descender = 7;
    EXPECT_FALSE(manager.imageForThemeID(QStringLiteral("no such"), 0, &descender).isNull());
    EXPECT_DOUBLE_EQ(descender, 7);
    // Besides the other three edges this tries 4, which is outside the edge range and must give a
    // null image too.
    for (long anchor : {1L, 2L, 3L, 4L})
        EXPECT_TRUE(manager.imageForThemeID(QStringLiteral("no such"), anchor, &descender).isNull()) << anchor;
    EXPECT_TRUE(manager.characterWithID(QStringLiteral("no such")).isEmpty());
    EXPECT_FALSE(manager.characterThemeThatContainsCharacterWithID(QStringLiteral("no such")));
}

TEST(ThemeCatalogue, BuiltInCollectionsLoadFirstInTheirOrder)
{
    ThemeManager &manager = ThemeManager::sharedManager();
    QStringList titles;
    // Collections that cannot be edited are taken as the built-in ones, so custom collections do
    // not enter the comparison. The base name drops the bundle's suffix to match the names in
    // BuiltInCollections.
    for (const CharacterThemeEntry *e : manager.characterThemeEntries())
        if (!e->isEditable())
            titles.append(QFileInfo(e->path()).completeBaseName());
    EXPECT_EQ(titles, ThemeManager::BuiltInCollections);
}

TEST(ThemeCatalogue, SyncPassReloadsTheCollections)
{
    ThemeManager &manager = ThemeManager::sharedManager();
    // Confirms that the character is unknown beforehand. The bundle is added after the manager
    // exists, so finding it later is due to the sync pass, which reloads even when handed an empty
    // argument.
    EXPECT_FALSE(manager.hasCharacterWithID(QStringLiteral("late")));
    addCollection(QStringLiteral("late"), QStringLiteral("Late"), {QStringLiteral("late")});
    manager.syncDidEnd({});
    EXPECT_TRUE(manager.hasCharacterWithID(QStringLiteral("late")));
}
