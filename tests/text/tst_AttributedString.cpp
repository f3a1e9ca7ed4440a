/*
 * Checks that an attributed string keeps its text and its attribute runs in step through queries,
 * inserts, replacements, attribute changes and deletions. Many checks start from threeRuns, where
 * each run has its own red value, so redAt can tell from one number which run a character got its
 * attributes from. After an edit expectNormalised looks at the runs themselves, because the right
 * text and colours could still hide a needless split.
 */
#include "TextTestHelpers.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

// The red value serves as a label for the run, so red8() has to give back the number passed in
// here.
TextAttributes colored(int r)
{
    TextAttributes a;
    a.setForegroundColor(TextColor::fromRgb8(r, 0, 0));
    return a;
}

// "aaa" red 10, "bbb" red 20, "ccc" red 30.
AttributedString threeRuns()
{
    AttributedString s;
    s.append(QStringLiteral("aaa"), colored(10));
    s.append(QStringLiteral("bbb"), colored(20));
    s.append(QStringLiteral("ccc"), colored(30));
    return s;
}

// No red value is -1, so a character without a colour is not mistaken for one with red 0.
int redAt(const AttributedString &s, qsizetype i)
{
    const auto c = s.attributesAt(i).foregroundColor();
    return c ? c->red8() : -1;
}

// Runs cover the text without gaps, without empty runs and without equal neighbours.
void expectNormalised(const AttributedString &s)
{
    qsizetype pos = 0;
    for (qsizetype i = 0; i < s.runs().size(); ++i) {
        const AttributedString::Run &run = s.runs().at(i);
        // pos is the end of the run before, so a gap and an overlap both show up here. For an
        // empty string the loop does nothing and the final check compares 0 with 0.
        EXPECT_EQ(run.range.location, pos) << "run " << i;
        EXPECT_GT(run.range.length, 0) << "run " << i;
        if (i > 0) {
            EXPECT_NE(run.attributes, s.runs().at(i - 1).attributes) << "run " << i;
        }
        pos = run.range.end();
    }
    EXPECT_EQ(pos, s.length());
}

TEST(AttributedString, QueriesGiveTheRunAndItsRange)
{
    const AttributedString s = threeRuns();
    TextRange range;
    // Index 4 is the second b. The range reported is that of its whole run, as start and length,
    // not just the part from the index on.
    EXPECT_EQ(s.attributesAt(4, &range), colored(20));
    EXPECT_EQ(range, (TextRange{3, 3}));
    EXPECT_EQ(s.attributesAt(8, &range), colored(30));
    EXPECT_EQ(range, (TextRange{6, 3}));
    EXPECT_TRUE(s.attributesAt(9).isEmpty());   // past the end
    // Takes indices 2 to 6. The runs are counted from the new start, so the b run moves from 3 to
    // 1.
    const AttributedString mid = s.substring({2, 5});
    EXPECT_EQ(mid.string(), QStringLiteral("abbbc"));
    ASSERT_EQ(mid.runs().size(), 3);
    EXPECT_EQ(mid.runs().at(1).range, (TextRange{1, 3}));
    expectNormalised(mid);
}

TEST(AttributedString, InsertedTextTakesTheNeighbouringAttributes)
{
    // probe is the index where the X lands. An insert takes the attributes of the character before
    // it, or of the first character when there is none before. Replacing {4, 3} removes "bbc" and
    // takes red 20 from index 4; {7, 50} is cut to the two characters left, so the X takes red 30.
    const struct {
        const char *name;
        TextRange range;
        QString expectedText;
        qsizetype probe;
        int expectedRed;
    } cases[] = {
        {"insert at the start takes the first character's", {0, 0}, QStringLiteral("Xaaabbbccc"), 0, 10},
        {"insert after a run takes the character before", {3, 0}, QStringLiteral("aaaXbbbccc"), 3, 10},
        {"replace takes the first replaced character's", {4, 3}, QStringLiteral("aaabXcc"), 4, 20},
        {"insert at the end takes the last character's", {9, 0}, QStringLiteral("aaabbbcccX"), 9, 30},
        {"a range beyond the end is clamped", {7, 50}, QStringLiteral("aaabbbcX"), 7, 30},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AttributedString s = threeRuns();
        s.replaceCharacters(c.range, QStringLiteral("X"));
        EXPECT_EQ(s.string(), c.expectedText);
        EXPECT_EQ(redAt(s, c.probe), c.expectedRed);
        expectNormalised(s);
    }
}

TEST(AttributedString, EditsSplitAndMergeRuns)
{
    AttributedString s = threeRuns();
    // Colouring the middle like its neighbours leaves one run.
    s.setAttributes(colored(10), {3, 6});
    EXPECT_EQ(s.runs().size(), 1);
    expectNormalised(s);

    s = threeRuns();
    TextAttributes underline;
    underline.setUnderlineStyle(UnderlineStyle::Single);
    // Covers indices 2 to 6, which cuts the first and last runs in two: aa, a, bbb, c, cc make
    // five. Index 7 is the first character after the underline.
    s.addAttributes(underline, {2, 5});
    EXPECT_EQ(s.runs().size(), 5);
    EXPECT_EQ(s.attributesAt(2).underlineStyle(), UnderlineStyle::Single);
    EXPECT_EQ(redAt(s, 2), 10);   // adding keeps the other attributes
    EXPECT_EQ(s.attributesAt(7).underlineStyle(), 0);
    expectNormalised(s);
    // Without the underline the cut pieces are equal neighbours again and must join back into the
    // three runs.
    s.removeAttribute(TextAttribute::UnderlineStyle, {0, s.length()});
    EXPECT_TRUE(s == threeRuns());

    // Deleting the middle run joins equal outer runs.
    AttributedString joined;
    joined.append(QStringLiteral("aa"), colored(1));
    joined.append(QStringLiteral("bb"), colored(2));
    joined.append(QStringLiteral("cc"), colored(1));
    joined.deleteCharacters({2, 2});
    EXPECT_EQ(joined.string(), QStringLiteral("aacc"));
    EXPECT_EQ(joined.runs().size(), 1);

    // Replacing with an attributed string keeps its runs.
    AttributedString inserted;
    inserted.append(QStringLiteral("X"), colored(99));
    inserted.append(QStringLiteral("Y"), colored(20));
    AttributedString t = threeRuns();
    // Y has the same red 20 as the b run after it, so the two must become one run, while X stays
    // on its own.
    t.replaceCharacters({3, 0}, inserted);
    EXPECT_EQ(t.string(), QStringLiteral("aaaXYbbbccc"));
    EXPECT_EQ(redAt(t, 3), 99);
    EXPECT_EQ(t.attributesAt(4).foregroundColor(), colored(20).foregroundColor());
    expectNormalised(t);
}

TEST(AttributedString, AttachmentsCompareByContents)
{
    TextAttributes a, b, c;
    // a and b hold separate wrappers, so they are equal only if the contents are compared. c has
    // the same name, size and byte count, which leaves the bytes as the only difference.
    a.setAttachment(TextAttachment(FileWrapper::regularFile("png", QStringLiteral("x.png")), QSizeF(10, 10)));
    b.setAttachment(TextAttachment(FileWrapper::regularFile("png", QStringLiteral("x.png")), QSizeF(10, 10)));
    c.setAttachment(TextAttachment(FileWrapper::regularFile("gif", QStringLiteral("x.png")), QSizeF(10, 10)));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    AttributedString s(QStringLiteral("x"));
    // An attachment sits on a placeholder character in the text, which carries it as an attribute.
    s.append(QString(QChar(TextAttachment::Character)), a);
    EXPECT_TRUE(s.containsAttachments());
    EXPECT_FALSE(threeRuns().containsAttachments());
}

} // namespace
