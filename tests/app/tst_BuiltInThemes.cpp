// The three theme collections that ship with the application: they load, their art decodes at
// the sizes the tab geometry expects, the packed files match their plain sources, and the
// paper colour reaches every character.
//
// With SKERRIT_PREVIEW_DIR set, the art is also drawn into a contact sheet there.

#include "app/themes/CharacterThemeEntry.h"
#include "app/themes/NSDataExtension.h"
#include "app/themes/ThemeImageDecoding.h"
#include "platform/bundle/Bundle.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QSet>
#include <QXmlStreamReader>

#include <memory>

namespace {

// The name does three jobs: it finds the bundle, names the entry and is the folder of the plain
// sources. The key is what the loaded entry has to report, as "CuteCritters" for "Cute Critters".
// The character count is a lower bound, so a collection may grow without a change here.
struct BuiltIn {
    const char *name;
    const char *key;
    int minCharacters;
    bool drawnArt; // characters with edge art of their own (not drawn in code)
};

// The order matters: TabsNameTheDrawnStyles takes the tabs by their index, 2.
const BuiltIn BuiltIns[] = {
    {"Cute Critters", "CuteCritters", 6, true},
    {"Pins", "Pins", 4, true},
    {"Tabs", "Tabs", 2, false},
};

// The position of a key is its edge number, as passed to descenderForAnchor() and used by the
// switch in ContactSheet: 0 bottom, 1 top, 2 left, 3 right.
const QStringList EdgeKeys = {QStringLiteral("imageBottom"), QStringLiteral("imageTop"), QStringLiteral("imageLeft"),
                              QStringLiteral("imageRight")};
// The sample comes last, at index 4, so the edge numbers stay the same in both lists. This is
// built from EdgeKeys and has to be defined after it, because globals in one source file are
// initialised in order.
const QStringList ImageKeys = EdgeKeys + QStringList{QStringLiteral("imageSample")};

// The colour in the art that stands for the paper. PaperColourTakesThePlaceOfTheKeyColour looks
// for this exact value, so art that uses a slightly different yellow would fail there.
const QColor KeyColour(254, 243, 139);

QString bundlePath(const char *name)
{
    return platform::Bundle::main().pathForResource(QLatin1String(name), QStringLiteral("bundle"));
}

QString artworkPath(const char *name)
{
    return platform::Bundle::main().resourcePath() + QStringLiteral("/artwork/") + QLatin1String(name);
}

// Gives null when the theme does not load, so callers assert on the result before using it.
std::unique_ptr<CharacterThemeEntry> load(const BuiltIn &b)
{
    auto entry = std::make_unique<CharacterThemeEntry>(QLatin1String(b.name), bundlePath(b.name), false);
    if (!entry->loadTheme())
        return nullptr;
    return entry;
}

// Sorted by name, so the lists of two folders can be compared directly. A folder that does not
// exist gives an empty list, not an error.
QStringList svgNames(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
}

// Without a paper colour the art keeps its key colour as drawn; with one, the key colour is
// replaced. The scale multiplies the pixel size of the result.
QImage decode(const CharacterThemeEntry &entry, const QString &name, double scale,
              const std::optional<Color> &paper = std::nullopt)
{
    // The rendered-SVG cache is keyed by file and paper colour, not by scale.
    ThemeImageDecoding::clearSVGCache();
    return CharacterThemeEntry::imageForName(name, entry.path(), scale, paper);
}

struct Pixels {
    // Drops the alpha byte, because the set holds plain 24-bit values while QColor::rgb() and
    // qRgb() return opaque ones with alpha 255.
    bool has(QRgb rgb) const { return colours.contains(rgb & RGB_MASK); }
    QSet<QRgb> colours; // of fully opaque pixels
};

// Collects the distinct colours of an image. Pixels that are partly transparent, such as the
// smoothed outer edges of a shape, are left out because their colour is not a clean sample of the
// fill.
Pixels opaquePixels(const QImage &image)
{
    Pixels p;
    // The lines are read as QRgb below, which needs 32 bits per pixel and colours that are not
    // multiplied by alpha.
    const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < plain.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(plain.constScanLine(y));
        for (int x = 0; x < plain.width(); ++x)
            if (qAlpha(line[x]) == 255)
                p.colours.insert(line[x] & RGB_MASK);
    }
    return p;
}

// The root element's width, height and viewBox, as written.
struct DocumentSize {
    // Kept as text so that units or fractions in the file are still visible to the check that
    // reads them.
    QString width, height, viewBox;
};

// Elements a QtSvg (SVG Tiny) renderer draws as meant.
const QSet<QString> AllowedElements = {
    QStringLiteral("svg"), QStringLiteral("g"), QStringLiteral("defs"), QStringLiteral("path"),
    QStringLiteral("circle"), QStringLiteral("ellipse"), QStringLiteral("rect"), QStringLiteral("polygon"),
    QStringLiteral("polyline"), QStringLiteral("line"), QStringLiteral("linearGradient"),
    QStringLiteral("radialGradient"), QStringLiteral("stop")};

// Empty when the document keeps to the allowed elements and refers to nothing outside itself;
// else what it found.
QString unsupportedContent(const QByteArray &svg, DocumentSize *size)
{
    // Reads the document from the start and returns at the first thing it finds. The size is
    // filled in after the svg element has passed its own checks, so a rejected one leaves it
    // empty.
    QXmlStreamReader xml(svg);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString name = xml.name().toString();
        if (!AllowedElements.contains(name))
            return QStringLiteral("element ") + name;
        for (const QXmlStreamAttribute &a : xml.attributes()) {
            // The name comes without its prefix, so "href" and "xlink:href" are treated alike.
            const QString attr = a.name().toString();
            if (attr == QLatin1String("filter") || attr == QLatin1String("mask") || attr == QLatin1String("clip-path")
                || attr == QLatin1String("style"))
                return QStringLiteral("attribute ") + attr;
            // A value starting with "#" points to an element in the same document, such as a
            // gradient; other references are reported.
            if (attr == QLatin1String("href") && !a.value().startsWith(QLatin1Char('#')))
                return QStringLiteral("reference ") + a.value().toString();
        }
        if (name == QLatin1String("svg") && size)
            *size = {xml.attributes().value(QLatin1String("width")).toString(),
                     xml.attributes().value(QLatin1String("height")).toString(),
                     xml.attributes().value(QLatin1String("viewBox")).toString()};
    }
    // The reader also counts as at its end after an error, so without this check a broken or
    // cut-off document would pass as clean up to that point.
    if (xml.hasError())
        return QStringLiteral("XML error: ") + xml.errorString();
    return {};
}

} // namespace

TEST(BuiltInThemes, EveryCollectionLoadsUnderItsKey)
{
    for (const BuiltIn &b : BuiltIns) {
        SCOPED_TRACE(b.name);
        ASSERT_FALSE(bundlePath(b.name).isEmpty());
        const std::unique_ptr<CharacterThemeEntry> entry = load(b);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->key(), QLatin1String(b.key));
        EXPECT_GE(entry->characters().size(), b.minCharacters);
        EXPECT_FALSE(entry->icon().isNull());
        // The icon is the first sample fitted into 32 x 32.
        EXPECT_DOUBLE_EQ(std::max(entry->iconSize().width(), entry->iconSize().height()), 32.0);
    }
}

TEST(BuiltInThemes, IdentifiersAreUniqueAcrossTheCollections)
{
    // Declared outside the loop, so an identifier used in two collections is caught as well as one
    // repeated within a collection.
    QSet<QString> seen;
    for (const BuiltIn &b : BuiltIns) {
        const std::unique_ptr<CharacterThemeEntry> entry = load(b);
        ASSERT_TRUE(entry) << b.name;
        for (const QVariant &v : entry->characters()) {
            const QVariant id = v.toMap().value(QStringLiteral("ID"));
            // Checks the stored type first, because toString() would also turn a number into text
            // and hide a wrong entry.
            ASSERT_EQ(id.metaType().id(), QMetaType::QString) << b.name;
            EXPECT_FALSE(id.toString().isEmpty()) << b.name;
            EXPECT_FALSE(seen.contains(id.toString())) << qPrintable(id.toString());
            seen.insert(id.toString());
        }
    }
}

// The tab styles are drawn in code; their collection names the two styles and their samples only.
TEST(BuiltInThemes, TabsNameTheDrawnStyles)
{
    const std::unique_ptr<CharacterThemeEntry> entry = load(BuiltIns[2]);
    ASSERT_TRUE(entry);
    ASSERT_EQ(entry->characters().size(), 2);
    for (const char *id : {"TAB1", "TAB2"}) {
        SCOPED_TRACE(id);
        const QVariantMap record = entry->characterWithID(QLatin1String(id));
        // The whole record is compared, so an additional key such as "imageTop" fails the test
        // just as a missing one does.
        const QVariantMap expected = {{QStringLiteral("ID"), QLatin1String(id)},
                                      {QStringLiteral("imageBottom"), QLatin1String(id)},
                                      {QStringLiteral("imageSample"), QLatin1String(id)}};
        EXPECT_EQ(record, expected);
        EXPECT_FALSE(entry->imageForCharacterTheme(record, 4).isNull());
    }
}

// Bottom art is sized for a tab of about 50-70 x 30-45 points at the default tab scale 0.6;
// the top art has the bottom's size, the side art the bottom's size turned.
TEST(BuiltInThemes, EveryNamedImageDecodesAtTheTabGeometry)
{
    for (const BuiltIn &b : BuiltIns) {
        const std::unique_ptr<CharacterThemeEntry> entry = load(b);
        ASSERT_TRUE(entry) << b.name;
        for (const QVariant &v : entry->characters()) {
            const QVariantMap record = v.toMap();
            const QString id = record.value(QStringLiteral("ID")).toString();
            // Sizes at scale 1 for one character, keyed by image. Keys without a name are skipped
            // while filling it, and the checks after the loop decide which of them had to be
            // there.
            QHash<QString, QSize> sizes;
            for (const QString &key : ImageKeys) {
                const QString name = record.value(key).toString();
                if (name.isEmpty())
                    continue;
                SCOPED_TRACE(qPrintable(id + QLatin1Char(' ') + key + QLatin1Char(' ') + name));
                const QImage one = decode(*entry, name, 1.0);
                const QImage two = decode(*entry, name, 2.0);
                ASSERT_FALSE(one.isNull());
                ASSERT_FALSE(two.isNull());
                EXPECT_EQ(two.size(), one.size() * 2);
                // At scale 1 a pixel is a point, so the device pixel ratio has to be 1.
                EXPECT_EQ(one.deviceIndependentSize(), QSizeF(one.size()));
                sizes.insert(key, one.size());
            }
            SCOPED_TRACE(qPrintable(id));
            // The tabs have no top, left or right art to compare with, so having a decodable
            // bottom image is enough.
            if (!b.drawnArt) {
                EXPECT_TRUE(sizes.contains(QStringLiteral("imageBottom")));
                continue;
            }
            for (const QString &key : ImageKeys)
                EXPECT_TRUE(sizes.contains(key)) << qPrintable(key);
            const QSize bottom = sizes.value(QStringLiteral("imageBottom"));
            // At the tab scale of 0.6 the allowed range comes to 54-66 x 30-45 points: 90 * 0.6 =
            // 54 and 75 * 0.6 = 45.
            EXPECT_TRUE(bottom.width() >= 90 && bottom.width() <= 110) << bottom.width();
            EXPECT_TRUE(bottom.height() >= 50 && bottom.height() <= 75) << bottom.height();
            EXPECT_EQ(sizes.value(QStringLiteral("imageTop")), bottom);
            // Side art swaps width and height, so a bottom of 100 x 64 needs sides of 64 x 100.
            EXPECT_EQ(sizes.value(QStringLiteral("imageLeft")), bottom.transposed());
            EXPECT_EQ(sizes.value(QStringLiteral("imageRight")), bottom.transposed());
            const QSize sample = sizes.value(QStringLiteral("imageSample"));
            EXPECT_TRUE(sample.width() <= 40 && sample.height() <= 40) << sample.width() << "x" << sample.height();
            // A missing descender becomes -1, which fails the range check, so the bottom edge must
            // have one.
            const double descender = CharacterThemeEntry::descenderForAnchor(record, 0).value_or(-1);
            EXPECT_TRUE(descender >= 0 && descender <= 8) << descender;
        }
    }
}

TEST(BuiltInThemes, PackedFilesAreTheirSourcesCompressed)
{
    for (const BuiltIn &b : BuiltIns) {
        SCOPED_TRACE(b.name);
        const QString bundle = bundlePath(b.name);
        const QString sources = artworkPath(b.name);
        const QStringList names = svgNames(bundle);
        // Two missing folders would both give empty lists and compare as equal, so an empty list
        // is ruled out first.
        ASSERT_FALSE(names.isEmpty());
        EXPECT_EQ(names, svgNames(sources));

        const std::unique_ptr<CharacterThemeEntry> entry = load(b);
        ASSERT_TRUE(entry);
        // The base names of the files the characters use. The tab names get "Sample" added: TAB1
        // stands for the file TAB1Sample.svg. A packed file whose base name is not in this set is
        // reported as unused.
        QSet<QString> named;
        for (const QVariant &v : entry->characters())
            for (const QString &key : ImageKeys)
                if (const QString n = v.toMap().value(key).toString(); !n.isEmpty())
                    named.insert(n.startsWith(QLatin1String("TAB")) ? n + QLatin1String("Sample") : n);

        for (const QString &name : names) {
            SCOPED_TRACE(qPrintable(name));
            const std::optional<QByteArray> text = NSDataExtension::inflate(testsupport::readFile(bundle + QLatin1Char('/') + name));
            ASSERT_TRUE(text);
            // Compared byte for byte. Using a plain truth value keeps a mismatch from printing two
            // whole documents.
            EXPECT_TRUE(*text == testsupport::readFile(sources + QLatin1Char('/') + name));
            EXPECT_TRUE(named.contains(QFileInfo(name).completeBaseName())) << "no character names it";
        }
    }
}

TEST(BuiltInThemes, SourcesKeepToTheRenderedFeatures)
{
    QStringList files;
    for (const BuiltIn &b : BuiltIns)
        for (const QString &name : svgNames(artworkPath(b.name)))
            files.append(artworkPath(b.name) + QLatin1Char('/') + name);
    files.append(platform::Bundle::main().pathForResource(QStringLiteral("ThemePlaceholder"), QStringLiteral("svg")));
    files.append(platform::Bundle::main().pathForResource(QStringLiteral("Placeholder"), QStringLiteral("svg")));
    for (const QString &file : files) {
        SCOPED_TRACE(qPrintable(file));
        DocumentSize size;
        EXPECT_EQ(unsupportedContent(testsupport::readFile(file), &size), QString());
        bool wOk = false, hOk = false;
        // Accepts whole numbers without a unit; "100px" or "100.5" does not convert and stops the
        // test.
        const int w = size.width.toInt(&wOk);
        const int h = size.height.toInt(&hOk);
        ASSERT_TRUE(wOk && hOk) << qPrintable(size.width) << " " << qPrintable(size.height);
        // The viewBox has to repeat the size from the origin, as "0 0 100 64" for 100 x 64, so one
        // drawing unit is one point at scale 1.
        EXPECT_EQ(size.viewBox, QStringLiteral("0 0 %1 %2").arg(w).arg(h));
    }
}

// Menus show the key colour as drawn; a note shows its own paper colour in its place.
TEST(BuiltInThemes, PaperColourTakesThePlaceOfTheKeyColour)
{
    const Color blue = Color::genericRGB(0, 0, 1);
    for (const BuiltIn &b : BuiltIns) {
        const std::unique_ptr<CharacterThemeEntry> entry = load(b);
        ASSERT_TRUE(entry) << b.name;
        for (const QVariant &v : entry->characters()) {
            const QVariantMap record = v.toMap();
            for (const QString &key : ImageKeys) {
                const QString name = record.value(key).toString();
                if (name.isEmpty())
                    continue;
                SCOPED_TRACE(qPrintable(record.value(QStringLiteral("ID")).toString() + QLatin1Char(' ') + name));
                // The key colour has to be in the untouched art, or its absence after the
                // replacement would prove nothing.
                const Pixels plain = opaquePixels(decode(*entry, name, 1.0));
                EXPECT_TRUE(plain.has(KeyColour.rgb()));
                const Pixels papered = opaquePixels(decode(*entry, name, 1.0, blue));
                EXPECT_TRUE(papered.has(qRgb(0, 0, 255)));
                EXPECT_FALSE(papered.has(KeyColour.rgb()));
            }
        }
    }
}

TEST(BuiltInThemes, PlaceholderImagesRender)
{
    struct Row {
        const char *name;
        QSize size;
    };
    for (const Row &row : {Row{"ThemePlaceholder", QSize(100, 64)}, Row{"Placeholder", QSize(40, 40)}}) {
        SCOPED_TRACE(row.name);
        const QImage image = ThemeImageDecoding::resourceImage(QLatin1String(row.name), 2.0);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), row.size * 2);
        // An image can have the right size and still be blank, so at least one opaque pixel is
        // required.
        EXPECT_FALSE(opaquePixels(image).colours.isEmpty());
    }
}

TEST(BuiltInThemes, CollectionTitlesAreInTheStringTable)
{
    const QString table = platform::Bundle::main().pathForResource(QStringLiteral("Localizable"), QStringLiteral("strings"),
                                                                   QStringLiteral("en.lproj"));
    const QHash<QString, QString> strings = platform::Bundle::parseStrings(testsupport::readFile(table));
    // The collection names serve as keys of the string table themselves, so renaming a collection
    // needs a new entry there.
    for (const char *key : {"Cute Critters", "Pins", "Tabs", "%@ (disabled)"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(strings.contains(QLatin1String(key)));
        EXPECT_FALSE(strings.value(QLatin1String(key)).isEmpty());
    }
    // The value has to keep the placeholder too, or the name put into it would be lost from the
    // title.
    EXPECT_TRUE(strings.value(QStringLiteral("%@ (disabled)")).contains(QLatin1String("%@")));
}

// Not a check: a picture of every character for a person to look at. Each row is one
// character; from left to right white paper at scale 1 and 2, then coloured paper at 1 and 2,
// each as bottom, top, left, right and sample. Every edge image stands against a strip of its
// note, overlapped by its descender.
TEST(BuiltInThemes, ContactSheet)
{
    const QString dir = qEnvironmentVariable("SKERRIT_PREVIEW_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "SKERRIT_PREVIEW_DIR is not set";

    struct Item {
        const CharacterThemeEntry *entry;
        QVariantMap record;
    };
    // Owns the entries that the items point to. Growing the vector moves the pointers but not the
    // entries, so the items stay valid while more are added.
    std::vector<std::unique_ptr<CharacterThemeEntry>> entries;
    std::vector<Item> items;
    for (const BuiltIn &b : BuiltIns) {
        entries.push_back(load(b));
        ASSERT_TRUE(entries.back());
        for (const QVariant &v : entries.back()->characters())
            items.push_back({entries.back().get(), v.toMap()});
    }

    // The same colour in two types: the first goes to the decoder, the second paints the strip of
    // note beside the art.
    const std::pair<Color, QColor> papers[] = {{Color::genericRGB(1, 1, 1), QColor(255, 255, 255)},
                                               {Color::genericRGB(0.62, 0.8, 0.98), QColor::fromRgbF(0.62f, 0.8f, 0.98f)}};
    const double scales[] = {1.0, 2.0};
    const int gap = 12, note = 14, rowGap = 16;
    const int cellW = 2 * (100 + 100 + 64 + 64 + 40) + 8 * gap + 2 * 4 * note; // per paper and scale, widest case
    QImage sheet(2 * cellW + 2 * gap * 3, int(items.size()) * (2 * 100 + 2 * note + rowGap) + rowGap, QImage::Format_ARGB32);
    sheet.fill(QColor(128, 128, 128));
    QPainter painter(&sheet);

    int y = rowGap;
    for (const Item &item : items) {
        int x = gap;
        int rowHeight = 0;
        for (const auto &[paper, paperQ] : papers) {
            for (double scale : scales) {
                for (const QString &key : ImageKeys) {
                    const QString name = item.record.value(key).toString();
                    const QImage image = name.isEmpty() ? QImage() : decode(*item.entry, name, scale, paper);
                    const int edge = int(ImageKeys.indexOf(key));
                    if (image.isNull()) {
                        // Leaves room for a missing image, so the gap shows which edge has no art.
                        // The tabs have three of these.
                        x += int(40 * scale) + gap;
                        continue;
                    }
                    // The descender is given for scale 1 and has to grow with the image. The
                    // sample, and an edge without a value, get 0.
                    const double d = CharacterThemeEntry::descenderForAnchor(item.record, edge).value_or(0) * scale;
                    const int n = int(note * scale);
                    const int w = image.width(), h = image.height();
                    QRect noteRect, imageRect;
                    // The strip of note reaches into the image by the descender. For a bottom
                    // image at y = 16 with height 64 and descender 4, the strip starts at 16 + 64
                    // - 4 = 76, covering the rows 76 to 79 as well. Top and left images are first
                    // moved by the thickness of the strip to make room for it. The sample gets no
                    // strip.
                    switch (edge) {
                    case 0: imageRect = {x, y, w, h}; noteRect = {x - n / 2, int(y + h - d), w + n, n}; break;
                    case 1: imageRect = {x, y + n, w, h}; noteRect = {x - n / 2, int(y + n + d) - n, w + n, n}; break;
                    case 2: imageRect = {x + n, y, w, h}; noteRect = {int(x + n + d) - n, y - n / 2, n, h + n}; break;
                    case 3: imageRect = {x, y, w, h}; noteRect = {int(x + w - d), y - n / 2, n, h + n}; break;
                    default: imageRect = {x, y, w, h}; break;
                    }
                    if (!noteRect.isNull())
                        painter.fillRect(noteRect, paperQ);
                    // Drawn after the strip, so the art lies over the note where the two overlap.
                    painter.drawImage(imageRect.topLeft(), image);
                    // Side images have their strip next to them and need its thickness in width;
                    // for top and bottom images it counts towards the row height instead.
                    const int used = (edge == 2 || edge == 3) ? w + n : w;
                    x += used + gap;
                    rowHeight = std::max(rowHeight, (edge == 0 || edge == 1) ? h + n : h);
                }
                x += gap;
            }
            x += gap;
        }
        y += rowHeight + rowGap;
    }
    // The application's stand-ins, last.
    int x = gap, rowHeight = 0;
    for (const auto &[paper, paperQ] : papers)
        for (double scale : scales)
            for (const char *name : {"ThemePlaceholder", "Placeholder"}) {
                const QImage image = ThemeImageDecoding::resourceImage(QLatin1String(name), scale, paper);
                painter.drawImage(x, y, image);
                x += image.width() + gap;
                rowHeight = std::max(rowHeight, image.height());
            }
    y += rowHeight + rowGap;
    painter.end();
    ASSERT_TRUE(QDir().mkpath(dir));
    // Cuts the sheet at the last row drawn, since its height was set from a generous estimate per
    // character.
    EXPECT_TRUE(sheet.copy(0, 0, sheet.width(), y).save(dir + QStringLiteral("/BuiltInThemes.png")));
}
