/*
 * Turns collection files and bundled resources into images through one shared cache. Each decoder
 * builds a key from what affects its pixels, asks the cache, and on a miss reads the file within
 * limits, inflates it where it is stored compressed, decodes it and keeps the result. The paper
 * colour enters both the colour conversion and the key through the same bytes, so a key matches
 * what was drawn. The mutex is held for cache access but not while decoding, so two threads may
 * decode one file at once, and the later result replaces the earlier.
 */
#include "app/themes/ThemeImageDecoding.h"

#include "app/themes/NSDataExtension.h"
#include "platform/bundle/Bundle.h"
#include "platform/svg/SvgImage.h"

#include <QBuffer>
#include <QCache>
#include <QFile>
#include <QImageReader>
#include <QMutex>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ThemeImageDecoding {

namespace {

// Built with alpha 0, to equal a colour word whose alpha bits have been masked off.
constexpr quint32 KeyColorRGB = platform::svgColorWord(254, 243, 139, 0);

struct Paper {
    int red, green, blue;
};

std::optional<Paper> paperBytes(const std::optional<Color> &paper)
{
    if (!paper)
        return std::nullopt;
    const std::optional<Color> rgb = paper->toCalibratedRGB();
    if (!rgb)
        return std::nullopt;
    // Truncates, so 0.5 gives 127, and holds components outside 0 to 1 at the ends of the byte
    // range.
    auto byte = [](double component) { return int(std::clamp(component, 0.0, 1.0) * 255.0); };
    return Paper{byte(rgb->red()), byte(rgb->green()), byte(rgb->blue())};
}

// Decoded images shared by every note that shows them, until the collections are read again.
struct ImageCache {
    QMutex mutex;
    QCache<QString, QImage> images{256 * 1024 * 1024}; // cost in bytes
};

ImageCache &imageCache()
{
    static ImageCache *cache = new ImageCache; // outlives every worker thread
    return *cache;
}

// Atomic because it is raised outside the cache's mutex.
std::atomic<int> g_filesDecoded{0};

std::optional<QImage> cached(const QString &key)
{
    ImageCache &cache = imageCache();
    QMutexLocker lock(&cache.mutex);
    // The copy is made under the lock. It shares the pixels by reference count, so it outlives the
    // entry if that is evicted later.
    if (const QImage *hit = cache.images.object(key))
        return *hit;
    return std::nullopt;
}

// Failures are not kept: a file that cannot be read now may be readable later.
QImage keep(const QString &key, const QImage &image)
{
    if (image.isNull())
        return image;
    ImageCache &cache = imageCache();
    QMutexLocker lock(&cache.mutex);
    // The cache takes ownership and evicts older entries to stay within its budget. An image too
    // large for it is not kept, but the caller still gets the one returned below.
    cache.images.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes()));
    return image;
}

// Keys of the other kinds cannot clash with SVG keys, which are paths.
QString rasterKey(const char *kind, const QString &path)
{
    return QLatin1String(kind) + QChar(0) + path;
}

QString scaled(const QString &key, double scale)
{
    // The bit pattern avoids rounding in the text: 1.0 becomes 3ff0000000000000, and two scales
    // that differ at all get separate entries.
    return key + QChar(0) + QString::number(std::bit_cast<quint64>(scale), 16);
}

QImage decodeRaster(const QByteArray &bytes, const char *format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // Only the named format: a sniffed SVG would be drawn without the colour pass and could
    // read local files.
    reader.setAutoDetectImageFormat(false);
    // The size is asked for before the pixels are read, so an oversized image is refused without
    // allocating it; 4096 by 4096 just passes.
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > MaxImagePixels)
        return {};
    QImage image;
    if (!reader.read(&image))
        return {};
    // Drops any ratio set on reading, so the image's size in points equals its size in pixels.
    image.setDevicePixelRatio(1.0);
    return image;
}

} // namespace

quint32 substituteThemeKeyColor(quint32 word, const std::optional<Color> &paper)
{
    // Alpha plays no part in the match, so a translucent key colour is replaced too and keeps its
    // own alpha.
    if ((word & 0x00ffffff) != KeyColorRGB)
        return word;
    const std::optional<Paper> p = paperBytes(paper);
    if (!p)
        return word;
    return platform::svgColorWord(p->red, p->green, p->blue, platform::svgAlpha(word));
}

Color cgColorFromSVGColor(quint32 word, const std::optional<Color> &paper)
{
    const quint32 w = substituteThemeKeyColor(word, paper);
    return Color::genericRGB(float(platform::svgRed(w)) / 255.0f, float(platform::svgGreen(w)) / 255.0f,
                             float(platform::svgBlue(w)) / 255.0f, float(platform::svgAlpha(w)) / 255.0f);
}

QString svgCacheKey(const QString &path, const std::optional<Color> &paper)
{
    const std::optional<Paper> p = paperBytes(paper);
    if (!p)
        return path;
    // Red 0.5, green 1 and blue 0 add "-127255000". Three digits for each part keep 1, 11 and 11,
    // 1 from reading alike.
    return path + QString::asprintf("-%03d%03d%03d", p->red, p->green, p->blue);
}

QImage decodeSVGFile(const QString &path, double scale, const std::optional<Color> &paper)
{
    const QString key = scaled(svgCacheKey(path, paper), scale);
    if (std::optional<QImage> hit = cached(key))
        return *hit;
    // Counted before the read, so failed attempts count as well.
    ++g_filesDecoded;
    const std::optional<QByteArray> compressed = readCollectionFile(path);
    if (!compressed)
        return {};
    platform::SvgLimits limits;
    limits.maxPixels = MaxImagePixels;
    NSDataExtension::InflateLimits inflateLimits;
    // The inflated text may not exceed the byte limit that is also passed to the renderer.
    inflateLimits.maxOutput = limits.maxBytes;
    const std::optional<QByteArray> text = NSDataExtension::inflate(*compressed, inflateLimits);
    if (!text || text->isEmpty())
        return {};
    // Every colour goes through cgColorFromSVGColor and back to the bytes it stands for.
    const platform::SvgColorConversion convert = [&paper](quint32 word) {
        const Color c = cgColorFromSVGColor(word, paper);
        // Rounds because a byte divided by 255 in float and multiplied back can land just below
        // the whole number, where truncation would lose a step.
        auto byte = [](double v) { return quint32(std::lround(v * 255.0)); };
        return platform::svgColorWord(byte(c.red()), byte(c.green()), byte(c.blue()), byte(c.alpha()));
    };
    const std::optional<QImage> image = platform::SvgImage::render(*text, scale, convert, nullptr, limits);
    if (!image)
        return {};
    return keep(key, *image);
}

QImage decodePNGFile(const QString &path)
{
    // No scale or paper colour in the key, since the pixels are taken as stored.
    const QString key = rasterKey("png", path);
    if (std::optional<QImage> hit = cached(key))
        return *hit;
    ++g_filesDecoded;
    const std::optional<QByteArray> compressed = readCollectionFile(path);
    if (!compressed)
        return {};
    const std::optional<QByteArray> png = NSDataExtension::inflate(*compressed);
    if (!png)
        return {};
    return keep(key, decodeRaster(*png, "png"));
}

QImage decodeTIFFFile(const QString &path)
{
    const QString key = rasterKey("tiff", path);
    if (std::optional<QImage> hit = cached(key))
        return *hit;
    ++g_filesDecoded;
    const std::optional<QByteArray> bytes = readCollectionFile(path);
    if (!bytes)
        return {};
    return keep(key, decodeRaster(*bytes, "tiff"));
}

QImage resourceImage(const QString &name, double scale, const std::optional<Color> &paper)
{
    // Separated by kind, so a resource name cannot meet the key of a file path.
    const QString key = scaled(svgCacheKey(rasterKey("resource", name), paper), scale);
    if (std::optional<QImage> hit = cached(key))
        return *hit;
    ++g_filesDecoded;
    const QString path = platform::Bundle::main().pathForResource(name, QStringLiteral("svg"));
    const std::optional<QByteArray> text = path.isEmpty() ? std::nullopt : readCollectionFile(path);
    if (!text)
        return {};
    const platform::SvgColorConversion convert = [&paper](quint32 word) { return substituteThemeKeyColor(word, paper); };
    return keep(key, platform::SvgImage::render(*text, scale, convert).value_or(QImage()));
}

void clearSVGCache()
{
    ImageCache &cache = imageCache();
    QMutexLocker lock(&cache.mutex);
    // Images already handed out are unaffected, as they hold their own reference to the pixels.
    cache.images.clear();
}

int svgCacheCount()
{
    ImageCache &cache = imageCache();
    QMutexLocker lock(&cache.mutex);
    return int(cache.images.count());
}

int filesDecoded()
{
    return g_filesDecoded.load();
}

std::optional<QByteArray> readCollectionFile(const QString &path, qint64 maxBytes)
{
    const QByteArray native = QFile::encodeName(path);
    // open would stop at the null byte and take a shorter path than the one asked for.
    if (native.contains('\0'))
        return std::nullopt;
    // O_NOFOLLOW refuses a link as the last part of the path, not in its folders. O_NONBLOCK keeps
    // a named pipe without a writer from blocking the call before the type is checked.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<QByteArray> result;
    // Checks the open descriptor rather than the path, so the file examined is the file read.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= maxBytes) {
        QByteArray bytes;
        bytes.resize(qsizetype(st.st_size));
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            // An end before the expected size means the file shrank; the result then stays empty
            // rather than partly filled. A file of zero bytes skips the loop and gives an empty
            // array.
            if (n <= 0)
                break;
            done += n;
        }
        if (done == bytes.size())
            result = bytes;
    }
    ::close(fd);
    return result;
}

} // namespace ThemeImageDecoding
