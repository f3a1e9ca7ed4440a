// Checkbox characters on the note page: every state shows in one font at the text's size, so
// ticking a box moves nothing, while the stored text keeps the fonts it has.
#include "app/textnote/GraphicResizableTextView.h"
#include "platform/bundle/Bundle.h"
#include "platform/text/TextStorage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

using platform::AttributedString;
using platform::TextAttributes;

namespace {

const QString Emoji = QStringLiteral("AppleColorEmoji");
const QString Serif = QStringLiteral("DejaVu Serif");

class Consenting : public TextViewDelegate {};

TextAttributes withFont(const QString &postScriptName, double size)
{
    TextAttributes attributes;
    platform::TextFont font;
    font.postScriptName = postScriptName;
    font.pointSize = size;
    attributes.setFont(font);
    return attributes;
}

// A page holding box + " milk", the box in boxFont and the rest in the text font, as
// "Insert Checkbox" makes it.
std::unique_ptr<GraphicResizableTextView> pageWith(const QString &box, const QString &boxFont, double size)
{
    auto view = std::make_unique<GraphicResizableTextView>();
    view->resize(400, 300);
    view->show();
    AttributedString text(box + QStringLiteral(" milk"), withFont(Serif, size));
    text.setAttributes(withFont(boxFont, size), {0, box.size()});
    view->textStorage()->setAttributedString(text);
    QCoreApplication::processEvents();
    return view;
}

struct Shown {
    QString family;
    double pixelSize = 0;
    double advance = 0;
    double lineHeight = 0;
    double xAfter = 0;   // where the character after the range starts
};

// How the characters [from, from + length) of the first paragraph are laid out.
Shown shown(const GraphicResizableTextView &view, int from, int length)
{
    const QTextBlock block = view.document()->firstBlock();
    QTextLayout *layout = block.layout();
    Shown s;
    if (!layout || layout->lineCount() == 0)
        return s;
    const QTextLine line = layout->lineForTextPosition(from);
    s.lineHeight = line.height();
    s.xAfter = line.cursorToX(from + length);
    s.advance = s.xAfter - line.cursorToX(from);
    const QList<QGlyphRun> runs = layout->glyphRuns(from, length);
    if (runs.size() == 1) {
        s.family = runs.first().rawFont().familyName();
        s.pixelSize = runs.first().rawFont().pixelSize();
    } else {
        s.family = QStringLiteral("<%1 glyph runs>").arg(runs.size());
    }
    return s;
}

} // namespace

TEST(CheckboxDisplay, EveryStateShowsInOneFontAtTheTextsSizeAndWidth)
{
    const QString off = platform::localized(QStringLiteral("CheckboxOff"));
    const QString on = platform::localized(QStringLiteral("CheckboxOn"));
    ASSERT_EQ(off, QStringLiteral("\u2610"));
    ASSERT_EQ(on, QStringLiteral("\u2611"));
    // The states of the string table that the display font has, alone and with the emoji
    // variation selector, stored in the emoji font or in the text's font.
    const QString boxes[] = {off, on, QStringLiteral("\u25FB"), QStringLiteral("\u2612"), QStringLiteral("\u2714"),
                             on + QChar(0xFE0F), QStringLiteral("\u25FB\uFE0F")};
    for (const QString &font : {Emoji, Serif}) {
        for (double size : {12.0, 24.0}) {
            auto reference = pageWith(off, font, size);
            const Shown expected = shown(*reference, 0, 1);
            ASSERT_FALSE(expected.family.isEmpty());
            EXPECT_NEAR(expected.pixelSize, size * reference->textStorage()->pixelsPerPoint(), 0.01);
            for (const QString &box : boxes) {
                SCOPED_TRACE(testing::Message() << font.toStdString() << " " << size << " pt, U+" << std::hex
                                                << int(box.at(0).unicode()) << (box.size() > 1 ? " FE0F" : ""));
                auto view = pageWith(box, font, size);
                const Shown s = shown(*view, 0, int(box.size()));
                EXPECT_EQ(s.family, expected.family);
                EXPECT_DOUBLE_EQ(s.pixelSize, expected.pixelSize);
                EXPECT_NEAR(s.advance, expected.advance, 0.5);
                EXPECT_NEAR(s.lineHeight, expected.lineHeight, 0.5);
                // Shown only: the stored text keeps its font.
                EXPECT_EQ(view->textStorage()->attributesAt(0).font()->postScriptName, font);
            }
        }
    }
}

TEST(CheckboxDisplay, TickingMovesNoTextAfterTheBox)
{
    const QString on = platform::localized(QStringLiteral("CheckboxOn"));
    const QString off = platform::localized(QStringLiteral("CheckboxOff"));
    struct Row {
        QString box;
        QString ticked;
    };
    const Row rows[] = {{off, on}, {on, off}, {QStringLiteral("\u25FB"), on}, {QStringLiteral("\u2714"), off}};
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << int(row.box.at(0).unicode()));
        auto view = pageWith(row.box, Emoji, 14);
        Consenting delegate;
        view->setDelegate(&delegate);
        const Shown before = shown(*view, 0, 1);
        ASSERT_TRUE(view->toggleCheckboxAt(0));
        QCoreApplication::processEvents();
        ASSERT_EQ(view->textStorage()->string(), row.ticked + QStringLiteral(" milk"));
        const Shown after = shown(*view, 0, 1);
        EXPECT_NEAR(after.xAfter, before.xAfter, 0.5);
        EXPECT_NEAR(after.lineHeight, before.lineHeight, 0.5);
        EXPECT_EQ(view->textStorage()->attributesAt(0).font()->postScriptName, Emoji);
    }
}

// The display font follows the characters through typing, deleting and undo: a box typed in
// takes it, and the character that moves into a deleted box's place shows in its own font.
TEST(CheckboxDisplay, DisplayFontFollowsEditsAndUndo)
{
    const QString off = platform::localized(QStringLiteral("CheckboxOff"));
    auto view = pageWith(off, Emoji, 14);
    const QString boxFamily = shown(*view, 0, 1).family;
    const QString textFamily = shown(*view, 2, 1).family;
    ASSERT_NE(boxFamily, textFamily);

    view->setSelectedRange({0, 1});
    view->insertText(QString());
    QCoreApplication::processEvents();
    ASSERT_EQ(view->textStorage()->string(), QStringLiteral(" milk"));
    EXPECT_EQ(shown(*view, 0, 1).family, textFamily);

    view->undo();
    QCoreApplication::processEvents();
    ASSERT_EQ(view->textStorage()->string(), off + QStringLiteral(" milk"));
    EXPECT_EQ(shown(*view, 0, 1).family, boxFamily);
    EXPECT_EQ(shown(*view, 2, 1).family, textFamily);

    // Typed at the end of the line, in the text's font: shown like the box before it.
    view->setSelectedRange({view->textStorage()->length(), 0});
    view->insertText(platform::localized(QStringLiteral("CheckboxOn")));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(*view, 6, 1).family, boxFamily);
    EXPECT_EQ(view->textStorage()->attributesAt(6).font()->postScriptName, Serif);
}
