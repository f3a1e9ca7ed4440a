#pragma once

// Where characters are in a text view, and the undoable paste and replace of attributed text
// directly in its storage. Points are in the view's viewport coordinates; rectangles named
// "in the text container" are in the document's own (unzoomed) coordinates.

#include "platform/text/AttributedString.h"

#include <QPointF>
#include <QRectF>

#include <optional>
#include <variant>

class ZoomTextView;
class QTextDocument;

namespace TextViewCoordinates {

// Nearest insertion index: the character under or nearest the point, plus one when the point
// lies beyond the character's horizontal middle. None for an empty text.
std::optional<qsizetype> charIndexAtPoint(const ZoomTextView &view, const QPointF &point);
// The character whose rectangle holds the point; none otherwise and for an empty text.
std::optional<qsizetype> charIndexOn(const ZoomTextView &view, const QPointF &point);

// Glyphs and characters are one to one in our layout.
qsizetype glyphIndexForCharIndex(const ZoomTextView &view, qsizetype charIndex);
QRectF rectForGlyphRange(const ZoomTextView &view, platform::TextRange glyphRange);
// Bounding rectangle in the text container of the characters; for an empty range the caret
// rectangle at its location.
QRectF rectForCharRange(const ZoomTextView &view, platform::TextRange range);
QRectF rectForCharRange(QTextDocument *document, platform::TextRange range);

// Global (screen) coordinates of the desktop, as Qt gives them.
QRectF screenPointForCharIndex(const ZoomTextView &view, quint32 charIndex);
QRectF screenRectForCharRange(const ZoomTextView &view, platform::TextRange range);
// The frame of the enclosing scroll view (or the view itself) on the screen.
QRectF frameInScreen(const ZoomTextView &view);

// A paste: a non-empty selection is first removed by typing (its own undo step); an attributed
// string then goes into the storage as one undo step named "Paste", a plain string is typed.
// The delegate hears iOS7_PasteFix last. Nothing given does nothing.
using PasteText = std::variant<std::monostate, QString, platform::AttributedString>;
void pasteText(ZoomTextView &view, const PasteText &text);

// Replaces range by text (deletes it for none) as one undo step; undo restores the old text
// with its attributes, redo repeats.
void insertAttributedString(ZoomTextView &view, const std::optional<platform::AttributedString> &text,
                            platform::TextRange range);

platform::TextRange fullRange(const ZoomTextView &view);

} // namespace TextViewCoordinates
