/*
 * Drives the note record through its setters or through JSON text and checks what comes out of its
 * getters, out of the written JSON and out of a second record loaded from that JSON. The fixture
 * gives each test two fake screens and removes stored user defaults first, because a new record
 * takes values from them and a load writes some of them back. The writer checks sit in one helper
 * that runs under two locales. Further tests cover damaged input, theme keys, copying, and how
 * location, anchor and screen depend on one another.
 */
#include <gtest/gtest.h>

#include "app/settings/RimletsExtension.h"
#include "app/storage/DataModel.h"
#include "app/themes/Theme.h"
#include "app/themes/ThemeManager.h"
#include "app/themes/TitleTheme.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Json.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <clocale>
#include <cmath>

namespace {

using platform::UserDefaults;

// Text that is not a JSON object fails the calling test without stopping it. The result is then an
// empty map, so later lookups give invalid values and no empty optional is dereferenced.
QVariantMap parseObject(const QByteArray &json)
{
    const std::optional<QVariant> v = platform::Json::parse(json);
    EXPECT_TRUE(v && v->typeId() == QMetaType::QVariantMap) << json.constData();
    return v ? v->toMap() : QVariantMap();
}

class DataModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::Screen main;
        main.id = 1;
        main.name = QStringLiteral("main");
        main.frame = QRectF(0, 0, 1440, 900);
        main.visibleFrame = QRectF(0, 0, 1440, 877);
        // The second screen is copied from the first, so only its id, name and frames differ. It
        // begins at x 1440, where the main screen ends, and is 800 high, which the location checks
        // rely on.
        platform::Screen side = main;
        side.id = 2;
        side.name = QStringLiteral("side");
        side.frame = side.visibleFrame = QRectF(1440, 0, 1280, 800);
        platform::ScreenList::setFake({main, side});
        UserDefaults &d = UserDefaults::standard();
        // A leftover value here would leak into the next test: a stored size replaces the expected
        // 250 by 337, and a stored sort key or mini setting changes what a new or loaded record
        // holds.
        for (const char *key : {"RBMiniVLT", "RBSortKey", "RBFolderStackType", "RBSortInAscending",
                                "DataModelWindowSize", "DataModelWindowSizeRTFDocumentType", "RBFloatOnTop"})
            d.removeObject(QString::fromLatin1(key));
    }
    void TearDown() override { platform::ScreenList::clearFake(); }

    // The JSON is laid over a default record, so a test can tell a field the loader resets when
    // its key is absent from one that it leaves alone.
    std::unique_ptr<DataModel> load(const QByteArray &json, const QString &type = RTFDocumentType)
    {
        auto model = DataModel::defaultModelForType(type);
        model->loadFromJsonString(QString::fromUtf8(json));
        return model;
    }
};

TEST_F(DataModelTest, WindowSizeIsClampedAndRoundedUp)
{
    struct Row { QSizeF in; QSizeF out; };
    // Each side is held between 160 and 2000 and fractions go up, so 250.2 becomes 251 while 337.0
    // stays. NaN ends at the lower limit, positive infinity at the upper one.
    const Row rows[] = {
        {{100, 5000}, {160, 2000}},
        {{250.2, 337.0}, {251, 337}},
        {{160, 160}, {160, 160}},
        {{159.99, 2000.01}, {160, 2000}},
        {{NAN, INFINITY}, {160, 2000}},
        {{-INFINITY, -5}, {160, 160}},
    };
    auto model = DataModel::defaultModelForType(RTFDocumentType);
    for (const Row &row : rows) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(row.in.width()).arg(row.in.height()).toStdString());
        model->setWindowSize(row.in);
        EXPECT_EQ(model->windowSize(), row.out);
    }
}

TEST_F(DataModelTest, DefaultsTakeTheLastUsedSizeOnlyWhenSane)
{
    struct Row { const char *stored; QSizeF expected; };
    // Both limits count as valid, so 2000 and 160 pass. One side outside them rejects the whole
    // pair instead of being clamped: 2001 by 400 gives 250 by 337, not 2000 by 400. Text without
    // two numbers ends the same way.
    const Row rows[] = {
        {"{300, 400}", {300, 400}},
        {"{2000, 160}", {2000, 160}},
        {"{2001, 400}", {250, 337}},
        {"{159, 400}", {250, 337}},
        {"garbage", {250, 337}},
        {"{300}", {250, 337}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.stored);
        UserDefaults::standard().setObject(QStringLiteral("DataModelWindowSizeRTFDocumentType"), QString::fromLatin1(row.stored));
        EXPECT_EQ(DataModel::defaultModelForType(RTFDocumentType)->windowSize(), row.expected);
        // RTFD notes read the size stored under the RTF type's key, so the two text types share
        // one last used size.
        EXPECT_EQ(DataModel::defaultModelForType(RTFDDocumentType)->windowSize(), row.expected);
        // Folder notes keep their own last size.
        EXPECT_EQ(DataModel::defaultModelForType(FolderDocumentType)->windowSize(), QSizeF(250, 337));
    }
}

// The writer's output, checked under the C locale and under a comma-decimal locale.
void checkWriterTable()
{
    auto model = DataModel::defaultModelForType(RTFDocumentType);
    // Locations are written as strings with at most four decimals and no trailing zeros: 0.12345
    // becomes "0.1235" and 0 becomes "0".
    model->setLocation(QPointF(0.12345, 0));
    model->setWindowSize(QSizeF(250.2, 337));
    model->setHeaderPosition(QPointF(10.5, -10.5));
    QVariantMap d = parseObject(model->jsonData());
    EXPECT_EQ(d.value("locationX").toString(), QStringLiteral("0.1235"));
    EXPECT_EQ(d.value("locationY").toString(), QStringLiteral("0"));
    EXPECT_EQ(d.value("windowWidth").toDouble(), 251);
    EXPECT_EQ(d.value("windowHeight").toDouble(), 337);
    EXPECT_EQ(d.value("headerPositionX").toDouble(), 11);   // halves away from zero
    EXPECT_EQ(d.value("headerPositionY").toDouble(), -11);
    // No anchor was set by hand. It follows from the location, where y 0 with x between the sides
    // means the bottom edge.
    EXPECT_EQ(d.value("anchor").toLongLong(), AnchorBottom);

    // Read back in single precision.
    auto again = DataModel::defaultModelForType(RTFDocumentType);
    again->loadFromJsonData(model->jsonData());
    // The float nearest to 0.1235, widened to double, is not the double 0.1235, so the expected
    // value has to pass through float as well.
    EXPECT_EQ(again->location().x(), double(0.1235f));

    // A point on no edge has no anchor, and the writer then stores the largest signed 64-bit
    // integer. The raw text is searched because a double cannot hold that number exactly, so a
    // detour through one would go unnoticed.
    model->setLocation(QPointF(0.3, 0.7));
    const QByteArray json = model->jsonData();
    EXPECT_TRUE(json.contains("\"anchor\":9223372036854775807")) << json.constData();
    d = parseObject(json);
    EXPECT_EQ(d.value("locationX").toString(), QStringLiteral("0.3"));
    EXPECT_EQ(d.value("locationY").toString(), QStringLiteral("0.7"));
}

TEST_F(DataModelTest, WriterTable)
{
    checkWriterTable();
}

TEST_F(DataModelTest, WriterTableUnderCommaDecimalLocale)
{
    // The pointer from setlocale may refer to storage that the next call overwrites, so the name
    // is copied before the locale changes.
    const std::string old = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE.UTF-8 locale on this machine";
    const QLocale oldQLocale;
    // The C library and Qt keep separate locale settings. Both are switched, so number formatting
    // through either one would show a comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    checkWriterTable();
    // Stored numeric strings are read the same way too.
    auto model = load(R"({"locationX":"0,5","locationY":"0.25","windowWidth":"300.5"})");
    // A comma is no decimal point even here: "0,5" fails as a number and reads as zero, while
    // "300.5" parses and is rounded up to 301.
    EXPECT_EQ(model->location().x(), 0.0);
    EXPECT_EQ(model->location().y(), 0.25);
    EXPECT_EQ(model->windowSize().width(), 301);
    // The checks above do not end the test when they fail, so both locales are put back in that
    // case too and later tests start from the usual settings.
    QLocale::setDefault(oldQLocale);
    std::setlocale(LC_ALL, old.c_str());
}

TEST_F(DataModelTest, BookmarkIsBase64InLinesOf64)
{
    auto model = DataModel::defaultModelForType(FolderDocumentType);
    QByteArray bookmark;
    // The product runs up to 693 and the cast keeps its low eight bits. The data therefore starts
    // with a zero byte and includes bytes above 127, which would be damaged if it were handled as
    // text.
    for (int i = 0; i < 100; ++i)
        bookmark.append(char(i * 7));
    model->setBookmarkData(bookmark);
    const QString text = model->dictionaryRepresentation().value("bookmarkData").toString();
    // 136 characters of Base64 in three lines.
    ASSERT_EQ(text.size(), 136 + 4);
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].size(), 64);
    EXPECT_EQ(lines[1].size(), 64);
    EXPECT_EQ(lines[2].size(), 8);
    // 100 bytes are 33 groups of three and one byte over, which makes 34 groups of four
    // characters, 136 in all, with two padding signs. Line breaks stand only between lines, so two
    // of them add 4 characters.
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("==")));
    EXPECT_FALSE(text.endsWith(QStringLiteral("\r\n")));

    auto again = DataModel::defaultModelForType(FolderDocumentType);
    again->loadFromJsonData(model->jsonData());
    // The reader has to skip the line breaks inside the Base64 text to get the same bytes back.
    EXPECT_EQ(again->bookmarkData(), bookmark);

    model->setBookmarkData({});
    // Empty data drops the key altogether instead of writing an empty string.
    EXPECT_FALSE(model->dictionaryRepresentation().contains("bookmarkData"));
}

TEST_F(DataModelTest, NothingNonFiniteReachesTheJson)
{
    auto model = DataModel::defaultModelForType(RTFDocumentType);
    model->setWindowSize(QSizeF(NAN, NAN));
    model->setHeaderPosition(QPointF(NAN, INFINITY));
    model->setLocation(QPointF(-INFINITY, NAN));
    model->setNearestLocationTo(QPointF(NAN, NAN), platform::Screen{}, AnchorBottom);
    const QByteArray json = model->jsonData();
    // An empty result would pass both searches below, so it stops the test here.
    ASSERT_FALSE(json.isEmpty());
    EXPECT_FALSE(json.contains("nan")) << json.constData();
    EXPECT_FALSE(json.contains("inf")) << json.constData();
    const QVariantMap d = parseObject(json);
    // The text search covers numbers written as strings. This loop covers real JSON numbers, which
    // can be spelt with plain digits and still overflow when parsed.
    for (auto it = d.cbegin(); it != d.cend(); ++it) {
        if (it.value().typeId() == QMetaType::Double) {
            EXPECT_TRUE(std::isfinite(it.value().toDouble())) << it.key().toStdString();
        }
    }

    // Values in a file that would overflow or are not numbers read as zero.
    auto loaded = load(R"({"locationX":"nan","locationY":"inf","headerPositionX":1e39,"headerPositionY":"-1e40",)"
                       R"("windowWidth":"NaN","windowHeight":1e300})");
    // 1e39 and -1e40 are finite as doubles but lie beyond the float range of about 3.4e38, so they
    // read as zero. The height 1e300 does too, and is then raised to 160 rather than cut to 2000.
    EXPECT_EQ(loaded->location(), QPointF(0, 0));
    EXPECT_EQ(loaded->headerPosition(), QPointF(0, 0));
    EXPECT_EQ(loaded->windowSize(), QSizeF(160, 160));
}

TEST_F(DataModelTest, LoaderTable)
{
    {
        SCOPED_TRACE("detached only");
        // Missing keys do not keep the default record's values. The size reads as zero and is
        // raised to 160 by 160 instead of staying 250 by 337, and the location becomes (0, 0),
        // which counts as the left edge. Being detached is enough to make the record expanded.
        auto m = load(R"({"detached":true})");
        EXPECT_TRUE(m->isDetached());
        EXPECT_TRUE(m->isExpanded());
        EXPECT_EQ(m->windowSize(), QSizeF(160, 160));
        EXPECT_EQ(m->location(), QPointF(0, 0));
        EXPECT_EQ(m->anchor(), AnchorLeft);
        EXPECT_EQ(m->screenIndex(), 0u);
        // Without a stored theme the record keeps the default character's.
        ThemeManager &manager = ThemeManager::sharedManager();
        // Keys are compared because the record holds its own copy of the theme, so the pointers
        // would differ.
        EXPECT_EQ(manager.keyForTheme(m->theme()), manager.keyForTheme(manager.defaultCharacterTheme()));
    }
    {
        SCOPED_TRACE("expanded is never read back");
        auto m = load(R"({"expanded":true,"detached":false})");
        EXPECT_FALSE(m->isExpanded());
        // The first load shows that a stored true is ignored. This second one starts from true and
        // shows that a stored false is ignored as well.
        m->setExpanded(true);
        m->loadFromJsonString(QStringLiteral(R"({"expanded":false})"));
        EXPECT_TRUE(m->isExpanded());
    }
    {
        SCOPED_TRACE("numbers and numeric strings alike");
        auto m = load(R"({"windowWidth":"300","windowHeight":400.4,"locationX":"1","locationY":".5","detached":"YES",)"
                      R"("screenIndex":"1","vertical":1})");
        EXPECT_EQ(m->windowSize(), QSizeF(300, 401));
        EXPECT_EQ(m->location(), QPointF(1, 0.5));
        EXPECT_EQ(m->anchor(), AnchorRight);
        EXPECT_TRUE(m->isDetached());
        EXPECT_TRUE(m->isVertical());
        EXPECT_EQ(m->screenIndex(), 1u);
        EXPECT_EQ(m->screen().name, QStringLiteral("side"));
    }
    {
        SCOPED_TRACE("values of the wrong kind read as absent");
        auto m = load(R"({"bookmarkData":12,"sortKey":["name"],"themeKey":{"a":1},"windowWidth":{"w":1},)"
                      R"("detached":[true],"screenIndex":-4})");
        EXPECT_TRUE(m->bookmarkData().isEmpty());
        // Null, and not just empty, is what marks a sort key as absent.
        EXPECT_TRUE(m->sortKey().isNull());
        EXPECT_FALSE(m->isDetached());
        EXPECT_EQ(m->windowSize(), QSizeF(160, 160));
        EXPECT_EQ(m->screenIndex(), 0u);
    }
    {
        SCOPED_TRACE("a screen index past the list gives the first screen");
        auto m = load(R"({"screenIndex":5})");
        EXPECT_EQ(m->screen().name, QStringLiteral("main"));
    }
    // Text that is no JSON object leaves the record as it was. That differs from an object with
    // missing keys, which resets the size to 160 by 160. The location (0.5, 0) is the one a
    // default record starts with.
    for (const char *bad : {"[1,2,3]", "\"text\"", "{\"windowWidth\":", "not json at all", ""}) {
        SCOPED_TRACE(bad);
        auto m = DataModel::defaultModelForType(RTFDocumentType);
        m->setWindowSize(QSizeF(400, 500));
        m->loadFromJsonString(QString::fromLatin1(bad));
        EXPECT_EQ(m->windowSize(), QSizeF(400, 500));
        EXPECT_EQ(m->location(), QPointF(0.5, 0));
    }
}

TEST_F(DataModelTest, MiniTitleKeyFollowsTheSetting)
{
    struct Row { bool mini; const char *stored; const char *expected; };
    // The setting decides between the full and the mini title, not the file: "rbvlt" loaded with
    // the setting on becomes "minirbvlt" and the reverse holds with it off. A key that already
    // agrees is kept, without a second prefix.
    const Row rows[] = {
        {true, "rbvlt", "minirbvlt"},
        {false, "minirbvlt", "rbvlt"},
        {true, "minirbvlt", "minirbvlt"},
        {false, "rbvlt", "rbvlt"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.stored);
        UserDefaults::standard().setBool(QStringLiteral("RBMiniVLT"), row.mini);
        auto m = load(QByteArray(R"({"themeKey":")") + row.stored + R"("})", FolderDocumentType);
        auto *title = dynamic_cast<TitleTheme *>(m->theme());
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->titleThemeType(), QLatin1String(row.expected) == QLatin1String("minirbvlt") ? 1 : 0);
        EXPECT_EQ(ThemeManager::sharedManager().keyForTheme(m->theme()), QString::fromLatin1(row.expected));
        // The record owns a copy, never the catalogue's prototype.
        EXPECT_NE(m->theme(), ThemeManager::sharedManager().themeForKey(QString::fromLatin1(row.expected)));
    }
}

TEST_F(DataModelTest, LegacyHeaderOriginIsPlacedOnTheBottomEdge)
{
    // The old form stores an absolute header position and a size as text pairs. The x of 300 is
    // divided by the main screen's width of 1440, about 0.208, and y becomes 0. The converted
    // record is marked dirty, so it counts as needing a save.
    auto m = load(R"({"headerOrigin":"{300, 0}","anchor":0,"windowSize":"{280, 350}"})");
    EXPECT_EQ(m->anchor(), AnchorBottom);
    EXPECT_EQ(m->location().y(), 0.0);
    EXPECT_DOUBLE_EQ(m->location().x(), 300.0 / 1440.0);
    EXPECT_EQ(m->screenIndex(), 0u);
    EXPECT_EQ(m->windowSize(), QSizeF(280, 350));
    EXPECT_TRUE(m->isDirty());
    EXPECT_EQ(m->headerPosition(), QPointF(300, 0));
}

TEST_F(DataModelTest, LoadingANoteFileSetsTheFolderNoteDefaults)
{
    UserDefaults &d = UserDefaults::standard();
    d.setObject(QStringLiteral("RBSortKey"), QStringLiteral("modDate"));
    d.setInteger(QStringLiteral("RBFolderStackType"), 1);
    d.setBool(QStringLiteral("RBSortInAscending"), true);
    // The record is dropped at once; only the side effect counts. Even a text note's load
    // overwrites the folder note defaults, and a missing sort key removes the stored one.
    load(R"({"folderStackType":0,"ascending":false,"anchor":0})");
    EXPECT_FALSE(d.hasKey(QStringLiteral("RBSortKey")));
    EXPECT_EQ(d.integerForKey(QStringLiteral("RBFolderStackType")), 0);
    EXPECT_FALSE(d.boolForKey(QStringLiteral("RBSortInAscending")));

    load(R"({"folderStackType":1,"ascending":true,"sortKey":"name"})", FolderDocumentType);
    // A folder record made after the load starts with the sort key, stack type and order of the
    // file just read.
    auto fresh = DataModel::defaultModelForType(FolderDocumentType);
    EXPECT_EQ(fresh->sortKey(), QStringLiteral("name"));
    EXPECT_EQ(fresh->folderStackType(), 1);
    EXPECT_TRUE(fresh->ascending());
}

TEST_F(DataModelTest, RoundTripKeepsTheRecord)
{
    // The values are picked to pass the writer unchanged: whole sizes within the limits, whole
    // header coordinates, and 0.25, which is exact in four decimals and in single precision.
    auto m = DataModel::defaultModelForType(FolderDocumentType);
    m->setWindowSize(QSizeF(420, 610));
    m->setDetached(true);
    m->setExpanded(true);
    m->setHeaderPosition(QPointF(812, 93));
    m->setLocation(QPointF(1, 0.25));
    m->setScreenIndex(1);
    m->setSortKey(QStringLiteral("name"));
    m->setFolderStackType(1);
    m->setAscending(true);
    m->setTheme(ThemeManager::sharedManager().themeForKey(QStringLiteral("rbvlt")));

    auto back = DataModel::defaultModelForType(FolderDocumentType);
    back->loadFromJsonData(m->jsonData());
    EXPECT_EQ(back->windowSize(), m->windowSize());
    EXPECT_TRUE(back->isDetached());
    EXPECT_EQ(back->headerPosition(), m->headerPosition());
    EXPECT_EQ(back->location(), m->location());
    EXPECT_EQ(back->screenIndex(), 1u);
    EXPECT_EQ(back->sortKey(), QStringLiteral("name"));
    EXPECT_EQ(back->folderStackType(), 1);
    EXPECT_TRUE(back->ascending());
    EXPECT_EQ(ThemeManager::sharedManager().keyForTheme(back->theme()), QStringLiteral("rbvlt"));
}

TEST_F(DataModelTest, CopyLeavesTheUnsharedFieldsAtZero)
{
    // The fields are first set to something other than zero, so a zero in the copy shows that the
    // field was not carried over. Code that needs the bookmark, sort key or sort order in a copy
    // must set them itself.
    auto m = DataModel::defaultModelForType(FolderDocumentType);
    m->setWindowSize(QSizeF(300, 300));
    m->setDetached(true);
    m->setVertical(true);
    m->setDirty(true);
    m->setBookmarkData("abc");
    m->setSortKey(QStringLiteral("name"));
    m->setAscending(true);
    m->setFolderStackType(1);
    m->setExpandedHeaderOriginAdjusted(true);
    auto c = m->copy();
    EXPECT_EQ(c->windowSize(), QSizeF(300, 300));
    EXPECT_TRUE(c->isDetached());
    EXPECT_EQ(c->fileType(), FolderDocumentType);
    EXPECT_FALSE(c->isVertical());
    EXPECT_FALSE(c->isDirty());
    EXPECT_TRUE(c->bookmarkData().isEmpty());
    EXPECT_TRUE(c->sortKey().isNull());
    EXPECT_FALSE(c->ascending());
    EXPECT_EQ(c->folderStackType(), 0);
    EXPECT_FALSE(c->expandedHeaderOriginAdjusted());
    ASSERT_NE(c->theme(), nullptr);
    EXPECT_NE(c->theme(), m->theme());
}

TEST_F(DataModelTest, AnchorAndNearestLocation)
{
    struct Row { QPointF location; long anchor; };
    // At the corners x decides: (0, 0) is left and (1, 1) is right, although y would also fit the
    // bottom and the top.
    const Row rows[] = {
        {{0.5, 0}, AnchorBottom}, {{0.5, 1}, AnchorTop}, {{0, 0.5}, AnchorLeft}, {{1, 0.5}, AnchorRight},
        {{0, 0}, AnchorLeft}, {{1, 1}, AnchorRight}, {{0.3, 0.7}, AnchorNone},
    };
    auto m = DataModel::defaultModelForType(RTFDocumentType);
    for (const Row &row : rows) {
        m->setLocation(row.location);
        EXPECT_EQ(m->anchor(), row.anchor) << row.location.x() << "," << row.location.y();
    }

    const QList<platform::Screen> screens = platform::ScreenList::screens();
    // Points beyond the ends stop at 0.001 and 0.999. With exactly 0 or 1 the record would sit on
    // a corner, and its anchor would turn into left or right instead of the edge asked for.
    m->setNearestLocationTo(QPointF(-50, 0), screens[0], AnchorBottom);
    EXPECT_EQ(m->location(), QPointF(0.001, 0));
    m->setNearestLocationTo(QPointF(5000, 0), screens[0], AnchorTop);
    EXPECT_EQ(m->location(), QPointF(0.999, 1));
    // The requested edge fixes x at 1 whatever the point's own x is, and 400 of the second
    // screen's 800 gives y 0.5. The screen index follows the screen passed in.
    m->setNearestLocationTo(QPointF(0, 400), screens[1], AnchorRight);
    EXPECT_EQ(m->location(), QPointF(1, 0.5));
    EXPECT_EQ(m->screenIndex(), 1u);
    m->setNearestLocationTo(QPointF(0, 400), screens[1], AnchorNone);
    // With no edge requested, the point itself picks one, and x 0 leads to the left edge.
    EXPECT_EQ(m->anchor(), AnchorLeft);
}

} // namespace
