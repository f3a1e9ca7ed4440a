/*
 * Checks how a title is shortened at its head, tail or middle to fit a width. Tables with a real
 * font give known results, and a measure of 10 points per UTF-16 unit lets other tables place a
 * cut exactly where a rule is at stake. A sweep over every half point then checks properties that
 * must hold at any width instead of fixed strings. The two forms of truncateWithAttributes used
 * here differ in taking a font or a measuring function. The trimming of spaces and dots is also
 * tested by itself, since the sweep uses it as a yardstick.
 */
#include "app/themes/Truncate.h"
#include "app/themes/Truncate_p.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QTextBoundaryFinder>

#include <vector>

using namespace Truncate;

namespace {

// A single UTF-16 unit, which the sweep relies on when it takes the right side from one position
// after the ellipsis.
const QString kEllipsis(QChar(0x2026));

// The limits in the table are measured with the same font that the shortening uses, so the rows
// compare strings with each other and contain no measured numbers.
QFont fixedFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(13);
    return font;
}

double width(const QString &text)
{
    return widthInPoints(text, fixedFont());
}

// Every UTF-16 unit 10 points wide, the ellipsis 10 or as given: cuts land where a test wants.
Measure unitMeasure(double ellipsisWidth = 10)
{
    // Captures the width by value because the function outlives this call. With an ellipsis of 30,
    // "a…b" measures 10 + 30 + 10 = 50.
    return [ellipsisWidth](const QString &s) {
        double w = 0;
        for (QChar c : s)
            w += c == QChar(0x2026) ? ellipsisWidth : 10;
        return w;
    };
}

// Both ends of the text have to count as boundaries: for a head cut the left side is empty and the
// sweep asks about position 0.
bool isGraphemeBoundary(const QString &text, qsizetype position)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    return finder.isAtBoundary();
}

} // namespace

TEST(StringTruncation, FixedFontTable)
{
    const QString hello = QStringLiteral("Hello World");
    struct Row {
        const char *name;
        QString text;
        double width;
        int style;
        QString expected;
    };
    // Limits are mostly the width of the expected result, so that result just fits. Taking 0.01
    // off "Hello W…" drops the W, and the space then next to the cut goes as well, leaving
    // "Hello…". However small or negative the limit, one character stays on each side that is
    // kept, unless trimming removes it: six spaces end as a bare ellipsis. The style numbers 0, 1,
    // 2 and 6 leave the text whole even at width 5.
    const std::vector<Row> rows = {
        {"exact width, head", hello, width(hello), TruncatingHead, hello},
        {"exact width, tail", hello, width(hello), TruncatingTail, hello},
        {"space before the cut is trimmed, tail", hello, width(QStringLiteral("Hello…")), TruncatingTail,
         QStringLiteral("Hello…")},
        {"just too narrow for Hello W", hello, width(QStringLiteral("Hello W…")) - 0.01, TruncatingTail,
         QStringLiteral("Hello…")},
        {"space after the cut is trimmed, head", hello, width(QStringLiteral("…World")), TruncatingHead,
         QStringLiteral("…World")},
        {"leading dot dropped when shortened", QStringLiteral(".hidden file name"),
         width(QStringLiteral("hidden…")), TruncatingTail, QStringLiteral("hidden…")},
        {"leading dot kept when it fits", QStringLiteral(".hidden"), width(QStringLiteral(".hidden")),
         TruncatingTail, QStringLiteral(".hidden")},
        {"dots next to the cut", QStringLiteral("Draft... final"), width(QStringLiteral("Draft…")),
         TruncatingTail, QStringLiteral("Draft…")},
        {"ideographic spaces next to the cut", QStringLiteral("メモ\u3000\u3000一覧表"),
         width(QStringLiteral("…一覧表")), TruncatingHead, QStringLiteral("…一覧表")},
        {"single unit, head", QStringLiteral("W"), 1, TruncatingHead, QStringLiteral("W")},
        {"single unit, tail", QStringLiteral("W"), 1, TruncatingTail, QStringLiteral("W")},
        {"single unit, middle", QStringLiteral("W"), 1, TruncatingMiddle, QStringLiteral("W")},
        {"two units, tail", QStringLiteral("WM"), 1, TruncatingTail, QStringLiteral("W…")},
        {"two units, head", QStringLiteral("WM"), 1, TruncatingHead, QStringLiteral("…M")},
        {"two units, middle", QStringLiteral("WM"), 1, TruncatingMiddle, QStringLiteral("W…M")},
        {"zero width keeps one character, tail", hello, 0, TruncatingTail, QStringLiteral("H…")},
        {"negative width keeps one character, head", hello, -20, TruncatingHead, QStringLiteral("…d")},
        {"negative width, middle", hello, -20, TruncatingMiddle, QStringLiteral("H…d")},
        {"only spaces trimmed away", QStringLiteral("      "), 1, TruncatingTail, kEllipsis},
        {"empty, tail", QString(), -1, TruncatingTail, QString()},
        {"empty, head", QString(), -1, TruncatingHead, QString()},
        {"empty, middle", QString(), 0, TruncatingMiddle, QString()},
        {"style 0", hello, 5, 0, hello},
        {"style 1", hello, 5, 1, hello},
        {"style 2", hello, 5, 2, hello},
        {"style 6", hello, 5, 6, hello},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(truncateWithAttributes(row.text, fixedFont(), row.width, row.style), row.expected);
    }
}

TEST(StringTruncation, MiddleSplitsTheRoomBetweenBothSides)
{
    struct Row {
        const char *name;
        QString text;
        double width;
        double ellipsisWidth;
        QString expected;
    };
    // Half of the limit plus half of the ellipsis is what one side may fill together with the
    // ellipsis. For 70 that is 40, less 10 for the ellipsis, so three units a side and 30 + 10 +
    // 30 = 70 in all. At the exact width, 55 less 10 leaves 45, room for four units. In the row
    // with dots the sides are "ab." and " hi" before trimming.
    const std::vector<Row> rows = {
        // half = trunc(35 + 5) = 40: each side 30 wide.
        {"plain", QStringLiteral("abcdefghij"), 70, 10, QStringLiteral("abc…hij")},
        // half = trunc(37.5 + 5) = 42: the fraction is dropped, still three per side.
        {"odd width", QStringLiteral("abcdefghij"), 75, 10, QStringLiteral("abc…hij")},
        // The limit must exceed the width: exactly as wide is shortened, half = 55.
        {"exact width", QStringLiteral("abcdefghij"), 100, 10, QStringLiteral("abcd…ghij")},
        {"wider than the text", QStringLiteral("abcdefghij"), 100.5, 10, QStringLiteral("abcdefghij")},
        {"spaces and dots next to the ellipsis", QStringLiteral("ab. .cdefg hi"), 70, 10,
         QStringLiteral("ab…hi")},
        // Narrower than the ellipsis: half (25) holds the whole title, which must not be doubled.
        {"room narrower than the ellipsis", QStringLiteral("ab"), 20, 30, QStringLiteral("a…b")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(truncateWithAttributes(row.text, unitMeasure(row.ellipsisWidth), row.width, TruncatingMiddle),
                  row.expected);
    }
}

TEST(StringTruncation, CutsNeverSplitACharacter)
{
    // One character in two UTF-16 units, 20 points wide by the unit measure. With "ab" before it
    // and a limit of 40, 30 points remain beside the ellipsis: "ab" takes 20 and half of the emoji
    // would fit, but the whole does not.
    const QString smile = QStringLiteral("\U0001F600");
    // Three emoji of two units each and two joiners make eight units, 80 points, for a single
    // character. In the middle row each side has room for 70 only, yet the first and last
    // character stay whole, so the result is wider than its limit of 150.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // Each flag is a pair of regional indicators, four units in all. At a limit of 90 the head cut
    // has 80 points left: "ab" and the second flag take 60, and the first flag would need 40 more.
    // A cut after one indicator would break the pair.
    const QString flags = QStringLiteral("\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA");
    struct Row {
        const char *name;
        QString text;
        double width;
        int style;
        QString expected;
    };
    // Unit widths of 10: a cut by UTF-16 units would fit one unit more than a whole character.
    const std::vector<Row> rows = {
        {"combining mark at the cut", QStringLiteral("Cafe\u0301 au lait"), 50, TruncatingTail,
         QStringLiteral("Caf…")},
        {"surrogate pair at the cut", QStringLiteral("ab") + smile + QStringLiteral("cd"), 40, TruncatingTail,
         QStringLiteral("ab…")},
        {"surrogate pair at a head cut", QStringLiteral("ab") + smile + QStringLiteral("cd"), 40,
         TruncatingHead, QStringLiteral("…cd")},
        {"joined emoji at the cut", QStringLiteral("ab") + family + QStringLiteral("c"), 90, TruncatingTail,
         QStringLiteral("ab…")},
        {"flags stay paired", flags + QStringLiteral("ab"), 90, TruncatingHead,
         kEllipsis + QStringLiteral("\U0001F1E9\U0001F1EA") + QStringLiteral("ab")},
        {"joined emoji on both sides of the middle", family + QStringLiteral("xyz") + family, 150,
         TruncatingMiddle, family + kEllipsis + family},
        // A single character of several units stays whole, as a single unit does.
        {"single emoji, tail", smile, 5, TruncatingTail, smile},
        {"single emoji, head", smile, 5, TruncatingHead, smile},
        {"single emoji, middle", smile, 5, TruncatingMiddle, smile},
        {"single accented letter, tail", QStringLiteral("e\u0301"), 5, TruncatingTail,
         QStringLiteral("e\u0301")},
        {"two emoji, tail", smile + smile, 5, TruncatingTail, smile + kEllipsis},
        {"two emoji, head", smile + smile, 5, TruncatingHead, kEllipsis + smile},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(truncateWithAttributes(row.text, unitMeasure(), row.width, row.style), row.expected);
    }
}

// Every width from nothing to the whole title: a shortened title holds one ellipsis with whole
// characters of the title on its sides, no space or dot beside it, and fits unless only one
// character is left on a side.
TEST(StringTruncation, EveryWidthGivesAWellFormedResult)
{
    // Mixes accents, an emoji, a dash, and spaces and dots between words, so cuts land beside each
    // of them. It contains no ellipsis, so the one counted below must come from the shortening.
    const QString text = QStringLiteral("Réunion. du 12 mai \U0001F600 — notes finales.txt");
    const double full = width(text);
    for (int style : {int(TruncatingHead), int(TruncatingTail), int(TruncatingMiddle)}) {
        // Goes one point past the full width so that the unshortened result is reached for the
        // middle style too, which needs more room than the exact width.
        for (double w = 0; w <= full + 1; w += 0.5) {
            SCOPED_TRACE(testing::Message() << "style " << style << " width " << w);
            const QString result = truncateWithAttributes(text, fixedFont(), w, style);
            if (result == text) {
                // Head and tail return the title at its exact width; the middle style does so only
                // when the limit is greater.
                EXPECT_TRUE(style == TruncatingMiddle ? w > full : w >= full);
                continue;
            }
            // Fatal, because the position taken next is meaningless without exactly one ellipsis.
            ASSERT_EQ(result.count(kEllipsis), 1);
            const qsizetype at = result.indexOf(kEllipsis);
            const QString left = result.left(at);
            const QString right = result.mid(at + 1);
            EXPECT_TRUE(text.startsWith(left));
            EXPECT_TRUE(text.endsWith(right));
            EXPECT_TRUE(isGraphemeBoundary(text, left.size()));
            // The right side is a suffix of the title, so its start there is the title's length
            // less its own.
            EXPECT_TRUE(isGraphemeBoundary(text, text.size() - right.size()));
            // The function trims both ends, but the title starts with "R" and ends with "t". Only
            // the end beside the ellipsis can therefore differ, and that is the one being checked.
            EXPECT_EQ(omitSpacesAndDotsAtBothEnds(left), left);
            EXPECT_EQ(omitSpacesAndDotsAtBothEnds(right), right);
            if (style == TruncatingHead) {
                EXPECT_TRUE(left.isEmpty());
            }
            if (style == TruncatingTail) {
                EXPECT_TRUE(right.isEmpty());
            }
            // A side stops short of fitting only when a single character is left on it.
            const bool leftAtMinimum = style != TruncatingHead && left.size() < 2;
            const bool rightAtMinimum = style != TruncatingTail && right.size() < 2;
            if (!leftAtMinimum && !rightAtMinimum) {
                // The small allowance absorbs rounding in the sums of fractional widths.
                EXPECT_LE(width(result), w + 1e-9);
            }
        }
    }
}

TEST(StringTruncation, OmitSpacesAndDotsAtBothEnds)
{
    struct Row {
        QString text;
        QString expected;
    };
    // Spaces, ideographic spaces and dots are removed in any mixture, but only from the ends: "a.
    // b" keeps its dot. A tab is not trimmed, and a text of dots alone becomes empty.
    const std::vector<Row> rows = {
        {QStringLiteral(" . notes . "), QStringLiteral("notes")},
        {QStringLiteral("\u3000memo\u3000"), QStringLiteral("memo")},
        {QStringLiteral("a. b"), QStringLiteral("a. b")},
        {QStringLiteral("..."), QString()},
        {QString(), QString()},
        {QStringLiteral("\tx\t"), QStringLiteral("\tx\t")},
        // A dot carrying a combining mark is one character, not a bare dot.
        {QStringLiteral(".\u0301x"), QStringLiteral(".\u0301x")},
    };
    for (const Row &row : rows) {
        // These rows have no name, so the input itself marks a failure.
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(omitSpacesAndDotsAtBothEnds(row.text), row.expected);
    }
}
