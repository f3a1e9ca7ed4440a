#pragma once

// What a picture cell may ask of the note text view that shows it.

#include "platform/text/AttributedString.h"

#include <QList>

class RBGraphicAttachmentCell;

class GraphicAttachmentCellOwnerTextView {
public:
    virtual ~GraphicAttachmentCellOwnerTextView() = default;

    // A cell changed (zoom, angle): lay out and redraw the text.
    virtual void graphicAttachmentCellUpdated(RBGraphicAttachmentCell *cell) = 0;
    // The picture cells in range, in text order.
    virtual QList<RBGraphicAttachmentCell *> graphicAttachmentCellArrayInRange(platform::TextRange range) const = 0;
    virtual QList<RBGraphicAttachmentCell *> graphicAttachmentCellArrayInSelectedRange() const = 0;
    // The user dragged this cell: start a drag of the selection.
    virtual void graphicAttachmentCellDragged(RBGraphicAttachmentCell *cell, quint32 characterIndex) = 0;
    // Selects range (the cell's own character when it is clicked).
    virtual void setSelectedRange(platform::TextRange range) = 0;
    // The selection, for drawing the selection tint over selected cells.
    virtual platform::TextRange selectedRange() const = 0;
};
