#pragma once

// Decoding the image files of a character-theme collection: compressed SVG, compressed PNG,
// plain TIFF. SVG colours pass through cgColorFromSVGColor, which swaps the key colour
// RGB(254,243,139) for the note's paper colour when one is given. Decoded images are cached,
// shared by every note that shows them, until the cache is emptied when the collections are
// read again: SVG per file, paper colour and scale, PNG and TIFF per file, resources per name,
// paper colour and scale.
//
// The paper colour is passed to every call rather than kept process-wide, so that a menu
// thumbnail decoded while a theme loads its images is neither tinted nor cached under the
// note's colour.

#include "framework/Color.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace ThemeImageDecoding {

inline constexpr qint64 MaxFileBytes = 32 * 1024 * 1024;   // a collection file as read
inline constexpr qint64 MaxImagePixels = 4096 * 4096;       // a decoded or rendered image

// The key colour with the alpha of word, as the paper colour's red, green and blue (each
// x 255, truncated); any other word unchanged. Without a paper colour (or one with no RGB
// form) the word is answered unchanged.
quint32 substituteThemeKeyColor(quint32 word, const std::optional<Color> &paper);

// The conversion point of the SVG renderer: the word through substituteThemeKeyColor, as a
// generic RGB colour of the four bytes / 255.
Color cgColorFromSVGColor(quint32 word, const std::optional<Color> &paper);

// The cache key of an SVG file: its path, plus "-RRRGGGBBB" of the paper colour when given.
QString svgCacheKey(const QString &path, const std::optional<Color> &paper);

// Renders one compressed SVG file at its document size x scale pixels, through the cache.
// A null image when the file cannot be read, does not inflate, or is no SVG document.
QImage decodeSVGFile(const QString &path, double scale, const std::optional<Color> &paper);
// Compressed PNG, and TIFF as stored, through the cache. A null image on any failure.
QImage decodePNGFile(const QString &path);
QImage decodeTIFFFile(const QString &path);

// An application image resource (plain SVG, named without extension) rendered at its
// document size x scale pixels, the key colour in the paper colour when one is given.
QImage resourceImage(const QString &name, double scale, const std::optional<Color> &paper = std::nullopt);

// Empties the cache of decoded images (of every kind).
void clearSVGCache();
int svgCacheCount();
// How many times a file or resource was decoded rather than found in the cache, for tests.
int filesDecoded();

// The bytes of a regular file that is not a symbolic link, of at most maxBytes.
std::optional<QByteArray> readCollectionFile(const QString &path, qint64 maxBytes = MaxFileBytes);

} // namespace ThemeImageDecoding
