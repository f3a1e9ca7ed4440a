// The freedesktop thumbnail cache: thumbnails written with their URI and time, reused, made
// again when the file changed, and refused for images too large or damaged.

#include "platform/thumbnails/ThumbnailCache.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QtEndian>

#include <zlib.h>

using platform::ThumbnailCache;
using testsupport::makeTempDir;

namespace {

// Returns the path so that a call can initialise a const QString. A helper that returns a value
// cannot use ASSERT_TRUE, so a failed save is recorded and the test carries on.
QString writeImage(const QString &path, const QSize &size, const QColor &color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

// ASSERT_TRUE in here leaves only this helper, not the calling test. A test that depends on the
// new time has to check it itself.
void setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// A PNG whose header claims width x height, with no pixels behind it.
QByteArray pngHeaderClaiming(quint32 width, quint32 height)
{
    // The PNG checksum covers the chunk type and its data but not the length field. So "IHDR" is
    // put in the same array as the 13 data bytes: 17 bytes are summed, while the length written
    // below says 13.
    QByteArray ihdr("IHDR");
    char dims[8];
    qToBigEndian(width, dims);
    qToBigEndian(height, dims + 4);
    ihdr.append(dims, 8);
    // The literal contains zero bytes, so its length must be given; without it the append would
    // stop after the second byte.
    ihdr.append("\x08\x06\x00\x00\x00", 5);   // 8 bits, RGBA
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    char length[4];
    qToBigEndian(quint32(13), length);
    out.append(length, 4);
    out.append(ihdr);
    char crc[4];
    // The checksum is correct, so a reader cannot refuse the header for that and gets as far as
    // the claimed dimensions.
    qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef *>(ihdr.constData()), uInt(ihdr.size()))), crc);
    out.append(crc, 4);
    return out;
}

} // namespace

TEST(ThumbnailCache, WritesReusesAndRemakesAStaleThumbnail)
{
    const QString dir = makeTempDir(QStringLiteral("thumbs"));
    ThumbnailCache cache(dir + QStringLiteral("/cache"));
    const QString picture = writeImage(dir + QStringLiteral("/picture.png"), QSize(600, 300), Qt::red);
    const QDateTime when = QDateTime::currentDateTimeUtc().addDays(-2);
    setModified(picture, when);

    const QImage first = cache.thumbnail(picture, 100);
    ASSERT_FALSE(first.isNull());
    // 600 x 300 fitted into 100 gives 100 x 50. The file on disk, checked below, is 128 x 64
    // instead, so one stored thumbnail can serve different requested sizes.
    EXPECT_EQ(first.size(), QSize(100, 50)) << "no larger than asked, in its own proportions";
    const QString stored = cache.thumbnailPath(picture, QStringLiteral("normal"));
    const QImage written(stored);
    EXPECT_EQ(written.text(QStringLiteral("Thumb::URI")).toUtf8(), ThumbnailCache::uriForPath(picture));
    EXPECT_EQ(written.text(QStringLiteral("Thumb::MTime")), QString::number(when.toSecsSinceEpoch()));
    EXPECT_EQ(written.size(), QSize(128, 64)) << "stored at the size of its folder";
    EXPECT_EQ(QFileInfo(stored).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);

    // Same time, other bytes: the stored thumbnail is used.
    writeImage(picture, QSize(600, 300), Qt::blue);
    // Rewriting the picture gave it the current time. Without putting the old one back, the cache
    // would rightly make a new thumbnail and the check for red would fail.
    setModified(picture, when);
    ASSERT_EQ(QFileInfo(picture).lastModified().toSecsSinceEpoch(), when.toSecsSinceEpoch());
    EXPECT_EQ(cache.thumbnail(picture, 100).pixelColor(50, 25), QColor(Qt::red));

    // A new time: made again.
    setModified(picture, when.addSecs(60));
    // The bytes were already blue before the last check, so only the changed time can account for
    // the new colour.
    EXPECT_EQ(cache.thumbnail(picture, 100).pixelColor(50, 25), QColor(Qt::blue));

    // A large thumbnail goes to its own folder.
    EXPECT_EQ(cache.thumbnail(picture, 200).size(), QSize(200, 100));
    EXPECT_TRUE(QFileInfo::exists(cache.thumbnailPath(picture, QStringLiteral("large"))));
}

TEST(ThumbnailCache, ThumbnailOfAnotherURIIsNotUsed)
{
    const QString dir = makeTempDir(QStringLiteral("thumbs-uri"));
    ThumbnailCache cache(dir + QStringLiteral("/cache"));
    const QString picture = writeImage(dir + QStringLiteral("/p.png"), QSize(64, 64), Qt::green);
    const QString other = writeImage(dir + QStringLiteral("/o.png"), QSize(64, 64), Qt::red);
    ASSERT_FALSE(cache.thumbnail(other, 64).isNull());
    // The other file's thumbnail put in this file's place.
    QFile::remove(cache.thumbnailPath(picture, QStringLiteral("normal")));
    // QFile::copy does not overwrite an existing file, which is why the target is removed first.
    // The copied thumbnail still carries the URI of o.png, and that is what must give it away.
    ASSERT_TRUE(QFile::copy(cache.thumbnailPath(other, QStringLiteral("normal")),
                            cache.thumbnailPath(picture, QStringLiteral("normal"))));
    EXPECT_EQ(cache.thumbnail(picture, 64).pixelColor(10, 10), QColor(Qt::green));
}

TEST(ThumbnailCache, RefusesHugeDamagedAndNonImageFiles)
{
    const QString dir = makeTempDir(QStringLiteral("thumbs-bad"));
    ThumbnailCache cache(dir + QStringLiteral("/cache"));
    const struct {
        const char *name;
        QByteArray bytes;
    } rows[] = {
        {"huge.png", pngHeaderClaiming(100000, 100000)},
        {"wide.png", pngHeaderClaiming(1u << 30, 1)},
        {"damaged.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(200, 'z')},
        {"text.txt", QByteArray("just words")},
        {"empty.png", QByteArray()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = dir + u'/' + QString::fromUtf8(row.name);
        ASSERT_TRUE(testsupport::writeFile(path, row.bytes));
        EXPECT_TRUE(cache.thumbnail(path, 128).isNull());
        EXPECT_FALSE(QFileInfo::exists(cache.thumbnailPath(path, QStringLiteral("normal"))));
        EXPECT_TRUE(QFileInfo::exists(cache.failurePath(path))) << "remembered until the file changes";
        // The second request finds the failure record left by the first and must still give a null
        // image.
        EXPECT_TRUE(cache.thumbnail(path, 128).isNull());
    }

    // Within the pixel limit or not, by the limits given.
    const QString picture = writeImage(dir + QStringLiteral("/p.png"), QSize(100, 100), Qt::red);
    ThumbnailCache strict(dir + QStringLiteral("/strict"));
    // The first limit is in bytes and the second in pixels. Each limited cache has its own folder,
    // so no thumbnail or failure stored by another can decide the result.
    strict.setLimits({1024 * 1024, 5000, 16});
    EXPECT_TRUE(strict.thumbnail(picture, 64).isNull()) << "10000 pixels over a limit of 5000";
    ThumbnailCache small(dir + QStringLiteral("/small"));
    // The pixel limit of 1048576 is far above the picture's 10000, which leaves the 100 byte limit
    // to refuse it.
    small.setLimits({100, 1 << 20, 16});
    EXPECT_TRUE(small.thumbnail(picture, 64).isNull()) << "a file over the byte limit";
}

TEST(ThumbnailCache, FlavorsAndNames)
{
    // The upper edge of a flavor belongs to it: 128 is still normal and 129 is already large. A
    // size beyond the named folders, such as 2000, takes the biggest one.
    EXPECT_EQ(ThumbnailCache::flavorForSize(16), QStringLiteral("normal"));
    EXPECT_EQ(ThumbnailCache::flavorForSize(128), QStringLiteral("normal"));
    EXPECT_EQ(ThumbnailCache::flavorForSize(129), QStringLiteral("large"));
    EXPECT_EQ(ThumbnailCache::flavorForSize(462), QStringLiteral("x-large"));
    EXPECT_EQ(ThumbnailCache::flavorForSize(2000), QStringLiteral("xx-large"));
    // Slashes stay, while the space, the # and each UTF-8 byte of the ü are percent-encoded. The
    // exact spelling matters because the thumbnail's file name is a hash of this URI.
    EXPECT_EQ(ThumbnailCache::uriForPath(QStringLiteral("/tmp/a b/ü#.png")),
              QByteArray("file:///tmp/a%20b/%C3%BC%23.png"));
    // The freedesktop thumbnail cache's own worked example.
    ThumbnailCache cache(QStringLiteral("/c"));
    EXPECT_EQ(cache.thumbnailPath(QStringLiteral("/home/jens/photos/me.png"), QStringLiteral("normal")),
              QStringLiteral("/c/normal/c6ee772d9e49320e97ec29a7eb5b1697.png"));
}
