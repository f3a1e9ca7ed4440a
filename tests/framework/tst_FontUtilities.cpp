/*
 * Checks how fonts travel between Font, property lists, descriptors and QFont, and how font files
 * are loaded by path. Two pieces of state outlive a single test: the name-to-descriptor registry,
 * which decides whether a property list holds a name or a path, and the cache of loaded files with
 * its read counter. The tests therefore compare counter differences, load from fresh paths and
 * take back what they register. They need the DejaVu fonts installed on the system.
 */
#include "framework/AttributeKeys.h"
#include "framework/Font.h"
#include "framework/RBCTFontUtils.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <thread>

using namespace orvik;

namespace {

const QString kDejaVu = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");

// A copy of a system font under a path no other test has loaded.
QString freshFontFile(const QTemporaryDir &dir, const QString &name)
{
    // The temporary directory has a unique name, so the file cannot be in the cache yet, which
    // goes by path. The check is an EXPECT because the ASSERT macros only work in functions that
    // return void.
    const QString path = dir.filePath(name);
    EXPECT_TRUE(QFile::copy(kDejaVu, path));
    return path;
}

QVariantMap namedList(const QVariant &size)
{
    QVariantMap plist{{AttributeKey::CTFontPostScriptName, QStringLiteral("DejaVuSans")}};
    if (size.isValid())
        plist.insert(AttributeKey::RBFontSize, size);
    return plist;
}

} // namespace

TEST(FontUtilities, PropertyListSizes)
{
    // Missing, zero, negative, NaN and textual sizes give 18 points. Numbers pass through a float,
    // so 13.3 comes back as about 13.30000019, and the exact comparison needs the same rounding on
    // the expected side.
    const std::vector<std::pair<QVariant, double>> rows = {
        {QVariant(), 18.0},          {QVariant(0.0), 18.0},  {QVariant(0.0f), 18.0},
        {QVariant(13.3), double(float(13.3))}, {QVariant(12), 12.0}, {QVariant(QStringLiteral("12")), 18.0},
        {QVariant(-4.0), 18.0},      {QVariant(qQNaN()), 18.0},
    };
    for (const auto &[size, expected] : rows) {
        SCOPED_TRACE(size.toString().toStdString() + " " + (size.isValid() ? size.typeName() : "none"));
        const std::optional<Font> f = RBCTFontUtils::createFontFromPropertlyListRepresentation(namedList(size));
        ASSERT_TRUE(f);
        EXPECT_EQ(f->postScriptName(), QStringLiteral("DejaVuSans"));
        EXPECT_EQ(f->pointSize(), expected);
    }
    // Neither a path nor a name: no font.
    EXPECT_FALSE(RBCTFontUtils::createFontFromPropertlyListRepresentation({{AttributeKey::RBFontSize, 12.0}}));
    EXPECT_FALSE(RBCTFontUtils::createFontFromPropertlyListRepresentation({{AttributeKey::RBFontBundlePath, 3}}));
}

TEST(FontUtilities, RegisteredFontsGiveTheFileForm)
{
    const Font font(QStringLiteral("DejaVuSans"), 13.3);
    const std::optional<QVariantMap> named = RBCTFontUtils::propertlyListRepresentationFromFont(font);
    ASSERT_TRUE(named);
    EXPECT_EQ(*named, (QVariantMap{{AttributeKey::CTFontPostScriptName, QStringLiteral("DejaVuSans")},
                                   {AttributeKey::RBFontSize, float(13.3)}}));
    // QVariant compares numbers by value across types, so a double could pass the comparison
    // above; the stored type needs its own check.
    EXPECT_EQ(named->value(AttributeKey::RBFontSize).typeId(), QMetaType::Float);

    RBCTFontUtils::fontNameToDescriptor().insert(QStringLiteral("DejaVuSans"),
                                                 RBCTFontUtils::createFontDescriptorFromPath(kDejaVu));
    const std::optional<QVariantMap> file = RBCTFontUtils::propertlyListRepresentationFromFont(font);
    // The registry is shared, so the entry is removed before the ASSERT, which on failure would
    // leave the test early and keep it registered.
    RBCTFontUtils::fontNameToDescriptor().remove(QStringLiteral("DejaVuSans"));
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, (QVariantMap{{AttributeKey::RBFontBundlePath, kDejaVu}, {AttributeKey::RBFontSize, float(13.3)}}));

    EXPECT_FALSE(RBCTFontUtils::propertlyListRepresentationFromFont(Font()));
}

TEST(FontUtilities, FileFontsAreReadOncePerPath)
{
    QTemporaryDir dir;
    const QString path = freshFontFile(dir, QStringLiteral("Once.ttf"));
    const int before = RBCTFontUtils::fontFileReadCount();
    const std::optional<Font> twelve = RBCTFontUtils::createFontFromPropertlyListRepresentation(
        {{AttributeKey::RBFontBundlePath, path}, {AttributeKey::RBFontSize, 12.0f}});
    const std::optional<Font> fourteen = RBCTFontUtils::createFontFromPropertlyListRepresentation(
        {{AttributeKey::RBFontBundlePath, path}, {AttributeKey::RBFontSize, 14.0f}});
    ASSERT_TRUE(twelve && fourteen);
    // The second size is made from the data already loaded; only the first call reads the file.
    EXPECT_EQ(RBCTFontUtils::fontFileReadCount() - before, 1);
    // The name comes from inside the font, not from the file name Once.ttf.
    EXPECT_EQ(twelve->postScriptName(), QStringLiteral("DejaVuSans"));
    EXPECT_EQ(twelve->filePath(), path);
    EXPECT_EQ(twelve->pointSize(), 12.0);
    EXPECT_EQ(fourteen->pointSize(), 14.0);
    EXPECT_TRUE(FontCoreTextExtension::fontWithCTFont(*twelve));
    EXPECT_TRUE(twelve->toRawFont().isValid());
    EXPECT_EQ(QFontInfo(twelve->toQFont()).family(), QStringLiteral("DejaVu Sans"));
}

TEST(FontUtilities, PathsThatHoldNoFontAreRefusedAndNotCached)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.ttf"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is not a font");
    }
    const QString fifo = dir.filePath(QStringLiteral("pipe.ttf"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    const auto load = [](const QString &path) {
        return RBCTFontUtils::createFontFromPropertlyListRepresentation(
            {{AttributeKey::RBFontBundlePath, path}, {AttributeKey::RBFontSize, 12.0}});
    };
    const int before = RBCTFontUtils::fontFileReadCount();
    EXPECT_FALSE(load(text));
    EXPECT_FALSE(load(text));
    EXPECT_EQ(RBCTFontUtils::fontFileReadCount() - before, 2); // tried again, not cached

    // A FIFO with no writer would block a plain read: it must be refused at once.
    std::promise<bool> done;
    std::future<bool> result = done.get_future();
    // If the load blocked, joining the thread or destroying a std::async future would hang the
    // test. The detached thread owns the promise and its own copies of the lambda and the path, so
    // it can go on after the test has given up.
    std::thread([load, fifo, promise = std::move(done)]() mutable { promise.set_value(load(fifo).has_value()); }).detach();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "reading a FIFO blocked";
    EXPECT_FALSE(result.get());

    for (const QString &path : {QStringLiteral("/dev/zero"), dir.path(), dir.filePath(QStringLiteral("missing.ttf"))}) {
        EXPECT_FALSE(load(path)) << path.toStdString();
        EXPECT_FALSE(FontCoreTextExtension::fontWithCTFont(Font(QStringLiteral("X"), 12, path))) << path.toStdString();
    }
    // The count has not moved since the text file: the FIFO, the device, the directory and the
    // missing file are refused before a read is counted.
    EXPECT_EQ(RBCTFontUtils::fontFileReadCount() - before, 2);
}

TEST(FontUtilities, DescriptorsAndTheDesktopBridge)
{
    const FontDescriptor named = RBCTFontUtils::createDescriptorFromDictionary(
        {{AttributeKey::CTFontName, QStringLiteral("DejaVuSans-Bold")}});
    // No size is given, so the descriptor gets 20 points, and the dictionary made from it leaves
    // the size out again.
    EXPECT_EQ(named, (FontDescriptor{{}, QStringLiteral("DejaVuSans-Bold"), 20.0}));
    EXPECT_EQ(RBCTFontUtils::dictionaryFromFontDescriptor(named),
              (QVariantMap{{AttributeKey::CTFontName, QStringLiteral("DejaVuSans-Bold")}}));
    const FontDescriptor file = RBCTFontUtils::createDescriptorFromDictionary(
        {{AttributeKey::RBFontBundlePath, kDejaVu}, {AttributeKey::CTFontName, QStringLiteral("ignored")}});
    EXPECT_EQ(file.bundlePath, kDejaVu);
    EXPECT_EQ(RBCTFontUtils::dictionaryFromFontDescriptor(file), (QVariantMap{{AttributeKey::RBFontBundlePath, kDejaVu}}));
    EXPECT_TRUE(RBCTFontUtils::dictionaryFromFontDescriptor({}).isEmpty());

    EXPECT_EQ(FontCoreTextExtension::createCTFont(Font(QStringLiteral("DejaVuSans"), 9)),
              Font(QStringLiteral("DejaVuSans"), 9));
    EXPECT_TRUE(FontCoreTextExtension::fontWithCTFont(Font(QStringLiteral("DejaVuSans-Bold"), 9)));
    EXPECT_FALSE(FontCoreTextExtension::fontWithCTFont(Font(QStringLiteral("NoSuchFont-Regular"), 9)));

    // One point is one user-space unit: 12 points are 12 pixels on a 96-dpi device.
    EXPECT_DOUBLE_EQ(qtPointSize(12, 96), 9.0);
    // The size handed to Qt is size x 72 / dpi: 12 x 72 / 96 = 9, and unchanged at 72 dpi, where a
    // point is a pixel.
    EXPECT_DOUBLE_EQ(qtPointSize(12, 72), 12.0);
    const QFont bold = Font(QStringLiteral("DejaVuSans-Bold"), 12).toQFont();
    EXPECT_DOUBLE_EQ(bold.pointSizeF(), 9.0);
    // QFontInfo reports the font Qt really matched, so a substitute family or a missing bold face
    // would show here.
    const QFontInfo info(bold);
    EXPECT_EQ(info.family(), QStringLiteral("DejaVu Sans"));
    EXPECT_TRUE(info.bold());
}
