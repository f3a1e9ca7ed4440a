// Long notes in the text view: the text is laid out a step at a time on the event loop, and
// whatever happens meanwhile (resizing, zooming, typing) the scroll range still reaches the end.
#include "app/textnote/RBGraphicAttachmentCell.h"
#include "app/textnote/RBNoteTextView.h"
#include "app/textnote/TextViewCoordinates.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/text/TextStorage.h"
#include "tests/textnote/TextViewTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

using platform::AttributedString;
using platform::TextAttributes;
using platform::TextRange;

namespace {

using textviewtest::shownView;

constexpr int Paragraphs = 2134;

AttributedString longNote(int paragraphs = Paragraphs, int length = 100)
{
    return textviewtest::paragraphsText(0, paragraphs, [length](int) { return length; });
}

bool lastParagraphLaidOut(const ZoomTextView &view)
{
    const QTextLayout *layout = view.document()->lastBlock().layout();
    return layout && layout->lineCount() > 0;
}

// Lets the layout work through the text on the event loop (nothing here asks for the end).
void letLayoutFinish(const ZoomTextView &view)
{
    (void)QTest::qWaitFor([&] { return lastParagraphLaidOut(view); }, 20000);
    QTest::qWait(20);
}

// Scrolls to the bottom by the scroll bar alone and answers the last character's rectangle in
// the viewport.
QRectF lastCharacterAtTheBottom(ZoomTextView &view)
{
    QScrollBar *bar = view.verticalScrollBar();
    bar->setValue(bar->maximum());
    const qsizetype last = view.textStorage()->length() - 1;
    return view.viewportRectFromDocument(TextViewCoordinates::rectForCharRange(view.document(), {last, 1}));
}

void expectInViewport(const ZoomTextView &view, const QRectF &rect)
{
    EXPECT_GT(rect.height(), 0);
    EXPECT_GE(rect.top(), 0);
    EXPECT_LE(rect.bottom(), view.viewport()->height() + 1);
}

void typeKey(ZoomTextView &view, Qt::Key key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&view, &press);
}

} // namespace

TEST(LongNote, OpensAtItsStartAndIsLaidOutInSteps)
{
    auto view = shownView();
    view->verticalScrollBar()->setValue(0);
    view->textStorage()->setAttributedString(longNote());
    view->grab();
    // The first screen is there; the rest comes on the event loop.
    EXPECT_EQ(view->selectedRange(), (TextRange{0, 0}));
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    EXPECT_FALSE(lastParagraphLaidOut(*view));
    EXPECT_GT(view->verticalScrollBar()->maximum(), 0);

    letLayoutFinish(*view);
    expectInViewport(*view, lastCharacterAtTheBottom(*view));

    // Opening another note over a scrolled one starts at the top again.
    view->setSelectedRange({500, 3});
    view->textStorage()->setAttributedString(longNote(Paragraphs / 2));
    EXPECT_EQ(view->selectedRange(), (TextRange{0, 0}));
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
}

// Typing before the part laid out so far used to end the layout there: the text's height stayed
// that of the first steps and the end of the note could not be scrolled to.
TEST(LongNote, ScrollRangeReachesTheEndAfterResizeZoomAndTyping)
{
    struct Row {
        const char *name;
        bool waitBetweenSteps;
        bool typeAtTheTop;
    } rows[] = {
        {"steps at once, typing at the top", false, true},
        {"steps with waits, typing at the top", true, true},
        {"steps at once, typing at the end", false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto view = shownView();
        view->textStorage()->setAttributedString(longNote());
        const auto step = [&] {
            if (row.waitBetweenSteps)
                QTest::qWait(30);
            else
                QCoreApplication::processEvents();
        };
        step();
        view->resize(300, 600);
        step();
        view->resize(600, 600);
        step();
        view->setZoom(1.5);
        step();
        view->setSelectedRange({row.typeAtTheTop ? 10 : view->textStorage()->length(), 0});
        typeKey(*view, Qt::Key_X, QStringLiteral("x"));
        step();
        typeKey(*view, Qt::Key_Return, QStringLiteral("\r"));

        letLayoutFinish(*view);
        EXPECT_TRUE(lastParagraphLaidOut(*view));
        expectInViewport(*view, lastCharacterAtTheBottom(*view));
    }
}

TEST(LongNote, ZoomingWhileScrolledKeepsTheTopLine)
{
    auto view = shownView();
    view->textStorage()->setAttributedString(longNote());
    letLayoutFinish(*view);
    QScrollBar *bar = view->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const auto topPosition = [&] {
        return view->document()->documentLayout()->hitTest(view->documentPointFromViewport(QPointF(0, 0)), Qt::FuzzyHit);
    };
    const int top = topPosition();
    // The new layout has not got there yet when the view scrolls back to the line.
    view->setZoom(0.5);
    EXPECT_GT(bar->value(), 0);
    EXPECT_NEAR(topPosition(), top, 250);
}

TEST(LongNote, PicturesShrinkWhenTheViewNarrowsWhileTheTextIsStillBeingLaidOut)
{
    auto view = shownView();
    QImage image(380, 40, QImage::Format_ARGB32);
    image.fill(Qt::red);
    AttributedString text = longNote(300);
    const qsizetype at = text.length();
    text.append(RBGraphicAttachmentCell::graphicAttachmentCellAttributedStringWithImage(image, view.get()));
    view->textStorage()->setAttributedString(text);
    QCoreApplication::processEvents();
    view->resize(200, 600);
    letLayoutFinish(*view);
    auto *cell = dynamic_cast<RBGraphicAttachmentCell *>(view->textStorage()->attachmentAt(at)->cell().get());
    ASSERT_TRUE(cell);
    EXPECT_LT(cell->zoomScale(), 1.0f);
    // The new layout has the shrunk size.
    const QRectF rect = TextViewCoordinates::rectForCharRange(view->document(), {at, 1});
    EXPECT_NEAR(rect.width(), cell->cellSize().width() * view->textStorage()->pixelsPerPoint(), 1);
}
