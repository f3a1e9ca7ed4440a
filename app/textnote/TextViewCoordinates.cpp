/*
 * Translates between points on the screen, character positions and rectangles by reading the lines
 * of the QTextDocument layout, and puts pasted text into the view. Point lookups go through
 * characterNearest, which turns a viewport point into document coordinates and picks one
 * character; rectangle lookups end in rectForCharRange on the document, which the view then scales
 * and scrolls for screen results. Asking for a block's rectangle lays the text out up to that
 * block, so a question about a late position in a long text costs layout time.
 */
#include "app/textnote/TextViewCoordinates.h"

#include "app/textnote/ZoomTextView.h"
#include "platform/bundle/Bundle.h"
#include "platform/text/TextStorage.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

using platform::TextRange;

namespace TextViewCoordinates {

namespace {

// The line rectangle of the characters [from, to) of one block, in document coordinates.
QRectF lineSpanRect(QTextDocument *document, const QTextBlock &block, const QTextLine &line, int from, int to)
{
    // Line coordinates are relative to their block, so the block's corner is added. The smaller x
    // is taken as the left edge because in right-to-left text the later position lies further
    // left.
    const QRectF blockRect = document->documentLayout()->blockBoundingRect(block);
    const qreal x1 = line.cursorToX(from);
    const qreal x2 = line.cursorToX(to);
    return QRectF(blockRect.x() + std::min(x1, x2), blockRect.y() + line.y(), std::abs(x2 - x1), line.height());
}

// The chosen character and its rectangle in document coordinates; callers compare the rectangle
// with the point.
struct CharacterHit {
    qsizetype index;
    QRectF rect;
};

// hitTest gives a caret position, which may lie after the character pointed at. So it serves to
// find the paragraph, and the line and the character are then looked up here.
std::optional<CharacterHit> characterNearest(const ZoomTextView &view, const QPointF &point)
{
    QTextDocument *document = view.document();
    const qsizetype length = view.textStorage()->length();
    if (length == 0)
        return std::nullopt;
    const QPointF p = view.documentPointFromViewport(point);
    QAbstractTextDocumentLayout *layout = document->documentLayout();
    const int hit = layout->hitTest(p, Qt::FuzzyHit);
    // Used when the hit test finds nothing: the last character of the text.
    qsizetype index = length - 1;
    if (hit >= 0) {
        const QTextBlock block = document->findBlock(hit);
        QTextLayout *blockLayout = block.layout();
        const QRectF blockRect = layout->blockBoundingRect(block);
        if (blockLayout && blockLayout->lineCount() > 0) {
            // The line at the point's height, or the nearest one.
            const qreal y = p.y() - blockRect.y();
            // Starts from the last line, which stays the choice for a point below all lines. With
            // lines ending at 15 and 30, a y of 20 picks the second.
            QTextLine line = blockLayout->lineAt(blockLayout->lineCount() - 1);
            for (int i = 0; i < blockLayout->lineCount(); ++i) {
                const QTextLine candidate = blockLayout->lineAt(i);
                if (y < candidate.y() + candidate.height()) {
                    line = candidate;
                    break;
                }
            }
            if (line.textLength() == 0) {
                index = block.position();
            } else {
                int rel = line.xToCursor(p.x() - blockRect.x(), QTextLine::CursorOnCharacter);
                // A point right of the line's end stays on that line's last character instead of
                // running on into the next line.
                rel = std::clamp(rel, line.textStart(), line.textStart() + line.textLength() - 1);
                index = block.position() + rel;
            }
        } else {
            index = block.position();
        }
    }
    // An empty last paragraph begins at the text's length, where no character is; the index then
    // falls back to the last character.
    index = std::clamp<qsizetype>(index, 0, length - 1);
    return CharacterHit{index, rectForCharRange(document, {index, 1})};
}

} // namespace

// Walks the paragraphs and lines that the range touches and unites their parts. For "ab\ncd" and
// the range {1, 2}, the first paragraph gives the rectangle of "b" and an empty one for the line
// break, and the second gives nothing. A start beyond the text is looked up in the last paragraph.
QRectF rectForCharRange(QTextDocument *document, TextRange range)
{
    const int start = int(range.location);
    const int end = int(range.end());
    QTextBlock block = document->findBlock(start);
    if (!block.isValid())
        block = document->lastBlock();
    QRectF result;
    // Kept apart from the rectangle itself, so that the first part is taken as it is and not
    // united with the empty starting value.
    bool any = false;
    auto add = [&](const QRectF &r) {
        result = any ? result.united(r) : r;
        any = true;
    };
    for (; block.isValid() && block.position() <= end; block = block.next()) {
        document->documentLayout()->blockBoundingRect(block);   // lays the block out
        QTextLayout *layout = block.layout();
        if (!layout || layout->lineCount() == 0)
            break;
        const int textLength = block.length() - 1;   // without the paragraph separator
        const int from = std::clamp(start - block.position(), 0, textLength);
        const int to = std::clamp(end - block.position(), 0, textLength);
        const int lines = layout->lineCount();
        for (int i = 0; i < lines; ++i) {
            const QTextLine line = layout->lineAt(i);
            const int lineStart = line.textStart();
            const int lineEnd = lineStart + line.textLength();
            if (range.length == 0) {
                if (from >= lineStart && (from < lineEnd || i == lines - 1))
                    return lineSpanRect(document, block, line, from, from);
                continue;
            }
            const int a = std::max(from, lineStart);
            const int b = std::min(to, lineEnd);
            if (a < b)
                add(lineSpanRect(document, block, line, a, b));
        }
        // The paragraph separator: an empty rectangle at the end of the block's last line.
        const int separator = block.position() + textLength;
        // Without this, a range holding just a line break would have no rectangle. The last
        // paragraph is left out because no further paragraph follows its separator.
        if (range.length > 0 && start <= separator && end > separator && block.next().isValid()) {
            const QTextLine last = layout->lineAt(lines - 1);
            const int lastEnd = last.textStart() + last.textLength();
            add(lineSpanRect(document, block, last, lastEnd, lastEnd));
        }
        if (block.position() + block.length() > end)
            break;
    }
    return result;
}

// For a character from x 20 to 28 the middle is 24: a point at 25 gives the index after it, a
// point at 23 its own index.
std::optional<qsizetype> charIndexAtPoint(const ZoomTextView &view, const QPointF &point)
{
    const auto hit = characterNearest(view, point);
    if (!hit)
        return std::nullopt;
    const double x = view.documentPointFromViewport(point).x();
    return x > hit->rect.x() + hit->rect.width() / 2 ? hit->index + 1 : hit->index;
}

// The nearest character may be far from the point, as in the empty space after a line, so its
// rectangle must really hold the point.
std::optional<qsizetype> charIndexOn(const ZoomTextView &view, const QPointF &point)
{
    const auto hit = characterNearest(view, point);
    if (!hit || !hit->rect.contains(view.documentPointFromViewport(point)))
        return std::nullopt;
    return hit->index;
}

qsizetype glyphIndexForCharIndex(const ZoomTextView &, qsizetype charIndex)
{
    return charIndex;
}

QRectF rectForGlyphRange(const ZoomTextView &view, TextRange glyphRange)
{
    return rectForCharRange(view.document(), glyphRange);
}

QRectF rectForCharRange(const ZoomTextView &view, TextRange range)
{
    return rectForCharRange(view.document(), range);
}

// The size is the zoomed one, as seen on the screen; the corner is rounded to whole pixels before
// it is mapped.
QRectF screenRectForCharRange(const ZoomTextView &view, TextRange range)
{
    const QRectF inViewport = view.viewportRectFromDocument(rectForCharRange(view, range));
    const QPoint origin = view.viewport()->mapToGlobal(inViewport.topLeft().toPoint());
    return QRectF(origin, inViewport.size());
}

// The empty range makes this the caret's place: no width, and the height of the line.
QRectF screenPointForCharIndex(const ZoomTextView &view, quint32 charIndex)
{
    return screenRectForCharRange(view, {qsizetype(charIndex), 0});
}

QRectF frameInScreen(const ZoomTextView &view)
{
    const QWidget *frame = view.parentWidget() ? view.parentWidget() : &view;
    // A widget without a parent is a window, and its position is already in screen coordinates.
    const QPoint origin = frame->parentWidget() ? frame->parentWidget()->mapToGlobal(frame->pos()) : frame->pos();
    return QRectF(origin, frame->size());
}

// Goes straight to the storage, so the view's editable flag and the delegate's
// textViewShouldChangeTextInRange are not consulted; the caret is left to the caller as well.
void insertAttributedString(ZoomTextView &view, const std::optional<platform::AttributedString> &text, TextRange range)
{
    platform::TextStorage *storage = view.textStorage();
    if (text)
        storage->replaceCharacters(range, *text);
    else
        storage->replaceCharacters(range, QString());
}

void pasteText(ZoomTextView &view, const PasteText &text)
{
    if (std::holds_alternative<std::monostate>(text))
        return;
    if (view.selectedRange().length > 0)
        view.insertText(QString());
    if (const auto *attributed = std::get_if<platform::AttributedString>(&text)) {
        // Read after the selection has been removed, since the removal moves the caret.
        const qsizetype at = view.selectedRange().location;
        insertAttributedString(view, *attributed, {at, 0});
        // The name is filed under the current number of undo steps, so it has to be set after the
        // insertion and before any other edit.
        view.setUndoActionName(platform::localized(QStringLiteral("Paste")));
        view.setSelectedRange({at + attributed->length(), 0});
        view.ensureCursorVisible();
    } else {
        // insertText brings its own undo step, caret move and scrolling, which the branch above
        // does by hand.
        view.insertText(std::get<QString>(text));
    }
    if (TextViewDelegate *delegate = view.delegate())
        delegate->iOS7_PasteFix();
}

TextRange fullRange(const ZoomTextView &view)
{
    return {0, view.textStorage()->length()};
}

} // namespace TextViewCoordinates
