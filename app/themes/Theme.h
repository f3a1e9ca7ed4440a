#pragma once

// The artwork of one note's tab: a source image and a descender for each screen edge, one
// scale, a title, the ID of a character of a theme collection, and note-specific inputs in
// userInfo ("documentBackgroundColor" the paper colour as a Color or QColor, "icon" a QIcon
// or QImage, "labelColors" a list of Finder colour numbers).
//
// The catalogue keeps one prototype per key; every note owns a private copy (copy()).
//
// Each edge is rendered once, at the current scale with a soft drop shadow, into a cached
// bitmap; an edge without art of its own is derived from the bottom art by rotation (the
// right edge from the left art by mirroring when there is one). Edge codes: 0 bottom, 1 top,
// 2 left, 3 right.

#include "framework/Color.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

class GraphicsContext;

class Theme {
public:
    Theme();
    virtual ~Theme();

    // A plain Theme with the same scale, title, userInfo, identifier and source images;
    // subclasses answer their own class.
    virtual std::unique_ptr<Theme> copy() const;

    // Draws the edge's bitmap into the context at one bitmap pixel per device pixel of the
    // densest screen: bottom at y = 0, centred in the rectangle's width (its origin is not
    // used). The context's state is left as it was.
    virtual void drawForAnchor(long anchor, const QRectF &rect, GraphicsContext &context);
    // Pixel size of the edge's bitmap divided by the largest screen scale factor; (0, 0)
    // without art.
    virtual QSizeF sizeForAnchor(long anchor);
    // The edge's bitmap (device pixel ratio set to the largest screen factor); null for edge
    // codes outside 0 to 3 or without art. width is the length along the edge, used by the
    // drawn subclasses only.
    virtual QImage createScaledImageForAnchor(long anchor, double width);

    double scale() const { return scale_; }
    // Drops the four rendered bitmaps.
    void setScale(double scale);

    QString title() const { return title_; }
    void setTitle(const QString &title) { title_ = title; }

    QVariantMap userInfo() const { return userInfo_; }
    void setUserInfo(const QVariantMap &info) { userInfo_ = info; }
    // userInfo "documentBackgroundColor", or nothing.
    std::optional<Color> documentBackgroundColor() const;

    QString identifier() const { return identifier_; }
    // Adopts the ID only when some collection has a character of that ID, then reloads the
    // images (updateThemeImage). An unknown ID changes nothing.
    void setIdentifier(const QString &identifier);

    // Reloads the four edge images and descenders from the catalogue, the key colour drawn in
    // the paper colour (white when there is none).
    void updateThemeImage();

    // Source image and unscaled descender of an edge; drops that edge's bitmap and every
    // bitmap derived from it. Codes outside 0 to 3 are ignored.
    void setImage(const QImage &image, double descender, long anchor);
    QImage imageForAnchor(long anchor) const;
    double unscaledDescenderForAnchor(long anchor) const;
    // Drops the four rendered bitmaps.
    void releaseImages();

    // Descender x scale.
    double descenderForAnchor(long anchor) const;
    double descenderForBottom() const { return descenderForAnchor(0); }
    double descenderForTop() const { return descenderForAnchor(1); }
    double descenderForLeft() const { return descenderForAnchor(2); }
    double descenderForRight() const { return descenderForAnchor(3); }

    // The edge's rendered bitmap, made on first request and kept until dropped; null when
    // there is nothing to draw.
    QImage headerImageForAnchor(long anchor);
    QImage headerImageForBottom() { return headerImageForAnchor(0); }
    QImage headerImageForTop() { return headerImageForAnchor(1); }
    QImage headerImageForLeft() { return headerImageForAnchor(2); }
    QImage headerImageForRight() { return headerImageForAnchor(3); }

    // The animation of an edge: maps {"image": QImage, "duration": seconds}; nothing when the
    // character has none for the edge or the bottom edge. Frames of the edge's own array are
    // the images as loaded; frames derived from the bottom animation are rendered.
    std::optional<QVariantList> animatedGIFForAnchor(long anchor) const;

    // The tab scale for a "HeaderWindowSize" value; a value outside 0...100 counts as 100.
    static double scaleForHeaderSize(qint64 headerSize);
    // The scale from the checked tab size (SettingsTable::headerWindowSize()).
    static double scaleFromSettings();

    // The source drawn at pixel size x scale under transform, with a shadow of offset (0, -1)
    // and blur 5 in device space. A quarter-turn transform swaps width and height. Null when
    // the bitmap cannot be had.
    static QImage createShadowedImage(const QImage &source, float scale, const QTransform &transform);
    // An edge (1 to 3) derived from a bottom image by rotation, at scale.
    static QImage generateImageForAnchor(long anchor, const QImage &bottom, double scale);

protected:
    Theme(const Theme &other);
    // Copies scale, title, userInfo, identifier and source images into target (for copy()).
    void copyInto(Theme &target) const;

private:
    Theme &operator=(const Theme &) = delete;
    QImage renderAnchor(long anchor) const;

    double scale_ = 1.0;
    QString title_;
    QVariantMap userInfo_;
    QString identifier_;
    QImage images_[4];
    double descenders_[4] = {0, 0, 0, 0};
    QImage headerImages_[4];
};
