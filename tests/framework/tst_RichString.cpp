/*
 * Checks that the attribute runs of a RichString stay in step with its text through edits, and
 * that lookups, enumeration and substrings report the right ranges. Each edit row starts from the
 * same plain text of eight characters, applies one lambda and then compares the text, the bold
 * value of every character and the number of runs. The run list is also tested on its own, so a
 * row can fail on structure even when all values are right.
 */
#include "framework/RichString.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orvik;

namespace {

const QString kBold = QStringLiteral("bold");
const QString kColor = QStringLiteral("color");

// The runs cover the text exactly, none is empty and no two neighbours are equal.
::testing::AssertionResult wellFormed(const RichString &s)
{
    // Holds where the next run has to start, so a gap, an overlap or a run out of order shows as a
    // mismatch.
    qsizetype at = 0;
    for (qsizetype i = 0; i < s.runs().size(); ++i) {
        const AttributeRun &run = s.runs().at(i);
        if (run.range.location != at || run.range.length <= 0)
            return ::testing::AssertionFailure() << "run " << i << " at " << run.range.location << " length "
                                                 << run.range.length << ", expected to start at " << at;
        if (i > 0 && s.runs().at(i - 1).attributes == run.attributes)
            return ::testing::AssertionFailure() << "runs " << i - 1 << " and " << i << " are equal";
        at = run.range.end();
    }
    // This catches runs that stop short of the text or go beyond it. An empty text without runs
    // passes, as both sides are 0.
    if (at != s.length())
        return ::testing::AssertionFailure() << "runs end at " << at << " of " << s.length();
    return ::testing::AssertionSuccess();
}

// "0011" style description: for each character, the value of kBold (0 when absent).
QString boldMap(const RichString &s)
{
    // A missing attribute and the value 0 both print as 0, so the map alone cannot tell them
    // apart. Values need to stay single digits to keep one character per position.
    QString out;
    for (qsizetype i = 0; i < s.length(); ++i)
        out += QString::number(s.attributeAt(kBold, i).toInt());
    return out;
}

RichString bolded(const QString &text, int value)
{
    return RichString(text, {{kBold, value}});
}

} // namespace

TEST(RichString, EditsKeepRunsWellFormed)
{
    // The run count catches what the map hides, such as neighbours left split although their
    // values look the same.
    struct Row {
        const char *name;
        std::function<void(RichString &)> edit;
        QString text;
        QString bold;
        qsizetype runs;
    };
    // A range is a location and a length, so {2, 3} covers characters 2 to 4 and splits the text
    // into three runs. Clipping works on the end: {-5, 7} ends at 2 and leaves characters 0 and 1.
    // In the huge range, location plus length would overflow, so the end has to be clipped without
    // forming that sum.
    const std::vector<Row> rows = {
        {"set in the middle splits", [](RichString &s) { s.addAttribute(kBold, 1, {2, 3}); },
         "abcdefgh", "00111000", 3},
        {"setting the same value back merges",
         [](RichString &s) { s.addAttribute(kBold, 1, {2, 3}); s.removeAttribute(kBold, {0, 8}); },
         "abcdefgh", "00000000", 1},
        {"adjacent equal settings merge",
         [](RichString &s) { s.addAttribute(kBold, 1, {0, 2}); s.addAttribute(kBold, 1, {2, 2}); },
         "abcdefgh", "11110000", 2},
        {"range clipped at the end", [](RichString &s) { s.addAttribute(kBold, 1, {6, 1000}); },
         "abcdefgh", "00000011", 2},
        {"negative location clipped", [](RichString &s) { s.addAttribute(kBold, 1, {-5, 7}); },
         "abcdefgh", "11000000", 2},
        {"negative length does nothing", [](RichString &s) { s.addAttribute(kBold, 1, {2, -1}); },
         "abcdefgh", "00000000", 1},
        {"huge range clipped",
         [](RichString &s) { s.addAttribute(kBold, 1, {3, std::numeric_limits<qsizetype>::max()}); },
         "abcdefgh", "00011111", 2},
        {"replacement takes the first replaced character's attributes",
         [](RichString &s) { s.addAttribute(kBold, 1, {2, 2}); s.replaceCharacters({2, 3}, QStringLiteral("XY")); },
         "abXYfgh", "0011000", 3},
        {"insertion takes the preceding character's attributes",
         [](RichString &s) { s.addAttribute(kBold, 1, {0, 2}); s.replaceCharacters({2, 0}, QStringLiteral("Z")); },
         "abZcdefgh", "111000000", 2},
        {"insertion at the start takes the first character's attributes",
         [](RichString &s) { s.addAttribute(kBold, 1, {0, 1}); s.replaceCharacters({0, 0}, QStringLiteral("Z")); },
         "Zabcdefgh", "110000000", 2},
        {"deleting the middle run merges its neighbours",
         [](RichString &s) { s.addAttribute(kBold, 1, {2, 2}); s.deleteCharacters({2, 2}); },
         "abefgh", "000000", 1},
        {"rich insertion keeps its runs", [](RichString &s) { s.insert(bolded("XY", 2), 4); },
         "abcdXYefgh", "0000220000", 3},
        {"append merges equal ends", [](RichString &s) { s.append(RichString("ij")); },
         "abcdefghij", "0000000000", 1},
        {"deleting everything leaves no runs", [](RichString &s) { s.deleteCharacters({0, 8}); }, "", "", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RichString s(QStringLiteral("abcdefgh"));
        row.edit(s);
        EXPECT_TRUE(wellFormed(s));
        EXPECT_EQ(s.string(), row.text);
        EXPECT_EQ(boldMap(s), row.bold);
        EXPECT_EQ(s.runs().size(), row.runs);
    }
}

TEST(RichString, EffectiveRangesAndEnumeration)
{
    RichString s(QStringLiteral("abcdefgh"));
    // The two settings overlap and give four runs: {0, 2} bold, {2, 2} bold with colour, {4, 2}
    // bold and {6, 2} plain.
    s.addAttribute(kBold, 1, {0, 6});
    s.addAttribute(kColor, 7, {2, 2});
    ASSERT_TRUE(wellFormed(s));

    Range run;
    // Asking for all attributes reports the single run, while asking for one attribute below
    // reports the longest stretch over which that value is unchanged.
    EXPECT_EQ(s.attributesAt(3, &run).value(kColor).toInt(), 7);
    EXPECT_EQ(run, (Range{2, 2}));
    Range longest;
    EXPECT_EQ(s.attributeAt(kBold, 3, &longest).toInt(), 1);
    EXPECT_EQ(longest, (Range{0, 6})); // across the colour's runs
    // The position just past the last character is accepted and yields no attributes and an empty
    // range there.
    EXPECT_TRUE(s.attributesAt(8, &run).isEmpty());
    EXPECT_EQ(run, (Range{8, 0}));

    QList<std::pair<int, Range>> bold;
    // The range is clipped to {1, 7}. The stretch without the attribute gets a call too, with a
    // value that reads as 0.
    s.enumerateAttribute(kBold, {1, 100}, [&](const QVariant &v, Range r) { bold.append({v.toInt(), r}); });
    const QList<std::pair<int, Range>> expected = {{1, Range{1, 5}}, {0, Range{6, 2}}};
    EXPECT_EQ(bold, expected);

    QList<Range> runs;
    // Characters 3 to 6 touch three runs, and the outer ones are cut to the requested range.
    // Locations still refer to the whole string.
    s.enumerateAttributes({3, 4}, [&](const AttributeDictionary &, Range r) { runs.append(r); });
    EXPECT_EQ(runs, (QList<Range>{{3, 1}, {4, 2}, {6, 1}}));

    // In a substring the runs are shifted to start at 0, so the colour of character 3 is found at
    // 0.
    const RichString sub = s.substring({3, 4});
    EXPECT_TRUE(wellFormed(sub));
    EXPECT_EQ(sub.string(), QStringLiteral("defg"));
    EXPECT_EQ(sub.runs().size(), 3);
    EXPECT_EQ(sub.attributeAt(kColor, 0).toInt(), 7);
}
