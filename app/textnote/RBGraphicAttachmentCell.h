#pragma once

// A picture in note text: one attachment character whose cell holds the picture, draws it
// scaled by a zoom and turned by a quarter-turn multiple, follows the width of its text view,
// remembers the bytes and name of the file it came from (and the note package's file it was
// read from), archives itself for the private clipboard form, and answers the note text
// converter with its plain, RTF, RTFD, clipboard and file forms.

#include "app/textnote/AttachmentCellConverting.h"
#include "platform/document/FileWrapper.h"
#include "platform/text/AttributedString.h"
#include "platform/text/TextAttachmentCell.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class GraphicAttachmentCellOwnerTextView;
class QMenu;

class RBGraphicAttachmentCell : public platform::TextAttachmentCell, public AttachmentCellConverting {
public:
    // The archived form of a cell (the private clipboard form of note text). Fields that an
    // archive leaves out are absent; zoom and angle then come from the title ("0.5, 90").
    struct Archive {
        QString title;
        std::optional<float> zoomScale;
        std::optional<float> angle;
        std::optional<QByteArray> originalData;
        std::optional<QString> originalFilename;
        QByteArray picture;   // any raster form; the cell writes TIFF

        QByteArray encode() const;
        // Strict: nothing for a truncated, oversized or otherwise malformed archive.
        static std::optional<Archive> decode(const QByteArray &bytes);
    };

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

    // A decoded cell (no text view, tool-tip tag 0); none when the picture cannot be made.
    static std::shared_ptr<RBGraphicAttachmentCell> cellFromArchive(const Archive &archive);
    Archive archive() const;
    // The title fallbacks of decoding: zoom from the text before ",", angle from the part after
    // ", " truncated to a whole number.
    static float zoomScaleFromTitle(const QString &title);
    static float angleFromTitle(const QString &title);

    // Pictures from files and other programs: raster formats only, bounded in size; a null
    // image when the bytes make no picture.
    static QImage decodePicture(const QByteArray &bytes);
    // The last path component of name when it can serve as a file name in a folder, else empty.
    static QString safeFileComponent(const QString &name);

    const QImage &image() const { return image_; }
    const QImage &imageRepresentation() const { return image_; }
    // The picture's own size in points, before zoom: the size the note's text gives it, else its
    // pixels at the density the picture states (72 dpi when it states none, or none but the
    // toolkit's default).
    QSizeF originalSize() const;

    // The file of the note's package that the picture was read from, and the size in points the
    // text gives it (none when it gives none). Saving writes that file and that size back.
    const platform::FileWrapper &packageFile() const { return packageFile_; }
    void setPackageFile(const platform::FileWrapper &file, const QSizeF &size);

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
    // Takes bytes already in TIFF form (the note file's picture) as the TIFF form, so saving an
    // unchanged picture never encodes it again. Bytes that are not TIFF are ignored.
    void adoptTIFFRepresentation(const QByteArray &tiff);

    // Mouse tracking, for the text view to call. A press selects the cell's character; a drag
    // that follows asks the text view to drag the selection. Cells without a text view do
    // neither; the press answers whether the cell took it.
    bool trackMousePress(quint32 characterIndex);
    void trackMouseDragged(quint32 characterIndex);

    // TextAttachmentCell
    QSizeF cellSize() const override;
    QPointF cellBaselineOffset() const override { return {}; }
    // Draws the picture turned and scaled; the text view tints selected cells itself.
    void drawWithFrame(QPainter &painter, const QRectF &frame) override;
    bool wantsToTrackMouse() const override { return true; }

    // AttachmentCellConverting
    int stringRepresentation(platform::AttributedString &text, qsizetype cellIndex) override;
    int attributedStringWithoutImageRepresentation(platform::AttributedString &text, qsizetype cellIndex) override;
    // The package's file and size when the picture came from one, else its TIFF form, new.
    int attributedStringRepresentation(platform::AttributedString &text, qsizetype cellIndex) override;
    std::optional<PasteboardRepresentation> pasteboardRepresentation() override;
    std::optional<QString> writeToFileAt(const QString &folder) override;
    bool canAcceptDrop() const override { return false; }

private:
    QImage image_;
    QSizeF imageSize_;   // points, from the picture's pixels and density
    float zoomScale_ = 1.0f;
    float angle_ = 0.0f;
    QByteArray originalData_;
    QString originalFilename_;
    platform::FileWrapper packageFile_;
    QSizeF packageSize_;
    GraphicAttachmentCellOwnerTextView *textView_ = nullptr;
    mutable QByteArray tiffCache_;
};
