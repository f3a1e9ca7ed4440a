/*
 * Tests queries on rich text that contains attachment cells: plain text, cell lookup, font and
 * colour replacement, and measuring. Strings are joined from runs, with a cell present as an
 * attribute on object replacement characters, and results are compared with positions counted by
 * hand. The measuring test takes its expected numbers from the font file itself.
 */
#include "framework/AttributeKeys.h"
#include "framework/AttributedStringQueries.h"
#include "framework/Color.h"
#include "framework/Font.h"
#include "framework/RBAttachmentCell.h"
#include "framework/RBCheckboxAttachmentCell.h"
#include "framework/RichString.h"

#include <gtest/gtest.h>

#include <QRawFont>

using namespace orvik;
namespace Queries = orvik::AttributedStringQueries;
namespace Key = orvik::AttributeKey;

namespace {

// The measuring test needs this very file and stops at its validity check when the file cannot be
// loaded.
const QString kDejaVuSans = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");

// `count` object replacement characters holding the cell.
RichString cellText(const AttachmentCellPointer &cell, int count = 1)
{
    // With a count above 1 the characters form one run sharing one cell, which should count as a
    // single attachment.
    return RichString(QString(count, QChar(0xFFFC)), {{Key::Attachment, QVariant::fromValue(cell)}});
}

RichString concat(std::initializer_list<RichString> parts)
{
    RichString s;
    for (const RichString &part : parts)
        s.append(part);
    return s;
}

} // namespace

TEST(AttributedStringQueries, PlainTextPutsEachCellsTextInItsPlace)
{
    const auto checkbox = RBCheckboxAttachmentCell::create();
    checkbox->setState(1);
    const auto base = RBAttachmentCell::create();
    const RichString s = concat({RichString(QStringLiteral("a")), cellText(checkbox),
                                 RichString(QStringLiteral("b")), cellText(base, 2),
                                 RichString(QStringLiteral("c"))});
    // Were this text empty, the comparison below could not tell a cell written out from a cell
    // dropped.
    ASSERT_FALSE(checkbox->stringRepresentation().isEmpty());
    EXPECT_EQ(Queries::plainText(s), QStringLiteral("a") + checkbox->stringRepresentation()
                                         + QStringLiteral("b c"))
        << "a base cell is one space, once for its two characters";

    // A value of another type under the attachment key is text.
    const RichString odd(QStringLiteral("xy"), {{Key::Attachment, QStringLiteral("not a cell")}});
    EXPECT_EQ(Queries::plainText(odd), QStringLiteral("xy"));
    EXPECT_TRUE(Queries::attachmentCells(odd).isEmpty());
    EXPECT_EQ(Queries::plainText(RichString()), QString());
}

TEST(AttributedStringQueries, CellsAreFoundByIdentityInTextOrder)
{
    const auto first = RBAttachmentCell::create();
    const auto second = RBCheckboxAttachmentCell::create();
    // Positions: "ab" is 0 and 1, the first cell 2 and 3, "c" 4 and the second cell 5. The lookup
    // gives the first position of a run.
    const RichString s = concat({RichString(QStringLiteral("ab")), cellText(first, 2),
                                 RichString(QStringLiteral("c")), cellText(second)});
    EXPECT_EQ(Queries::indexOfCell(s, first.get()), 2);
    EXPECT_EQ(Queries::indexOfCell(s, second.get()), 5);

    const auto twin = RBAttachmentCell::create();
    twin->setUUIDBytes(first->UUIDBytes());
    // Sharing the identifier makes the twin equal to the first cell. With that established, not
    // finding it shows that the search compares pointers.
    ASSERT_TRUE(twin->isEqualToCell(*first));
    EXPECT_EQ(Queries::indexOfCell(s, twin.get()), Queries::NotFound) << "equal is not the same";
    EXPECT_EQ(Queries::indexOfCell(RichString(), first.get()), Queries::NotFound);

    // The first cell spans two characters but is listed once.
    EXPECT_EQ(Queries::attachmentCells(s), (QList<AttachmentCellPointer>{first, second}));
    struct Row {
        Range range;
        QList<AttachmentCellPointer> cells;
    };
    // The text is 6 long. {3, 3} begins inside the first cell's run and still reports it; {5, 100}
    // is cut at the end; {6, 10} and {50, 10} touch nothing; {-5, 8} ends before 3, so it reaches
    // the first cell at 2.
    const Row rows[] = {
        {{0, 2}, {}},
        {{3, 3}, {first, second}},
        {{5, 100}, {second}},
        {{6, 10}, {}},
        {{50, 10}, {}},
        {{-5, 8}, {first}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.range.location << ", " << row.range.length);
        EXPECT_EQ(Queries::attachmentCellsInRange(s, row.range), row.cells);
    }
}

TEST(AttributedStringQueries, FontSizeAndColourReplaceEveryRunsOwn)
{
    const Font sans(QStringLiteral("DejaVuSans"), 12);
    const Font serif(QStringLiteral("DejaVuSerif-Bold"), 20);
    const Color ctRed = Color::genericRGB(1, 0, 0, 1);
    // The runs cover 0 to 1, 2 to 3 and 4; the last has no attributes, to show what happens to
    // text without a font.
    const RichString s = concat({RichString(QStringLiteral("ab"), {{Key::Font, QVariant::fromValue(sans)}}),
                                 RichString(QStringLiteral("cd"), {{Key::Font, QVariant::fromValue(serif)},
                                                                    {Key::NSUnderlineStyle, 1}}),
                                 RichString(QStringLiteral("e"))});

    const RichString resized = Queries::attributedStringWithFontSize(s, 9, std::nullopt);
    EXPECT_EQ(resized.string(), s.string());
    // Each run keeps its own typeface and changes only in size.
    EXPECT_EQ(resized.attributeAt(Key::Font, 0).value<Font>(), sans.withPointSize(9));
    EXPECT_EQ(resized.attributeAt(Key::Font, 2).value<Font>(), serif.withPointSize(9));
    EXPECT_EQ(resized.attributeAt(Key::NSUnderlineStyle, 3), QVariant(1));
    // Resizing does not give a font to a run that had none.
    EXPECT_TRUE(resized.attributesAt(4).isEmpty());

    // The colour goes in as generic RGB and is expected back as device RGB with the same
    // components.
    const RichString coloured = Queries::attributedStringWithFontSize(s, 9, ctRed);
    for (qsizetype i = 0; i < s.length(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(coloured.attributeAt(Key::NSForegroundColor, i).value<Color>(),
                  Color::deviceRGB(1, 0, 0, 1))
            << "a desktop colour, also on the run without a font";
    }
    EXPECT_EQ(Queries::attributedStringWithFontSize(RichString(), 9, ctRed), RichString());
}

TEST(AttributedStringQueries, SizeIsTheTypographicWidthAndLineHeightPlusTwo)
{
    const QRawFont raw(kDejaVuSans, 12);
    ASSERT_TRUE(raw.isValid());
    const QString text = QStringLiteral("Hello, world ");
    const Font font(QStringLiteral("DejaVuSans"), 12, kDejaVuSans);
    const RichString s(text, {{Key::Font, QVariant::fromValue(font)}});

    qreal width = 0;
    // The expected width is the sum of the glyph advances, which counts the trailing space that a
    // measure of the inked area would miss.
    for (const QPointF &advance : raw.advancesForGlyphIndexes(raw.glyphIndexesForString(text)))
        width += advance.x();
    const QSizeF size = Queries::size(s);
    EXPECT_NEAR(size.width(), width, 0.5) << "trailing space included";
    EXPECT_NEAR(size.height(), raw.ascent() + raw.descent() + raw.leading() + 2.0, 1.0);
    // Doubling the text must nearly double the width, so long text is not wrapped to a second
    // line.
    EXPECT_GT(Queries::size(RichString(text + text, {{Key::Font, QVariant::fromValue(font)}})).width(),
              1.9 * size.width());
    // Empty text gets no extra 2 in height either.
    EXPECT_EQ(Queries::size(RichString()), QSizeF(0, 0));
}
