#pragma once

// The drawn cell of the grid view: an icon with its title below (grid layout) or a small icon
// with the title beside it (list layout), hover, selection and highlight marks, the item's
// Finder colours as a pill behind the title (label mode) or as tag dots (tag mode), and a
// dimmed icon for items that cannot be opened.
//
// The cell lays itself out y-up, from its bottom edge: every rectangle and point below is in
// those coordinates, with bounds (0, 0, width, height). Painting flips into the widget.

#include "app/controls/WQCollectionViewCellBase.h"
#include "framework/Color.h"

#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantList>

#include <optional>

class GraphicsContext;

class WQCollectionViewCell : public WQCollectionViewCellBase {
public:
    explicit WQCollectionViewCell(const QString &identifier, QWidget *parent = nullptr);

    // Cell geometry shared by every cell, from "VLTIconSize" and "VLTIconSpacing", read at
    // every call.
    static double viewHeight();
    static double viewWidth();
    static double iconWidth();
    static QRectF iconFrameForBounds(const QRectF &bounds, bool listMode);
    // "RBVLTGridFontSize" and "RBVLTListFontSize" when they lie in 3 to 16, else 13 and 14.
    static int gridFontSize();
    static int listFontSize();

    // Redisplayed at once.
    void setImage(const QImage &image);
    void setSelected(bool selected) override;
    void setHovering(bool hovering) override;
    void setHighlighted(bool highlighted);

    // Stored only; the owner redisplays. A null text is no title: the icon may use the cell.
    void setText(const QString &text) { text_ = text; }
    // Finder colour numbers 0 to 7; empty for none.
    void setLabelColors(const QVariantList &colors) { labelColors_ = colors; }
    void setListMode(bool listMode) { listMode_ = listMode; }
    void setTagMode(bool tagMode) { tagMode_ = tagMode; }
    void setInaccessible(bool inaccessible) { inaccessible_ = inaccessible; }
    void setYosemiteMode(bool yosemiteMode) { yosemiteMode_ = yosemiteMode; }
    void setDrawSelection(bool drawSelection) { drawSelection_ = drawSelection; }

    // Clears the marks, the image and the colours; text, modes and index stay.
    void prepareForReuse() override;

    QImage image() const { return image_; }
    QString text() const { return text_; }
    QVariantList labelColors() const { return labelColors_; }
    bool isSelected() const { return selected_; }
    bool isHovering() const { return hovering_; }
    bool isHighlighted() const { return highlighted_; }
    bool drawSelection() const { return drawSelection_; }
    bool listMode() const { return listMode_; }
    bool tagMode() const { return tagMode_; }
    bool inaccessible() const { return inaccessible_; }
    bool yosemiteMode() const { return yosemiteMode_; }
    // Whether the last drawn title was shortened; false before the first drawing.
    bool titleTruncated() const { return titleTruncated_; }

    // Where the title goes in the given bounds, with the settings and modes as they are now.
    struct TitleLayout {
        QString title; // shortened
        QFont font;
        Color color;
        QSizeF size;   // of the shortened title
        QPointF origin; // bottom-left corner of its line
        std::optional<QPointF> tagsOrigin;  // tag mode with colours
        std::optional<QRectF> pillClip;     // label mode with colours: rounded, radii height / 2
        QRectF pillGradient;                // painted from the first colour to white
    };
    TitleLayout titleLayout(const QRectF &bounds) const;
    // The icon's rectangle: the image scaled into its target, centred on the width, on the
    // target's bottom edge; empty without an image.
    QRectF imageRectForBounds(const QRectF &bounds) const;

    // Draws the cell into a context whose user space is the cell's, y-up, in points.
    void drawInContext(GraphicsContext &context);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void drawTitle(GraphicsContext &context, const QRectF &bounds);

    QImage image_;
    QString text_;
    QVariantList labelColors_;
    bool selected_ = false;
    bool hovering_ = false;
    bool highlighted_ = false;
    bool drawSelection_ = true;
    bool listMode_ = false;
    bool tagMode_ = false;
    bool inaccessible_ = false;
    bool yosemiteMode_ = false;
    bool titleTruncated_ = false;
    QImage buffer_; // painted into, then onto the widget
};
