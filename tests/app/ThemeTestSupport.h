/*
 * Makes the inputs that theme tests read: deflated pictures, property lists in folders on disk,
 * and a fake screen of a chosen density. The picture helpers form a chain from QImage to PNG bytes
 * to deflated bytes. Entries built by record() go into a list that makeCollection() or
 * makeBundle() writes out. The screen list is shared by the whole process, so FakeScreens ties the
 * fake to its own lifetime.
 */
#pragma once

// Building theme collections on disk for tests.

#include "app/themes/NSDataExtension.h"
#include "platform/foundation/PlistValue.h"
#include "platform/screens/ScreenList.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QVariantMap>

namespace themetest {

inline QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QByteArray compressedPng(const QImage &image)
{
    return *NSDataExtension::deflate(pngBytes(image));
}

inline QByteArray pngOfSize(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::green);
    return compressedPng(image);
}

inline QByteArray compressedSvg(const QByteArray &svg)
{
    return *NSDataExtension::deflate(svg);
}

// A collection folder with one property list (written from a QVariant) in a new temp dir.
inline QString makeCollection(const QString &name, const QVariant &plist, const QString &plistName = QStringLiteral("c.plist"),
                              platform::PlistFormat format = platform::PlistFormat::Xml)
{
    const QString dir = testsupport::makeTempDir(name);
    // An invalid QVariant leaves the folder without a property list.
    if (plist.isValid()) {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile
        // in a function that returns one.
        EXPECT_TRUE(platform::writePlistFile(dir + QLatin1Char('/') + plistName, plist, format));
    }
    return dir;
}

inline QVariantMap record(const QString &id, const QVariantMap &more = {})
{
    QVariantMap r = more;
    // Inserted after the copy, so id wins over an "ID" already in more.
    r.insert(QStringLiteral("ID"), id);
    return r;
}

// A collection folder "<name>.notesthemebundle" inside parent, its property list "<key>.plist"
// holding one record per ID.
inline QString makeBundle(const QString &parent, const QString &name, const QString &key, const QStringList &ids)
{
    const QString dir = parent + QLatin1Char('/') + name + QStringLiteral(".notesthemebundle");
    // Succeeds when the folder is there already, so a second call with another key adds a list to
    // the same bundle.
    QDir().mkpath(dir);
    QVariantList records;
    for (const QString &id : ids)
        records.append(record(id));
    EXPECT_TRUE(platform::writePlistFile(dir + QLatin1Char('/') + key + QStringLiteral(".plist"), records, platform::PlistFormat::Xml));
    return dir;
}

// Leaves the fake in place; the caller clears it, or uses FakeScreens.
inline void setScreenFactor(double factor)
{
    platform::Screen screen;
    screen.id = 1;
    screen.frame = screen.visibleFrame = QRectF(0, 0, 1000, 800);
    screen.backingScaleFactor = factor;
    platform::ScreenList::setFake({screen});
}

struct FakeScreens {
    explicit FakeScreens(double factor) { setScreenFactor(factor); }
    ~FakeScreens() { platform::ScreenList::clearFake(); }
};

} // namespace themetest
