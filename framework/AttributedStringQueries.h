#pragma once

#include "framework/Color.h"
#include "framework/OrvikGlobal.h"
#include "framework/RBAttachmentCell.h"
#include "framework/RichString.h"

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <limits>
#include <optional>

namespace orvik {

// Queries of a rich string around its attachment cells and as one line of text. A cell is a
// non-null cell under the attachment key; other values there count as text. Runs of several
// characters holding one cell count once.
namespace AttributedStringQueries {

inline constexpr qsizetype NotFound = std::numeric_limits<qsizetype>::max();

// The start of the first run holding that very cell (by identity, not by isEqualToCell), or
// NotFound.
ORVIK_EXPORT qsizetype indexOfCell(const RichString &text, const RBAttachmentCell *cell);

// The cells in text order.
ORVIK_EXPORT QList<AttachmentCellPointer> attachmentCells(const RichString &text);
// The cells of the part of the range inside the text.
ORVIK_EXPORT QList<AttachmentCellPointer> attachmentCellsInRange(const RichString &text, Range range);

// The text with each cell replaced by its plain-text form.
ORVIK_EXPORT QString plainText(const RichString &text);

// A copy with every font that has a PostScript name at `size` (same face) and, when a colour is
// given, the colour as desktop text colour on every run.
ORVIK_EXPORT RichString attributedStringWithFontSize(const RichString &text, double size,
                                                     const std::optional<Color> &color);

// Width and height of the text set as one line: its typographic width, and ascent + descent +
// leading + 2. An empty text gives (0, 0).
ORVIK_EXPORT QSizeF size(const RichString &text);

// These draw nothing.
inline void drawLineAtPoint(const RichString &, const QPointF &, qreal) {}
inline void drawLineAtPoint(const RichString &text, const QPointF &point) { drawLineAtPoint(text, point, 0); }

} // namespace AttributedStringQueries

} // namespace orvik
