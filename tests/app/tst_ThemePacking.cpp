// The theme packing tool: an artist's folder becomes a collection with compressed images and
// sample pictures; the built-in bundles are what the tool makes of their artwork.

#include "app/themes/NSDataExtension.h"
#include "app/themes/ThemePacking.h"
#include "platform/bundle/Bundle.h"
#include "platform/foundation/PlistValue.h"

#include "tests/app/ThemeTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <optional>
#include <ostream>

// Readable failures: names as text.
static void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using themetest::pngBytes;

// An ordinary PNG, as an artist would supply it, not the compressed form that the tool writes.
QByteArray solidPng(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return pngBytes(image);
}

// A plain SVG document filled with one colour.
QByteArray solidSvg(int w, int h, const char *colour = "#0000ff")
{
    // The view box equals the size, so one unit is one pixel. Each arg call fills all places of
    // the lowest marker left, so the order must stay width, height, colour.
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\">"
                          "<rect x=\"0\" y=\"0\" width=\"%1\" height=\"%2\" fill=\"%3\"/></svg>")
        .arg(w)
        .arg(h)
        .arg(QLatin1String(colour))
        .toUtf8();
}

// A picture in a format that the tool copies without compressing. Saving depends on Qt's TIFF
// support, and the expectation reports its absence here instead of in a later comparison.
QByteArray tiffBytes()
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "TIFF"));
    return bytes;
}

// An invalid bottom leaves "imageBottom" out altogether, while an empty string is a valid value
// and is stored; the tests tell these two cases apart. The identifier is inserted after the extra
// entries, so it wins over an "ID" among them.
QVariantMap character(const QString &id, const QVariant &bottom, const QVariantMap &more = {})
{
    QVariantMap r = more;
    r.insert(QStringLiteral("ID"), id);
    if (bottom.isValid())
        r.insert(QStringLiteral("imageBottom"), bottom);
    return r;
}

// A source folder named name inside a new temporary folder.
struct Source {
    explicit Source(const QString &name)
        : path(root.path() + QLatin1Char('/') + name)
    {
        EXPECT_TRUE(QDir().mkpath(path));
    }
    void file(const QString &name, const QByteArray &bytes) const
    {
        // The name may contain a sub folder, such as "extra/inside.txt", so the parent folder is
        // made first.
        QDir().mkpath(QFileInfo(path + QLatin1Char('/') + name).absolutePath());
        EXPECT_TRUE(testsupport::writeFile(path + QLatin1Char('/') + name, bytes)) << qPrintable(name);
    }
    // Written in binary so that a test can see the tool turn the list into XML. The default name
    // fits a source folder called Pets. Calling it again replaces the list.
    void plist(const QVariantList &records, const QString &name = QStringLiteral("Pets.plist")) const
    {
        EXPECT_TRUE(platform::writePlistFile(path + QLatin1Char('/') + name, records, platform::PlistFormat::Binary));
    }
    // Must stay declared before path: members are initialised in this order, and path is built
    // from root. Its destructor removes the sources and also the output, which the tool writes
    // inside the source folder.
    QTemporaryDir root;
    QString path;
};

// No value when the stored bytes do not inflate, which is how the tests notice a file that was
// left uncompressed.
std::optional<QByteArray> inflated(const QString &path)
{
    return NSDataExtension::inflate(testsupport::readFile(path));
}

// A null image means that the file did not inflate or that its contents are not a PNG. An ordinary
// uncompressed PNG therefore counts as a failure too.
QImage inflatedImage(const QString &path)
{
    const std::optional<QByteArray> png = inflated(path);
    if (!png)
        return {};
    QImage image;
    image.loadFromData(*png, "PNG");
    return image.convertToFormat(QImage::Format_ARGB32);
}

// A list that cannot be read comes back empty, not as an error, so callers assert on the size
// before they index it.
QVariantList records(const QString &plistPath)
{
    return platform::readPlistFile(plistPath).value_or(QVariant()).toList();
}

// Every file below folder, by relative path, with its bytes.
QMap<QString, QByteArray> tree(const QString &folder)
{
    QMap<QString, QByteArray> files;
    // Hidden files are included so that a stray one in the output shows up. Folders themselves are
    // not listed, so an empty one goes unnoticed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), testsupport::readFile(path));
    }
    return files;
}

// A rectangle in the bitmap's own bottom-up pixel coordinates: left, bottom, width, height.
struct MacRect {
    int left, bottom, width, height;
    // The right and top borders are exclusive: with left 10 and width 20, x runs from 10 to 29.
    bool contains(int x, int y) const { return x >= left && x < left + width && y >= bottom && y < bottom + height; }
    // The same test on the rectangle grown (d > 0) or shrunk (d < 0) on every side.
    bool containsWithin(int x, int y, int d) const
    {
        // For the rectangle 0, 0, 40, 8, a d of -1 leaves x from 1 to 38 and y from 1 to 6, and a
        // d of 1 gives x from -1 to 40 and y from -1 to 8.
        return x >= left - d && x < left + width + d && y >= bottom - d && y < bottom + height + d;
    }
};

// Alpha of the pixel at (x, y) counted from the bottom-left corner.
int alphaAt(const QImage &image, int x, int macY)
{
    // QImage counts rows from the top, so in an image 40 high a macY of 0 reads row 39 and a macY
    // of 7 reads row 32.
    return qAlpha(image.pixel(x, image.height() - 1 - macY));
}

// Pixels well inside rect are opaque, pixels well outside it transparent (one pixel of
// tolerance at the border, for smoothing). Empty when so; else the first pixel that is not.
QString checkCoverage(const QImage &image, const MacRect &rect)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int a = alphaAt(image, x, y);
            // Shrinking the rectangle would also excuse the bottom row, so that row is added back
            // in full: a picture that floats one pixel above the edge must fail. For the rectangle
            // 10, 0, 20, 40 the pixels 10 to 29 of row 0 have to be opaque.
            const bool inside = rect.containsWithin(x, y, -1) || (rect.contains(x, y) && y == 0);
            const bool outside = !rect.containsWithin(x, y, 1);
            // Opaque allows for a little rounding, down to 250, but transparent means exactly 0.
            // Pixels on the border belong to neither group and may have any alpha.
            if ((inside && a < 250) || (outside && a != 0))
                return QStringLiteral("pixel (%1, %2) from the bottom left has alpha %3").arg(x).arg(y).arg(a);
        }
    return {};
}

// The pixel in the middle of the bottom row (opaque when the picture stands there).
QRgb centreColour(const QImage &image)
{
    // For a 40-pixel sample this is the pixel at (20, 39). A null image has no such pixel, so
    // callers check the image first.
    return image.pixel(image.width() / 2, image.height() - 1);
}

} // namespace

TEST(ThemePacking, PacksAnArtistsFolderIntoItsDeflatedBundle)
{
    Source pets(QStringLiteral("Pets"));
    const QByteArray dogSvg = solidSvg(100, 60, "#fef38b");
    const QByteArray bonePng = solidPng(7, 5, Qt::red);
    const QByteArray boneDensePng = solidPng(14, 10, Qt::red);
    const QByteArray tiff = tiffBytes();
    pets.file(QStringLiteral("dog.svg"), dogSvg);
    pets.file(QStringLiteral("bone.png"), bonePng);
    pets.file(QStringLiteral("bone@2x.png"), boneDensePng);
    pets.file(QStringLiteral("dog.tiff"), tiff);
    pets.file(QStringLiteral("ReadMe.txt"), "for the artist\n");
    pets.file(QStringLiteral("Upper.PNG"), "not compressed: the extension is compared exactly");
    // The record already names a sample, so the tool has none to draw: no dog_sample files may
    // appear, and the record must come back equal, with its number still a number.
    const QVariantMap dog = character(QStringLiteral("pets.dog"), QStringLiteral("dog"),
                                      {{QStringLiteral("imageSample"), QStringLiteral("bone")},
                                       {QStringLiteral("descender"), 2.5}});
    pets.plist({dog});

    const ThemePacking::PackResult result = ThemePacking::packThemeFolder(pets.path);
    ASSERT_TRUE(result.ok()) << qPrintable(result.error);
    EXPECT_EQ(result.outputFolder, pets.path + QStringLiteral("/Pets_deflated.bundle"));
    EXPECT_TRUE(result.problems.isEmpty()) << qPrintable(result.problems.join(QLatin1Char('\n')));
    const QString out = result.outputFolder;

    const QMap<QString, QByteArray> files = tree(out);
    // The complete list, so a file that is missing and a file too many both fail.
    EXPECT_EQ(files.keys(), (QStringList{QStringLiteral("Pets.plist"), QStringLiteral("ReadMe.txt"),
                                         QStringLiteral("Upper.PNG"), QStringLiteral("bone.png"),
                                         QStringLiteral("bone@2x.png"), QStringLiteral("dog.svg"),
                                         QStringLiteral("dog.tiff")}));
    const std::pair<const char *, QByteArray> compressed[] = {
        {"dog.svg", dogSvg}, {"bone.png", bonePng}, {"bone@2x.png", boneDensePng}};
    for (const auto &[name, plain] : compressed) {
        SCOPED_TRACE(name);
        const QByteArray stored = files.value(QLatin1String(name));
        // Differing from the source shows that the file was compressed at all; inflating it then
        // shows that nothing was lost.
        EXPECT_NE(stored, plain);
        const std::optional<QByteArray> back = NSDataExtension::inflate(stored);
        ASSERT_TRUE(back);
        // Compared inside EXPECT_TRUE so that a failure does not print whole pictures as bytes.
        EXPECT_TRUE(*back == plain);
    }
    EXPECT_TRUE(files.value(QStringLiteral("dog.tiff")) == tiff);
    EXPECT_EQ(files.value(QStringLiteral("ReadMe.txt")), QByteArray("for the artist\n"));
    EXPECT_EQ(files.value(QStringLiteral("Upper.PNG")), testsupport::readFile(pets.path + QStringLiteral("/Upper.PNG")));

    // The binary list comes back as XML; a record with a sample is written back as it was.
    platform::PlistFormat format = platform::PlistFormat::Binary;
    const std::optional<QVariant> list = platform::readPlist(files.value(QStringLiteral("Pets.plist")), nullptr, &format);
    ASSERT_TRUE(list);
    // The variable started as Binary, so this holds only if the reader really found XML.
    EXPECT_EQ(format, platform::PlistFormat::Xml);
    EXPECT_EQ(list->toList(), QVariantList{dog});
}

TEST(ThemePacking, OutputFolderIsNamedAfterTheSourceWithoutItsExtension)
{
    struct Row {
        const char *source, *output;
    };
    // Only the last extension goes: "my.pets.theme/" loses its slash and ".theme" but keeps
    // ".pets". Of a longer path only the last folder counts, and spaces stay.
    for (const Row &row : {Row{"Pets", "Pets_deflated.bundle"}, Row{"Pets.artwork", "Pets_deflated.bundle"},
                           Row{"my.pets.theme/", "my.pets_deflated.bundle"}, Row{"/x/Cute Critters", "Cute Critters_deflated.bundle"}}) {
        SCOPED_TRACE(row.source);
        EXPECT_EQ(ThemePacking::outputFolderName(QLatin1String(row.source)), QLatin1String(row.output));
    }
}

// Samples are fitted with their proportions kept, centred across and standing on the bottom
// edge: a wide, short picture fills the bottom strip, a tall, narrow one the middle column.
TEST(ThemePacking, SamplesAreDrawnFromTheSvgAtBothDensities)
{
    struct Row {
        const char *name;
        QSize svg;
        MacRect standard, dense;
    };
    // The 100 by 20 cat is scaled by 0.4 to 40 by 8, and by 0.8 to 80 by 16. The 20 by 40 owl
    // keeps its size in the 40-pixel sample, starting at (40 - 20) / 2 = 10, and doubles in the
    // 80-pixel one, starting at 20.
    const Row rows[] = {
        {"cat", {100, 20}, {0, 0, 40, 8}, {0, 0, 80, 16}},
        {"owl", {20, 40}, {10, 0, 20, 40}, {20, 0, 40, 80}},
    };
    Source pets(QStringLiteral("Pets"));
    QVariantList list;
    for (const Row &row : rows) {
        pets.file(QLatin1String(row.name) + QStringLiteral(".svg"), solidSvg(row.svg.width(), row.svg.height()));
        list.append(character(QLatin1String(row.name), QLatin1String(row.name)));
    }
    pets.plist(list);

    const ThemePacking::PackResult result = ThemePacking::packThemeFolder(pets.path);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.problems.isEmpty()) << qPrintable(result.problems.join(QLatin1Char('\n')));
    const QVariantList written = records(result.outputFolder + QStringLiteral("/Pets.plist"));
    ASSERT_EQ(written.size(), 2);
    for (qsizetype i = 0; i < 2; ++i) {
        const Row &row = rows[i];
        SCOPED_TRACE(row.name);
        const QString name = QLatin1String(row.name);
        // The record gets the base name only, such as "cat_sample", without extension or density;
        // that one name stands for both files.
        EXPECT_EQ(written[i].toMap(), character(name, name, {{QStringLiteral("imageSample"), name + QStringLiteral("_sample")}}));
        for (const auto &[file, size, rect] : {std::tuple{QStringLiteral("_sample.png"), 40, row.standard},
                                               std::tuple{QStringLiteral("_sample@2x.png"), 80, row.dense}}) {
            SCOPED_TRACE(qPrintable(file));
            const QImage sample = inflatedImage(result.outputFolder + QLatin1Char('/') + name + file);
            ASSERT_FALSE(sample.isNull()) << "not a compressed PNG";
            EXPECT_EQ(sample.size(), QSize(size, size));
            // An empty text means that every pixel passed; otherwise the failure shows the first
            // one that did not.
            EXPECT_EQ(checkCoverage(sample, rect), QString());
            EXPECT_EQ(centreColour(sample), qRgb(0, 0, 255));
        }
    }
}

TEST(ThemePacking, SamplesComeFromThePngsWhenPresent)
{
    struct Row {
        const char *label;
        bool png, densePng, svg;
        QRgb standard, dense;
    };
    // Each source has a colour of its own, so the colour of a sample tells which file it was drawn
    // from: red for the plain PNG, green for the @2x one, blue for the SVG.
    const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255);
    // Each density prefers the PNG made for it and then the SVG. A lone @2x picture is therefore
    // not scaled down for the standard sample when an SVG is there, while a lone 30-pixel PNG is
    // enlarged to 80 for the dense one.
    const Row rows[] = {
        {"png, @2x and svg", true, true, true, red, green},
        {"png and svg", true, false, true, red, blue},
        {"@2x and svg", false, true, true, blue, green},
        {"png only", true, false, false, red, red},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        Source pets(QStringLiteral("Pets"));
        if (row.png)
            pets.file(QStringLiteral("cat.png"), solidPng(30, 30, Qt::red));
        if (row.densePng)
            pets.file(QStringLiteral("cat@2x.png"), solidPng(60, 60, Qt::green));
        if (row.svg)
            pets.file(QStringLiteral("cat.svg"), solidSvg(30, 30));
        pets.plist({character(QStringLiteral("cat"), QStringLiteral("cat"))});
        const ThemePacking::PackResult result = ThemePacking::packThemeFolder(pets.path);
        ASSERT_TRUE(result.ok());
        EXPECT_TRUE(result.problems.isEmpty()) << qPrintable(result.problems.join(QLatin1Char('\n')));
        const QImage standard = inflatedImage(result.outputFolder + QStringLiteral("/cat_sample.png"));
        const QImage dense = inflatedImage(result.outputFolder + QStringLiteral("/cat_sample@2x.png"));
        // Asserted before the colours are read, because an image that failed to load has no pixels
        // to look at.
        ASSERT_EQ(standard.size(), QSize(40, 40));
        ASSERT_EQ(dense.size(), QSize(80, 80));
        EXPECT_EQ(centreColour(standard), row.standard);
        EXPECT_EQ(centreColour(dense), row.dense);
    }
}

// The earlier output is not packed into the new one, and the same sources give the same bytes.
TEST(ThemePacking, SecondRunWritesTheSameBytes)
{
    Source pets(QStringLiteral("Pets"));
    pets.file(QStringLiteral("cat.svg"), solidSvg(100, 20));
    pets.file(QStringLiteral("dog.png"), solidPng(8, 8, Qt::red));
    pets.file(QStringLiteral("notes.txt"), "text");
    // A file in a sub folder, to show that copying goes below the top level.
    pets.file(QStringLiteral("extra/inside.txt"), "inside");
    // One character is drawn from an SVG and one from a PNG, so both ways of making a sample have
    // to be repeatable.
    pets.plist({character(QStringLiteral("cat"), QStringLiteral("cat")), character(QStringLiteral("dog"), QStringLiteral("dog"))});

    const ThemePacking::PackResult first = ThemePacking::packThemeFolder(pets.path);
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(first.problems.isEmpty()) << qPrintable(first.problems.join(QLatin1Char('\n')));
    // Read into memory now, because the second run writes to the same folder.
    const QMap<QString, QByteArray> before = tree(first.outputFolder);
    EXPECT_TRUE(before.contains(QStringLiteral("extra/inside.txt")));
    EXPECT_TRUE(before.contains(QStringLiteral("dog_sample@2x.png")));

    // The first output lies inside the source folder, so this run meets it among its input. Were
    // it packed as well, the second tree would have extra keys below "Pets_deflated.bundle/".
    const ThemePacking::PackResult second = ThemePacking::packThemeFolder(pets.path);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.outputFolder, first.outputFolder);
    // The copies meet identical files from the first run, and that must not be reported as a
    // problem.
    EXPECT_TRUE(second.problems.isEmpty()) << qPrintable(second.problems.join(QLatin1Char('\n')));
    const QMap<QString, QByteArray> after = tree(second.outputFolder);
    EXPECT_EQ(after.keys(), before.keys());
    EXPECT_TRUE(after == before);
}

// A copied file that meets a different one in the output is not overwritten, and says so.
TEST(ThemePacking, CopyOntoADifferentFileIsNamed)
{
    Source pets(QStringLiteral("Pets"));
    pets.file(QStringLiteral("notes.txt"), "new");
    // Placed where the tool will put its output, so the copy of notes.txt finds a file with other
    // contents already there.
    pets.file(QStringLiteral("Pets_deflated.bundle/notes.txt"), "old");
    const ThemePacking::PackResult result = ThemePacking::packThemeFolder(pets.path);
    // A file that could not be copied is a problem, not an error: the run still succeeds and names
    // it.
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result.problems.size(), 1);
    EXPECT_TRUE(result.problems.first().startsWith(QLatin1String("notes.txt: "))) << qPrintable(result.problems.first());
    EXPECT_EQ(testsupport::readFile(result.outputFolder + QStringLiteral("/notes.txt")), QByteArray("old"));
}

// "imageBottom" names a file of the folder: anything else, or a picture that is not there,
// gives no sample, a line, and the record as it was.
TEST(ThemePacking, CharactersWithoutAUsablePictureKeepTheirRecord)
{
    struct Row {
        const char *label;
        QVariant bottom;
    };
    const Row rows[] = {
        {"parent folder", QStringLiteral("../cat")},
        {"sub folder", QStringLiteral("sub/cat")},
        {"absolute", QStringLiteral("/tmp/cat")},
        {"dot", QStringLiteral(".")},
        {"dot dot", QStringLiteral("..")},
        {"empty", QStringLiteral("")},
        {"number", 5},
        {"absent", QVariant()},
        {"no png and no svg", QStringLiteral("ghost")},
        {"a picture that does not draw", QStringLiteral("broken")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        Source pets(QStringLiteral("Pets"));
        // What a path that leaves the folder would find.
        EXPECT_TRUE(testsupport::writeFile(pets.root.path() + QStringLiteral("/cat.svg"), solidSvg(10, 10)));
        // This picture exists and can be drawn, so the "sub/cat" row fails because of its path and
        // not for want of a file.
        pets.file(QStringLiteral("sub/cat.svg"), solidSvg(10, 10));
        // The file is found but is cut off within its first tag, so only drawing it can fail.
        pets.file(QStringLiteral("broken.svg"), "<svg");
        // A good character next to the bad one shows that the failure of one does not stop the
        // rest.
        pets.file(QStringLiteral("dog.svg"), solidSvg(10, 10));
        const QVariantMap bad = character(QStringLiteral("bad"), row.bottom);
        const QVariantMap dog = character(QStringLiteral("dog"), QStringLiteral("dog"));
        pets.plist({bad, dog});

        const ThemePacking::PackResult result = ThemePacking::packThemeFolder(pets.path);
        ASSERT_TRUE(result.ok());
        ASSERT_EQ(result.problems.size(), 1) << qPrintable(result.problems.join(QLatin1Char('\n')));
        // The line names the character by its identifier, which works even where "imageBottom" is
        // a number or absent.
        EXPECT_TRUE(result.problems.first().contains(QLatin1String("(bad)"))) << qPrintable(result.problems.first());
        const QVariantList written = records(result.outputFolder + QStringLiteral("/Pets.plist"));
        ASSERT_EQ(written.size(), 2);
        // Equal to what went in: no "imageSample" is added, and an odd "imageBottom" is neither
        // corrected nor dropped.
        EXPECT_EQ(written[0].toMap(), bad);
        EXPECT_EQ(written[1].toMap().value(QStringLiteral("imageSample")), QStringLiteral("dog_sample"));
        // Nothing was written beside the folders.
        const QStringList outside = QDir(pets.root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
        // Both names come from the test itself: the source folder, and the cat.svg written beside
        // it. The capital sorts first.
        EXPECT_EQ(outside.join(QLatin1Char(' ')), QStringLiteral("Pets cat.svg"));
        QStringList samples = QDir(result.outputFolder).entryList({QStringLiteral("*_sample*")}, QDir::Files, QDir::Name);
        // Only dog has samples; the bad character must not leave half a pair behind.
        EXPECT_EQ(samples, (QStringList{QStringLiteral("dog_sample.png"), QStringLiteral("dog_sample@2x.png")}));
        // A sample made from the name "sub/cat" would land here in the source, or at the same
        // place in the output.
        EXPECT_FALSE(QFileInfo::exists(pets.path + QStringLiteral("/sub/cat_sample.png")));
        EXPECT_FALSE(QFileInfo::exists(result.outputFolder + QStringLiteral("/sub/cat_sample.png")));
    }
}

TEST(ThemePacking, FolderThatCannotBeReadIsAnError)
{
    QTemporaryDir root;
    const QString file = root.path() + QStringLiteral("/file");
    ASSERT_TRUE(testsupport::writeFile(file, "x"));
    // Two ways to fail: a path that does not exist, and one that exists but is a plain file.
    for (const QString &path : {root.path() + QStringLiteral("/missing"), file}) {
        SCOPED_TRACE(qPrintable(path));
        const ThemePacking::PackResult result = ThemePacking::packThemeFolder(path);
        EXPECT_FALSE(result.ok());
        EXPECT_FALSE(result.error.isEmpty());
    }
    // A failed run must not leave an output folder behind.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("file")});
}

TEST(ThemePacking, WritePNGLogsWhatItWrites)
{
    QTemporaryDir root;
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(Qt::red);
    // Declared outside the block so that it outlives the capture, which holds its address.
    QStringList messages;
    {
        testsupport::MessageCapture capture(&messages);
        const QString path = root.path() + QStringLiteral("/a.png");
        EXPECT_TRUE(ThemePacking::writePNG(image, path));
        // Read back directly as a PNG, without inflating: writePNG stores an ordinary picture.
        QImage back(path, "PNG");
        EXPECT_EQ(back.size(), QSize(4, 3));
        EXPECT_TRUE(messages.contains(QStringLiteral("destination ") + path)) << qPrintable(messages.join(QLatin1Char('\n')));
        EXPECT_TRUE(messages.filter(QRegularExpression(QStringLiteral("^image "))).size() == 1);
        // Checked before the failing call below, which adds its own "Failed" message to the same
        // list.
        EXPECT_TRUE(messages.filter(QStringLiteral("Failed")).isEmpty());

        // The parent folder does not exist. writePNG does not create it, but returns false and
        // logs the path.
        const QString nowhere = root.path() + QStringLiteral("/missing/b.png");
        EXPECT_FALSE(ThemePacking::writePNG(image, nowhere));
        EXPECT_TRUE(messages.contains(QStringLiteral("Failed to write image to ") + nowhere));
    }
}

// The committed bundles are what the tool makes of resources/artwork: run scripts/pack-themes
// after changing the artwork.
TEST(ThemePacking, BuiltInBundlesAreTheirArtworkPacked)
{
    const QString resources = platform::Bundle::main().resourcePath();
    const QStringList collections = QDir(resources + QStringLiteral("/artwork")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // The names are listed in full, so a new folder in the artwork has to be added here too.
    EXPECT_EQ(collections, (QStringList{QStringLiteral("Cute Critters"), QStringLiteral("Pins"), QStringLiteral("Tabs")}));
    for (const QString &collection : collections) {
        SCOPED_TRACE(qPrintable(collection));
        QTemporaryDir root;
        const QString source = root.path() + QLatin1Char('/') + collection;
        // The tool writes its output inside the folder it packs, so it is given a copy and the
        // resources stay as they are.
        ASSERT_TRUE(testsupport::copyTree(resources + QStringLiteral("/artwork/") + collection, source));
        const ThemePacking::PackResult result = ThemePacking::packThemeFolder(source);
        ASSERT_TRUE(result.ok());
        EXPECT_TRUE(result.problems.isEmpty()) << qPrintable(result.problems.join(QLatin1Char('\n')));

        const QMap<QString, QByteArray> packed = tree(result.outputFolder);
        const QMap<QString, QByteArray> committed = tree(resources + QLatin1Char('/') + collection + QStringLiteral(".bundle"));
        // Catches differences in both directions; the loop below walks only the packed files and
        // would miss one that exists only in the committed bundle.
        EXPECT_EQ(packed.keys(), committed.keys());
        for (auto it = packed.cbegin(); it != packed.cend(); ++it) {
            SCOPED_TRACE(qPrintable(it.key()));
            // The comparison of the keys has already reported this file, and there is nothing to
            // compare it with.
            if (!committed.contains(it.key()))
                continue;
            const QString suffix = QFileInfo(it.key()).suffix();
            // Pictures are compared after inflating, since another build of the compression
            // library may pack the same contents into different bytes.
            if (suffix == QLatin1String("svg") || suffix == QLatin1String("png")) {
                const std::optional<QByteArray> mine = NSDataExtension::inflate(it.value());
                const std::optional<QByteArray> theirs = NSDataExtension::inflate(committed.value(it.key()));
                // Asserted because the next line dereferences both values.
                ASSERT_TRUE(mine && theirs);
                EXPECT_TRUE(*mine == *theirs) << "run scripts/pack-themes";
            } else if (suffix == QLatin1String("plist")) {
                // Compared as values, so a difference in the layout of the XML does not matter.
                EXPECT_EQ(platform::readPlist(it.value()), platform::readPlist(committed.value(it.key())));
            } else {
                EXPECT_TRUE(it.value() == committed.value(it.key()));
            }
        }
    }
}

TEST(ThemePacking, ProgramPacksAFolderAndSaysHowToUseIt)
{
    // Built beside Skerrit, in build/bin.
    const QString program = QFileInfo(QStringLiteral(SKERRIT_PROGRAM)).absolutePath() + QStringLiteral("/skerrit-pack-theme");
    // Stops with the expected path when the tool has not been built, before any attempt to start
    // it.
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << qPrintable(program);
    Source pets(QStringLiteral("Pets"));
    pets.file(QStringLiteral("cat.svg"), solidSvg(20, 10));
    // A file with the right base name that is not a picture, so the ghost character still has
    // nothing to draw.
    pets.file(QStringLiteral("ghost.txt"), "boo");
    pets.plist({character(QStringLiteral("cat"), QStringLiteral("cat")), character(QStringLiteral("ghost"), QStringLiteral("ghost"))});

    struct Row {
        const char *label;
        QStringList args;
        int exitCode;
        const char *stdoutHas, *stderrHas;
    };
    // The exit codes keep the outcomes apart: 2 for wrong arguments, 1 for a folder that cannot be
    // packed, 3 for a bundle that was written but has problems. The last row therefore expects
    // both the output's name on standard output and a complaint on standard error.
    const Row rows[] = {
        {"no argument", {}, 2, "", "usage: skerrit-pack-theme <folder>"},
        {"two arguments", {pets.path, pets.path}, 2, "", "usage:"},
        {"missing folder", {pets.path + QStringLiteral("/none")}, 1, "", "is not a folder that can be read"},
        {"a character without a picture", {pets.path}, 3, "Pets_deflated.bundle", "(ghost): no ghost.png or ghost.svg"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        QProcess p;
        p.start(program, row.args);
        // Waits at most 30 seconds, so a hanging tool fails the test instead of blocking it.
        ASSERT_TRUE(p.waitForFinished(30000));
        // Tells a crash from an ordinary exit, since the exit code means nothing after a crash.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), row.exitCode);
        const QByteArray out = p.readAllStandardOutput(), err = p.readAllStandardError();
        EXPECT_TRUE(out.contains(row.stdoutHas)) << out.constData();
        EXPECT_TRUE(err.contains(row.stderrHas)) << err.constData();
    }
    // Even with exit code 3 the character that has a picture got its sample.
    EXPECT_FALSE(inflatedImage(pets.path + QStringLiteral("/Pets_deflated.bundle/cat_sample.png")).isNull());

    // The list is replaced by one without the ghost, and the same folder, with the earlier output
    // still in it, now packs with exit code 0.
    pets.plist({character(QStringLiteral("cat"), QStringLiteral("cat"))});
    QProcess p;
    p.start(program, {pets.path});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
}
