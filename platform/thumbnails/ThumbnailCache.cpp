/*
 * Finds, makes and stores PNG thumbnails on disk. thumbnail() drives the rest: it names the entry
 * by the MD5 of the file's URI, tries the stored entry, then the failure mark, and only then
 * decodes the source and writes either a thumbnail or a mark. Both kinds of entry pass through
 * write() and cached(), so one set of tags decides whether either is still current. The methods
 * share only the root folder and the limits.
 */
#include "platform/thumbnails/ThumbnailCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace platform {

namespace {

const QString UriKey = QStringLiteral("Thumb::URI");
const QString MTimeKey = QStringLiteral("Thumb::MTime");
const QString SizeKey = QStringLiteral("Thumb::Size");
const QString FailFolder = QStringLiteral("fail/skerrit");

// Shrinks to a square of maxPixels in proportion and never enlarges: 4000x3000 at 256 gives
// 256x192. A strip of 10000x10 at 128 would come out 0 high, so expandedTo keeps each side at
// least 1.
QSize fitted(const QSize &size, int maxPixels)
{
    if (size.width() <= maxPixels && size.height() <= maxPixels)
        return size;
    return size.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage limited(const QImage &image, int maxPixels)
{
    const QSize size = fitted(image.size(), maxPixels);
    if (size == image.size())
        return image;
    return image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

QString ThumbnailCache::defaultRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/thumbnails");
}

ThumbnailCache::ThumbnailCache(const QString &root) : root_(root) {}

QString ThumbnailCache::flavorForSize(int maxPixels)
{
    if (maxPixels <= 128)
        return QStringLiteral("normal");
    if (maxPixels <= 256)
        return QStringLiteral("large");
    if (maxPixels <= 512)
        return QStringLiteral("x-large");
    // Sizes round up to the next folder, so 200 uses the 256 one. Requests above 1024 land here
    // too and get an image made at no more than 1024.
    return QStringLiteral("xx-large");
}

int ThumbnailCache::flavorSize(const QString &flavor)
{
    if (flavor == QLatin1String("normal"))
        return 128;
    if (flavor == QLatin1String("large"))
        return 256;
    if (flavor == QLatin1String("x-large"))
        return 512;
    return 1024;
}

QByteArray ThumbnailCache::uriForPath(const QString &path)
{
    // The absolute path lets relative and absolute spellings share an entry. The name is a hash of
    // exactly these bytes, so a change in encoding would orphan stored entries.
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded(QUrl::FullyEncoded);
}

static QString md5Name(const QByteArray &uri)
{
    return QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) + QStringLiteral(".png");
}

QString ThumbnailCache::thumbnailPath(const QString &path, const QString &flavor) const
{
    return root_ + u'/' + flavor + u'/' + md5Name(uriForPath(path));
}

QString ThumbnailCache::failurePath(const QString &path) const
{
    return root_ + u'/' + FailFolder + u'/' + md5Name(uriForPath(path));
}

QImage ThumbnailCache::readScaled(const QString &path, int maxPixels, const Limits &limits)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(limits.allocationLimitMB);
    if (!reader.canRead())
        return {};
    const QSize size = reader.size();
    if (size.isValid()) {
        // Multiplied as 64-bit because 50000x50000 already overflows an int. The test precedes
        // read(), so an oversized image is refused before its pixels are decoded.
        if (qint64(size.width()) * size.height() > limits.maxPixels)
            return {};
        reader.setScaledSize(fitted(size, maxPixels));
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // A format that cannot tell its size beforehand skipped the scaling above and may arrive at
    // full size.
    return limited(image, maxPixels);
}

QImage ThumbnailCache::cached(const QString &file, const QByteArray &uri, qint64 mtime) const
{
    QImageReader reader(file, "png");
    reader.setAllocationLimit(limits_.allocationLimitMB);
    const QImage image = reader.read();
    // The time must be equal, not just newer, so a source put back with an older date also counts
    // as changed. A missing tag reads as empty and fails the match.
    if (image.isNull() || image.text(UriKey).toUtf8() != uri || image.text(MTimeKey) != QString::number(mtime))
        return {};
    return image;
}

bool ThumbnailCache::hasFailed(const QByteArray &uri, qint64 mtime) const
{
    return !cached(root_ + u'/' + FailFolder + u'/' + md5Name(uri), uri, mtime).isNull();
}

void ThumbnailCache::write(const QString &file, const QImage &image, const QByteArray &uri, qint64 mtime,
                           qint64 size) const
{
    const QString folder = QFileInfo(file).path();
    if (!QDir().mkpath(folder))
        return;
    QFile::setPermissions(root_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // QSaveFile replaces the target only on commit(), so readers never see half a PNG, and a
    // failed encode leaves the former entry in place.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QImage tagged = image;
    tagged.setText(UriKey, QString::fromUtf8(uri));
    tagged.setText(MTimeKey, QString::number(mtime));
    tagged.setText(SizeKey, QString::number(size));
    tagged.setText(QStringLiteral("Software"), QStringLiteral("Skerrit"));
    if (QImageWriter(&out, "png").write(tagged))
        out.commit();
}

QImage ThumbnailCache::thumbnail(const QString &path, int maxPixels) const
{
    const QFileInfo info(path);
    if (!info.isFile() || maxPixels <= 0)
        return {};
    // Never thumbnails of thumbnails.
    if (info.absoluteFilePath().startsWith(QDir(root_).absolutePath() + u'/'))
        return {};
    const QByteArray uri = uriForPath(path);
    const qint64 mtime = info.lastModified().toSecsSinceEpoch();
    const QString flavor = flavorForSize(maxPixels);
    const QString file = root_ + u'/' + flavor + u'/' + md5Name(uri);

    if (QImage image = cached(file, uri, mtime); !image.isNull())
        return limited(image, maxPixels);
    if (hasFailed(uri, mtime))
        return {};

    QImage image;
    // A file over the byte limit leaves the image null and so gets a failure mark, just like a
    // damaged one.
    if (info.size() <= limits_.maxFileBytes)
        image = readScaled(path, flavorSize(flavor), limits_);
    if (image.isNull()) {
        // One pixel is enough: hasFailed() needs only an image that decodes and carries matching
        // tags.
        QImage mark(1, 1, QImage::Format_ARGB32);
        mark.fill(Qt::transparent);
        write(root_ + u'/' + FailFolder + u'/' + md5Name(uri), mark, uri, mtime, info.size());
        return {};
    }
    // Stored at the folder's size, not the requested one, so a request for 150 also serves a later
    // one for 250.
    write(file, image, uri, mtime, info.size());
    return limited(image, maxPixels);
}

} // namespace platform
