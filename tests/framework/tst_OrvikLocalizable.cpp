/*
 * Covers localized strings from the parsing of .strings text to lookups in temporary bundles and
 * in the shipped one. The two localizing functions read a table each and answer with the key when
 * the entry or table is missing, but with a null string when the bundle is. OrvikResources::lookUp
 * returns an optional instead, so the shipped-table test can tell a missing entry from a fallback.
 * The parser test works on bytes alone and needs no folder.
 */
#include "framework/OrvikLocalizable.h"
#include "framework/OrvikResources_p.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

// Points the application's resource folder somewhere else for one test.
using testsupport::ResourceFolder;

// A resource folder whose bundle holds the given tables (name → file text).
QString resourcesWithTables(const QList<std::pair<QString, QByteArray>> &tables)
{
    const QString resources = testsupport::makeTempDir(QStringLiteral("orvik-resources"));
    const QString folder = resources + QStringLiteral("/OrvikResources.bundle/en.lproj");
    // An empty list still produces the bundle's folder, which the missing-table case relies on.
    QDir().mkpath(folder);
    for (const auto &[name, text] : tables)
        testsupport::writeFile(folder + QLatin1Char('/') + name + QStringLiteral(".strings"), text);
    return resources;
}

} // namespace

TEST(OrvikLocalizable, LooksUpBothTablesAndFallsBackToTheKey)
{
    // The tables share no key, so reading the wrong one would return a value where the key is
    // expected.
    ResourceFolder folder(resourcesWithTables({
        {QStringLiteral("OrvikLocalizable"), "\"Editing\" = \"Bearbeiten\";\n\"Styling\" = \"\";"},
        {QStringLiteral("Emoji"), "\"Emoji1-1\" = \"x\";"},
    }));
    EXPECT_EQ(OrvikLocalizable(QStringLiteral("Editing")), QStringLiteral("Bearbeiten"));
    EXPECT_EQ(OrvikLocalizable(QStringLiteral("Styling")), QStringLiteral(""))
        << "an empty value is a value";
    EXPECT_EQ(OrvikLocalizable(QStringLiteral("Menu More...")), QStringLiteral("Menu More..."));
    EXPECT_EQ(OrvikLocalizable(QStringLiteral("Emoji1-1")), QStringLiteral("Emoji1-1"))
        << "each function reads its own table";
    EXPECT_EQ(OrvikEmojiLocalizable(QStringLiteral("Emoji1-1")), QStringLiteral("x"));
    EXPECT_EQ(OrvikEmojiLocalizable(QStringLiteral("Editing")), QStringLiteral("Editing"));
}

TEST(OrvikLocalizable, MissingTableGivesTheKeyAndMissingBundleGivesNull)
{
    {
        ResourceFolder folder(resourcesWithTables({}));
        EXPECT_EQ(OrvikLocalizable(QStringLiteral("Editing")), QStringLiteral("Editing"));
        EXPECT_EQ(OrvikEmojiLocalizable(QStringLiteral("EmojiCollection1")), QStringLiteral("EmojiCollection1"));
    }
    {
        ResourceFolder folder(testsupport::makeTempDir(QStringLiteral("no-bundle")));
        // Tested with isNull because comparing strings treats null and empty as equal.
        EXPECT_TRUE(OrvikLocalizable(QStringLiteral("Editing")).isNull());
        EXPECT_TRUE(OrvikEmojiLocalizable(QStringLiteral("EmojiCollection1")).isNull());
    }
}

// The tables shipped with the application have every key the framework asks for.
TEST(OrvikLocalizable, ShippedTablesHaveTheFrameworksKeys)
{
    ResourceFolder folder(QStringLiteral(SKERRIT_RESOURCE_DIR));
    for (const char *key : {"RBCheckboxAttachmentCellUnchecked", "RBCheckboxAttachmentCellChecked",
                            "RBCheckboxAttachmentCellMixed", "Editing", "Styling", "Menu More...",
                            "Menu Secondary", "Menu Primary"}) {
        SCOPED_TRACE(key);
        // OrvikLocalizable would hide a missing entry here by returning the key itself.
        EXPECT_TRUE(OrvikResources::lookUp(QStringLiteral("OrvikLocalizable"), QLatin1String(key)));
    }
    for (int c = 1; c <= 4; ++c) {
        SCOPED_TRACE(c);
        const std::optional<QString> collection =
            OrvikResources::lookUp(QStringLiteral("Emoji"), QStringLiteral("EmojiCollection%1").arg(c));
        // Asserted rather than expected, as the loop dereferences the optional.
        ASSERT_TRUE(collection);
        for (qsizetype k = 0; k < collection->size(); ++k) {
            const QChar old = collection->at(k);
            // Positions are counted in UTF-16 units, so a surrogate pair would take up two of them
            // and shift the keys after it.
            EXPECT_FALSE(old.isSurrogate());
            // indexOf finds the first occurrence, so a repeated character fails at its second
            // offset, whose replacement a first-match lookup would never reach.
            EXPECT_EQ(collection->indexOf(old), k) << "each character once";
            // Keys count from 1: offset 0 of collection 2 asks for Emoji2-1.
            const std::optional<QString> replacement = OrvikResources::lookUp(
                QStringLiteral("Emoji"), QStringLiteral("Emoji%1-%2").arg(c).arg(k + 1));
            ASSERT_TRUE(replacement) << "no replacement for offset " << k;
            EXPECT_FALSE(replacement->isEmpty());
            // A replacement containing the old character would put it back into converted text.
            EXPECT_FALSE(replacement->contains(old));
        }
    }
}

// Malformed text is not an error for the parser: it stops at the first bad spot and returns the
// entries read so far. A missing semicolon still keeps the entry before it, while an unterminated
// value or a short \U escape drops its own entry. Each \U takes four hex digits and gives one
// UTF-16 unit, so 😀 needs D83D followed by DE00.
TEST(OrvikLocalizable, StringTableParser)
{
    using Table = QHash<QString, QString>;
    struct Row {
        const char *name;
        QByteArray text;
        Table entries;
    } rows[] = {
        {"entries and comments",
         "/* block\n comment */ \"a\" = \"1\"; // line comment\n\"b\"=\"2\";\n",
         {{"a", "1"}, {"b", "2"}}},
        {"escapes", R"("k\"ey" = "a\\b\n\t\r\"";)", {{"k\"ey", "a\\b\n\t\r\""}}},
        {"UTF-16 units, a surrogate pair in two", R"("e" = "\UE001\UD83D\UDE00";)", {{"e", QString(QChar(0xE001)) + QStringLiteral("😀")}}},
        {"UTF-8 text and a byte-order mark", "\xEF\xBB\xBF\"\xC3\xA9\" = \"\xE2\x98\x90\";", {{"é", "☐"}}},
        {"a later entry replaces an earlier one", R"("a" = "1"; "a" = "2";)", {{"a", "2"}}},
        {"missing semicolon keeps the entry, stops after it", R"("a" = "1" "b" = "2";)", {{"a", "1"}}},
        {"unterminated string", R"("a" = "1"; "b" = "2)", {{"a", "1"}}},
        {"escape with fewer than four digits", R"("a" = "1"; "b" = "\U12";)", {{"a", "1"}}},
        {"unquoted key", R"("a" = "1"; b = "2";)", {{"a", "1"}}},
        {"unterminated comment ends the text", "\"a\" = \"1\"; /* \"b\" = \"2\";", {{"a", "1"}}},
        {"empty", "", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // QHash equality ignores order; for a repeated key just the last value counts.
        EXPECT_EQ(OrvikResources::parseStrings(row.text), row.entries);
    }
}
