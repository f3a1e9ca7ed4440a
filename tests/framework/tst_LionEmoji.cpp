/*
 * Converts text holding old private-use emoji into current ones and checks the result against a
 * small table in a temporary folder, a bundle without the table, no bundle, and the shipped
 * resources. The conversion tests put a ResourceFolder on the stack first, because the lookups
 * behind convertedToLionEmoji read from the folder it selects; its scope bounds that choice. The
 * remaining tests need no resources: they count composed characters and map such a count back to a
 * UTF-16 index.
 */
#include "framework/LionEmoji.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace LionEmoji;

namespace {

using testsupport::ResourceFolder;

// A resource folder with a bundle; with the given "Emoji" table unless it is null.
QString resourcesWithEmojiTable(const QByteArray &table)
{
    const QString resources = testsupport::makeTempDir(QStringLiteral("emoji"));
    const QString folder = resources + QStringLiteral("/OrvikResources.bundle/en.lproj");
    // Made even for a null table, so that "bundle without a table" stays a different case from "no
    // bundle".
    QDir().mkpath(folder);
    // An empty but non-null array still writes a file, which gives a table without entries.
    if (!table.isNull())
        testsupport::writeFile(folder + QStringLiteral("/Emoji.strings"), table);
    return resources;
}

// Holds one UTF-16 unit, which may be half of a surrogate pair, as the lone-surrogate row below
// needs.
QString u(char16_t unit)
{
    return QString(QChar(unit));
}

} // namespace

// A character's key is built from its collection's number and its 1-based position there: U+E014
// at offset 4 of collection 2 reads Emoji2-5. The raw string leaves \UE001 as typed, so the table
// parser decodes it and not the C++ compiler.
TEST(LionEmoji, ConversionWithASmallTable)
{
    // E002 stands in collections 1 and 3; E001 twice in collection 1; collection 4 is missing;
    // Emoji1-3 has no replacement.
    ResourceFolder folder(resourcesWithEmojiTable(R"(
        "EmojiCollection1" = "\UE001\UE002\UE003\UE001";
        "EmojiCollection2" = "\UE010\UE011\UE012\UE013\UE014";
        "EmojiCollection3" = "\UE002";
        "Emoji1-1" = "😀";
        "Emoji1-2" = "one-2";
        "Emoji1-4" = "one-4";
        "Emoji2-5" = "ab";
        "Emoji3-1" = "three-1";
    )"));
    // U+E001 stands at offsets 0 and 3, and the first gives Emoji1-1, not Emoji1-4. U+E002 could
    // give one-2, but collection 3 outranks collection 1. Replacements differ in length from the
    // one unit they replace, so "ab" shifts what follows it.
    struct Row {
        const char *name;
        QString in;
        QString out;
    } rows[] = {
        {"offset 4 of collection 2 gives Emoji2-5", u(0xE014), QStringLiteral("ab")},
        {"old emoji right after a two-unit replacement",
         u(0xE014) + u(0xE001) + u(0xE014) + QStringLiteral("z"), QStringLiteral("ab😀abz")},
        {"first occurrence in a collection", QStringLiteral("x") + u(0xE001), QStringLiteral("x😀")},
        {"highest collection wins", u(0xE002), QStringLiteral("three-1")},
        {"missing replacement leaves its key", u(0xE003) + u(0xE003), QStringLiteral("Emoji1-3Emoji1-3")},
        {"letters of a missing collection's key are not emoji", QStringLiteral("EmojiCollection4"),
         QStringLiteral("EmojiCollection4")},
        {"other private-use characters stay", u(0xE015) + u(0xF8FF), u(0xE015) + u(0xF8FF)},
        {"plain text", QStringLiteral("plain ☐ 😀"), QStringLiteral("plain ☐ 😀")},
        {"empty", QString(), QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Compared as UTF-8 because googletest prints std::string readably when a row fails.
        EXPECT_EQ(convertedToLionEmoji(row.in).toStdString(), row.out.toStdString());
    }
}

TEST(LionEmoji, ConversionWithoutTableOrBundleCopies)
{
    // Has both an old emoji and the letters of the lookup keys: a failed lookup that hands back
    // its key must not turn those letters into a collection.
    const QString text = u(0xE001) + QStringLiteral("EmojiCollection1 Emoji1-1");
    {
        SCOPED_TRACE("bundle without the Emoji table");
        ResourceFolder folder(resourcesWithEmojiTable(QByteArray()));
        EXPECT_EQ(convertedToLionEmoji(text), text);
    }
    {
        SCOPED_TRACE("no bundle");
        ResourceFolder folder(testsupport::makeTempDir(QStringLiteral("no-bundle")));
        EXPECT_EQ(convertedToLionEmoji(text), text);
    }
}

TEST(LionEmoji, ShippedTableConverts)
{
    // The macro has to expand to a string literal, since QStringLiteral accepts nothing else.
    ResourceFolder folder(QStringLiteral(SKERRIT_RESOURCE_DIR));
    EXPECT_EQ(convertedToLionEmoji(QStringLiteral("a") + u(0xE001) + u(0xE022) + QStringLiteral("b")),
              QStringLiteral("a👦❤️b"));
}

// Lengths count what a reader sees as one character, not UTF-16 units. The two flags take eight
// units, two for each regional indicator, yet count as 2; the joined family also takes eight and
// counts as 1. An unpaired surrogate counts as a character of its own.
TEST(LionEmoji, ComposedCharacters)
{
    struct Row {
        const char *name;
        QString text;
        quint64 length;
    } rows[] = {
        {"empty", QString(), 0},
        {"letters", QStringLiteral("abc"), 3},
        {"letter and combining accent", QStringLiteral("e\u0301"), 1},
        {"surrogate pair", QStringLiteral("😀"), 1},
        {"surrogate pair and letter", QStringLiteral("😀x"), 2},
        {"flag", QStringLiteral("🇩🇪"), 1},
        {"two flags", QStringLiteral("🇩🇪🇫🇷"), 2},
        {"skin tone modifier", QStringLiteral("👍🏽"), 1},
        {"variation selector", QStringLiteral("❤️"), 1},
        {"CR LF", QStringLiteral("\r\n"), 1},
        {"emoji joined by zero-width joiners", QStringLiteral("👨\u200D👩\u200D👧"), 1},
        {"keycap", QStringLiteral("1\uFE0F\u20E3"), 1},
        {"Hangul syllable from jamo", QStringLiteral("\u1100\u1161\u11A8"), 1},
        {"lone surrogate", u(0xD83D) + QStringLiteral("x"), 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(rb_composedLength(row.text), row.length);
    }
    EXPECT_EQ(QStringLiteral("😀").size(), 2);
}

// The result is the UTF-16 index where composed character n starts: the second flag starts at 4,
// after two indicators of two units each. An n equal to the length is already NotFound, except
// that 0 in an empty string gives 0.
TEST(LionEmoji, IndexOfComposedCharacter)
{
    struct Row {
        const char *name;
        QString text;
        quint64 n;
        quint64 index;
    } rows[] = {
        {"0 in an empty string", QString(), 0, 0},
        {"1 in an empty string", QString(), 1, NotFound},
        {"0", QStringLiteral("abc"), 0, 0},
        {"last", QStringLiteral("abc"), 2, 2},
        {"past the last", QStringLiteral("abc"), 3, NotFound},
        {"after a surrogate pair", QStringLiteral("😀x"), 1, 2},
        {"past a surrogate pair and a letter", QStringLiteral("😀x"), 2, NotFound},
        {"after a combining accent", QStringLiteral("e\u0301x"), 1, 2},
        {"after a flag", QStringLiteral("🇩🇪🇫🇷"), 1, 4},
        {"huge", QStringLiteral("abc"), ~quint64(0), NotFound},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(rb_indexOfComposedStringAtIndex(row.text, row.n), row.index);
    }
    // The largest signed 64-bit value, not all bits set, so callers can't test for it as -1.
    EXPECT_EQ(NotFound, quint64(0x7fffffffffffffff));
}
