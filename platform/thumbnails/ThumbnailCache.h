#pragma once

// Thumbnails of files through the freedesktop thumbnail cache:
// $XDG_CACHE_HOME/thumbnails/{normal,large,x-large,xx-large}/<md5 of the file URI>.png, each
// carrying the file's URI and modification time (Thumb::URI, Thumb::MTime). A missing or stale
// thumbnail is made here with Qt's image readers (no outside thumbnailers), only for images
// within the size limits, and written back; a file that cannot be made into one is remembered
// under fail/ until it changes. Safe to call from any thread.

#include <QImage>
#include <QString>

namespace platform {

class ThumbnailCache {
public:
    struct Limits {
        qint64 maxFileBytes = 64 * 1024 * 1024;   // larger files get no thumbnail
        qint64 maxPixels = 64 * 1024 * 1024;       // nor do images of more pixels
        int allocationLimitMB = 256;               // what a decoder may allocate
    };

    // The cache folder: $XDG_CACHE_HOME/thumbnails (~/.cache/thumbnails without it).
    static QString defaultRoot();

    explicit ThumbnailCache(const QString &root = defaultRoot());

    void setLimits(const Limits &limits) { limits_ = limits; }
    const Limits &limits() const { return limits_; }
    QString root() const { return root_; }

    // The size folder for a thumbnail of at most maxPixels across: 128 normal, 256 large,
    // 512 x-large, 1024 xx-large.
    static QString flavorForSize(int maxPixels);
    static int flavorSize(const QString &flavor);
    // The file's URI as the cache names it, and the cache file of that URI.
    static QByteArray uriForPath(const QString &path);
    QString thumbnailPath(const QString &path, const QString &flavor) const;
    QString failurePath(const QString &path) const;

    // A thumbnail no larger than maxPixels on either side, from the cache or made now; a null
    // image when the file gives none.
    QImage thumbnail(const QString &path, int maxPixels) const;

    // Reads an image of at most maxPixels across, decoded at that size, under the limits; null
    // when it is not an image, too large or damaged.
    static QImage readScaled(const QString &path, int maxPixels, const Limits &limits);

private:
    QImage cached(const QString &file, const QByteArray &uri, qint64 mtime) const;
    bool hasFailed(const QByteArray &uri, qint64 mtime) const;
    void write(const QString &file, const QImage &image, const QByteArray &uri, qint64 mtime, qint64 size) const;

    QString root_;
    Limits limits_;
};

} // namespace platform
