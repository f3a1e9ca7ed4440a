/*
 * Holds the source art of a tab's four edges and turns it into shadowed bitmaps on demand. An
 * identifier is looked up in the catalogue, updateThemeImage feeds the art found there through
 * setImage, and headerImageForAnchor fills an empty slot through renderAnchor, which chooses
 * between own, mirrored and rotated art. Rendered bitmaps live in two places: a slot per edge in
 * each theme, dropped when scale or art changes, and a process-wide cache whose keys describe the
 * drawing and so need no dropping. Bitmaps are measured in pixels; sizing and drawing divide by
 * the largest screen scale factor.
 */
#include "app/themes/Theme.h"

#include "app/settings/RimletsExtension.h"
#include "app/settings/SettingsTable.h"
#include "app/themes/CharacterThemeEntry.h"
#include "app/themes/ThemeImageDecoding.h"
#include "app/themes/ThemeManager.h"
#include "framework/GraphicsContext.h"

#include <QCache>
#include <QColor>

#include <climits>
#include <cmath>

namespace {

// Animation frames that claim no time would spin the tab's frame loop.
constexpr double MinimumFrameDuration = 0.02;

// Edge codes index arrays of four, so they are checked here before they reach one.
bool validAnchor(long anchor)
{
    return anchor >= 0 && anchor < 4;
}

// The bitmap of a source drawn through transform; width and height already swapped for
// quarter turns.
QImage makeBitmap(int width, int height)
{
    // The product is taken in 64 bits, since 65536 x 65536 would overflow an int before the limit
    // could refuse it.
    if (width <= 0 || height <= 0 || qint64(width) * height > ThemeImageDecoding::MaxImagePixels)
        return {};
    QImage bitmap(width, height, QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull())
        return {};
    bitmap.fill(Qt::transparent);
    return bitmap;
}

// Rendered tabs shared by every theme drawing the same source images at the same scale, so
// that notes of one character and paper colour render each edge once.
QCache<QString, QImage> &renderCache()
{
    static QCache<QString, QImage> cache(64 * 1024 * 1024); // cost in bytes
    return cache;
}

double frameDuration(const QVariant &time)
{
    bool ok = false;
    const double seconds = double(float(time.toDouble(&ok)));
    if (!ok || !std::isfinite(seconds) || seconds < MinimumFrameDuration)
        return MinimumFrameDuration;
    return seconds;
}

} // namespace

Theme::Theme()
    : scale_(scaleFromSettings())
{
}

// The rendered bitmaps are left out. The copy makes its own on request and usually finds them in
// renderCache, because a copied QImage shares its pixels and keeps its cacheKey.
Theme::Theme(const Theme &other)
    : scale_(other.scale_)
    , title_(other.title_)
    , userInfo_(other.userInfo_)
    , identifier_(other.identifier_)
{
    for (int a = 0; a < 4; ++a) {
        images_[a] = other.images_[a];
        descenders_[a] = other.descenders_[a];
    }
}

Theme::~Theme() = default;

std::unique_ptr<Theme> Theme::copy() const
{
    // The copy constructor is protected, which std::make_unique could not call.
    auto theme = std::unique_ptr<Theme>(new Theme(*this));
    return theme;
}

void Theme::copyInto(Theme &target) const
{
    target.setScale(scale_);
    target.setTitle(title_);
    target.setUserInfo(userInfo_);
    // Assigned directly: setIdentifier would consult the catalogue and reload the images, while
    // the copy must get the ones held here.
    target.identifier_ = identifier_;
    for (long a = 0; a < 4; ++a)
        target.setImage(images_[a], descenders_[a], a);
}

void Theme::setScale(double scale)
{
    scale_ = scale;
    releaseImages();
}

std::optional<Color> Theme::documentBackgroundColor() const
{
    const QVariant value = userInfo_.value(QStringLiteral("documentBackgroundColor"));
    // Only an exact Color is taken here; a value merely convertible to one goes on to the QColor
    // test.
    if (value.canConvert<Color>() && value.metaType() == QMetaType::fromType<Color>())
        return value.value<Color>();
    if (value.metaType().id() == QMetaType::QColor) {
        const QColor c = value.value<QColor>();
        if (c.isValid())
            return Color::fromQColor(c);
    }
    return std::nullopt;
}

void Theme::setIdentifier(const QString &identifier)
{
    if (!ThemeManager::sharedManager().hasCharacterWithID(identifier))
        return;
    identifier_ = identifier;
    updateThemeImage();
}

void Theme::updateThemeImage()
{
    // The rendered-SVG cache is emptied when the collections are read again, not here: notes
    // of one character and paper colour share their decoded images.
    ThemeManager &manager = ThemeManager::sharedManager();
    releaseImages();
    // setUserInfo only stores its map, so a changed paper colour reaches the catalogue images when
    // this method next runs.
    const Color paper = documentBackgroundColor().value_or(Color::calibratedRGB(1, 1, 1, 1));
    for (long anchor : {0L, 1L, 3L, 2L}) {
        // Starts at 0 for each edge, so that a lookup which writes no descender does not leave the
        // previous edge's value behind.
        double descender = 0;
        const QImage image = manager.imageForThemeID(identifier_, anchor, &descender, paper);
        setImage(image, double(float(descender)), anchor);
    }
}

void Theme::setImage(const QImage &image, double descender, long anchor)
{
    if (!validAnchor(anchor))
        return;
    images_[anchor] = image;
    descenders_[anchor] = descender;
    headerImages_[anchor] = QImage();
    // Edges derived from this one are stale too.
    if (anchor == 0) {
        // Edges with art of their own do not depend on the bottom and keep their bitmaps. A right
        // edge mirrored from the left art is dropped as well, which costs no more than another
        // lookup or rendering.
        for (long derived : {1L, 2L, 3L})
            if (images_[derived].isNull())
                headerImages_[derived] = QImage();
    } else if (anchor == 2 && images_[3].isNull()) {
        headerImages_[3] = QImage();
    }
}

QImage Theme::imageForAnchor(long anchor) const
{
    return validAnchor(anchor) ? images_[anchor] : QImage();
}

double Theme::unscaledDescenderForAnchor(long anchor) const
{
    return validAnchor(anchor) ? descenders_[anchor] : 0.0;
}

// Empties this theme's slots only. Entries in renderCache stay, and are found again when the same
// art is asked for at the same scale.
void Theme::releaseImages()
{
    for (QImage &image : headerImages_)
        image = QImage();
}

double Theme::descenderForAnchor(long anchor) const
{
    return validAnchor(anchor) ? descenders_[anchor] * scale_ : 0.0;
}

QImage Theme::headerImageForAnchor(long anchor)
{
    if (!validAnchor(anchor))
        return {};
    // A null result is not remembered, so an edge without art is tried again on each call and
    // shows art as soon as setImage supplies it.
    if (headerImages_[anchor].isNull())
        headerImages_[anchor] = renderAnchor(anchor);
    return headerImages_[anchor];
}

QImage Theme::renderAnchor(long anchor) const
{
    const float scale = float(scale_);
    const QImage &own = images_[anchor];
    const QImage &left = images_[2];
    enum class Kind { Own, Mirrored, Derived } kind;
    const QImage *source;
    // The bottom is the root of the derivation and counts as its own source even when null. The
    // right edge prefers its own art, then the mirrored left art, then the rotated bottom.
    if (anchor == 0 || !own.isNull()) {
        kind = Kind::Own;
        source = &own;
    } else if (anchor == 3 && !left.isNull()) {
        kind = Kind::Mirrored;
        source = &left;
    } else {
        kind = Kind::Derived;
        source = &images_[0];
    }
    if (source->isNull())
        return {};

    const double density = RimletsExtension::maximumScaleFactor();
    // cacheKey names the pixels, and one source serves several edges, so the edge and the kind of
    // drawing belong in the key. Nine significant digits tell any two float scales apart. The
    // density is there because the stored image carries it as its device pixel ratio.
    const QString key = QStringLiteral("%1/%2/%3/%4/%5")
                            .arg(source->cacheKey())
                            .arg(double(scale), 0, 'g', 9)
                            .arg(anchor)
                            .arg(int(kind))
                            .arg(density);
    if (const QImage *cached = renderCache().object(key))
        return *cached;

    QImage rendered;
    switch (kind) {
    case Kind::Own: rendered = createShadowedImage(*source, scale, QTransform()); break;
    case Kind::Mirrored: {
        // Mirroring sends x to leftWidth - x: with 100 pixels at scale 0.5, 0 goes to 50 and 50 to
        // 0. The width is truncated as in createShadowedImage, or the art would sit off the bitmap
        // by a fraction.
        const double leftWidth = std::trunc(float(source->width()) * scale);
        rendered = createShadowedImage(*source, scale, QTransform(-1, 0, 0, 1, leftWidth, 0));
        break;
    }
    case Kind::Derived: rendered = generateImageForAnchor(anchor, *source, scale_); break;
    }
    if (rendered.isNull())
        return {};
    // Set before the insertion, so that a cache hit carries the same ratio as a fresh rendering.
    rendered.setDevicePixelRatio(density);
    // The cache owns this copy and deletes it at once if it alone exceeds the budget, so the local
    // image is returned rather than the cached pointer.
    renderCache().insert(key, new QImage(rendered), int(std::min<qint64>(rendered.sizeInBytes(), INT_MAX)));
    return rendered;
}

QImage Theme::generateImageForAnchor(long anchor, const QImage &bottom, double scale)
{
    if (bottom.isNull() || anchor < 1 || anchor > 3)
        return {};
    const double w = std::trunc(float(bottom.width()) * float(scale));
    const double h = std::trunc(float(bottom.height()) * float(scale));
    // Maps of the upright art into the edge's bitmap, in y-up space: the art's base (its
    // bottom row) ends up against the screen side of each edge.
    QTransform transform;
    // With art of 100 by 40, the base point (30, 0) goes to (70, 40) on the top edge, (0, 70) on
    // the left and (40, 30) on the right. The offsets bring the turned art back to non-negative
    // coordinates.
    switch (anchor) {
    case 1: transform = QTransform(-1, 0, 0, -1, w, h); break; // half turn
    case 2: transform = QTransform(0, -1, 1, 0, 0, w); break;  // quarter turn clockwise
    case 3: transform = QTransform(0, 1, -1, 0, h, 0); break;  // quarter turn counter-clockwise
    }
    return createShadowedImage(bottom, float(scale), transform);
}

QImage Theme::createShadowedImage(const QImage &source, float scale, const QTransform &transform)
{
    if (source.isNull())
        return {};
    const int w = int(float(source.width()) * scale);
    const int h = int(float(source.height()) * scale);
    // The exact comparison suits the literal 1 and -1 in the matrices of generateImageForAnchor.
    // Half turns and mirroring have 0 here and keep width and height in place.
    const bool quarterTurn = transform.m12() == 1 || transform.m12() == -1;
    QImage bitmap = quarterTurn ? makeBitmap(h, w) : makeBitmap(w, h);
    if (bitmap.isNull())
        return {};
    {
        GraphicsContext context(bitmap);
        if (!context.isValid())
            return {};
        context.concatCTM(transform);
        context.setShadow(QSizeF(0, -1), 5);
        // The rectangle has the unswapped size, because the transform already turns it to fit the
        // bitmap.
        context.drawImage(QRectF(0, 0, w, h), source);
    }
    return bitmap;
}

// drawForAnchor comes through this virtual method but sizeForAnchor does not, so an override that
// changes the bitmap's size needs a matching sizeForAnchor.
QImage Theme::createScaledImageForAnchor(long anchor, double)
{
    return headerImageForAnchor(anchor);
}

QSizeF Theme::sizeForAnchor(long anchor)
{
    const QImage image = headerImageForAnchor(anchor);
    if (image.isNull())
        return QSizeF(0, 0);
    const double s = RimletsExtension::maximumScaleFactor();
    return QSizeF(image.width() / s, image.height() / s);
}

void Theme::drawForAnchor(long anchor, const QRectF &rect, GraphicsContext &context)
{
    const QImage image = createScaledImageForAnchor(anchor, rect.width());
    if (image.isNull())
        return;
    const double s = RimletsExtension::maximumScaleFactor();
    // In a rectangle 200 wide, a 100 pixel bitmap at factor 2 covers 50, so left is 75 and the
    // scaled context draws it at 150. A bitmap wider than the rectangle gets a negative left and
    // overhangs both sides equally.
    const double left = (rect.width() - image.width() / s) / 2;
    context.saveGState();
    context.scaleCTM(1 / s, 1 / s);
    context.drawImage(QRectF(left * s, 0, image.width(), image.height()), image);
    context.restoreGState();
}

std::optional<QVariantList> Theme::animatedGIFForAnchor(long anchor) const
{
    // The order follows the edge codes 0 to 3.
    static const char *const keys[] = {"animationBottom", "animationTop", "animationLeft", "animationRight"};
    if (!validAnchor(anchor))
        return std::nullopt;
    ThemeManager &manager = ThemeManager::sharedManager();
    const QVariantMap record = manager.characterWithID(identifier_);
    const CharacterThemeEntry *entry = manager.characterThemeThatContainsCharacterWithID(identifier_);
    if (record.isEmpty() || !entry)
        return std::nullopt;

    QVariant frames = record.value(QLatin1String(keys[anchor]));
    bool derive = false;
    // An edge's own list counts even when empty; only a missing value or one of another type falls
    // back to the bottom animation.
    if (frames.metaType().id() != QMetaType::QVariantList) {
        frames = record.value(QLatin1String(keys[0]));
        if (frames.metaType().id() != QMetaType::QVariantList)
            return std::nullopt;
        derive = anchor != 0;
    }

    QVariantList result;
    for (const QVariant &element : frames.toList()) {
        const QVariantMap frame = element.toMap();
        const QVariant filename = frame.value(QStringLiteral("filename"));
        if (filename.metaType().id() != QMetaType::QString)
            continue;
        QImage image = CharacterThemeEntry::imageForName(filename.toString(), entry->path());
        if (derive)
            image = generateImageForAnchor(anchor, image, scale_);
        // Catches unreadable files and failed renderings alike. Such frames are skipped, so the
        // list returned can be shorter than the record's, or empty.
        if (image.isNull())
            continue;
        result.append(QVariantMap{{QStringLiteral("image"), image},
                                  {QStringLiteral("duration"), frameDuration(frame.value(QStringLiteral("time")))}});
    }
    return result;
}

double Theme::scaleForHeaderSize(qint64 headerSize)
{
    if (headerSize < 0 || headerSize > 100)
        headerSize = 100;
    // Linear from 0.2 to 1.0: size 0 gives 0.2, 50 gives 0.6 and 100 gives 1.0.
    return double(headerSize) * 0.008 + 0.2;
}

double Theme::scaleFromSettings()
{
    return scaleForHeaderSize(SettingsTable::headerWindowSize());
}
