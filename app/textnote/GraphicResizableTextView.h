#pragma once

// The rich-text view of a text note: keeps every bound picture no wider than the view, routes
// copy, paste, drag and drop through the note text converter, writes the files a drag
// promises, and handles checkbox characters (insert, tick and clear by a click).

#include "app/textnote/GraphicAttachmentCellOwnerTextView.h"
#include "app/textnote/ZoomTextView.h"

#include <QPointer>

#include <optional>

class GraphicResizableTextView : public ZoomTextView, public GraphicAttachmentCellOwnerTextView {
    Q_OBJECT
public:
    static inline const QString CheckboxMenuMarker = QStringLiteral("RB_CheckboxTextView");

    explicit GraphicResizableTextView(QWidget *parent = nullptr);

    bool writeSelectionToPasteboard(platform::Pasteboard &pasteboard) override;
    bool readSelectionFromPasteboard(const platform::Pasteboard &pasteboard) override;
    QStringList namesOfPromisedFilesDroppedAtDestination(const QString &folder);
    QMenu *menuForEvent(const QPoint &pos) override;

    // Inserts an unticked checkbox in front of the selection, when the delegate agrees.
    void insertCheckbox();
    // Ticks or clears the checkbox character at index, when the delegate agrees; whether it did.
    bool toggleCheckboxAt(qsizetype index);

    // GraphicAttachmentCellOwnerTextView
    void graphicAttachmentCellUpdated(RBGraphicAttachmentCell *cell) override;
    QList<RBGraphicAttachmentCell *> graphicAttachmentCellArrayInRange(platform::TextRange range) const override;
    QList<RBGraphicAttachmentCell *> graphicAttachmentCellArrayInSelectedRange() const override;
    void graphicAttachmentCellDragged(RBGraphicAttachmentCell *cell, quint32 characterIndex) override;
    void setSelectedRange(platform::TextRange range) override { ZoomTextView::setSelectedRange(range); }
    platform::TextRange selectedRange() const override { return ZoomTextView::selectedRange(); }

    // Puts a new text into the view, its bound pictures fitted to the view before the text is
    // laid out (so the layout is not done twice).
    void setText(const platform::AttributedString &text);
    // Fits every bound picture to size in points (shrinks only).
    void fitCellsToSize(const QSizeF &size);
    // The size pictures fit into: the text's width and the view's height, in points.
    QSizeF pictureFitSize() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void drawOverlay(QPainter &painter, const QRectF &documentClip) override;
    // Text typed after a checkbox takes the text's font, not the checkbox's emoji font.
    platform::TextAttributes attributesForTypingAt(qsizetype position) const override;

private:
    // The picture cell at index when it is bound to this view.
    RBGraphicAttachmentCell *boundCellAt(qsizetype index) const;
    // Fits every bound picture to size; whether one changed.
    bool fitCells(const QSizeF &size);

    struct PendingCellDrag {
        RBGraphicAttachmentCell *cell;
        quint32 index;
        QPoint pressPoint;
    };
    std::optional<PendingCellDrag> pendingCellDrag_;
};
