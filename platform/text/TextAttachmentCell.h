#pragma once

// The cell that shows an attachment in running text: its size in the line, where it stands
// against the baseline, and how it draws. An attachment without a cell is a plain one (a file
// kept at its character, shown as an icon by the text view). Cells are shared between copies
// of an attributed string, so a text and its copy show the same cell.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace platform {

class TextAttachmentCell {
public:
    virtual ~TextAttachmentCell() = default;

    // Size in points of the cell in the line.
    virtual QSizeF cellSize() const = 0;
    // Offset of the cell's bottom from the baseline; (0, 0) stands on it.
    virtual QPointF cellBaselineOffset() const { return {}; }
    // Draws into frame (points, y down, the painter already in the view's space).
    virtual void drawWithFrame(QPainter &painter, const QRectF &frame) = 0;
    // Whether a press on the cell starts the cell's own tracking (select, then drag).
    virtual bool wantsToTrackMouse() const { return false; }
};

} // namespace platform
