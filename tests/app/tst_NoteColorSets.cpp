/*
 * Checks where the colour and the name of each note colour set come from, and what is written when
 * they change. A value is looked up in the key-value store, then in the user defaults, then among
 * the built-ins; a write goes to both stores. The tests put values straight into the stores and
 * read them through NoteColorSets, or write through it and look into the stores. Both stores are
 * shared by the whole process, so the fixture empties the keys before and after each test.
 */
#include "app/settings/NoteColorSets.h"

#include "framework/CGColorAdditions.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/ubiquity/KeyValueStore.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standard();
}

platform::KeyValueStore &store()
{
    return platform::KeyValueStore::defaultStore();
}

// Colours are mostly compared in this form, the one they are stored in, so the rounding to eight
// bits per channel does not matter.
QString hexOf(const Color &color)
{
    return CGColorAdditions::hexadecimalValueOfAnNSColor(color);
}

// Clearing afterwards as well keeps these keys from reaching other tests in the process.
class NoteColorSetsTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }

    // Removes the colour and title keys of each set from both stores. Clearing only one would let
    // a leftover value in the other answer a lookup.
    static void clear()
    {
        for (int n = 0; n < NoteColorSets::Count; ++n) {
            for (const QString &key : {NoteColorSets::colorKey(n), NoteColorSets::titleKey(n)}) {
                defaults().removeObject(key);
                store().removeObject(key);
            }
        }
    }
};

// Indexed by set number. The lists from NoteColorSets start with the white "None" entry, so set n
// is at n + 1 there.
const QStringList BuiltInHex = {QStringLiteral("#fef38b"), QStringLiteral("#a0f2fe"), QStringLiteral("#a6ff90"),
                                QStringLiteral("#fdbabb"), QStringLiteral("#a7bdff"), QStringLiteral("#eaeaea")};

TEST_F(NoteColorSetsTest, NothingStoredGivesWhiteNoneAndTheSixBuiltIns)
{
    const QList<Color> colors = NoteColorSets::backgroundColors();
    const QStringList labels = NoteColorSets::backgroundColorLabels();
    // Asserted, not just expected, because the lookups by index below need the full length.
    ASSERT_EQ(colors.size(), 7);
    ASSERT_EQ(labels.size(), 7);
    EXPECT_EQ(colors.at(0), Color::calibratedRGB(1, 1, 1, 1));
    EXPECT_EQ(labels.at(0), platform::localized(QStringLiteral("None")));

    const QStringList english = {QStringLiteral("Yellow"), QStringLiteral("Blue"), QStringLiteral("Green"),
                                 QStringLiteral("Pink"), QStringLiteral("Purple"), QStringLiteral("Gray")};
    for (int n = 0; n < NoteColorSets::Count; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(hexOf(colors.at(n + 1)), BuiltInHex.at(n));
        EXPECT_EQ(colors.at(n + 1).space(), Color::Space::CalibratedRGB);
        EXPECT_EQ(colors.at(n + 1).alpha(), 1.0);
        // The title of an unnamed set is the plain English word, while the menu label is
        // translated.
        EXPECT_EQ(NoteColorSets::colorTitle(n), english.at(n));
        EXPECT_EQ(labels.at(n + 1), platform::localized(english.at(n)));
    }
}

// The first place that holds the key decides, even if its value is unusable. A malformed or
// non-string value in the store therefore leads to the built-in colour and not on to the defaults.
TEST_F(NoteColorSetsTest, ColourOfASetComesFromTheStoreThenTheDefaultsThenTheBuiltIn)
{
    struct Row {
        const char *what;
        int set;
        QVariant inStore;
        QVariant inDefaults;
        QString expected;
    };
    // An invalid QVariant marks a place where the row stores nothing.
    const QVariant none;
    const Row rows[] = {
        {"store wins over defaults", 0, QStringLiteral("#ff0000"), QStringLiteral("#00ff00"), QStringLiteral("#ff0000")},
        {"defaults when the store has none", 1, none, QStringLiteral("#00ff00"), QStringLiteral("#00ff00")},
        {"malformed store value hides valid defaults", 2, QStringLiteral("#zzzzzz"), QStringLiteral("#00ff00"), BuiltInHex.at(2)},
        {"six characters in the store for set 4", 4, QStringLiteral("a7bd00"), QStringLiteral("#123456"), BuiltInHex.at(4)},
        {"non-string in the store", 3, 42, QStringLiteral("#123456"), BuiltInHex.at(3)},
        {"both absent", 5, none, none, BuiltInHex.at(5)},
        {"malformed defaults", 1, none, QStringLiteral("#12345"), BuiltInHex.at(1)},
        {"upper-case hex digits", 0, QStringLiteral("#FF8000"), none, QStringLiteral("#ff8000")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The framework calls SetUp once per test, not per row, so each row has to clear the keys
        // itself.
        SetUp();
        if (row.inStore.isValid()) {
            ASSERT_TRUE(store().setObject(NoteColorSets::colorKey(row.set), row.inStore));
        }
        if (row.inDefaults.isValid())
            defaults().setObject(NoteColorSets::colorKey(row.set), row.inDefaults);

        const Color color = NoteColorSets::color(row.set);
        EXPECT_EQ(hexOf(color), row.expected);
        EXPECT_EQ(color.alpha(), 1.0);
        // The list must agree with the single lookup, one place further on.
        EXPECT_EQ(NoteColorSets::backgroundColors().at(row.set + 1), color);
    }
}

TEST_F(NoteColorSetsTest, NameOfASetComesFromTheStoreThenTheDefaultsThenTheBuiltIn)
{
    struct Row {
        const char *what;
        int set;
        // nullopt leaves the key out, which is different from storing a string.
        std::optional<QString> inStore;
        std::optional<QString> inDefaults;
        QString popover;   // colorTitle
        QString menu;      // backgroundColorLabels
    };
    const Row rows[] = {
        {"both absent", 4, std::nullopt, std::nullopt, QStringLiteral("Purple"), platform::localized(QStringLiteral("Purple"))},
        {"defaults only", 2, std::nullopt, QStringLiteral("Work"), QStringLiteral("Work"), QStringLiteral("Work")},
        {"store wins", 0, QStringLiteral("Home"), QStringLiteral("Work"), QStringLiteral("Home"), QStringLiteral("Home")},
        {"empty name used unchanged", 5, QString(QLatin1String("")), QStringLiteral("Work"), QString(), QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        SetUp();
        if (row.inStore) {
            ASSERT_TRUE(store().setObject(NoteColorSets::titleKey(row.set), *row.inStore));
        }
        if (row.inDefaults)
            defaults().setObject(NoteColorSets::titleKey(row.set), *row.inDefaults);

        // The two differ only for a built-in name, which the menu translates. A stored name is
        // shown as it is in both.
        EXPECT_EQ(NoteColorSets::colorTitle(row.set), row.popover);
        EXPECT_EQ(NoteColorSets::backgroundColorLabels().at(row.set + 1), row.menu);
    }
}

TEST_F(NoteColorSetsTest, SetColorWritesItsOwnKeyInBothStores)
{
    const Color red = Color::calibratedRGB(1, 0, 0, 1);
    for (int n = 0; n < NoteColorSets::Count; ++n) {
        SCOPED_TRACE(n);
        SetUp();
        NoteColorSets::setColor(n, red);
        // Looks at the keys of all the sets, not just the one written, so a write under a
        // neighbour's key is caught. An absent key reads as an invalid QVariant.
        for (int other = 0; other < NoteColorSets::Count; ++other) {
            const QString key = NoteColorSets::colorKey(other);
            const QVariant expected = other == n ? QVariant(QStringLiteral("#ff0000")) : QVariant();
            EXPECT_EQ(defaults().objectForKey(key), expected) << qPrintable(key);
            EXPECT_EQ(store().objectForKey(key), expected) << qPrintable(key);
        }
        // Red survives the trip exactly, as its channels are 0 and 1, so the colours can be
        // compared directly.
        EXPECT_EQ(NoteColorSets::color(n), red);
    }
}

TEST_F(NoteColorSetsTest, AlphaIsDroppedOnWriteAndReadsBackOpaque)
{
    // 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153, or 33, 66 and 99 in hex. The stored form has
    // no digits for the alpha of 0.5.
    NoteColorSets::setColor(1, Color::deviceRGB(0.2, 0.4, 0.6, 0.5));
    EXPECT_EQ(store().stringForKey(NoteColorSets::colorKey(1)), QStringLiteral("#336699"));
    EXPECT_EQ(defaults().stringForKey(NoteColorSets::colorKey(1)), QStringLiteral("#336699"));
    const Color back = NoteColorSets::color(1);
    EXPECT_EQ(back.alpha(), 1.0);
    EXPECT_EQ(hexOf(back), QStringLiteral("#336699"));
}

TEST_F(NoteColorSetsTest, ColourWithoutAnRgbFormAndIndexesOutOfRangeWriteNothing)
{
    // A pattern has no red, green and blue to write as hex, so the call must leave both stores
    // alone.
    NoteColorSets::setColor(0, Color::pattern());
    NoteColorSets::setColor(-1, Color::calibratedRGB(1, 0, 0));
    // Valid sets are 0 to 5, so 6 is the first index past the end.
    NoteColorSets::setColor(6, Color::calibratedRGB(1, 0, 0));
    NoteColorSets::setColorTitle(6, QStringLiteral("x"));
    EXPECT_FALSE(defaults().hasKey(NoteColorSets::colorKey(0)));
    EXPECT_FALSE(store().objectForKey(NoteColorSets::colorKey(0)).isValid());
    EXPECT_FALSE(defaults().hasKey(NoteColorSets::colorKey(6)));
    EXPECT_FALSE(store().objectForKey(NoteColorSets::titleKey(6)).isValid());
    // Set 0 still reads as its built-in, so the refused pattern left no half-written value behind.
    EXPECT_EQ(hexOf(NoteColorSets::color(0)), BuiltInHex.at(0));
}

TEST_F(NoteColorSetsTest, SetColorTitleIgnoresNullAndWritesEverythingElse)
{
    NoteColorSets::setColorTitle(0, QStringLiteral("Ideas"));
    EXPECT_EQ(defaults().stringForKey(NoteColorSets::titleKey(0)), QStringLiteral("Ideas"));
    EXPECT_EQ(store().stringForKey(NoteColorSets::titleKey(0)), QStringLiteral("Ideas"));
    // Set 0 is at index 1, after "None".
    EXPECT_EQ(NoteColorSets::backgroundColorLabels().at(1), QStringLiteral("Ideas"));

    // A null string means no change: the earlier name stays and is not erased.
    NoteColorSets::setColorTitle(0, QString());
    EXPECT_EQ(NoteColorSets::colorTitle(0), QStringLiteral("Ideas"));

    NoteColorSets::setColorTitle(0, QString(QLatin1String("")));
    EXPECT_EQ(store().objectForKey(NoteColorSets::titleKey(0)), QVariant(QString()));
    EXPECT_TRUE(defaults().hasKey(NoteColorSets::titleKey(0)));
    EXPECT_EQ(NoteColorSets::colorTitle(0), QString());
}

} // namespace
