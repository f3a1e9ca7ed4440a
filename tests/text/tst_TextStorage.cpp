// The live text storage: attributed strings go into the document and come back unchanged, edits
// are undo steps, typed text takes its neighbour's attributes, and attachments are laid out and
// drawn by their cells. Long texts go in a step at a time, their paragraphs packed into blocks.

#include "TextTestHelpers.h"

#include "platform/text/RtfReader.h"
#include "platform/text/TextStorage.h"
#include "tests/support/TestSupport.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace platform;

// A cell whose size and offset a test can change at any time and which records how it was drawn.
// The storage is not told of a change to these fields, so a test that changes the size must call
// invalidateLayout afterwards.
class FakeCell : public TextAttachmentCell {
public:
    explicit FakeCell(QSizeF s, QPointF offset = {}) : size(s), offset(offset) {}
    QSizeF cellSize() const override { return size; }
    QPointF cellBaselineOffset() const override { return offset; }
    // Paints nothing, so pixels that change in an image come from somewhere else. The frame is
    // kept as passed, which lets a test check the units it is given in.
    void drawWithFrame(QPainter &, const QRectF &frame) override
    {
        ++draws;
        lastFrame = frame;
    }
    QSizeF size;
    QPointF offset;
    int draws = 0;
    QRectF lastFrame;
};

TextAttributes withFont(const QString &name, double size, bool bold = false, bool italic = false)
{
    TextAttributes a;
    TextFont f;
    f.postScriptName = name;
    f.pointSize = size;
    f.bold = bold;
    f.italic = italic;
    a.setFont(f);
    return a;
}

// The attachment shares the cell with the test, which can go on changing it and reading its
// counters. QByteArrayLiteral takes the length from the literal and so keeps the zero byte inside
// it; a plain C string would end there.
TextAttachment picture(std::shared_ptr<TextAttachmentCell> cell, const QString &name = QStringLiteral("file.tiff"))
{
    TextAttachment a(FileWrapper::regularFile(QByteArrayLiteral("II*\0picture bytes"), name), QSizeF(40, 30));
    a.setCell(std::move(cell));
    return a;
}

// Takes the base by value and adds the attachment to it, so a picture can have a font as well and
// the caller's attributes stay as they were.
TextAttributes attached(const TextAttachment &attachment, TextAttributes base = {})
{
    base.setAttachment(attachment);
    return base;
}

// One UTF-16 unit, so a picture takes exactly one index in the positions the tests work out.
const QString obj = QString(QChar(TextAttachment::Character));

// Every attribute kind, each set to something other than its empty value.
AttributedString everyAttribute()
{
    AttributedString s;
    TextAttributes font = withFont(QStringLiteral("Helvetica-Bold"), 13.5, true, false);
    {
        TextFont f = *font.font();
        f.familyClass = TextFont::FamilyClass::Swiss;
        f.charset = 77;
        font.setFont(f);
    }
    s.appendRun(QStringLiteral("font "), font);
    TextAttributes colors;
    TextColor fg = TextColor::fromRgb8(10, 20, 30, 200);
    fg.space = TextColor::Space::GenericRGB;
    // Plain black with a catalogue name: the name has to survive beside components that look like
    // an ordinary colour.
    TextColor named = TextColor::fromRgb8(0, 0, 0);
    named.catalogName = QStringLiteral("labelColor");
    colors.setForegroundColor(fg);
    colors.setBackgroundColor(named);
    s.appendRun(QStringLiteral("colours "), colors);
    TextAttributes lines;
    // A line kind, a pattern and a by-word flag in one value. Qt's character format has no double
    // or by-word underline, so this comes back only if the storage keeps the attribute itself
    // beside what Qt draws.
    lines.setUnderlineStyle(UnderlineStyle::Double | UnderlineStyle::PatternDashDot | UnderlineStyle::ByWord);
    lines.setUnderlineColor(TextColor::fromRgb8(1, 2, 3));
    lines.setStrikethroughStyle(UnderlineStyle::Thick);
    lines.setStrikethroughColor(TextColor::fromRgb8(4, 5, 6));
    // This is the run with index 2, which TypedTextTakesTheAttributesBeforeIt picks by number. A
    // run put in before it would make that test use other attributes.
    s.appendRun(QStringLiteral("lines "), lines);
    TextAttributes raised;
    raised.setBaselineOffset(3.25);
    raised.setSuperscript(1);
    s.appendRun(QStringLiteral("up "), raised);
    TextAttributes lowered;
    lowered.setSuperscript(-1);
    lowered.setKern(1.5);
    s.appendRun(QStringLiteral("down "), lowered);
    TextAttributes link;
    link.setLink(QStringLiteral("https://example.org/a?b=c"));
    s.appendRun(QStringLiteral("link"), link);
    return s;
}

// The numbers are those ShowsWhatQtCanShow calculates with: a first line at 20 against a head
// indent of 10, and a tail indent of -15. A Qt block format has room for one line height rule, so
// the minimum, maximum and multiple can't all be in it, yet all of them must be read back.
ParagraphStyle fullParagraphStyle()
{
    ParagraphStyle p;
    p.alignment = TextAlignment::Center;
    p.baseWritingDirection = WritingDirection::RightToLeft;
    p.firstLineHeadIndent = 20;
    p.headIndent = 10;
    p.tailIndent = -15;
    p.tabStops = {TextTab{28, TextTab::Kind::Left}, TextTab{56, TextTab::Kind::Decimal}, TextTab{90, TextTab::Kind::Right}};
    p.defaultTabInterval = 36;
    p.lineSpacing = 2;
    p.minimumLineHeight = 14;
    p.maximumLineHeight = 20;
    p.lineHeightMultiple = 1.2;
    p.paragraphSpacing = 6;
    p.paragraphSpacingBefore = 4;
    return p;
}

// Several tests rely on the positions in this text. The first break is at 15, "second" starts at
// 16, the empty paragraph's break is at 23, and "fourth" runs from 24 to the end at 30.
AttributedString paragraphs()
{
    AttributedString s;
    TextAttributes centred;
    centred.setParagraphStyle(fullParagraphStyle());
    ParagraphStyle right;
    right.alignment = TextAlignment::Right;
    TextAttributes r;
    r.setParagraphStyle(right);
    s.appendRun(QStringLiteral("first paragraph\n"), centred);
    s.appendRun(QStringLiteral("second\n\nfourth"), r);
    return s;
}

// The storage must give back the length, the characters and the attributes it was given. The
// second set goes into a storage that already holds text, so leftovers of the first would show as
// extra characters or formats.
void expectRoundTrip(const AttributedString &text)
{
    TextStorage storage;
    storage.setAttributedString(text);
    EXPECT_EQ(storage.length(), text.length());
    EXPECT_EQ(storage.string(), text.string());
    const AttributedString back = storage.attributedString();
    EXPECT_TRUE(back == text) << firstDifference(text, back);
    // A second set replaces the first entirely.
    storage.setAttributedString(text);
    EXPECT_TRUE(storage.attributedString() == text);
}

TEST(TextStorage, RoundTripsEveryKindOfText)
{
    auto cell = std::make_shared<FakeCell>(QSizeF(40, 30));
    const TextAttributes bold = withFont(QStringLiteral("Menlo-Bold"), 11, true);
    // Two attachments without a cell, one a file and one a folder. The storage has to keep the
    // wrapper itself, as there is no cell to stand for it.
    TextAttachment plain(FileWrapper::regularFile(QByteArrayLiteral("%PDF-1.4 ..."), QStringLiteral("report 1.pdf")));
    TextAttachment package(FileWrapper::directory({{QStringLiteral("a.txt"), FileWrapper::regularFile("x", QStringLiteral("a.txt"))}},
                                                  QStringLiteral("Bundle.pages")));

    AttributedString withPictures;
    withPictures.appendRun(QStringLiteral("see "), bold);
    withPictures.appendRun(obj, attached(picture(cell), bold));
    withPictures.appendRun(QStringLiteral(" and "), bold);
    withPictures.appendRun(obj, attached(plain));
    withPictures.appendRun(obj, attached(package));
    withPictures.appendRun(obj + obj, attached(picture(cell, QStringLiteral("twice.tiff"))));   // one run, two characters
    // The attachment covers the line break too, which in a document is a paragraph boundary and
    // not an object. It must still be on the break when the text is read back.
    withPictures.appendRun(QStringLiteral("\n") + obj, attached(picture(std::make_shared<FakeCell>(QSizeF(5, 5)))));

    AttributedString separators;
    // A Qt document marks the end of a block in one way, so which of \r, \n or U+2029 stood there
    // has to be remembered apart from it. \r\n must come back as two characters, and U+2028 must
    // not turn into a paragraph break.
    separators.appendRun(QStringLiteral("a\u2028b\rc\r\nd\u2029e"), bold);
    separators.appendRun(QStringLiteral("\n\n"), TextAttributes());

    // The rows include the limits: no text, a text that is nothing but a break, one that ends in a
    // break and so has an empty last paragraph, and an object character that belongs to no
    // attachment and must remain plain text.
    const struct {
        const char *name;
        AttributedString text;
    } cases[] = {
        {"empty", AttributedString()},
        {"plain", AttributedString(QStringLiteral("just some words"))},
        {"a lone line break", AttributedString(QStringLiteral("\n"))},
        {"ending in a line break", AttributedString(QStringLiteral("one\ntwo\n"), bold)},
        {"every attribute", everyAttribute()},
        {"paragraph styles", paragraphs()},
        {"line separators and other breaks", separators},
        {"attachments with and without cells", withPictures},
        {"an object character without attachment", AttributedString(QStringLiteral("x") + obj + QStringLiteral("y"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectRoundTrip(c.text);
    }
}

TEST(TextStorage, SubstringsAndQueriesUseTextIndexes)
{
    auto cell = std::make_shared<FakeCell>(QSizeF(10, 10));
    AttributedString text = paragraphs();
    // The picture at 6 moves what follows by one, so the first break is now at 16 and the text is
    // 31 characters long.
    text.replaceCharacters(TextRange{6, 0}, AttributedString(obj, attached(picture(cell))));
    TextStorage storage;
    storage.setAttributedString(text);
    // Among the ranges are an empty one, one across the first break (15 to 17), the break alone
    // (16) and one that reaches past the end.
    const TextRange ranges[] = {{0, 0}, {0, 5}, {3, 20}, {15, 3}, {16, 1}, {5, text.length() - 5}, {text.length() - 3, 50}};
    for (const TextRange &r : ranges) {
        SCOPED_TRACE(r.location);
        // The expected range is cut to the text by hand, while the storage gets the range as it
        // stands and has to cut it itself: {28, 50} must give the last three characters.
        const AttributedString want = text.substring(TextRange{r.location, std::min(r.length, text.length() - r.location)});
        EXPECT_TRUE(storage.attributedSubstring(r) == want) << firstDifference(want, storage.attributedSubstring(r));
    }
    for (qsizetype i = 0; i < text.length(); ++i) {
        // The effective range is compared as well as the attributes. A storage that splits a run
        // at a block boundary would return the right attributes over too short a range.
        TextRange got, want;
        EXPECT_EQ(storage.attributesAt(i, &got), text.attributesAt(i, &want)) << i;
        EXPECT_EQ(got, want) << i;
    }
    // At the end: the last character's.
    EXPECT_EQ(storage.attributesAt(text.length()), text.attributesAt(text.length() - 1));

    ASSERT_TRUE(storage.attachmentAt(6).has_value());
    // Compares pointers: the storage must hand out the cell it was given and not a copy, or
    // changes to the cell would not reach the view.
    EXPECT_EQ(storage.attachmentAt(6)->cell(), cell);
    EXPECT_FALSE(storage.attachmentAt(5).has_value());
    const auto all = storage.attachmentsInRange(TextRange{0, storage.length()});
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.first().first, 6);
    // The range starts just behind the picture at 6, so an off-by-one at its start would find it.
    EXPECT_TRUE(storage.attachmentsInRange(TextRange{7, 20}).isEmpty());
}

// Falls back to the tests' own folder if the shared one is not there. The caller compares the
// result with that folder and so doesn't go through the same files twice.
QString corpusFolder()
{
    const QString shared = QDir(testsupport::fixturePath()).absoluteFilePath(QStringLiteral("../../../shared/fixtures/rtf"));
    if (QFileInfo(shared).isDir())
        return QDir::cleanPath(shared);
    return testsupport::fixturePath(QStringLiteral("rtf"));
}

TEST(TextStorage, RoundTripsTheRtfFixtures)
{
    QStringList folders{testsupport::fixturePath(QStringLiteral("rtf"))};
    if (corpusFolder() != folders.first())
        folders.append(corpusFolder());
    int files = 0;
    TextStorage storage;   // one storage for all: each set replaces the last text
    for (const QString &folder : folders) {
        const QDir dir(folder);
        // An .rtfd is a folder on disk, so directories have to be listed along with files.
        for (const QString &name : dir.entryList({QStringLiteral("*.rtf"), QStringLiteral("*.rtfd")},
                                                 QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            SCOPED_TRACE(name.toStdString());
            const std::optional<AttributedString> text = RtfReader::readPath(dir.absoluteFilePath(name));
            ASSERT_TRUE(text.has_value());
            storage.setAttributedString(*text);
            const AttributedString back = storage.attributedString();
            EXPECT_TRUE(back == *text) << firstDifference(*text, back);
            ++files;
        }
    }
    // A missing folder lists no entries, and the loops above would then pass without having
    // checked anything.
    EXPECT_GT(files, 40);
}

// Compares the storage after each edit with an AttributedString edited in the same way. Undo and
// redo are called on the document, not on the storage, so the storage has to follow changes it did
// not start.
TEST(TextStorage, EditsAreUndoSteps)
{
    const TextAttributes bold = withFont(QStringLiteral("Helvetica-Bold"), 12, true);
    const TextAttributes red = [] { TextAttributes a; a.setForegroundColor(TextColor::fromRgb8(255, 0, 0)); return a; }();
    AttributedString original;
    original.appendRun(QStringLiteral("Hello "), bold);
    original.appendRun(QStringLiteral("world\nline two"), red);

    TextStorage storage;
    storage.setAttributedString(original);
    QTextDocument *doc = storage.document();
    EXPECT_FALSE(doc->isUndoAvailable());   // loading is no edit

    // The original has 20 characters with the break at 11 and the change of run at 6. The first
    // row takes out 8 to 13, "rld\nli", and so joins two paragraphs and splits them again; the
    // second deletes "llo w" across the two runs.
    const struct {
        const char *name;
        TextRange range;
        AttributedString replacement;
    } cases[] = {
        {"replace across the line break", {8, 6}, AttributedString(QStringLiteral("X\nY"), bold)},
        {"delete", {2, 5}, AttributedString()},
        {"insert at the end", {original.length(), 0}, AttributedString(QStringLiteral("!"), red)},
        {"insert a picture at the start", {0, 0}, AttributedString(obj, attached(picture(std::make_shared<FakeCell>(QSizeF(8, 8)))))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Loading the text again also empties the undo stack, so the rows don't depend on each
        // other.
        storage.setAttributedString(original);
        AttributedString expected = original;
        expected.replaceCharacters(c.range, c.replacement);
        storage.replaceCharacters(c.range, c.replacement);
        EXPECT_TRUE(storage.attributedString() == expected) << firstDifference(expected, storage.attributedString());
        doc->undo();
        EXPECT_TRUE(storage.attributedString() == original) << firstDifference(original, storage.attributedString());
        // One undo has to take the whole edit back. A replacement recorded as a deletion and a
        // separate insertion would leave a step here.
        EXPECT_FALSE(doc->isUndoAvailable());
        doc->redo();
        EXPECT_TRUE(storage.attributedString() == expected) << firstDifference(expected, storage.attributedString());
    }

    // Two edits are two steps, unless the second joins the first.
    storage.setAttributedString(original);
    storage.replaceCharacters(TextRange{0, 0}, QStringLiteral("a"));
    // The second insertion directly follows the first, the case in which Qt may merge typed text
    // into one step. After one undo the "b" must be gone and the "a" still there.
    storage.replaceCharacters(TextRange{1, 0}, QStringLiteral("b"));
    doc->undo();
    EXPECT_EQ(storage.string(), QStringLiteral("aHello world\nline two"));
    storage.replaceCharacters(TextRange{1, 0}, QStringLiteral("b"));
    // The last argument joins this edit to the one before, so a single undo removes both "c" and
    // "b" and leaves the "a" from earlier.
    storage.replaceCharacters(TextRange{2, 0}, QStringLiteral("c"), true);
    doc->undo();
    EXPECT_EQ(storage.string(), QStringLiteral("aHello world\nline two"));

    // Attributes too; undone, the old ones come back, pictures included.
    AttributedString withPicture = original;
    withPicture.replaceCharacters(TextRange{6, 0}, AttributedString(obj, attached(picture(std::make_shared<FakeCell>(QSizeF(8, 8))))));
    storage.setAttributedString(withPicture);
    // The range 0 to 7 includes the picture at 6. Undo therefore has to restore its attachment,
    // not just fonts and colours.
    storage.setAttributes(red, TextRange{0, 8});
    AttributedString expected = withPicture;
    expected.setAttributes(red, TextRange{0, 8});
    EXPECT_TRUE(storage.attributedString() == expected) << firstDifference(expected, storage.attributedString());
    doc->undo();
    EXPECT_TRUE(storage.attributedString() == withPicture) << firstDifference(withPicture, storage.attributedString());
}

TEST(TextStorage, PlainStringsTakeTheNeighboursAttributes)
{
    const TextAttributes bold = withFont(QStringLiteral("Helvetica-Bold"), 12, true);
    const TextAttributes italic = withFont(QStringLiteral("Helvetica-Oblique"), 12, false, true);
    AttributedString original;
    original.appendRun(QStringLiteral("bold"), bold);
    original.appendRun(QStringLiteral("italic"), italic);
    TextStorage storage;
    // "bold" fills 0 to 3 and "italic" 4 to 9. An insertion at 4 lies between the two and must
    // take from the left, and one at 10 has no character at its own position to take from.
    const struct {
        const char *name;
        TextRange range;
        TextAttributes expected;
    } cases[] = {
        {"at the start: the first character's", {0, 0}, bold},
        {"after a run: the character before", {4, 0}, bold},
        {"replacing: the first replaced character's", {5, 2}, italic},
        {"at the end", {10, 0}, italic},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        storage.setAttributedString(original);
        storage.replaceCharacters(c.range, QStringLiteral("NEW"));
        // Looks at the first new character, which now stands at the start of the range whether or
        // not something was replaced there.
        EXPECT_EQ(storage.attributesAt(c.range.location), c.expected);
    }
}

// Types with a QTextCursor, as a text view does, so the storage's own replace is not involved and
// the attributes have to come from the formats in the document.
TEST(TextStorage, TypedTextTakesTheAttributesBeforeIt)
{
    const TextAttributes bold = withFont(QStringLiteral("Helvetica-Bold"), 12, true);
    TextAttributes link;
    link.setLink(QStringLiteral("https://example.org"));
    AttributedString text;
    text.appendRun(QStringLiteral("bold"), bold);
    text.appendRun(QStringLiteral("link"), link);
    text.appendRun(obj, attached(picture(std::make_shared<FakeCell>(QSizeF(8, 8))), bold));
    text.appendRun(QStringLiteral("\nnext"), TextAttributes());
    TextStorage storage;
    storage.setAttributedString(text);
    QTextDocument *doc = storage.document();
    doc->documentLayout();   // as in a view

    // The insertions move what follows. After "x" at 4 the link runs from 5 to 8 and the picture
    // is at 9; after "y" at 7 the picture is at 10, so position 11 is right behind it.
    QTextCursor cursor(doc);
    cursor.setPosition(4);
    cursor.insertText(QStringLiteral("x"));   // end of the bold run
    EXPECT_EQ(storage.attributesAt(4), bold);
    cursor.setPosition(7);
    cursor.insertText(QStringLiteral("y"));   // inside the link
    EXPECT_EQ(storage.attributesAt(7), link);
    cursor.setPosition(11);
    cursor.insertText(QStringLiteral("z"));   // after the picture: its attributes, not the picture
    EXPECT_EQ(storage.attributesAt(11), bold);
    EXPECT_FALSE(storage.attachmentAt(11).has_value());
    EXPECT_TRUE(storage.attachmentAt(10).has_value());
    cursor.insertBlock();   // a new paragraph after the picture: no attachment on the break
    EXPECT_EQ(storage.attributesAt(12), bold);
    EXPECT_EQ(storage.string(), QStringLiteral("boldxliynk") + obj + QStringLiteral("z\n\nnext"));

    // The format given for typing attributes reads back as them.
    for (const TextAttributes &a : {bold, link, TextAttributes(), everyAttribute().runs().at(2).attributes}) {
        // charFormat and attributesOfFormat must undo each other, also for attributes that are
        // empty or that Qt can't show.
        const QTextCharFormat format = storage.charFormat(a);
        EXPECT_EQ(storage.attributesOfFormat(format), a);
        // Typed at the very start with a format of its own, so the result can't come from a
        // neighbour; the letter from the pass before is pushed to the right.
        cursor.setPosition(0);
        cursor.insertText(QStringLiteral("t"), format);
        EXPECT_EQ(storage.attributesAt(0), a);
    }
}

// Checks the Qt formats the storage makes from the attributes. Lengths given in points are
// multiplied by pixelsPerPoint, while the font size stays in points, as Qt has a field for that.
TEST(TextStorage, ShowsWhatQtCanShow)
{
    TextStorage storage;
    const double k = storage.pixelsPerPoint();
    TextAttributes emoji = withFont(QStringLiteral("AppleColorEmoji"), 16);
    TextAttributes lines = withFont(QStringLiteral("Helvetica-BoldOblique"), 14, true, true);
    lines.setUnderlineStyle(UnderlineStyle::Single | UnderlineStyle::PatternDot);
    lines.setUnderlineColor(TextColor::fromRgb8(0, 0, 255));
    lines.setStrikethroughStyle(UnderlineStyle::Single);
    lines.setForegroundColor(TextColor::fromRgb8(255, 0, 0));
    lines.setKern(2);
    lines.setLink(QStringLiteral("https://example.org"));
    lines.setSuperscript(1);

    const QTextCharFormat e = storage.charFormat(emoji);
    // An emoji font name that belongs to macOS is shown with another family, while the size stays
    // as given.
    EXPECT_EQ(e.fontFamilies().toStringList(), QStringList{QStringLiteral("Noto Color Emoji")});
    EXPECT_DOUBLE_EQ(e.fontPointSize(), 16);
    const QTextCharFormat f = storage.charFormat(lines);
    // The name is "Helvetica-BoldOblique", and the family must be the part before the hyphen;
    // weight and slant are expected in fields of their own.
    EXPECT_EQ(f.fontFamilies().toStringList(), QStringList{QStringLiteral("Helvetica")});
    EXPECT_EQ(f.fontWeight(), QFont::Bold);
    EXPECT_TRUE(f.fontItalic());
    EXPECT_EQ(f.underlineStyle(), QTextCharFormat::DotLine);
    EXPECT_EQ(f.underlineColor(), QColor(0, 0, 255));
    EXPECT_TRUE(f.fontStrikeOut());
    EXPECT_EQ(f.foreground().color(), QColor(255, 0, 0));
    EXPECT_DOUBLE_EQ(f.fontLetterSpacing(), 2 * k);
    EXPECT_EQ(f.anchorHref(), QStringLiteral("https://example.org"));
    EXPECT_EQ(f.verticalAlignment(), QTextCharFormat::AlignSuperScript);

    storage.setAttributedString(paragraphs());
    const QTextBlock first = storage.document()->begin();
    const QTextBlockFormat b = first.blockFormat();
    // The mask leaves out the other alignment flags, so this checks the horizontal direction
    // alone.
    EXPECT_EQ(b.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_DOUBLE_EQ(b.leftMargin(), 10 * k);
    // Qt measures the first line from the left margin, so the indent is 20 - 10 = 10. The tail
    // indent of -15 counts from the right edge and becomes a right margin of 15.
    EXPECT_DOUBLE_EQ(b.textIndent(), 10 * k);
    EXPECT_DOUBLE_EQ(b.rightMargin(), 15 * k);
    EXPECT_DOUBLE_EQ(b.topMargin(), 4 * k);
    EXPECT_DOUBLE_EQ(b.bottomMargin(), 6 * k);
    EXPECT_EQ(b.lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
    ASSERT_EQ(b.tabPositions().size(), 3);
    // Qt's delimiter tab stands for the decimal tab stop, the second of the three.
    EXPECT_EQ(b.tabPositions().at(1).type, QTextOption::DelimiterTab);
    EXPECT_DOUBLE_EQ(b.tabPositions().at(2).position, 90 * k);
    // Each paragraph shows its own style, the empty one included.
    for (QTextBlock block = first.next(); block.isValid(); block = block.next())
        EXPECT_EQ(block.blockFormat().alignment(), Qt::AlignRight | Qt::AlignAbsolute) << block.blockNumber();

    // An edit that joins two paragraphs leaves the joined one the first one's style.
    storage.replaceCharacters(TextRange{15, 1}, QString());
    EXPECT_EQ(storage.document()->begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // And a style set on a paragraph shows.
    TextAttributes left;
    ParagraphStyle ls;
    ls.alignment = TextAlignment::Left;
    left.setParagraphStyle(ls);
    // Just the first five characters get the style, yet the whole block shows it: a paragraph that
    // holds several styles goes by the one at its start, as with the join above.
    storage.setAttributes(left, TextRange{0, 5});
    // AlignAbsolute keeps left on the left. Without it Qt mirrors the alignment in right-to-left
    // paragraphs.
    EXPECT_EQ(storage.document()->begin().blockFormat().alignment(), Qt::AlignLeft | Qt::AlignAbsolute);
}

// The block holding position: its first line's natural width and height.
QSizeF lineSize(QTextDocument *doc, int position)
{
    const QTextBlock block = doc->findBlock(position);
    doc->documentLayout()->blockBoundingRect(block);   // lays the block out
    const QTextLine line = block.layout()->lineAt(0);
    return {line.naturalTextWidth(), line.height()};
}

TEST(TextStorage, CellsGiveTheObjectsSizeAndDrawIt)
{
    auto cell = std::make_shared<FakeCell>(QSizeF(40, 30));
    TextStorage storage;
    storage.setAttributedString(AttributedString(obj, attached(picture(cell))));
    QTextDocument *doc = storage.document();
    const double k = storage.pixelsPerPoint();
    EXPECT_NEAR(lineSize(doc, 0).width(), 40 * k, 0.01);
    // The line may be taller than the cell, since the font's own height counts too. The width
    // holds nothing but the object and can be compared closely.
    EXPECT_GE(lineSize(doc, 0).height(), 30 * k);

    // A cell that grows is laid out again.
    cell->size = QSizeF(100, 80);
    storage.invalidateLayout();
    EXPECT_NEAR(lineSize(doc, 0).width(), 100 * k, 0.01);
    EXPECT_GE(lineSize(doc, 0).height(), 80 * k);

    // Drawn by the cell, in points.
    QImage image(400, 300, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is used again.
        QPainter painter(&image);
        doc->drawContents(&painter);
    }
    EXPECT_EQ(cell->draws, 1);
    // The frame is 100 by 80 although the object takes up 100 * k by 80 * k pixels, so the painter
    // is scaled before the cell is called.
    EXPECT_EQ(cell->lastFrame.size(), QSizeF(100, 80));

    // A plain attachment gets an icon and its name; a raised cell stands higher.
    TextAttachment plain(FileWrapper::regularFile(QByteArrayLiteral("data"), QStringLiteral("notes.pdf")));
    // A cell 20 high that is raised by 10 needs a line of at least 30, which the check on position
    // 2 looks for.
    auto raised = std::make_shared<FakeCell>(QSizeF(20, 20), QPointF(0, 10));
    AttributedString two;
    two.appendRun(obj, attached(plain));
    two.appendRun(QStringLiteral("\n"), TextAttributes());
    two.appendRun(obj, attached(picture(raised)));
    storage.setAttributedString(two);
    const QSizeF plainLine = lineSize(doc, 0);
    EXPECT_GT(plainLine.width(), 20);
    EXPECT_GT(plainLine.height(), 10);
    EXPECT_GE(lineSize(doc, 2).height(), 30 * k);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        doc->drawContents(&painter);
    }
    EXPECT_EQ(raised->draws, 1);
    // The fake cell paints nothing and the point is halfway down the first line, so a pixel that
    // is not white comes from the plain attachment.
    EXPECT_NE(image.pixel(5, int(plainLine.height() / 2)), QColor(Qt::white).rgb());   // the icon is drawn
}

// A layout that does the least its base class demands: it measures nothing, draws nothing and
// ignores changes. It serves to see whether a layout put in from outside is given the storage's
// object handler.
class NullLayout : public QAbstractTextDocumentLayout {
public:
    using QAbstractTextDocumentLayout::QAbstractTextDocumentLayout;
    void draw(QPainter *, const PaintContext &) override {}
    int hitTest(const QPointF &, Qt::HitTestAccuracy) const override { return -1; }
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override { return {}; }
    QRectF frameBoundingRect(QTextFrame *) const override { return {}; }
    QRectF blockBoundingRect(const QTextBlock &) const override { return {}; }

protected:
    void documentChanged(int, int, int) override {}
};

TEST(TextStorage, KeepsTheViewsSetupOfTheDocument)
{
    TextStorage storage;
    QTextDocument *doc = storage.document();
    // Must be the object type the storage registers its handler for. A layout returns null for a
    // type that has no handler, so a changed number makes the checks below fail.
    constexpr int objectType = QTextFormat::UserObject + 0x54;
    QAbstractTextDocumentLayout *layout = doc->documentLayout();
    EXPECT_NE(layout->handlerForObject(objectType), nullptr);
    // frameFormat returns a copy, so the margins take effect only once it has been set again.
    QTextFrameFormat frame = doc->rootFrame()->frameFormat();
    frame.setLeftMargin(3);
    frame.setTopMargin(6);
    doc->rootFrame()->setFrameFormat(frame);

    // New text keeps the layout, its handler and the margins.
    storage.setAttributedString(AttributedString(QStringLiteral("a\nb")));
    // Compares pointers: a view holds on to its layout, so loading a text must keep this very
    // object.
    EXPECT_EQ(doc->documentLayout(), layout);
    EXPECT_NE(layout->handlerForObject(objectType), nullptr);
    EXPECT_EQ(doc->rootFrame()->frameFormat().leftMargin(), 3);
    EXPECT_EQ(doc->rootFrame()->frameFormat().topMargin(), 6);

    // A replaced layout gets the handler too.
    doc->setDocumentLayout(new NullLayout(doc));
    EXPECT_NE(doc->documentLayout()->handlerForObject(objectType), nullptr);
}

// The signal carries a position, the number of characters removed and the number added. These
// describe the step from the old text to the new one, so an undo reports the same place with the
// two counts exchanged.
TEST(TextStorage, ReportsChangedCharacters)
{
    TextStorage storage;
    QSignalSpy spy(&storage, &TextStorage::charactersChanged);
    // Takes the report off the spy, so that the next size check counts the reports of one action.
    // A second report for the same edit would fail there.
    const auto last = [&] {
        const QList<QVariant> args = spy.takeLast();
        return std::tuple(args.at(0).toLongLong(), args.at(1).toLongLong(), args.at(2).toLongLong());
    };

    storage.setAttributedString(AttributedString(QStringLiteral("hello\nworld")));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(last(), std::tuple(0LL, 0LL, 11LL));
    // Undo is reported where it changed the text, before a view has shown it too.
    storage.replaceCharacters(TextRange{5, 1}, QStringLiteral("--"));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(last(), std::tuple(5LL, 1LL, 2LL));
    storage.document()->undo();
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(last(), std::tuple(5LL, 2LL, 1LL));

    // With a layout, the document's own places; making the layout is no change.
    storage.document()->documentLayout();
    EXPECT_EQ(spy.size(), 0);
    storage.replaceCharacters(TextRange{11, 0}, QStringLiteral("!"));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(last(), std::tuple(11LL, 0LL, 1LL));
    storage.document()->undo();
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(last(), std::tuple(11LL, 1LL, 0LL));
    QTextCursor cursor(storage.document());
    cursor.setPosition(2);
    cursor.insertText(QStringLiteral("abc"));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(last(), std::tuple(2LL, 0LL, 3LL));
    cursor.setPosition(0);
    // The text is 11 + 3 = 14 characters long by now, so this selects all of it. Qt counts one
    // more for the closing paragraph separator, which must not appear in the report.
    cursor.setPosition(14, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(last(), std::tuple(0LL, 14LL, 0LL));
}

// Long texts: a new text is laid out a step at a time on the event loop, and an edit made
// meanwhile must not stop that short (the layout used to take the height laid out so far for the
// whole text, and the rest was never laid out).
AttributedString longText(const std::shared_ptr<TextAttachmentCell> &cell)
{
    const QString words = QStringLiteral("The quick brown fox jumps over the lazy dog. ");
    AttributedString text;
    text.appendRun(obj, attached(picture(cell)));
    QString body;
    for (int p = 0; p < 1500; ++p) {
        // Starting one character later in every paragraph makes the lines break in different
        // places. With 100 characters and a break each, the 1500 paragraphs come to about 150,000
        // characters.
        for (int i = 0; i < 100; ++i)
            body.append(words.at((i + p) % words.size()));
        body.append(QLatin1Char('\n'));
    }
    body.append(QStringLiteral("The end."));
    text.appendRun(body, withFont(QStringLiteral("DejaVuSans"), 12));
    return text;
}

// Looks at the lines without asking the layout for a size or a rectangle, as such a question would
// itself lay out the text up to the end.
bool lastParagraphLaidOut(QTextDocument *doc)
{
    const QTextLayout *layout = doc->lastBlock().layout();
    return layout && layout->lineCount() > 0;
}

TEST(TextStorage, LongTextsAreLaidOutInStepsAndEditsMeanwhileDoNotCutThatShort)
{
    // The edits get the cell too, for the row that makes it grow. They stay in the first
    // paragraph, where the picture is at 0, so the part still to be laid out lies behind them.
    struct Row {
        const char *name;
        std::function<void(TextStorage &, FakeCell &)> edit;
    } rows[] = {
        {"no edit", [](TextStorage &, FakeCell &) {}},
        {"replace near the top", [](TextStorage &s, FakeCell &) { s.replaceCharacters(TextRange{5, 0}, QStringLiteral("abc")); }},
        {"attributes near the top",
         [](TextStorage &s, FakeCell &) { s.setAttributes(withFont(QStringLiteral("DejaVuSans"), 18, true), TextRange{1, 40}); }},
        {"a cursor typing near the top",
         [](TextStorage &s, FakeCell &) {
             QTextCursor cursor(s.document());
             cursor.setPosition(5);
             cursor.insertText(QStringLiteral("x"));
         }},
        {"undo near the top",
         [](TextStorage &s, FakeCell &) {
             s.replaceCharacters(TextRange{5, 0}, QStringLiteral("abc"));
             s.document()->undo();
         }},
        {"a cell that grew",
         [](TextStorage &s, FakeCell &cell) {
             cell.size = QSizeF(40, 90);
             s.invalidateLayout();
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto cell = std::make_shared<FakeCell>(QSizeF(40, 30));
        TextStorage storage;
        QTextDocument *doc = storage.document();
        doc->setTextWidth(400);
        doc->documentLayout();
        storage.setAttributedString(AttributedString(QStringLiteral("short")));
        // Asking for the size finishes the layout of the short text, so the long one meets a
        // document that has nothing left to lay out.
        doc->documentLayout()->documentSize();

        // Into a document already laid out, the new text still comes a step at a time.
        storage.setAttributedString(longText(cell));
        // Must be looked at before any event is handled: a layout done in one go would already
        // have reached the end.
        EXPECT_FALSE(lastParagraphLaidOut(doc));
        row.edit(storage, *cell);
        // Runs the event loop until the last paragraph has lines, for 20 seconds at most. If the
        // edit had stopped the layout, this would run out of time.
        EXPECT_TRUE(QTest::qWaitFor([&] { return lastParagraphLaidOut(doc); }, 20000));

        // The same text laid out in one go.
        TextStorage reference;
        // Takes the edited text from the storage, so the two heights belong to the same characters
        // and attributes whatever the row did.
        reference.setAttributedString(storage.attributedString());
        reference.document()->setTextWidth(400);
        const double height = reference.document()->documentLayout()->documentSize().height();
        EXPECT_NEAR(doc->documentLayout()->documentSize().height(), height, 0.5);
        const QRectF end = doc->documentLayout()->blockBoundingRect(doc->lastBlock());
        EXPECT_GT(end.height(), 0);
        // Beneath the last paragraph there is just the document's margin. A height taken from a
        // layout that was cut short would not end there.
        EXPECT_NEAR(end.bottom(), height - doc->documentMargin(), 0.5);
    }
}

} // namespace

namespace {

// A long text of every kind of paragraph: styles that change, empty paragraphs, pictures (one on
// a line break), line separators and other breaks of the text itself, right-to-left paragraphs.
AttributedString longMixedText(qsizetype length)
{
    const TextAttributes body = withFont(QStringLiteral("DejaVuSans"), 12);
    ParagraphStyle centred;
    centred.alignment = TextAlignment::Center;
    ParagraphStyle spaced;
    spaced.paragraphSpacing = 6;
    spaced.firstLineHeadIndent = 12;
    TextAttributes c = body;
    c.setParagraphStyle(centred);
    TextAttributes s = body;
    s.setParagraphStyle(spaced);
    const TextAttributes bold = withFont(QStringLiteral("DejaVuSans-Bold"), 12, true);
    auto cell = std::make_shared<FakeCell>(QSizeF(30, 20));
    const QString words = QStringLiteral("The quick brown fox jumps over the lazy dog. ");
    AttributedString text;
    // The length is a lower limit: the last paragraph is finished, so the text may be a little
    // longer than asked for.
    for (int p = 0; text.length() < length; ++p) {
        // In each group of 50 paragraphs, 30 are plain, 15 spaced and 5 centred, so there are long
        // stretches in one style as well as changes.
        const TextAttributes &a = p % 50 < 30 ? body : p % 50 < 45 ? s : c;
        QString paragraph;
        // Gives 10 to 159 characters: p = 10 has 370 % 150 + 10 = 80. There are at least 10, so
        // the separator inserted at 5 below lies within the paragraph.
        for (int i = 0, n = 10 + p * 37 % 150; i < n; ++i)
            paragraph += words.at((i + p) % words.size());
        // The special cases recur at 97, 89, 13 and 211 paragraphs, which have no common factor,
        // so in a long text they meet in changing combinations and in different styles.
        switch (p % 97) {
        case 3: paragraph.insert(5, QChar::LineSeparator); break;
        case 11: paragraph = QStringLiteral("שלום עולם ") + paragraph; break;
        case 23: paragraph.clear(); break;
        default: break;
        }
        text.append(paragraph, a);
        if (p % 89 == 7)
            text.append(obj, attached(picture(cell), a));
        if (p % 13 == 5)
            text.append(QStringLiteral("bold"), bold);
        switch (p % 211) {
        case 17: text.append(QStringLiteral("\r\n"), a); break;
        case 40: text.append(QStringLiteral("\u2029"), a); break;
        case 99: text.append(QStringLiteral("\n"), attached(picture(cell), a)); break;
        default: text.append(QStringLiteral("\n"), a); break;
        }
    }
    return text;
}

// The storage's blocks show the style each paragraph has: the same block formats, paragraph by
// paragraph, as a storage with a block per paragraph.
void expectParagraphsShowTheirStyles(TextStorage &storage, TextStorage &reference)
{
    const QString text = reference.string();
    // Equal strings come first, since the loop uses one position for both documents. A failed
    // ASSERT leaves this helper alone; the calling test goes on.
    ASSERT_TRUE(storage.string() == text) << firstTextDifference(text, storage.string());
    QTextDocument *a = storage.document();
    QTextDocument *b = reference.document();
    // Runs up to and including the text's length, so the last paragraph is compared even if it is
    // empty. The place between \r and \n counts as a paragraph start too.
    for (qsizetype p = 0; p <= text.size(); ++p) {
        if (p > 0 && text.at(p - 1) != u'\n' && text.at(p - 1) != u'\r' && text.at(p - 1) != QChar(0x2029))
            continue;
        ASSERT_TRUE(a->findBlock(int(p)).blockFormat() == b->findBlock(int(p)).blockFormat()) << "paragraph at " << p;
    }
}

// Paragraphs of a long text share blocks; what they hold and show is as with a block each, also
// after edits that join paragraphs of other styles into a block of packed ones, and undo.
TEST(TextStorage, PackedParagraphsKeepTheirTextAndTheirStyles)
{
    const AttributedString text = longMixedText(90 * 1024);
    TextStorage storage;
    storage.setAttributedString(text);
    ASSERT_FALSE(storage.isFilling());
    TextStorage reference;
    // Text put in by replaceCharacters gets a block per paragraph, where setAttributedString packs
    // several into one. The two ways in give the same text in two structures to compare.
    reference.replaceCharacters(TextRange{0, 0}, text);
    EXPECT_TRUE(storage.attributedString() == text) << firstDifference(text, storage.attributedString());
    // The packed document must have less than a quarter of the blocks; otherwise the comparisons
    // below would say little about packing.
    EXPECT_LT(storage.document()->blockCount() * 4, reference.document()->blockCount());
    expectParagraphsShowTheirStyles(storage, reference);

    const TextAttributes bold = withFont(QStringLiteral("DejaVuSans-Bold"), 12, true);
    TextAttributes right = bold;
    ParagraphStyle r;
    r.alignment = TextAlignment::Right;
    right.setParagraphStyle(r);
    // The first break before a paragraph in another style, and one in the middle of a block.
    const qsizetype styleBreak = [&] {
        // Finds a run with a paragraph style that begins right after a break and returns the
        // break's position, or -1 if there is none, which the check below turns into a failure.
        for (const AttributedString::Run &run : text.runs()) {
            if (run.range.location > 0 && run.attributes.paragraphStyle() && text.string().at(run.range.location - 1) == u'\n')
                return run.range.location - 1;
        }
        return qsizetype(-1);
    }();
    ASSERT_GT(styleBreak, 0);
    const qsizetype middle = text.string().indexOf(u'\n', 40000);
    const TextAttributes aPicture = attached(picture(std::make_shared<FakeCell>(QSizeF(8, 8))));
    struct Row {
        const char *name;
        std::function<void(TextStorage &)> edit;
    } rows[] = {
        {"a cursor deletes a break before another style",
         [&](TextStorage &s) {
             QTextCursor cursor(s.document());
             cursor.setPosition(int(styleBreak));
             // The deletion is put in an edit block, because a single undo further down has to
             // bring back the text and the styles together.
             cursor.beginEditBlock();
             cursor.deleteChar();
             cursor.endEditBlock();
         }},
        {"a cursor deletes across paragraphs of several styles",
         [&](TextStorage &s) {
             QTextCursor cursor(s.document());
             cursor.beginEditBlock();
             // From 30 characters before the change of style to 2000 after it. Both ends lie
             // inside paragraphs, so what is left of them joins.
             cursor.setPosition(int(styleBreak) - 30);
             cursor.setPosition(int(styleBreak) + 2000, QTextCursor::KeepAnchor);
             cursor.removeSelectedText();
             cursor.endEditBlock();
         }},
        {"a paragraph style set in a block", [&](TextStorage &s) { s.setAttributes(right, TextRange{middle - 10, 30}); }},
        {"text of another style put in", [&](TextStorage &s) {
             // The last piece has no break of its own, so "three and " runs into the paragraph
             // that began at this place.
             AttributedString put(QStringLiteral("one\ntwo\nthree"), right);
             put.append(QStringLiteral(" and "), bold);
             s.replaceCharacters(TextRange{middle + 1, 0}, put);
         }},
        {"a picture over a paragraph break",
         [&](TextStorage &s) { s.setAttributes(aPicture, TextRange{middle - 2, 4}); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TextStorage packed;
        packed.setAttributedString(text);
        TextStorage separate;
        separate.replaceCharacters(TextRange{0, 0}, text);
        // Here the text itself went in as an edit. Clearing the stack leaves the row's edit as the
        // only step, as it is in the packed storage.
        separate.document()->clearUndoRedoStacks();
        row.edit(packed);
        row.edit(separate);
        EXPECT_TRUE(packed.attributedString() == separate.attributedString())
            << firstDifference(separate.attributedString(), packed.attributedString());
        expectParagraphsShowTheirStyles(packed, separate);
        // Both documents must be back at the start after one undo, with the formats of their
        // blocks as well as the text.
        packed.document()->undo();
        separate.document()->undo();
        EXPECT_TRUE(packed.attributedString() == text) << firstDifference(text, packed.attributedString());
        expectParagraphsShowTheirStyles(packed, separate);
        packed.document()->redo();
        separate.document()->redo();
        expectParagraphsShowTheirStyles(packed, separate);
    }

    // A line separator typed among packed paragraphs (in their format) stays one, also after an
    // undo and a redo.
    QTextCursor cursor(storage.document());
    // Inside a shared block a paragraph's end is not the end of a block, so a typed line separator
    // has to be told apart from it when the text is read.
    cursor.setPosition(int(middle - 5));
    cursor.beginEditBlock();
    cursor.insertText(QString(QChar::LineSeparator));
    cursor.endEditBlock();
    EXPECT_EQ(storage.string().at(middle - 5), QChar::LineSeparator);
    // What follows the new separator has moved on by one place and is otherwise unchanged.
    EXPECT_EQ(storage.string().mid(middle - 4), text.string().mid(middle - 5));
    storage.document()->undo();
    EXPECT_EQ(storage.string(), text.string());
    storage.document()->redo();
    EXPECT_EQ(storage.string().at(middle - 5), QChar::LineSeparator);
}

// A text mapped to what the document holds of it: every kind of break as '\n'.
QString breaksAsNewlines(QString s)
{
    // Replaces characters one for one, so positions stay valid and \r\n becomes two newlines. The
    // document's raw text marks breaks with other characters than the text did, and this puts both
    // into one form.
    for (QChar &c : s) {
        if (c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1))
            c = u'\n';
    }
    return s;
}

// A very long text goes into the document a step at a time; meanwhile the storage answers for
// all of it (a save writes every character), and then the document holds it exactly.
TEST(TextStorage, LongTextsGoInAStepAtATimeAndAreWholeMeanwhile)
{
    const AttributedString text = longMixedText(5 * 1024 * 1024);
    TextStorage storage;
    QSignalSpy finished(&storage, &TextStorage::fillFinished);
    QSignalSpy replaced(&storage, &TextStorage::textReplaced);
    // Returns with part of the text in the document; the rest follows from the event loop. The
    // replacement is announced once, here, and the end of the filling by a signal of its own.
    storage.setAttributedString(text);
    ASSERT_TRUE(storage.isFilling());
    EXPECT_EQ(replaced.size(), 1);
    QTextDocument *doc = storage.document();
    const QString expected = breaksAsNewlines(text.string());
    // Asked for while most pictures are not in the document yet. The same question after the end
    // has to give the same places.
    const QList<std::pair<qsizetype, TextAttachment>> attachments = storage.attachmentsInRange(TextRange{0, text.length()});
    ASSERT_GT(attachments.size(), 100);
    int steps = 0;
    qsizetype before = 0;
    while (storage.isFilling()) {
        // A Qt document counts a closing separator as a character, which is not part of the text.
        const qsizetype in = doc->characterCount() - 1;
        // The document has to grow with every round of events. This also keeps the loop from
        // running forever if the filling stops.
        ASSERT_GT(in, before);
        ASSERT_LT(in, text.length());
        before = in;
        // The document holds the first part of the text; the storage gives all of it.
        ASSERT_EQ(breaksAsNewlines(doc->toRawText()).left(in), expected.left(in));
        EXPECT_EQ(storage.length(), text.length());
        EXPECT_EQ(storage.string(), text.string());
        EXPECT_TRUE(storage.attributedString() == text);
        // A place near the end, which the document has not reached while the steps are still
        // large, so the answer can't simply be looked up in it.
        const qsizetype at = text.length() - 100;
        TextRange effective;
        TextRange want;
        EXPECT_EQ(storage.attributesAt(at, &effective), text.attributesAt(at, &want));
        EXPECT_EQ(effective, want);
        // A hundred characters across the edge of what is in, 50 on either side: the piece must
        // show no seam and no change in its attributes.
        EXPECT_TRUE(storage.attributedSubstring(TextRange{in - 50, 100}) == text.substring(TextRange{in - 50, 100}));
        // Putting in a part is not an edit. If it could be undone, an undo would take away text
        // the user has just opened.
        EXPECT_FALSE(doc->isUndoAvailable());
        QCoreApplication::processEvents();
        ++steps;
    }
    EXPECT_GT(steps, 0);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(replaced.size(), 1);
    EXPECT_TRUE(storage.attributedString() == text) << firstDifference(text, storage.attributedString());
    EXPECT_EQ(storage.string(), text.string());
    // The pictures as the document has them, where they were said to be.
    const QList<std::pair<qsizetype, TextAttachment>> in = storage.attachmentsInRange(TextRange{0, text.length()});
    ASSERT_EQ(in.size(), attachments.size());
    // By now the places are read from the document, where the breaks that carry an attachment
    // count as well as the object characters.
    for (qsizetype i = 0; i < in.size(); ++i)
        EXPECT_EQ(in.at(i).first, attachments.at(i).first) << i;
    // Edits and undo again, as the text is all in.
    storage.replaceCharacters(TextRange{text.length(), 0}, QStringLiteral("!"));
    EXPECT_TRUE(doc->isUndoAvailable());
    doc->undo();
    EXPECT_EQ(storage.length(), text.length());
}

// An edit while a text goes in puts the rest in first (the view is read-only meanwhile, so this
// is the storage's own callers and a document edited directly).
TEST(TextStorage, EditsWhileATextGoesInPutTheRestInFirst)
{
    const AttributedString text = longMixedText(5 * 1024 * 1024);
    const TextAttributes bold = withFont(QStringLiteral("DejaVuSans-Bold"), 12, true);
    // Each row has an edit for the storage and the same edit for a plain AttributedString. The
    // flag says whether attributes and undo are compared too; the row with the cursor compares the
    // characters alone.
    struct Row {
        const char *name;
        std::function<void(TextStorage &)> edit;
        std::function<void(AttributedString &)> expect;
        bool undoable;
    } rows[] = {
        {"replace at the end",
         [](TextStorage &s) { s.replaceCharacters(TextRange{s.length() - 3, 3}, QStringLiteral("END")); },
         [](AttributedString &t) { t.replaceCharacters(TextRange{t.length() - 3, 3}, QStringLiteral("END")); }, true},
        {"attributes over the rest",
         [&](TextStorage &s) { s.setAttributes(bold, TextRange{100, s.length() - 200}); },
         [&](AttributedString &t) { t.setAttributes(bold, TextRange{100, t.length() - 200}); }, true},
        {"a cursor typing at the top",
         [](TextStorage &s) {
             // Goes past the storage and changes the document directly, so the storage learns of
             // it from the document and has to add the rest behind a text that has already
             // changed.
             QTextCursor cursor(s.document());
             cursor.setPosition(3);
             cursor.insertText(QStringLiteral("xyz"), s.document()->begin().charFormat());
         },
         [](AttributedString &t) { t.replaceCharacters(TextRange{3, 0}, QStringLiteral("xyz")); }, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TextStorage storage;
        QSignalSpy finished(&storage, &TextStorage::fillFinished);
        storage.setAttributedString(text);
        // One round of events puts the edit in the middle of the filling, not before its first
        // step from the event loop.
        QCoreApplication::processEvents();
        ASSERT_TRUE(storage.isFilling());
        row.edit(storage);
        // The rest must be in by the time the edit returns, without another round of events, as
        // callers use positions in the whole text right away.
        EXPECT_FALSE(storage.isFilling());
        EXPECT_EQ(finished.size(), 1);
        AttributedString expected = text;
        row.expect(expected);
        EXPECT_EQ(storage.string(), expected.string()) << firstTextDifference(expected.string(), storage.string());
        if (row.undoable) {
            EXPECT_TRUE(storage.attributedString() == expected) << firstDifference(expected, storage.attributedString());
            // Takes back the edit and nothing of the filling: the whole original text remains,
            // also the part that went in because of the edit.
            storage.document()->undo();
            EXPECT_TRUE(storage.attributedString() == text) << firstDifference(text, storage.attributedString());
        }
    }

    // A new text in the middle of the last one's going in replaces all of it.
    TextStorage storage;
    storage.setAttributedString(text);
    QCoreApplication::processEvents();
    storage.setAttributedString(paragraphs());
    EXPECT_FALSE(storage.isFilling());
    EXPECT_TRUE(storage.attributedString() == paragraphs());
    // A step of the first text that was still waiting would run here and add its characters to the
    // new text.
    QCoreApplication::processEvents();
    EXPECT_TRUE(storage.attributedString() == paragraphs());
}

// Quitting can come at any moment: a storage goes while its text goes in or is laid out.
TEST(TextStorage, GoesSafelyWhileATextGoesInOrIsLaidOut)
{
    const AttributedString text = longMixedText(5 * 1024 * 1024);
    // The numbers of rounds stop the work at different stages, from right after the first part to
    // well into the filling or the layout.
    for (int events : {0, 1, 3, 20}) {
        SCOPED_TRACE(events);
        // Held by a pointer so that the test decides when it is destroyed, along with its document
        // and layout.
        auto storage = std::make_unique<TextStorage>();
        storage->document()->setTextWidth(300);
        storage->document()->documentLayout()->documentSize();   // as a view does
        storage->setAttributedString(text);
        for (int i = 0; i < events; ++i)
            QCoreApplication::processEvents();
        storage.reset();
        // Gives work that was still queued a chance to run after the storage is gone. There is
        // nothing to compare; the test passes if none of it touches the destroyed object and
        // crashes.
        QCoreApplication::processEvents();
    }
}

} // namespace
