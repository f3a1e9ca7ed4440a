// The storage's document layout: lines go where Qt's own document layout puts them, paragraphs
// packed into one block sit where they would in blocks of their own, and a long text can show
// its end before the rest is laid out, the rest moving it into its place as the layout goes on.

#include "platform/text/TextStorage.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace platform;

// layOutLikeQt looks up the storage's picture handler under this number and registers it with the
// reference document under the same one. It has to match the object type the storage gives its
// attachment characters, or the reference could not size the pictures.
constexpr int AttachmentObjectType = QTextFormat::UserObject + 0x54;

// Stands in for a real picture with a fixed size and offset. Layout needs only those two values,
// so drawing does nothing.
class Cell : public TextAttachmentCell {
public:
    Cell(QSizeF size, QPointF offset = {}) : size(size), offset(offset) {}
    QSizeF cellSize() const override { return size; }
    QPointF cellBaselineOffset() const override { return offset; }
    void drawWithFrame(QPainter &, const QRectF &) override {}
    QSizeF size;
    QPointF offset;
};

TextAttributes font(const QString &name, double size)
{
    TextAttributes a;
    TextFont f;
    f.postScriptName = name;
    f.pointSize = size;
    a.setFont(f);
    return a;
}

// Takes the attributes by value, so a shared base such as body can be given one paragraph style
// after another without changing.
TextAttributes styled(TextAttributes a, const ParagraphStyle &style)
{
    a.setParagraphStyle(style);
    return a;
}

AttributedString picture(QSizeF size, const TextAttributes &base, QPointF offset = {})
{
    TextAttachment attachment(FileWrapper::regularFile(QByteArrayLiteral("II*\0"), QStringLiteral("p.tiff")));
    attachment.setCell(std::make_shared<Cell>(size, offset));
    return AttributedString::withAttachment(attachment, base);
}

// Gives the same text for the same arguments, so documents built separately can be compared. The
// list has 18 words and the step of 7 shares no factor with 18, so every word comes up before one
// repeats: words(3) is "the lazy nine". The seed shifts the starting word and must not be
// negative, since it goes into the index.
QString words(int count, int seed = 0)
{
    static const QStringList list = QStringLiteral("the quick brown fox jumps over a lazy dog while seven "
                                                   "wizards quietly box nine jugs of ale")
                                        .split(QLatin1Char(' '));
    QString s;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            s += QLatin1Char(' ');
        s += list.at((i * 7 + seed) % list.size());
    }
    return s;
}

// Every kind of paragraph the storage makes.
AttributedString paragraphKinds()
{
    const TextAttributes body = font(QStringLiteral("DejaVuSans"), 12);
    AttributedString text;
    text.append(words(40) + QStringLiteral("\n"), body);
    // One paragraph in two fonts, 20 point and then 9 point, so a line where they meet has to fit
    // both. The double newline then leaves an empty paragraph.
    text.append(words(12, 1), font(QStringLiteral("DejaVuSerif"), 20));
    text.append(QStringLiteral(" small ") + words(10, 2) + QStringLiteral("\n\n"), font(QStringLiteral("DejaVuSans"), 9));

    ParagraphStyle spaced;
    spaced.paragraphSpacingBefore = 7;
    spaced.paragraphSpacing = 5.5;
    spaced.firstLineHeadIndent = 24;
    spaced.headIndent = 8;
    spaced.tailIndent = -12;
    // Two paragraphs in a row share the style, so the space after the first, 5.5, meets the space
    // before the second, 7.
    text.append(words(50, 3) + QStringLiteral("\n") + words(30, 4) + QStringLiteral("\n"), styled(body, spaced));

    // Each row varies the alignment together with one way of setting line height. Equal minimum
    // and maximum ask for a fixed height, and the 9 in the last row is less than the 12 point
    // font.
    struct Kind {
        TextAlignment alignment;
        double multiple, minimum, maximum, spacing;
    } kinds[] = {
        {TextAlignment::Center, 1.4, 0, 0, 0},   {TextAlignment::Right, 0, 22, 22, 0},
        {TextAlignment::Justified, 0, 19, 0, 0}, {TextAlignment::Natural, 0, 0, 0, 3.5},
        {TextAlignment::Left, 0, 9, 9, 0},
    };
    for (const Kind &k : kinds) {
        ParagraphStyle p;
        p.alignment = k.alignment;
        p.lineHeightMultiple = k.multiple;
        p.minimumLineHeight = k.minimum;
        p.maximumLineHeight = k.maximum;
        p.lineSpacing = k.spacing;
        text.append(words(45, int(k.alignment)) + QStringLiteral("\n"), styled(body, p));
    }

    ParagraphStyle rtl;
    rtl.baseWritingDirection = WritingDirection::RightToLeft;
    rtl.firstLineHeadIndent = 30;
    rtl.headIndent = 10;
    text.append(QStringLiteral("שלום עולם, זה טקסט ארוך מספיק כדי לעבור לשורה הבאה ועוד קצת מילים בעברית כאן.\n"), styled(body, rtl));

    ParagraphStyle tabs;
    tabs.tabStops = {TextTab{40, TextTab::Kind::Left}, TextTab{120, TextTab::Kind::Right}, TextTab{200, TextTab::Kind::Center}};
    // The first paragraph has three tabs, one for each stop. The second begins with a tab, so its
    // text starts at a stop instead of the margin.
    text.append(QStringLiteral("a\tb\tc\td\n\tindented\tthen\n"), styled(body, tabs));

    // Pictures: small, raised, wider than the page, and with words after.
    text.append(QStringLiteral("before "), body);
    text.append(picture({40, 30}, body));
    text.append(QStringLiteral(" between "), body);
    text.append(picture({20, 20}, body, {0, 8}));
    text.append(QStringLiteral("\n"), body);
    // At 500 wide this overflows the 300 and 240 pages of the test but fits on the 520 one, so
    // both cases are covered.
    text.append(picture({500, 60}, body));
    text.append(QStringLiteral(" ") + words(20, 5) + QStringLiteral("\nlast line"), body);
    return text;
}

// One page setup to lay out in. A width of -1 means no text width is set, so lines are not wrapped
// to a page.
struct Page {
    double width;
    double margin;
    double padding;
};

void layOutLikeQt(QTextDocument *ours, QTextDocument *reference, const Page &page)
{
    // The reference borrows the storage's own handler, so both layouts get the same picture sizes.
    // The cast is needed because handlerForObject returns the object interface, while
    // registerHandler takes a QObject.
    reference->documentLayout()->registerHandler(AttachmentObjectType,
                                                 dynamic_cast<QObject *>(ours->documentLayout()->handlerForObject(AttachmentObjectType)));
    for (QTextDocument *doc : {ours, reference}) {
        doc->setDocumentMargin(page.margin);
        // frameFormat returns a copy, so the padding counts only once it is set back. It is read
        // after the margin is set because the root frame's format holds the margin too, and an
        // older copy would undo it.
        QTextFrameFormat frame = doc->rootFrame()->frameFormat();
        frame.setPadding(page.padding);
        doc->rootFrame()->setFrameFormat(frame);
        doc->setTextWidth(page.width);
    }
}

// Our layout against Qt's on the same document: block rectangles, every line, the size.
void expectSameLayout(QTextDocument *ours, QTextDocument *reference)
{
    const QSizeF size = ours->documentLayout()->documentSize();
    const QSizeF want = reference->documentLayout()->documentSize();
    EXPECT_NEAR(size.height(), want.height(), 0.02);
    EXPECT_NEAR(size.width(), want.width(), 0.02);
    // The loop below tests only a for its end and steps b along with it, so the counts have to
    // agree before it starts. The same goes for the line counts and lineAt.
    ASSERT_EQ(ours->blockCount(), reference->blockCount());
    QTextBlock b = reference->begin();
    for (QTextBlock a = ours->begin(); a.isValid(); a = a.next(), b = b.next()) {
        SCOPED_TRACE(testing::Message() << "block " << a.blockNumber() << " \"" << a.text().left(20).toStdString() << "\"");
        const QRectF ra = ours->documentLayout()->blockBoundingRect(a);
        const QRectF rb = reference->documentLayout()->blockBoundingRect(b);
        EXPECT_NEAR(ra.x(), rb.x(), 0.02);
        EXPECT_NEAR(ra.y(), rb.y(), 0.02);
        EXPECT_NEAR(ra.width(), rb.width(), 0.02);
        EXPECT_NEAR(ra.height(), rb.height(), 0.02);
        const QTextLayout *la = a.layout();
        const QTextLayout *lb = b.layout();
        ASSERT_EQ(la->lineCount(), lb->lineCount());
        for (int i = 0; i < la->lineCount(); ++i) {
            SCOPED_TRACE(testing::Message() << "line " << i);
            const QTextLine x = la->lineAt(i);
            const QTextLine y = lb->lineAt(i);
            EXPECT_EQ(x.textStart(), y.textStart());
            EXPECT_EQ(x.textLength(), y.textLength());
            EXPECT_NEAR(x.x(), y.x(), 0.02);
            EXPECT_NEAR(x.y(), y.y(), 0.02);
            EXPECT_NEAR(x.width(), y.width(), 0.02);
            EXPECT_NEAR(x.height(), y.height(), 0.02);
            // A point in the middle of the line hits the same place.
            const QPointF middle(ra.x() + x.x() + x.naturalTextWidth() / 2, ra.y() + x.y() + x.height() / 2);
            // The reference is probed at the same spot relative to its own block's corner, so a
            // block offset within the tolerance can't tip the hit over to a neighbouring
            // character.
            EXPECT_EQ(ours->documentLayout()->hitTest(middle, Qt::FuzzyHit),
                      reference->documentLayout()->hitTest(middle - ra.topLeft() + rb.topLeft(), Qt::FuzzyHit));
        }
    }
}

TEST(TextStorageLayout, LinesGoWhereQtsOwnLayoutPutsThem)
{
    // The same, ending in a paragraph with space after it.
    AttributedString spacedEnd = paragraphKinds();
    ParagraphStyle spaced;
    spaced.paragraphSpacing = 11;
    // The leading newline closes "last line", and the new final paragraph asks for 11 of space
    // below it. This checks how that space counts in the document's height.
    spacedEnd.append(QStringLiteral("\nspaced end"), styled(font(QStringLiteral("DejaVuSans"), 12), spaced));
    const Page pages[] = {{300, 4, 0}, {520, 0, 0}, {240, 3, 5}, {-1, 4, 0}};
    for (const AttributedString &text : {paragraphKinds(), spacedEnd}) {
        for (const Page &page : pages) {
            SCOPED_TRACE(testing::Message() << "width " << page.width << ", margin " << page.margin << ", padding " << page.padding);
            TextStorage storage;
            storage.setAttributedString(text);
            // Cloned before any page setup, so layOutLikeQt applies the same settings to both.
            // Declared after the storage, it is also destroyed first, while the handler it borrows
            // still exists.
            std::unique_ptr<QTextDocument> reference(storage.document()->clone());
            layOutLikeQt(storage.document(), reference.get(), page);
            expectSameLayout(storage.document(), reference.get());
        }
    }
}

// Where the caret at position stands, in document coordinates.
QRectF caretAt(QTextDocument *doc, int position)
{
    const QTextBlock block = doc->findBlock(position);
    // The block's rectangle places the line, whose own coordinates start at the block's corner.
    // Positions are also made local: in a block starting at 100, position 107 is 7. With packed
    // paragraphs that offset may lie in a later paragraph of the block.
    const QRectF rect = doc->documentLayout()->blockBoundingRect(block);
    const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
    return {rect.x() + line.cursorToX(position - block.position()), rect.y() + line.y(), 1, line.height()};
}

// A long text of paragraphs in a few styles: spaced and indented, justified, and plain.
AttributedString longStyledText()
{
    const TextAttributes body = font(QStringLiteral("DejaVuSans"), 12);
    ParagraphStyle spaced;
    spaced.paragraphSpacingBefore = 4;
    spaced.paragraphSpacing = 9;
    spaced.firstLineHeadIndent = 18;
    spaced.lineHeightMultiple = 1.25;
    ParagraphStyle justified;
    justified.alignment = TextAlignment::Justified;
    justified.minimumLineHeight = 18;
    AttributedString text;
    // Grows past 81920 characters. Styles come in runs of 25 spaced, 10 justified and 5 plain
    // paragraphs, so neighbours often share a style.
    for (int i = 0; text.length() < 80 * 1024; ++i) {
        const TextAttributes a = i % 40 < 25 ? styled(body, spaced) : i % 40 < 35 ? styled(body, justified) : body;
        // Lengths run from 3 to 62 words: i = 5 gives 3 + 65 % 60 = 8. Every seventeenth
        // paragraph, from the first on, is followed by an empty one.
        text.append(words(3 + i * 13 % 60, i) + (i % 17 == 0 ? QStringLiteral("\n\n") : QStringLiteral("\n")), a);
    }
    text.append(QStringLiteral("the end"), body);
    return text;
}

TEST(TextStorageLayout, PackedParagraphsSitWhereTheirOwnBlocksWould)
{
    const AttributedString text = longStyledText();
    TextStorage packed;
    packed.setAttributedString(text);
    // Put in by an edit, every paragraph gets a block of its own.
    TextStorage separate;
    separate.replaceCharacters(TextRange{0, 0}, text);
    ASSERT_EQ(separate.string(), text.string());
    // Makes sure packing really happened, with fewer than a quarter as many blocks. Without it the
    // test could pass by comparing two documents built alike.
    ASSERT_LT(packed.document()->blockCount() * 4, separate.document()->blockCount());
    for (TextStorage *s : {&packed, &separate})
        s->document()->setTextWidth(420);
    const double height = separate.document()->documentLayout()->documentSize().height();
    EXPECT_NEAR(packed.document()->documentLayout()->documentSize().height(), height, 0.05);
    for (int position = 0; position <= int(text.length()); position += 7) {
        const QRectF a = caretAt(packed.document(), position);
        const QRectF b = caretAt(separate.document(), position);
        // Asserts rather than expects, because one misplaced paragraph would shift all that follow
        // and fail at thousands of positions.
        ASSERT_NEAR(a.x(), b.x(), 0.05) << position;
        ASSERT_NEAR(a.y(), b.y(), 0.05) << position;
        ASSERT_NEAR(a.height(), b.height(), 0.05) << position;
        // The caret rectangle is 1 wide, so this point is one unit right of the caret's edge, at
        // half the line's height, and off the boundary between two characters. Both documents can
        // be probed at it because their carets were just found to agree.
        const QPointF inside = a.center() + QPointF(0.5, 0);
        ASSERT_EQ(packed.document()->documentLayout()->hitTest(inside, Qt::FuzzyHit),
                  separate.document()->documentLayout()->hitTest(inside, Qt::FuzzyHit))
            << position;
    }
}

// Paints only to make the layout handle the clip as a view would; the image is thrown away. The
// translation brings the clip's corner to the image's origin.
void paintAt(QTextDocument *doc, const QRectF &clip)
{
    QImage image(int(clip.width()) + 1, int(clip.height()) + 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.translate(-clip.topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = clip;
    doc->documentLayout()->draw(&painter, context);
}

TEST(TextStorageLayout, TheEndShowsAtOnceAndKeepsItsPlaceOnScreenWhileTheRestIsLaidOut)
{
    const AttributedString text = longStyledText();
    TextStorage storage;
    QTextDocument *doc = storage.document();
    // The width is set before the text, so the text is laid out at its final width from the start.
    doc->setTextWidth(420);
    storage.setAttributedString(text);
    QAbstractTextDocumentLayout *layout = doc->documentLayout();
    // Attached after the text is set, so it counts only the size changes that come later.
    QSignalSpy sized(layout, &QAbstractTextDocumentLayout::documentSizeChanged);
    // A view scrolled to the end, scrolling by what the storage says moved.
    double top = layout->blockBoundingRect(doc->lastBlock()).bottom() - 600;
    const double start = top;
    QObject::connect(&storage, &TextStorage::textMoved, [&top](double delta) { top += delta; });
    paintAt(doc, QRectF(0, top, 420, 600));
    const int shown = layout->hitTest(QPointF(20, top + 30), Qt::FuzzyHit);
    // The shown line's distance from the top of the view, which must survive the layout. If the
    // text above grows by 40, the caret and top both move by 40 and this stays the same.
    const double offset = caretAt(doc, shown).y() - top;
    // What it shows is laid out; nothing before the screen is.
    EXPECT_FALSE(doc->firstBlock().layout() && doc->firstBlock().layout()->lineCount() > 0);

    const auto laidOut = [&] {
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            if (!b.layout() || b.layout()->lineCount() == 0)
                return false;
        }
        return true;
    };
    // qWaitFor keeps the event loop running, which lets the rest of the layout go on, for up to 20
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor(laidOut, 20000));
    EXPECT_GT(sized.size(), 0);
    // The estimate was off, and the view kept showing the same line at the same place.
    EXPECT_GT(std::abs(top - start), 10);
    EXPECT_NEAR(caretAt(doc, shown).y() - top, offset, 0.5);

    // And the result is the text laid out in one go.
    TextStorage reference;
    reference.document()->setTextWidth(420);
    reference.setAttributedString(text);
    EXPECT_NEAR(reference.document()->documentLayout()->documentSize().height(), layout->documentSize().height(), 0.05);
    // Compares document coordinates, not places on screen, so the text above the line must have
    // reached its final height as well.
    EXPECT_NEAR(caretAt(reference.document(), shown).y(), caretAt(doc, shown).y(), 0.05);
}

} // namespace
