/*
 * Lays styled strings out with RBFramesetter and checks the linked RBLine list it makes: ranges,
 * links, geometry, hit testing and relayout after edits. Two helpers carry much of the work:
 * expectSoundList walks the list and compares it with the frame's own lines, and expectSameLayout
 * sets one layout against another, often a fresh full layout from laidOut. The relayout tests
 * share one RichString with the framesetter, edit it first and then call invalidateLayout with the
 * range before and after the edit. Container size and scale are set before the layout call that is
 * to use them.
 */
#include "framework/AttributeKeys.h"
#include "framework/Font.h"
#include "framework/ParagraphStyle.h"
#include "framework/RBFrame.h"
#include "framework/RBFramesetter.h"
#include "framework/RBLine.h"
#include "framework/RBLineEnumerator.h"
#include "framework/RichString.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <random>

using orvik::AttributeDictionary;
using orvik::CTParagraphStyle;
using orvik::Range;
using orvik::RichString;
namespace Key = orvik::AttributeKey;

namespace {

// The style is copied into the attribute, so the pointer need only last for the call. Without one
// the paragraph style key is left out altogether, not set to a default.
AttributeDictionary attributes(const QString &font = QStringLiteral("DejaVuSans"), double size = 12,
                               const CTParagraphStyle *style = nullptr)
{
    AttributeDictionary result{{Key::CTFont, QVariant::fromValue(orvik::Font(font, size))}};
    if (style)
        result.insert(Key::CTParagraphStyle, QVariant::fromValue(*style));
    return result;
}

// AlignmentMovesOnlyAlignedLines below shows what the numbers do: 1 moves a line to the right
// edge, 2 centres it, and the default 4 leaves it at x 0.
CTParagraphStyle spacedStyle(double before, double after, double lineSpacing = 0, quint8 alignment = 4)
{
    CTParagraphStyle style;
    style.paragraphSpacingBefore = before;
    style.paragraphSpacing = after;
    style.lineSpacing = lineSpacing;
    style.alignment = alignment;
    return style;
}

// Builds on its own copy of the text, so later edits to the caller's string do not reach this
// layout. The width counts in scaled units: 320 at scale 2 breaks lines as 160 does at scale 1.
// The check is an EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
std::unique_ptr<RBFramesetter> laidOut(const RichString &text, qreal width = 300, double scale = 1)
{
    auto setter = std::make_unique<RBFramesetter>(std::make_shared<RichString>(text));
    setter->setContainerSize(QSizeF(width, 1e6));
    EXPECT_TRUE(setter->setDocumentScaling(scale));
    setter->invalidateLayout();
    return setter;
}

QList<std::shared_ptr<RBLine>> linesOf(const RBFramesetter &setter)
{
    return setter.lineEnumerator().allObjects();
}

// The list from the top line, checked for cycles, symmetric links, the frame and coverage.
void expectSoundList(const RBFramesetter &setter)
{
    ASSERT_EQ(setter.frames().size(), 1);
    const auto &frameLines = setter.frames().first()->lines();
    std::shared_ptr<RBLine> previous;
    qsizetype walked = 0;
    qsizetype end = 0;
    for (auto line = setter.topLine(); line; line = line->nextLine()) {
        // Fatal, because a cycle would otherwise keep this loop running for ever; it also keeps
        // the index below within the list.
        ASSERT_LT(walked, frameLines.size()) << "the links run past the frame's lines (a cycle?)";
        EXPECT_EQ(frameLines[walked], line) << "line " << walked;
        EXPECT_EQ(line->previousLine(), previous) << "line " << walked;
        EXPECT_EQ(line->parentFrame(), setter.frames().first());
        EXPECT_EQ(line->lineNumber(), quint64(walked));
        // Each line must begin where the one before ended. With the first at 0, no empty line
        // range and the final end equal to the text's length, the lines cover the text without gap
        // or overlap: 17 characters with a newline at index 10 give {0, 11} and {11, 6}.
        EXPECT_EQ(line->range().location, end) << "line " << walked;
        EXPECT_GT(line->range().length, 0) << "line " << walked;
        EXPECT_EQ(line->stringRange(), line->range()) << "line " << walked;
        end = line->range().end();
        previous = line;
        ++walked;
    }
    EXPECT_EQ(walked, frameLines.size());
    EXPECT_EQ(end, setter.textStorage()->length());
}

void expectSameLayout(const RBFramesetter &actual, const RBFramesetter &expected)
{
    const auto a = linesOf(actual);
    const auto e = linesOf(expected);
    ASSERT_EQ(a.size(), e.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "line " << i);
        EXPECT_EQ(a[i]->range(), e[i]->range());
        EXPECT_EQ(a[i]->lineNumber(), e[i]->lineNumber());
        EXPECT_NEAR(a[i]->origin().x(), e[i]->origin().x(), 1e-9);
        EXPECT_NEAR(a[i]->origin().y(), e[i]->origin().y(), 1e-6);
        EXPECT_DOUBLE_EQ(a[i]->ascent(), e[i]->ascent());
        EXPECT_DOUBLE_EQ(a[i]->descent(), e[i]->descent());
        EXPECT_DOUBLE_EQ(a[i]->width(), e[i]->width());
        EXPECT_DOUBLE_EQ(a[i]->lineSpacing(), e[i]->lineSpacing());
        EXPECT_DOUBLE_EQ(a[i]->paragraphSpacingBefore(), e[i]->paragraphSpacingBefore());
        EXPECT_DOUBLE_EQ(a[i]->paragraphSpacingAfter(), e[i]->paragraphSpacingAfter());
    }
}

const QString kWords[] = {u"a"_qs, u"lantern"_qs, u"of"_qs, u"notes"_qs, u"tide"_qs,
                          u"shelving"_qs, u"W"_qs, u"quietly"_qs, u"\t"_qs, u"12345"_qs};

// A paragraph of random words ending in a newline, one style over all of it; some carry a
// second font in the middle.
RichString randomParagraph(std::mt19937 &random)
{
    std::uniform_int_distribution<int> wordCount(0, 24);
    // Both ends of the distribution are included, hence the - 1. A word count of 0 gives a
    // paragraph that is a bare newline.
    std::uniform_int_distribution<int> word(0, std::size(kWords) - 1);
    std::uniform_int_distribution<int> small(0, 3);
    QString text;
    const int count = wordCount(random);
    for (int i = 0; i < count; ++i)
        text += kWords[word(random)] + u' ';
    text += u'\n';
    const quint8 alignments[] = {0, 1, 2, 4};
    const CTParagraphStyle style = spacedStyle(small(random) * 2, small(random) * 3, small(random),
                                               alignments[small(random)]);
    RichString paragraph(text, attributes(QStringLiteral("DejaVuSans"), 10 + small(random) * 2, &style));
    // The length test keeps the second font inside the text and off the newline: 7 characters give
    // the range {2, 3}, which ends at 5. The second font carries the same style, so the paragraph
    // keeps one set of spacings.
    if (text.size() > 6 && small(random) == 0) {
        AttributeDictionary other = attributes(QStringLiteral("DejaVuSerif"), 18, &style);
        paragraph.setAttributes(other, {2, text.size() / 2});
    }
    return paragraph;
}

QList<Range> paragraphsOf(const QString &text)
{
    // The ranges include their newline: two letters, a newline and another newline give {0, 3} and
    // {3, 1}. Text after the last newline gets no range, so the caller's text has to end in one,
    // as randomParagraph's does.
    QList<Range> result;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i) == u'\n') {
            result.append({start, i + 1 - start});
            start = i + 1;
        }
    return result;
}

} // namespace

TEST(LineLayout, EmptyTextHasOneFrameAndNoLines)
{
    const auto setter = laidOut(RichString(), 300);
    ASSERT_EQ(setter->frames().size(), 1);
    EXPECT_TRUE(setter->frames().first()->lines().isEmpty());
    EXPECT_EQ(setter->frames().first()->pathBoundingBox(), QRectF(10, 10, 300, 200));
    EXPECT_EQ(setter->suggestedContainerSize(), QSizeF(300, 10));
    EXPECT_EQ(setter->lineAtIndex(0), nullptr);
    EXPECT_EQ(setter->lastLine(), nullptr);
    EXPECT_EQ(setter->topLine(), nullptr);
}

TEST(LineLayout, LinesStandOnePointApartAndCoverTheText)
{
    QString text;
    for (int i = 0; i < 40; ++i)
        text += u"words to wrap "_qs;
    text += u"\n\nlast"_qs;
    const auto setter = laidOut(RichString(text, attributes()), 120);
    expectSoundList(*setter);
    const auto lines = linesOf(*setter);
    ASSERT_GT(lines.size(), 4);
    for (qsizetype i = 1; i < lines.size(); ++i)
        EXPECT_NEAR(lines[i]->occupiedFrame().top(), lines[i - 1]->occupiedFrame().bottom() + 1.0, 1e-9)
            << "line " << i;
    for (const auto &line : lines)
        EXPECT_LE(line->width(), 120 + 12) << "only trailing spaces may pass the width";
    EXPECT_NEAR(setter->suggestedContainerSize().height(), lines.last()->occupiedFrame().bottom() + 10, 1e-9);
    EXPECT_EQ(lines.last()->range(), (Range{text.size() - 4, 4}));
}

TEST(LineLayout, ParagraphSpacingBelongsToTheFirstLineOfTheFollowingParagraph)
{
    const CTParagraphStyle style = spacedStyle(6, 4);
    QString paragraph;
    for (int i = 0; i < 12; ++i)
        paragraph += u"spacing "_qs;
    const RichString text(paragraph + u'\n' + paragraph, attributes(QStringLiteral("DejaVuSans"), 12, &style));
    const auto setter = laidOut(text, 150);
    const auto lines = linesOf(*setter);
    qsizetype second = -1;
    // Finds the line that starts right after the newline. If none does, second stays -1 and the
    // ASSERT_GE stops the test before the list is indexed with it.
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i]->range().location == paragraph.size() + 1)
            second = i;
    ASSERT_GE(second, 2) << "the first paragraph needs two lines";
    ASSERT_LT(second + 1, lines.size()) << "the second paragraph needs two lines";
    // This line lies inside the first paragraph and carries no paragraph spacing, so it serves as
    // the base height. The second paragraph's first line is taller by 6 + 4 = 10: its own space
    // before and the space after of the paragraph above. typographicFrame leaves both out.
    const qreal plain = lines[1]->occupiedFrame().height();
    EXPECT_NEAR(lines[0]->occupiedFrame().height(), plain + 6, 1e-9);
    EXPECT_NEAR(lines[second]->occupiedFrame().height(), plain + 10, 1e-9);
    EXPECT_NEAR(lines[second + 1]->occupiedFrame().height(), plain, 1e-9);
    EXPECT_NEAR(lines[second]->typographicFrame().height(), lines[1]->typographicFrame().height(), 1e-9);
}

TEST(LineLayout, ScaleHalvesTheBreakWidthAndMultipliesMetrics)
{
    const CTParagraphStyle centred = spacedStyle(3, 2, 1, 2);
    QString text;
    for (int i = 0; i < 30; ++i)
        text += u"scaled "_qs;
    const RichString rich(text + u"\nend"_qs, attributes(QStringLiteral("DejaVuSans"), 12, &centred));
    const auto one = laidOut(rich, 160, 1);
    const auto two = laidOut(rich, 320, 2);
    const auto a = linesOf(*one);
    const auto b = linesOf(*two);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), 2);
    for (qsizetype i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "line " << i);
        EXPECT_EQ(a[i]->range(), b[i]->range());
        // width() stays in unscaled units while the ascent, the descent and the spacings come back
        // multiplied. Placing a line therefore takes width() times the scale: one 50 wide is
        // centred at (320 - 2 × 50) / 2 = 110.
        EXPECT_DOUBLE_EQ(b[i]->width(), a[i]->width());
        EXPECT_DOUBLE_EQ(b[i]->ascent(), 2 * a[i]->ascent());
        EXPECT_DOUBLE_EQ(b[i]->descent(), 2 * a[i]->descent());
        EXPECT_DOUBLE_EQ(b[i]->lineSpacing(), 2 * a[i]->lineSpacing());
        EXPECT_DOUBLE_EQ(b[i]->paragraphSpacingBefore(), 2 * a[i]->paragraphSpacingBefore());
        EXPECT_DOUBLE_EQ(b[i]->paragraphSpacingAfter(), 2 * a[i]->paragraphSpacingAfter());
        EXPECT_NEAR(b[i]->origin().x(), (320 - 2 * b[i]->width()) / 2, 1e-9);
        // The full layout moves by the scaled descent, as the relayout does: every gap is
        // the one point between lines, at any scale.
        if (i > 0) {
            EXPECT_NEAR(b[i]->occupiedFrame().top(), b[i - 1]->occupiedFrame().bottom() + 1.0, 1e-9);
        }
    }
    EXPECT_NEAR(b[0]->origin().y(), b[0]->descent() + b[0]->lineSpacing() + 1.0, 1e-9);
}

TEST(LineLayout, AScaleOfZeroOrLessIsRefused)
{
    RBFramesetter setter(std::make_shared<RichString>(u"refused\nscale"_qs, attributes()));
    // NaN compares false with 0 either way and infinity is above it, so a plain test for zero or
    // less would let both through; they have to be refused as well, with the old scale kept.
    for (const double scale : {0.0, -1.0, -0.0, std::nan(""), double(INFINITY)}) {
        SCOPED_TRACE(scale);
        EXPECT_FALSE(setter.setDocumentScaling(scale));
        EXPECT_EQ(setter.documentScaling(), 1.0);
    }
    EXPECT_TRUE(setter.setDocumentScaling(0.5));
    EXPECT_EQ(setter.documentScaling(), 0.5);
    setter.invalidateLayout();
    expectSoundList(setter);
}

TEST(LineLayout, NoWidthStillTakesOneCharacterAsSeenPerLine)
{
    // "e" + combining acute stays together; the emoji pair is one character as seen.
    const QString text = u"ab e\u0301 \U0001F600\n\nc"_qs;
    // With no room at all a line must still take something, or the layout would never get past the
    // first character; expectSoundList demands a length above 0.
    for (const qreal width : {0.0, -5.0, 1.0}) {
        SCOPED_TRACE(width);
        const auto setter = laidOut(RichString(text, attributes()), width);
        expectSoundList(*setter);
        for (const auto &line : linesOf(*setter)) {
            const QString shown = text.mid(line->range().location, line->range().length);
            // A lone e would mean that its accent had gone to the next line, and a lone 0xD83D
            // that the emoji's surrogate pair was split.
            EXPECT_NE(shown, u"e"_qs);
            EXPECT_NE(shown, QString(QChar(0xD83D)));
        }
    }
}

TEST(LineLayout, LinkingOneWayLinksBothAndTheEnumeratorWalksOnce)
{
    auto a = std::make_shared<RBLine>();
    auto b = std::make_shared<RBLine>();
    auto c = std::make_shared<RBLine>();
    b->setPreviousLine(a);
    b->setNextLine(c);
    EXPECT_EQ(a->nextLine(), b);
    EXPECT_EQ(c->previousLine(), b);
    RBLineEnumerator enumerator(a);
    EXPECT_EQ(enumerator.nextObject(), a);
    // nextObject has used up a, so allObjects gives what is left and leaves the enumerator at its
    // end.
    EXPECT_EQ(enumerator.allObjects(), (QList<std::shared_ptr<RBLine>>{b, c}));
    EXPECT_EQ(enumerator.nextObject(), nullptr);
    EXPECT_TRUE(enumerator.allObjects().isEmpty());
    // c was the last owner. A laid-out line lives through the frame's list or a caller's pointer,
    // not through its neighbours.
    c.reset();
    EXPECT_EQ(b->nextLine(), nullptr) << "links do not keep lines alive";
}

TEST(LineLayout, QueriesAtTheEndAndOutside)
{
    const QString text = u"first line\nsecond"_qs;
    const auto setter = laidOut(RichString(text, attributes()));
    const auto lines = linesOf(*setter);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(setter->lineAtIndex(0), lines[0]);
    EXPECT_EQ(setter->lineAtIndex(10), lines[0]) << "the newline belongs to its line";
    EXPECT_EQ(setter->lineAtIndex(11), lines[1]);
    // The index one past the text counts as part of the last line, so a caret there has a line; no
    // character stands there, so runAtIndex gives nothing.
    EXPECT_EQ(setter->lineAtIndex(text.size()), lines[1]);
    EXPECT_EQ(setter->lastLine(), lines[1]);
    EXPECT_FALSE(setter->runAtIndex(text.size()).has_value());
    const auto run = setter->runAtIndex(13);
    ASSERT_TRUE(run.has_value());
    EXPECT_LE(run->location, 13);
    EXPECT_GT(run->location + run->length, 13);
    EXPECT_FALSE(run->glyphs.isEmpty());

    RBLine stray;
    stray.setBaseLocation(text.size());
    EXPECT_FALSE(setter->paragraphAttributesOfLine(stray).has_value());
}

TEST(LineLayout, RunsFollowTheFontsAndDraw)
{
    RichString text(u"plain bold plain"_qs, attributes());
    text.setAttributes(attributes(QStringLiteral("DejaVuSans-Bold"), 20), {6, 4});
    const auto setter = laidOut(text);
    const auto bold = setter->runAtIndex(7);
    ASSERT_TRUE(bold.has_value());
    EXPECT_EQ(bold->location, 6);
    EXPECT_EQ(bold->length, 4);

    QImage image(200, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.translate(10, 40);
        RBRunDraw(*bold, &painter, {0, 0}, 0, false);
    }
    bool inked = false;
    for (int y = 0; y < image.height() && !inked; ++y)
        for (int x = 0; x < image.width() && !inked; ++x)
            inked = qGray(image.pixel(x, y)) < 128;
    EXPECT_TRUE(inked);
    RBRunDrawWithScaling(*bold, nullptr, {0, 0}, 0, false, 2); // logs and draws nothing
}

TEST(LineLayout, HitTestingRoundTripsAtEveryScale)
{
    const QString text = u"hit testing the caret\nnext"_qs;
    for (const double scale : {1.0, 2.0, 0.5}) {
        SCOPED_TRACE(scale);
        const auto setter = laidOut(RichString(text, attributes()), 1000, scale);
        const auto first = setter->topLine();
        ASSERT_TRUE(first);
        EXPECT_DOUBLE_EQ(first->offsetForStringIndex(0), 0);
        qreal previous = -1;
        for (qsizetype i = 0; i <= 21; ++i) {
            const qreal x = first->offsetForStringIndex(i);
            EXPECT_GT(x, previous) << "index " << i;
            previous = x;
            // A position just right of a caret must round back to that caret's index. The offsets
            // are scaled, so the 0.2 is scaled too and stays the same share of a character.
            EXPECT_EQ(first->CTLineGetStringIndexForPosition(QPointF(x + 0.2 * scale, 3)), i) << "index " << i;
        }
        EXPECT_NEAR(first->offsetForStringIndex(21), first->width() * scale, 0.5 * scale);
        // The second line counts in the text storage, from its own start.
        const auto second = first->nextLine();
        EXPECT_DOUBLE_EQ(second->offsetForStringIndex(22), 0);
        EXPECT_EQ(second->CTLineGetStringIndexForPosition(QPointF(1e4, 0)), text.size());
    }
}

TEST(LineLayout, AlignmentMovesOnlyAlignedLines)
{
    struct Row { quint8 alignment; double expectedX; };
    const QString text = u"short"_qs;
    for (const Row row : {Row{0, -1}, Row{1, 1}, Row{2, 0.5}, Row{3, -1}, Row{4, -1}}) {
        SCOPED_TRACE(int(row.alignment));
        const CTParagraphStyle style = spacedStyle(0, 0, 0, row.alignment);
        const auto setter = laidOut(RichString(text, attributes(QStringLiteral("DejaVuSans"), 12, &style)), 200);
        const auto line = setter->topLine();
        const qreal expected = row.expectedX < 0 ? 0 : (200 - line->width()) * row.expectedX;
        EXPECT_NEAR(line->origin().x(), expected, 1e-9);
    }
}

TEST(LineLayout, RelayoutAnswersTheUnmovedRangeOnlyWhenHeightsAgree)
{
    const CTParagraphStyle style = spacedStyle(2, 3);
    const AttributeDictionary small = attributes(QStringLiteral("DejaVuSans"), 12, &style);
    auto text = std::make_shared<RichString>(u"one\ntwo\nthree\n"_qs, small);
    RBFramesetter setter(text);
    setter.invalidateLayout();

    // Same count and height: the answer reaches to the following line.
    text->replaceCharacters({4, 4}, u"owt\n"_qs);
    // Old and new range match because four characters replace four. The answer ends at index 8,
    // the start of the following line; when the height differs, as below, it has length 0.
    EXPECT_EQ(setter.invalidateLayout(Range{4, 4}, Range{4, 4}), (Range{4, 4}));
    expectSoundList(setter);

    // A taller paragraph: nothing is kept.
    text->setAttributes(attributes(QStringLiteral("DejaVuSans"), 30, &style), {4, 4});
    EXPECT_EQ(setter.invalidateLayout(Range{4, 4}, Range{4, 4}), (Range{4, 0}));
    expectSameLayout(setter, *laidOut(*text));
}

TEST(LineLayout, RelayoutAppendsAndDeletesAtTheEnd)
{
    const AttributeDictionary plain = attributes();
    auto text = std::make_shared<RichString>(u"first\n"_qs, plain);
    RBFramesetter setter(text);
    setter.invalidateLayout();

    // The first range counts in the text before the edit and the second in the text after it:
    // nothing at 6 becomes 12 characters at 6, and the deletion below turns that round.
    text->append(RichString(u"second\nthird"_qs, plain));
    EXPECT_EQ(setter.invalidateLayout(Range{6, 0}, Range{6, 12}), (Range{6, 0}));
    expectSoundList(setter);
    expectSameLayout(setter, *laidOut(*text));
    EXPECT_EQ(setter.lastLine()->range(), (Range{13, 5}));

    text->deleteCharacters({6, 12});
    setter.invalidateLayout(Range{6, 12}, Range{6, 0});
    expectSoundList(setter);
    EXPECT_EQ(setter.lastLine(), setter.topLine());
    EXPECT_EQ(setter.lastLine()->nextLine(), nullptr);
    EXPECT_NEAR(setter.suggestedContainerSize().height(), setter.lastLine()->occupiedFrame().bottom(), 1e-9);

    text->deleteCharacters({0, 6});
    setter.invalidateLayout(Range{0, 6}, Range{0, 0});
    EXPECT_EQ(setter.topLine(), nullptr);
    EXPECT_TRUE(setter.frames().first()->lines().isEmpty());
}

TEST(LineLayout, RangesOffTheLineBoundariesLayEverythingOutAgain)
{
    // Inside one line the line before and after the edit are the same line; splicing there
    // would link the list into a cycle.
    struct Row { Range oldRange; Range newRange; };
    // Lines start at 0, 6 and 11 and the text ends at 17; an edit can be spliced in only if it
    // begins and ends at such places.
    const Row rows[] = {
        {{2, 3}, {2, 3}},   // inside the first line
        {{0, 3}, {0, 3}},   // ends inside the first line
        {{2, 6}, {2, 6}},   // starts inside, ends on a boundary
        {{6, 0}, {7, 0}},   // locations differ
        {{6, 0}, {6, 99}},  // past the text
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.oldRange.location << "," << row.oldRange.length);
        auto text = std::make_shared<RichString>(u"alpha\nbeta\ngamma\n"_qs, attributes());
        RBFramesetter setter(text);
        setter.invalidateLayout();
        // Holding the old top line keeps its address in use, so a new line cannot get the same one
        // and the inequality below proves a new layout.
        const auto kept = setter.topLine();
        EXPECT_EQ(setter.invalidateLayout(row.oldRange, row.newRange), (Range{0, 0}));
        expectSoundList(setter);
        expectSameLayout(setter, *laidOut(*text));
        EXPECT_NE(setter.topLine(), kept) << "laid out again";
    }

    // insertLines with `to` before `from` is refused the same way.
    auto text = std::make_shared<RichString>(u"alpha\nbeta\ngamma\n"_qs, attributes());
    RBFramesetter setter(text);
    setter.invalidateLayout();
    const auto lines = linesOf(setter);
    // Joining the third line forward to the first would make the links run in a ring.
    setter.insertLines({}, lines[2], lines[0], 0);
    expectSoundList(setter);
    setter.insertLines({}, lines[1], lines[1], 0); // stale lines of the earlier layout
    expectSoundList(setter);
}

TEST(LineLayout, RandomParagraphEditsRelayoutAsAFullLayoutWould)
{
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        // The seed is fixed, so a failing step comes up again at the same place.
        std::mt19937 random(20261227);
        auto text = std::make_shared<RichString>();
        for (int i = 0; i < 12; ++i)
            text->append(randomParagraph(random));
        RBFramesetter setter(text);
        setter.setContainerSize(QSizeF(180 * scale, 1e6));
        ASSERT_TRUE(setter.setDocumentScaling(scale));
        setter.invalidateLayout();

        for (int step = 0; step < 150; ++step) {
            SCOPED_TRACE(testing::Message() << "step " << step);
            const QList<Range> paragraphs = paragraphsOf(text->string());
            const int count = int(paragraphs.size());
            // The value count is possible and means the end of the text. first equal to last
            // removes nothing, and added may be 0, so inserts, deletions, replacements and empty
            // edits can all occur.
            const int first = std::uniform_int_distribution<int>(0, count)(random);
            const int last = std::min(count, first + std::uniform_int_distribution<int>(0, 2)(random));
            const qsizetype location = first < count ? paragraphs[first].location : text->length();
            const qsizetype end = last < count ? paragraphs[last].location : text->length();
            RichString replacement;
            const int added = std::uniform_int_distribution<int>(0, 3)(random);
            for (int i = 0; i < added; ++i)
                replacement.append(randomParagraph(random));

            // The edit takes whole paragraphs, so both ends fall on line boundaries and the
            // relayout may splice.
            text->replaceCharacters({location, end - location}, replacement);
            const Range answer = setter.invalidateLayout(Range{location, end - location},
                                                         Range{location, replacement.length()});
            // An ASSERT inside a helper returns from that helper only; the wrapper makes it end
            // the test.
            ASSERT_NO_FATAL_FAILURE(expectSoundList(setter));
            const auto full = laidOut(*text, 180 * scale, scale);
            ASSERT_NO_FATAL_FAILURE(expectSameLayout(setter, *full));
            EXPECT_LE(answer.end(), text->length());
            // The helpers' EXPECT failures do not stop anything by themselves. Leaving here
            // reports the first bad step rather than the many that could build on it.
            if (HasFailure())
                return;
        }
    }
}
