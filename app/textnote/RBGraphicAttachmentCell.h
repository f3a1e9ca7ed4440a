#pragma once

// A picture in note text: one attachment character whose cell holds the picture, draws it
// scaled by a zoom and turned by a quarter-turn multiple, follows the width of its text view,
// remembers the bytes and name of the file it came from, archives itself for the private
// clipboard form, and answers the note text converter with its plain, RTF, RTFD, clipboard
// and file forms.

#include "app/textnote/AttachmentCellConverting.h"
#include "platform/text/AttributedString.h"
#include "platform/text/TextAttachmentCell.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QString>

#include <memory>

class GraphicAttachmentCellOwnerTextView;
class QMenu;

class RBGraphicAttachmentCell : public platform::TextAttachmentCell, public AttachmentCellConverting {
public:
    explicit RBGraphicAttachmentCell(const QImage &image);
    ~RBGraphicAttachmentCell() override;

    // Factories. Each attachment has a wrapper named "file.tiff" and this cell as its cell.
    static std::shared_ptr<RBGraphicAttachmentCell> graphicAttachmentCellWithImage(const QImage &image);
    // The source file is taken only when path names an existing regular file.
    static std::shared_ptr<RBGraphicAttachmentCell> graphicAttachmentCellWithImage(const QImage &image,
                                                                                  const QString &originalFilePath);
    // One-character texts of the attachment; the first binds the cell to the view.
    static platform::AttributedString graphicAttachmentCellAttributedStringWithImage(
        const QImage &image, GraphicAttachmentCellOwnerTextView *textView);
    static platform::AttributedString graphicAttachmentCellAttributedStringWithImage(const QImage &image,
                                                                                    const QString &originalFilePath);
    // The plain attachment text of a cell: the "file.tiff" wrapper holding the cell.
    static platform::AttributedString attributedStringWithCell(const std::shared_ptr<RBGraphicAttachmentCell> &cell);

    const QImage &image() const { return image_; }
    QSizeF originalSize() const;

    float zoomScale() const { return zoomScale_; }
    void setZoomScale(float zoom);
    float angle() const { return angle_; }
    void setAngle(float angle);
    void rotate();

    const QByteArray &originalData() const { return originalData_; }
    const QString &originalFilename() const { return originalFilename_; }
    void setOriginalPath(const QString &path);
    void setOriginal(const QByteArray &data, const QString &filename);

    GraphicAttachmentCellOwnerTextView *textView() const { return textView_; }
    void setTextView(GraphicAttachmentCellOwnerTextView *textView) { textView_ = textView; }

    // Fit to width: shrinks (never grows) the zoom so the picture is no wider than size.width.
    // A cell without a text view does nothing.
    void fitToSize(const QSizeF &size);
    // Removes the cell's own items from the view's context menu.
    void customizeContextualMenu(QMenu *menu, GraphicAttachmentCellOwnerTextView *textView);
    // The picture's TIFF form, encoded once and kept while the picture is unchanged.
    QByteArray tiffRepresentation() const;

    // TextAttachmentCell
    QSizeF cellSize() const override;
    QPointF cellBaselineOffset() const override { return {}; }
    // Draws the picture turned and scaled; the text view tints selected cells itself.
    void drawWithFrame(QPainter &painter, const QRectF &frame) override;
    bool wantsToTrackMouse() const override { return true; }

    // AttachmentCellConverting
    int stringRepresentation(platform::AttributedString &text, qsizetype cellIndex) override;
    int attributedStringWithoutImageRepresentation(platform::AttributedString &text, qsizetype cellIndex) override;
    int attributedStringRepresentation(platform::AttributedString &text, qsizetype cellIndex) override;
    std::optional<PasteboardRepresentation> pasteboardRepresentation() override;
    std::optional<QString> writeToFileAt(const QString &folder) override;
    bool canAcceptDrop() const override { return false; }

private:
    QImage image_;
    float zoomScale_ = 1.0f;
    float angle_ = 0.0f;
    QByteArray originalData_;
    QString originalFilename_;
    GraphicAttachmentCellOwnerTextView *textView_ = nullptr;
    mutable QByteArray tiffCache_;
};
