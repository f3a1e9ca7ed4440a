/*
 * These tests write small theme collections into temporary folders, load them through
 * CharacterThemeEntry and compare what comes back with tables of expected values. A folder path
 * goes into an entry, loadTheme() reads a property list from it, and the records then name the
 * pictures, descenders and icon that the later calls return. Image sizes differ from file to file,
 * so the size of a result tells which file was chosen. Some state is shared by the whole process,
 * namely the fallback character, the remembered picture files, the SVG cache and the user
 * defaults, so several tests set or clear it before they look.
 */
#include "app/themes/CharacterThemeEntry.h"
#include "app/themes/NSDataExtension.h"
#include "app/themes/ThemeImageDecoding.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/PlistValue.h"
#include "platform/screens/ScreenList.h"

#include "tests/app/ThemeTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QImage>

using platform::PlistFormat;

using themetest::FakeScreens;
using themetest::makeCollection;
using themetest::pngOfSize;
using themetest::record;
using themetest::setScreenFactor;

TEST(CharacterThemeEntry, LoaderPicksTheFirstUsablePropertyList)
{
    // Every row that loads holds these two records, which is why the checks after a successful
    // load can count two characters and look for "two" by its ID.
    const QVariantList two = {record(QStringLiteral("one")), record(QStringLiteral("two"))};
    // One folder layout and its outcome. The folder is built only when make() runs in the loop,
    // just before it is loaded, and key is compared only for rows that load.
    struct Row {
        const char *what;
        std::function<QString()> make;
        bool loads;
        const char *key;
    };
    // The expected key is the base name of the property list that was used. In the first row
    // a.plist is valid but empty, so the loader goes on to b.plist and the key becomes "b". An
    // unusable list therefore does not end the search.
    const Row rows[] = {
        {"empty list first, then a usable one",
         [&] {
             const QString dir = makeCollection(QStringLiteral("ab"), QVariantList{}, QStringLiteral("a.plist"));
             platform::writePlistFile(dir + QStringLiteral("/b.plist"), two, PlistFormat::Xml);
             return dir;
         },
         true, "b"},
        {"binary list", [&] { return makeCollection(QStringLiteral("bin"), two, QStringLiteral("k.plist"), PlistFormat::Binary); },
         true, "k"},
        {"extension in capitals", [&] { return makeCollection(QStringLiteral("caps"), two, QStringLiteral("k.PLIST")); }, false, ""},
        {"root is a dictionary", [&] { return makeCollection(QStringLiteral("dict"), QVariantMap{{QStringLiteral("ID"), 1}}); },
         false, ""},
        {"root holds no records", [&] { return makeCollection(QStringLiteral("strs"), QVariantList{1, QStringLiteral("x")}); },
         false, ""},
        {"malformed list",
         [&] {
             const QString dir = testsupport::makeTempDir(QStringLiteral("bad"));
             // The XML breaks off inside the dictionary, so the parser fails on a file whose name
             // alone would qualify.
             testsupport::writeFile(dir + QStringLiteral("/k.plist"), "<plist><array><dict>");
             return dir;
         },
         false, ""},
        {"list is a symbolic link",
         [&] {
             // The target holds the same two good records that load in other rows. The refusal can
             // therefore only come from c.plist being a link, not from its contents.
             const QString outside = makeCollection(QStringLiteral("target"), two);
             const QString dir = testsupport::makeTempDir(QStringLiteral("linked"));
             QFile::link(outside + QStringLiteral("/c.plist"), dir + QStringLiteral("/c.plist"));
             return dir;
         },
         false, ""},
        {"no folder", [] { return QStringLiteral("/nonexistent/collection"); }, false, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        CharacterThemeEntry entry(QStringLiteral("T"), row.make(), true);
        // ASSERT leaves the whole test at the first wrong row, because the checks below make sense
        // only when loading went as the row says.
        ASSERT_EQ(entry.loadTheme(), row.loads);
        if (row.loads) {
            EXPECT_EQ(entry.key(), QLatin1String(row.key));
            ASSERT_EQ(entry.characters().size(), 2);
            EXPECT_EQ(entry.characterWithID(QStringLiteral("two")).value(QStringLiteral("ID")), QStringLiteral("two"));
            // An unknown ID gives an empty map rather than an error, so callers can test the
            // result with isEmpty().
            EXPECT_TRUE(entry.characterWithID(QStringLiteral("three")).isEmpty());
        }
    }
}

// The fallback belongs to the class, not to an entry, and an earlier test in the same process may
// already have set it. The test therefore doesn't expect "first"; it only checks that a value
// exists after one load and that a second load leaves it alone.
TEST(CharacterThemeEntry, FallbackCharacterIsSetOnce)
{
    CharacterThemeEntry a(QStringLiteral("A"), makeCollection(QStringLiteral("fa"), QVariantList{record(QStringLiteral("first"))}), true);
    ASSERT_TRUE(a.loadTheme());
    const QString fallback = CharacterThemeEntry::fallbackCharacterID();
    EXPECT_FALSE(fallback.isEmpty());
    CharacterThemeEntry b(QStringLiteral("B"), makeCollection(QStringLiteral("fb"), QVariantList{record(QStringLiteral("later"))}), true);
    ASSERT_TRUE(b.loadTheme());
    EXPECT_EQ(CharacterThemeEntry::fallbackCharacterID(), fallback);
}

// Shows which file wins when several could serve one name: an SVG before a PNG, a PNG before a
// TIFF, and the @2x file when the screen factor is 2. Each candidate for a name has its own size,
// or fails to decode, so the result identifies it.
TEST(CharacterThemeEntry, ImageResolutionOrder)
{
    const QString dir = testsupport::makeTempDir(QStringLiteral("order"));
    // An ASSERT inside a lambda returns from the lambda only. A failed write is reported, but the
    // test itself carries on.
    auto put = [&](const QString &name, const QByteArray &bytes) { ASSERT_TRUE(testsupport::writeFile(dir + QLatin1Char('/') + name, bytes)); };
    QImage tiff(7, 7, QImage::Format_ARGB32);
    tiff.fill(Qt::red);
    put(QStringLiteral("cat.png"), pngOfSize(10, 4));
    put(QStringLiteral("cat@2x.png"), pngOfSize(20, 8));
    ASSERT_TRUE(tiff.save(dir + QStringLiteral("/cat.tiff"), "TIFF"));
    ASSERT_TRUE(tiff.save(dir + QStringLiteral("/dog.tiff"), "TIFF"));
    // An empty file exists yet cannot be decoded. At factor 2 it is still the one chosen for
    // "dog", and the good 7 x 7 dog.tiff is not used in its place, so the result is no image.
    put(QStringLiteral("dog@2x.tiff"), QByteArray());
    // There is no TAB1.png, so the name "TAB1" has to be found through the file with "Sample"
    // added to it.
    put(QStringLiteral("TAB1Sample.png"), pngOfSize(3, 3));
    // Vector files are stored compressed, so the text is deflated before it is written. The
    // drawing is 5 x 6 and scales with the screen, giving 10 x 12 at factor 2, whereas the 1 x 1
    // bird.png beside it must not be picked.
    put(QStringLiteral("bird.svg"), *NSDataExtension::deflate("<svg xmlns='http://www.w3.org/2000/svg' width='5' height='6'/>"));
    put(QStringLiteral("bird.png"), pngOfSize(1, 1));
    struct Row {
        const char *name;
        double factor;
        QSize size; // 0 x 0: no image
    };
    const Row rows[] = {
        {"cat", 1.0, QSize(10, 4)},  {"cat", 2.0, QSize(20, 8)}, {"dog", 1.0, QSize(7, 7)},
        {"dog", 2.0, QSize(0, 0)},   // the dense TIFF exists but does not decode
        {"TAB1", 1.0, QSize(3, 3)},  {"bird", 1.0, QSize(5, 6)}, {"bird", 2.0, QSize(10, 12)},
        {"none", 1.0, QSize(0, 0)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(QStringLiteral("%1 at %2").arg(QLatin1String(row.name)).arg(row.factor).toStdString());
        FakeScreens screens(row.factor);
        // Cached drawings are filed under path and paper colour, without the scale. Left in place,
        // the 5 x 6 bird from factor 1 could answer the request at factor 2.
        ThemeImageDecoding::clearSVGCache();
        const QImage image = CharacterThemeEntry::imageForName(QLatin1String(row.name), dir);
        EXPECT_EQ(image.size(), row.size);
    }
}

// Every tab of a character asks for its picture: the file found is remembered until the theme
// files are forgotten, and a picture not there yet is looked for again.
TEST(CharacterThemeEntry, PictureFilesAreRememberedUntilForgotten)
{
    const QString dir = testsupport::makeTempDir(QStringLiteral("remembered"));
    FakeScreens screens(1.0);
    EXPECT_TRUE(CharacterThemeEntry::imageForName(QStringLiteral("fox"), dir).isNull());
    ASSERT_TRUE(testsupport::writeFile(dir + QStringLiteral("/fox.png"), pngOfSize(4, 4)));
    EXPECT_EQ(CharacterThemeEntry::imageForName(QStringLiteral("fox"), dir).size(), QSize(4, 4));

    // A drawing added beside it takes over once the theme files are forgotten.
    ASSERT_TRUE(testsupport::writeFile(dir + QStringLiteral("/fox.svg"),
                                       *NSDataExtension::deflate("<svg xmlns='http://www.w3.org/2000/svg' width='5' height='6'/>")));
    // Both stores have to be emptied: this one remembers which file belongs to a name, the next
    // one holds decoded drawings. Without this call the name would still lead to the 4 x 4
    // fox.png.
    CharacterThemeEntry::forgetPictureFiles();
    ThemeImageDecoding::clearSVGCache();
    EXPECT_EQ(CharacterThemeEntry::imageForName(QStringLiteral("fox"), dir).size(), QSize(5, 6));
}

// Names from a bundle's property list never reach a file outside the bundle.
TEST(CharacterThemeEntry, HostileImageNamesAreRefused)
{
    const QString outside = testsupport::makeTempDir(QStringLiteral("outside"));
    ASSERT_TRUE(testsupport::writeFile(outside + QStringLiteral("/secret.png"), pngOfSize(9, 9)));
    // The links below give two ways out of this folder: a link to the file itself under a harmless
    // name, and a link to the folder, which a name with a slash would walk through.
    const QString dir = testsupport::makeTempDir(QStringLiteral("hostile"));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/secret.png"), dir + QStringLiteral("/link.png")));
    ASSERT_TRUE(QFile::link(outside, dir + QStringLiteral("/sub")));
    // This climbs one level and enters the other temporary folder by its name, so it points at the
    // picture as long as both folders share a parent.
    const QString up = QStringLiteral("../") + QFileInfo(outside).fileName() + QStringLiteral("/secret");
    const QStringList names = {
        up, outside + QStringLiteral("/secret"), QStringLiteral("sub/secret"), QStringLiteral("link"),
        QStringLiteral(".."), QStringLiteral("."), QString(), QStringLiteral("secret") + QChar(0) + QStringLiteral("x"),
    };
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        // "link" is the one name whose spelling is acceptable. It passes this check and must be
        // stopped later, when the file turns out to be a symbolic link, so the name check alone is
        // not enough.
        EXPECT_EQ(CharacterThemeEntry::isSafeImageName(name), name == QLatin1String("link"));
        EXPECT_TRUE(CharacterThemeEntry::imageForName(name, dir, 1.0).isNull());
    }
    // The same names reach the decoder through records (a property list cannot carry a NUL).
    QVariantList records;
    // The ID is taken from the number of records so far, not from the position in names. Skipping
    // the NUL name thus leaves no gap: eight names give seven records, id0 to id6, and the loop
    // below can count through them.
    for (const QString &name : names)
        if (!name.contains(QChar(0)))
            records.append(record(QStringLiteral("id%1").arg(records.size()), {{QStringLiteral("imageBottom"), name}}));
    ASSERT_TRUE(platform::writePlistFile(dir + QStringLiteral("/c.plist"), records, PlistFormat::Binary));
    CharacterThemeEntry entry(QStringLiteral("H"), dir, true);
    ASSERT_TRUE(entry.loadTheme());
    for (qsizetype i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        // Anchor 0 reads "imageBottom", the field filled above. The null pointer says that the
        // caller does not want the descender.
        EXPECT_TRUE(entry.imageForThemeID(QStringLiteral("id%1").arg(i), 0, nullptr).isNull());
    }
    // The target itself decodes: only the ways to it are refused.
    EXPECT_FALSE(CharacterThemeEntry::imageForName(QStringLiteral("secret"), outside, 1.0).isNull());
}

// Pins down the fallbacks between the descender fields. The bottom value is written only when
// "descender" is there; top and left fall back to "descender" and then to 0; right takes the left
// value when it has none of its own, as the row with 3 and 3 shows. The sample, anchor 4, is never
// written.
TEST(CharacterThemeEntry, Descenders)
{
    struct Row {
        const char *what;
        QVariantMap record;
        double expected[5]; // bottom, top, left, right, sample; -1 = left as the caller filled it
    };
    // Text is accepted as a number. "7px" counts as 7, and "0.1" passes through single precision,
    // so the expected value is double(0.1f), which is not equal to the double 0.1.
    const Row rows[] = {
        {"none", {}, {-1, 0, 0, 0, -1}},
        {"descender only", {{QStringLiteral("descender"), 2}}, {2, 2, 2, 2, -1}},
        {"left without right", {{QStringLiteral("descenderLeft"), 3}}, {-1, 0, 3, 3, -1}},
        {"every edge",
         {{QStringLiteral("descender"), 1.5}, {QStringLiteral("descenderTop"), 4}, {QStringLiteral("descenderLeft"), 5},
          {QStringLiteral("descenderRight"), 6}},
         {1.5, 4, 5, 6, -1}},
        {"numeric strings", {{QStringLiteral("descender"), QStringLiteral("0.1")}, {QStringLiteral("descenderTop"), QStringLiteral("7px")}},
         {double(0.1f), 7, double(0.1f), double(0.1f), -1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString dir = makeCollection(QStringLiteral("desc"), QVariantList{record(QStringLiteral("c"), row.record)});
        CharacterThemeEntry entry(QStringLiteral("D"), dir, true);
        ASSERT_TRUE(entry.loadTheme());
        for (long anchor = 0; anchor <= 4; ++anchor) {
            SCOPED_TRACE(anchor);
            // Reset for every anchor, otherwise a value written for the previous edge would look
            // like one written for this edge.
            double d = -1;
            entry.imageForThemeID(QStringLiteral("c"), anchor, &d);
            EXPECT_EQ(d, row.expected[anchor]);
        }
        // With a known record anchor 1 would write at least 0. The 9 surviving shows that an
        // unknown ID returns before the descender is touched.
        double untouched = 9;
        entry.imageForThemeID(QStringLiteral("unknown"), 1, &untouched);
        EXPECT_EQ(untouched, 9);
    }
}

// The longer side becomes 32 and the proportions stay: 64 x 16 is halved to 32 x 8, and 16 x 16 is
// doubled to 32 x 32. The first row names a bottom image as well, which shows that the sample is
// preferred; the bottom image serves only when there is no sample.
TEST(CharacterThemeEntry, IconIsTheSampleFittedInto32Points)
{
    struct Row {
        const char *what;
        QVariantMap record;
        QSizeF icon;
    };
    const Row rows[] = {
        {"wide sample", {{QStringLiteral("imageSample"), QStringLiteral("wide")}, {QStringLiteral("imageBottom"), QStringLiteral("small")}}, {32, 8}},
        {"small sample enlarged", {{QStringLiteral("imageSample"), QStringLiteral("small")}}, {32, 32}},
        {"bottom image without sample", {{QStringLiteral("imageBottom"), QStringLiteral("wide")}}, {32, 8}},
        {"no image", {}, {0, 0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString dir = makeCollection(QStringLiteral("icon"), QVariantList{record(QStringLiteral("i"), row.record)});
        ASSERT_TRUE(testsupport::writeFile(dir + QStringLiteral("/wide.png"), pngOfSize(64, 16)));
        ASSERT_TRUE(testsupport::writeFile(dir + QStringLiteral("/small.png"), pngOfSize(16, 16)));
        CharacterThemeEntry entry(QStringLiteral("I"), dir, true);
        ASSERT_TRUE(entry.loadTheme());
        EXPECT_EQ(entry.iconSize(), row.icon);
    }
}

TEST(CharacterThemeEntry, OnFlagTitleAndDisabledList)
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    const QString listKey = QStringLiteral("disabledCollectionPaths");
    // A foreign key is put in the list first, so that the test can see it survive when K is added
    // and removed.
    defaults.setObject(listKey, QVariantList{QStringLiteral("other")});

    CharacterThemeEntry custom(QStringLiteral("My Critters"), QStringLiteral("/x"), true);
    // Nothing is loaded from /x, so the key that loadTheme() would have supplied is set by hand.
    // It is what setOn() writes to the disabled list.
    custom.setKey(QStringLiteral("K"));
    int changes = 0;
    QObject::connect(&custom, &CharacterThemeEntry::titleChanged, [&] { ++changes; });
    // A new entry starts switched off although K is not in the list yet; the list changes only
    // through setOn().
    EXPECT_FALSE(custom.isOn());
    EXPECT_EQ(custom.title(), QStringLiteral("My Critters (disabled)"));

    custom.setOn(true);
    EXPECT_EQ(custom.title(), QStringLiteral("My Critters"));
    custom.setOn(false);
    // Switching off twice must neither add K a second time nor announce a change. Of the four
    // setOn() calls only three alter the flag, hence the count of 3 below.
    custom.setOn(false);
    EXPECT_EQ(defaults.arrayForKey(listKey), (QVariantList{QStringLiteral("other"), QStringLiteral("K")}));
    custom.setOn(true);
    EXPECT_EQ(defaults.arrayForKey(listKey), QVariantList{QStringLiteral("other")});
    EXPECT_EQ(changes, 3);

    // The last argument marks a custom collection. A built-in one has its name translated, while a
    // custom name is shown as it was given, so the expected title here is put together from two
    // localized strings.
    CharacterThemeEntry builtIn(QStringLiteral("Pins"), QStringLiteral("/y"), false);
    EXPECT_EQ(builtIn.title(), platform::localized(QStringLiteral("%@ (disabled)")).replace(QStringLiteral("%@"), platform::localized(QStringLiteral("Pins"))));
}

TEST(CharacterThemeEntry, NonBlockingImageCompletesOnTheMainQueue)
{
    const QString dir = makeCollection(QStringLiteral("async"),
                                       QVariantList{record(QStringLiteral("a"), {{QStringLiteral("imageBottom"), QStringLiteral("cat")}})});
    ASSERT_TRUE(testsupport::writeFile(dir + QStringLiteral("/cat.png"), pngOfSize(6, 5)));
    CharacterThemeEntry entry(QStringLiteral("A"), dir, true);
    ASSERT_TRUE(entry.loadTheme());
    std::optional<QImage> delivered;
    bool onMain = false;
    // The picture is delivered later through the callback, which notes the thread it runs on as
    // well as the image.
    entry.imageForCharacterTheme(entry.characters().first().toMap(), 0, [&](QImage image) {
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        delivered = image;
    });
    QElapsedTimer timer;
    timer.start();
    // The callback arrives through the event loop, so the test has to run that loop itself, in
    // slices of up to 20 ms, and gives up after five seconds instead of hanging.
    while (!delivered && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(delivered);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(delivered->size(), QSize(6, 5));

    bool called = false;
    // The record has no picture for anchor 1. The call then returns a null image and never uses
    // the callback, so a caller must not wait for one.
    EXPECT_TRUE(entry.imageForCharacterTheme(entry.characters().first().toMap(), 1, [&](QImage) { called = true; }).isNull());
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}
