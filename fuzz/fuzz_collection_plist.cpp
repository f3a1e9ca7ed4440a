// A collection's property list as it comes from an imported or synced bundle: the loader and
// every look-up it offers must take any list, and no image name may reach a file outside the
// collection folder.
//
// fuzz-max-len: 16384
// fuzz-seeds: fuzz/seeds/collection_plist fuzz/seeds/plist

#include "app/themes/CharacterThemeEntry.h"
#include "app/themes/NSDataExtension.h"
#include "app/themes/ThemeImageDecoding.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

// Set up once by LLVMFuzzerInitialize and shared by all inputs; between them the harness rewrites
// just list.plist.
QTemporaryDir *root;
QString folder;   // the collection
QString outside;  // a picture beside it that no name may reach

void writeFile(const QString &path, const QByteArray &bytes)
{
    // A failed or short write aborts, since a run on a missing or partial file would test the
    // wrong thing.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        abort();
}

// A solid picture of the given size, encoded as PNG in memory and then deflated, the same wrapping
// the SVG below gets.
QByteArray compressedPng(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return *NSDataExtension::deflate(bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Static, so that the application object outlives this call and is there for the image work of
    // each later input.
    static QGuiApplication app(*argc, *argv);
    root = new QTemporaryDir;
    folder = root->path() + QStringLiteral("/c.notesthemebundle");
    outside = root->path() + QStringLiteral("/outside");
    QDir().mkpath(folder);
    QDir().mkpath(outside);
    writeFile(folder + QStringLiteral("/cat.png"), compressedPng(4, 3));
    writeFile(folder + QStringLiteral("/dog.svg"),
              *NSDataExtension::deflate("<svg xmlns='http://www.w3.org/2000/svg' width='6' height='5'><rect width='6' height='5' fill='#fef38b'/></svg>"));
    // The size is the marker: 13 by 13 differs from the 4 by 3 and 6 by 5 pictures in the
    // collection, so an image of that size is taken to come from this file.
    writeFile(outside + QStringLiteral("/secret.png"), compressedPng(13, 13));
    // The link lies inside the collection but leads out of it, so even a plain name without ".."
    // can test the boundary.
    QFile::link(outside + QStringLiteral("/secret.png"), folder + QStringLiteral("/link.png"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    writeFile(folder + QStringLiteral("/list.plist"), QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    CharacterThemeEntry entry(QStringLiteral("Fuzz"), folder, true);
    if (!entry.loadTheme())
        return 0;
    const std::optional<Color> paper = Color::calibratedRGB(1.0, 0.5, 0.0);
    for (const QVariant &v : entry.characters()) {
        const QVariantMap record = v.toMap();
        const QString id = record.value(QStringLiteral("ID")).toString();
        // The anchors include a negative one. A record without an ID gives an empty string, which
        // is looked up all the same.
        for (long anchor = -1; anchor <= 5; ++anchor) {
            double descender = 0;
            const QImage image = entry.imageForThemeID(id, anchor, &descender, paper);
            if (image.size() == QSize(13, 13)) {
                fprintf(stderr, "an image name reached a file outside the collection\n");
                abort();
            }
        }
        // Animation frames carry file names of their own, so these go straight to imageForName and
        // get the same size test.
        for (const char *key : {"animationBottom", "animationTop", "animationLeft", "animationRight"})
            for (const QVariant &frame : record.value(QLatin1String(key)).toList())
                if (CharacterThemeEntry::imageForName(frame.toMap().value(QStringLiteral("filename")).toString(), folder, 1.0).size() == QSize(13, 13))
                    abort();
    }
    // Cleared so that pictures kept from one input don't influence the next.
    ThemeImageDecoding::clearSVGCache();
    return 0;
}
