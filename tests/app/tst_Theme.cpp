/*
 * Checks how a theme turns one piece of art into tab bitmaps for four screen edges, numbered 0
 * bottom, 1 top, 2 left and 3 right. Art enters either directly through setImage or through
 * setIdentifier, which looks a character up in the shared ThemeManager; the tests then sample the
 * pixels, sizes, descenders and animation frames that come out. Screen density comes from a
 * FakeScreens object living for the scope that declares it, and the size setting from the standard
 * UserDefaults. Characters made by a test must be on disk and loaded before a theme asks for them,
 * an order that addCustomCollection keeps.
 */
#include "app/storage/RBDocumentController.h"
#include "app/themes/NoteTheme.h"
#include "app/themes/Theme.h"
#include "app/themes/ThemeImageDecoding.h"
#include "app/themes/ThemeManager.h"
#include "framework/GraphicsContext.h"
#include "platform/defaults/UserDefaults.h"

#include "tests/app/ThemeTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>

using themetest::FakeScreens;
using themetest::record;

namespace {

// Any two of these colours differ in two channels by 160 or more, well beyond the tolerance of
// near(), so blending at an edge or rounding cannot make one pass for another.
const QColor Marker(255, 0, 0);
const QColor Base(0, 0, 255);
const QColor Body(0, 160, 0);

// Upright art 40 x 20 pixels: a transparent margin of 6 around an opaque body; the body's
// bottom row (the art's base) is blue, its top-left corner red.
QImage asymmetricArt()
{
    // A QImage built from a size has undefined pixels, so the fill must come before any painting;
    // without it the margin would hold random alpha.
    QImage art(40, 20, QImage::Format_ARGB32_Premultiplied);
    art.fill(Qt::transparent);
    QPainter p(&art);
    // Later rectangles overwrite earlier ones, so the body goes first. It covers x 6 to 33 and y 6
    // to 13; blue then takes its last row, y 13, and red the pixels with x and y from 6 to 8. The
    // edge tests rely on these coordinates.
    p.fillRect(QRect(6, 6, 28, 8), Body);
    p.fillRect(QRect(6, 13, 28, 1), Base);
    p.fillRect(QRect(6, 6, 3, 3), Marker);
    return art;
}

// The tolerance absorbs small shifts from scaling and rendering: against Marker a red of 216
// passes and 215 fails. The alpha bound keeps shadow and empty pixels from counting as a match.
bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40
        && a.alpha() > 200;
}

// The custom-themes folder, where the catalogue finds collections made by a test.
QString customFolder()
{
    // mkpath also succeeds when the folder exists, so a test can add several collections in a row.
    const QString folder = RBDocumentController::customThemesFolderPath();
    QDir().mkpath(folder);
    return folder;
}

// The name serves both as the bundle's folder name and as the base name of its property list. The
// files map goes from file name to raw bytes, and the bundle's folder is returned.
QString addCustomCollection(const QString &name, const QVariantList &records, const QMap<QString, QByteArray> &files = {})
{
    const QString dir = customFolder() + QLatin1Char('/') + name + QStringLiteral(".notesthemebundle");
    QDir().mkpath(dir);
    EXPECT_TRUE(platform::writePlistFile(dir + QLatin1Char('/') + name + QStringLiteral(".plist"), records, platform::PlistFormat::Xml));
    for (auto it = files.begin(); it != files.end(); ++it)
        EXPECT_TRUE(testsupport::writeFile(dir + QLatin1Char('/') + it.key(), it.value()));
    // The reload has to be last: the manager reads the bundle from disk here, so the property list
    // and its image files must already be written.
    ThemeManager::sharedManager().loadThemes();
    return dir;
}

} // namespace

TEST(Theme, ScaleFromTheTabSizeSetting)
{
    struct Row {
        qint64 stored;
        double scale;
        qint64 afterwards;
    };
    // A stored value outside 0 to 100 is replaced by 100 and written back. A value inside stays as
    // stored, but the scale has a floor of 0.6: 50 would give 0.5 and 0 would give 0, and both end
    // at 0.6.
    const Row rows[] = {{-5, 1.0, 100}, {150, 1.0, 100}, {50, 0.6, 50}, {0, 0.6, 0}, {100, 1.0, 100}};
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.stored);
        // The setting is stored before the theme exists, so the row holds whether a theme reads it
        // on construction or at the first call of scale().
        defaults.setInteger(QStringLiteral("HeaderWindowSize"), row.stored);
        Theme theme;
        EXPECT_DOUBLE_EQ(theme.scale(), row.scale);
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("HeaderWindowSize")), row.afterwards);
    }
}

// Each edge turned so that the art's base lies against the screen side, and the shadow falls
// down the screen on every edge.
TEST(Theme, DerivedEdgesStandOnTheirScreenEdge)
{
    FakeScreens screens(1.0);
    Theme theme;
    // An explicit scale makes the test independent of the stored tab size. With density 1 as well,
    // the art keeps its 40 x 20 pixels and the rows can name exact positions.
    theme.setScale(1.0);
    theme.setImage(asymmetricArt(), 0, 0);

    struct Row {
        long anchor;
        QSize size;
        QPoint marker; // a pixel of the red corner, QImage coordinates (y down)
        QPoint base;   // a pixel of the blue base row
        // A pixel on the opposite side of the body, which would be blue if the art were turned the
        // wrong way round.
        QPoint beyondBase;
    };
    // The expected points follow from turning the bottom art. The red pixel (7, 7) goes to (39 -
    // 7, 19 - 7) = (32, 12) at the top after a half turn, to (19 - 7, 7) = (12, 7) at the left
    // after a clockwise quarter turn, and to (7, 39 - 7) = (7, 32) at the right after a
    // counterclockwise one.
    const Row rows[] = {
        {0, QSize(40, 20), QPoint(7, 7), QPoint(20, 13), QPoint(20, 6)},
        {1, QSize(40, 20), QPoint(32, 12), QPoint(20, 6), QPoint(20, 13)},
        {2, QSize(20, 40), QPoint(12, 7), QPoint(6, 20), QPoint(13, 20)},
        {3, QSize(20, 40), QPoint(7, 32), QPoint(13, 20), QPoint(6, 20)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.anchor);
        const QImage image = theme.headerImageForAnchor(row.anchor);
        ASSERT_EQ(image.size(), row.size);
        EXPECT_TRUE(near(image.pixelColor(row.marker), Marker)) << image.pixelColor(row.marker).name().toStdString();
        EXPECT_TRUE(near(image.pixelColor(row.base), Base));
        EXPECT_FALSE(near(image.pixelColor(row.beyondBase), Base));
        // The shadow lies below the body on the screen (larger QImage y), never above.
        const QRect body = [&] {
            // Grows a bounding box around the nearly opaque pixels. The alpha limit of 250 leaves
            // the translucent shadow out, so the box is the body alone.
            QRect r;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixelColor(x, y).alpha() > 250)
                        r |= QRect(x, y, 1, 1);
            return r;
        }();
        // Two pixels outside the body still lie within the art's margin of 6, so both probes stay
        // inside the bitmap. The second check demands a visible shadow, not merely a difference
        // between two faint values.
        const int cx = body.center().x();
        EXPECT_GT(image.pixelColor(cx, body.bottom() + 2).alpha(), image.pixelColor(cx, body.top() - 2).alpha());
        EXPECT_GT(image.pixelColor(cx, body.bottom() + 2).alpha(), 10);
    }
}

TEST(Theme, RightEdgeMirrorsTheLeftArtWhenThereIsOne)
{
    FakeScreens screens(1.0);
    Theme theme;
    theme.setScale(1.0);
    theme.setImage(asymmetricArt(), 0, 0);
    QImage left(20, 40, QImage::Format_ARGB32_Premultiplied);
    left.fill(Qt::transparent);
    // The painter is a temporary that ends with this statement, so nothing is painting on the
    // image when setImage receives it.
    QPainter(&left).fillRect(QRect(2, 2, 4, 4), Marker);
    theme.setImage(left, 0, 2);
    const QImage leftTab = theme.headerImageForAnchor(2);
    const QImage rightTab = theme.headerImageForAnchor(3);
    ASSERT_EQ(rightTab.size(), QSize(20, 40));
    EXPECT_TRUE(near(leftTab.pixelColor(3, 3), Marker));
    // Mirroring maps x to 19 - x, so the red square at x 2 to 5 lands on x 14 to 17, with y
    // unchanged. Art derived from the bottom image would not show red there.
    EXPECT_TRUE(near(rightTab.pixelColor(16, 3), Marker));
    EXPECT_FALSE(near(rightTab.pixelColor(3, 3), Marker));

    // A new left image takes the mirrored right edge with it.
    QImage other = left;
    // The copy shares its pixels with the first image until this fill detaches it, so the earlier
    // image keeps its red square.
    other.fill(Qt::transparent);
    QPainter(&other).fillRect(QRect(10, 30, 4, 4), Base);
    theme.setImage(other, 0, 2);
    // The blue square at x 10 to 13 mirrors to x 6 to 9, which holds x 8. A right edge kept from
    // the first left image would still be transparent here.
    EXPECT_TRUE(near(theme.headerImageForAnchor(3).pixelColor(8, 31), Base));
}

TEST(Theme, RenderedSizesFollowScaleAndScreenDensity)
{
    QImage art(100, 40, QImage::Format_ARGB32_Premultiplied);
    art.fill(Qt::white);
    struct Row {
        double factor;
        QSize pixels;
        QSizeF points;
    };
    // The bitmap's pixel size is the art times the scale, 100 x 40 times 0.6, at either density.
    // Density affects the size in points: 60 x 24 pixels at factor 2 make 30 x 12 points.
    const Row rows[] = {{1.0, QSize(60, 24), QSizeF(60, 24)}, {2.0, QSize(60, 24), QSizeF(30, 12)}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.factor);
        FakeScreens screens(row.factor);
        Theme theme;
        theme.setScale(0.6);
        theme.setImage(art, 0, 0);
        EXPECT_EQ(theme.headerImageForBottom().size(), row.pixels);
        EXPECT_EQ(theme.sizeForAnchor(0), row.points);
        EXPECT_EQ(theme.sizeForAnchor(2), row.points.transposed());
        // The values just outside the edge range 0 to 3 must yield a null image.
        for (long bad : {-1L, 4L})
            EXPECT_TRUE(theme.createScaledImageForAnchor(bad, 0).isNull());
    }
    // A theme without any art reports a zero size and a null image, so callers can ask for either
    // before art is set.
    Theme empty;
    EXPECT_EQ(empty.sizeForAnchor(0), QSizeF(0, 0));
    EXPECT_TRUE(empty.headerImageForTop().isNull());
}

TEST(Theme, DrawingCentresTheBitmapOnTheBaseLine)
{
    FakeScreens screens(2.0);
    QImage art(20, 10, QImage::Format_ARGB32_Premultiplied);
    art.fill(Body);
    Theme theme;
    theme.setScale(1.0);
    theme.setImage(art, 0, 0);
    // A 40 x 20 point view at density 2: 80 x 40 pixels; the 10 x 5 point tab centred at the bottom.
    QImage target(80, 40, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    {
        GraphicsContext context(target);
        context.scaleCTM(2, 2);
        // The rectangle's origin of (100, 100) lies far outside the target, yet the tab must
        // appear in it: the view's size decides the placement, not its origin.
        theme.drawForAnchor(0, QRectF(100, 100, 40, 20), context);
        // The context's state is unchanged afterwards.
        EXPECT_EQ(context.ctm(), QTransform::fromScale(2, 2));
    }
    // The tab spans x 15 to 25 and y 15 to 20 in points, so pixels 30 to 49 across and 30 to 39
    // down. The first two probes fall inside, the third just left of the tab and the fourth just
    // above it.
    EXPECT_TRUE(near(target.pixelColor(40, 37), Body));
    EXPECT_TRUE(near(target.pixelColor(31, 39), Body));
    EXPECT_EQ(target.pixelColor(29, 39).alpha(), 0);
    EXPECT_EQ(target.pixelColor(40, 28).alpha(), 0);
}

TEST(Theme, CopyIsIndependentAndKeepsItsIdentifier)
{
    // The character has to be in the catalogue first, because setIdentifier ignores an ID that no
    // collection knows.
    addCustomCollection(QStringLiteral("copy"), {record(QStringLiteral("cat"))});
    ThemeManager &manager = ThemeManager::sharedManager();
    ASSERT_TRUE(manager.hasCharacterWithID(QStringLiteral("cat")));

    QImage art(10, 10, QImage::Format_ARGB32_Premultiplied);
    art.fill(Qt::white);
    NoteTheme source;
    source.setIdentifier(QStringLiteral("cat"));
    source.setScale(0.5);
    source.setImage(art, 3, 2);
    source.setTitle(QStringLiteral("title"));

    std::unique_ptr<Theme> copy = source.copy();
    EXPECT_EQ(copy->identifier(), QStringLiteral("cat"));
    EXPECT_EQ(copy->title(), QStringLiteral("title"));
    // The left descender was given as 3 and is reported times the scale of 0.5. The right one
    // stays 0: setting left art by hand does not pass its descender on to the right edge.
    EXPECT_DOUBLE_EQ(copy->descenderForLeft(), 1.5);
    EXPECT_DOUBLE_EQ(copy->descenderForRight(), 0.0);
    copy->setScale(1.0);
    EXPECT_DOUBLE_EQ(source.scale(), 0.5);

    // Unknown IDs change nothing; a copy keeps an ID no collection knows any more.
    source.setIdentifier(QStringLiteral("no such character"));
    EXPECT_EQ(source.identifier(), QStringLiteral("cat"));
    // With the folder gone and the catalogue reloaded, "cat" is as unknown as the name refused
    // above, so the copy has to carry the ID over without that check.
    QDir(RBDocumentController::customThemesFolderPath()).removeRecursively();
    manager.loadThemes();
    EXPECT_EQ(source.copy()->identifier(), QStringLiteral("cat"));
}

// Images come from the collection; the key colour takes the paper colour; descenders follow
// their key chains.
TEST(Theme, LoadsCharacterArtInThePaperColour)
{
    FakeScreens screens(1.0);
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'>"
                           "<rect width='20' height='10' fill='#FEF38B'/></svg>";
    addCustomCollection(QStringLiteral("paper"),
                        {record(QStringLiteral("sheet"), {{QStringLiteral("imageBottom"), QStringLiteral("sheet")},
                                                          {QStringLiteral("descender"), 2},
                                                          {QStringLiteral("descenderLeft"), 3}}),
                         record(QStringLiteral("bare"), {{QStringLiteral("imageBottom"), QStringLiteral("sheet")}})},
                        {{QStringLiteral("sheet.svg"), themetest::compressedSvg(svg)}});
    struct Row {
        const char *id;
        std::optional<QColor> paper;
        QColor drawn;
        double descenders[4];
    };
    // Descenders are scaled by 0.5: "descender" 2 gives 1 for bottom and top, and "descenderLeft"
    // 3 gives 1.5 for the left and, through its chain, the right. Without a paper colour the key
    // colour becomes white, and a record with no descenders gives 0.
    const Row rows[] = {
        {"sheet", QColor(0, 0, 255), QColor(0, 0, 255), {1, 1, 1.5, 1.5}},
        {"sheet", std::nullopt, QColor(255, 255, 255), {1, 1, 1.5, 1.5}},
        {"bare", QColor(255, 0, 0), QColor(255, 0, 0), {0, 0, 0, 0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.id);
        NoteTheme theme;
        theme.setScale(0.5);
        // The paper colour and the scale are set before the identifier, so that both are in place
        // when the character's art is brought in.
        if (row.paper)
            theme.setUserInfo({{QStringLiteral("documentBackgroundColor"), QVariant::fromValue(Color::fromQColor(*row.paper))}});
        theme.setIdentifier(QString::fromLatin1(row.id));
        ASSERT_EQ(theme.identifier(), QString::fromLatin1(row.id));
        const QImage bottom = theme.headerImageForBottom();
        ASSERT_EQ(bottom.size(), QSize(10, 5));
        EXPECT_TRUE(near(bottom.pixelColor(5, 2), row.drawn)) << bottom.pixelColor(5, 2).name().toStdString();
        for (long a = 0; a < 4; ++a)
            EXPECT_DOUBLE_EQ(theme.descenderForAnchor(a), row.descenders[a]) << a;
    }
}

TEST(Theme, AnimationFramesOwnOrDerivedFromTheBottom)
{
    FakeScreens screens(1.0);
    QImage frame(8, 4, QImage::Format_ARGB32);
    frame.fill(Qt::white);
    // The four frames cover a normal one, one whose file does not exist, one of zero time and one
    // whose time is a negative number held as text.
    const QVariantList bottomFrames = {
        QVariantMap{{QStringLiteral("filename"), QStringLiteral("f")}, {QStringLiteral("time"), 0.5}},
        QVariantMap{{QStringLiteral("filename"), QStringLiteral("missing")}, {QStringLiteral("time"), 0.5}},
        QVariantMap{{QStringLiteral("filename"), QStringLiteral("f")}, {QStringLiteral("time"), 0}},
        QVariantMap{{QStringLiteral("filename"), QStringLiteral("f")}, {QStringLiteral("time"), QStringLiteral("-3")}},
    };
    const QVariantList leftFrames = {QVariantMap{{QStringLiteral("filename"), QStringLiteral("f")}, {QStringLiteral("time"), 1}}};
    addCustomCollection(QStringLiteral("anim"),
                        {record(QStringLiteral("mover"), {{QStringLiteral("animationBottom"), bottomFrames},
                                                          {QStringLiteral("animationLeft"), leftFrames}}),
                         record(QStringLiteral("still"))},
                        {{QStringLiteral("f.png"), themetest::compressedPng(frame)}});
    NoteTheme theme;
    theme.setScale(0.5);
    theme.setIdentifier(QStringLiteral("mover"));

    const std::optional<QVariantList> bottom = theme.animatedGIFForAnchor(0);
    ASSERT_TRUE(bottom);
    ASSERT_EQ(bottom->size(), 3); // the frame without an image is left out
    // An edge's own frames keep their stored size; the theme's scale of 0.5 is not applied to
    // them.
    EXPECT_EQ(bottom->at(0).toMap().value(QStringLiteral("image")).value<QImage>().size(), QSize(8, 4));
    EXPECT_DOUBLE_EQ(bottom->at(0).toMap().value(QStringLiteral("duration")).toDouble(), 0.5);
    // Frames that claim no time or a negative one get a short but real duration.
    EXPECT_GT(bottom->at(1).toMap().value(QStringLiteral("duration")).toDouble(), 0.0);
    EXPECT_GT(bottom->at(2).toMap().value(QStringLiteral("duration")).toDouble(), 0.0);

    const std::optional<QVariantList> left = theme.animatedGIFForAnchor(2);
    ASSERT_TRUE(left && left->size() == 1);
    EXPECT_EQ(left->at(0).toMap().value(QStringLiteral("image")).value<QImage>().size(), QSize(8, 4));

    // The right edge has no array of its own: the bottom frames, turned and scaled.
    const std::optional<QVariantList> right = theme.animatedGIFForAnchor(3);
    ASSERT_TRUE(right && right->size() == 3);
    // A quarter turn makes 8 x 4 into 4 x 8, and the scale of 0.5 then gives 2 x 4. Unlike an
    // edge's own frames, derived ones are scaled.
    EXPECT_EQ(right->at(0).toMap().value(QStringLiteral("image")).value<QImage>().size(), QSize(2, 4));

    EXPECT_FALSE(theme.animatedGIFForAnchor(4));
    NoteTheme still;
    still.setIdentifier(QStringLiteral("still"));
    EXPECT_FALSE(still.animatedGIFForAnchor(0));
}

// A built-in critter on every edge at both screen densities: the paper colour fills what was
// the key colour, and the paper strip lies against the screen side of each edge.
TEST(Theme, BuiltInCritterStandsOnEachEdgeInThePaperColour)
{
    const QColor paper(30, 90, 200);
    const QColor key(254, 243, 139);
    // Much tighter than near(), as flat areas of an exact colour are counted here and blended edge
    // pixels should not be taken for paper or key.
    const auto isColour = [](QColor c, QColor want) {
        return c.alpha() > 240 && std::abs(c.red() - want.red()) < 6 && std::abs(c.green() - want.green()) < 6
            && std::abs(c.blue() - want.blue()) < 6;
    };
    for (double factor : {1.0, 2.0}) {
        FakeScreens screens(factor);
        // The catalogue is reloaded under each fake density, so the second pass does not depend on
        // what was loaded for the first.
        ThemeManager::sharedManager().loadThemes();
        ASSERT_TRUE(ThemeManager::sharedManager().hasCharacterWithID(QStringLiteral("critter.cat")));
        NoteTheme theme;
        theme.setScale(1.0);
        theme.setUserInfo({{QStringLiteral("documentBackgroundColor"), QVariant::fromValue(Color::fromQColor(paper))}});
        theme.setIdentifier(QStringLiteral("critter.cat"));
        for (long anchor = 0; anchor < 4; ++anchor) {
            SCOPED_TRACE(QStringLiteral("edge %1 at %2").arg(anchor).arg(factor).toStdString());
            const QImage tab = theme.headerImageForAnchor(anchor);
            ASSERT_FALSE(tab.isNull());
            EXPECT_EQ(tab.devicePixelRatio(), factor);
            // Paper in the tenth of the bitmap against the screen, none in the far tenth.
            const bool horizontal = anchor < 2;
            // Depth runs away from the screen edge and length along it, so width and height swap
            // roles for the left and right edges.
            const int depth = (horizontal ? tab.height() : tab.width()) / 10;
            const int length = horizontal ? tab.width() : tab.height();
            int nearSide = 0, farSide = 0, keyLeft = 0;
            for (int d = 0; d < depth; ++d)
                for (int a = 0; a < length; ++a) {
                    // Reads the pixel d steps in from the screen side, or from the far side when
                    // screenSide is false. For the bottom edge of a tab 50 high, d = 0 gives row
                    // 49 on the screen side and row 0 on the far side.
                    const auto at = [&](bool screenSide) {
                        const int across = screenSide ? d : (horizontal ? tab.height() : tab.width()) - 1 - d;
                        // QImage y grows downward: the bottom edge's screen side is the last row.
                        switch (anchor) {
                        case 0: return tab.pixelColor(a, tab.height() - 1 - across);
                        case 1: return tab.pixelColor(a, across);
                        case 2: return tab.pixelColor(across, a);
                        default: return tab.pixelColor(tab.width() - 1 - across, a);
                        }
                    };
                    nearSide += isColour(at(true), paper);
                    farSide += isColour(at(false), paper);
                }
            for (int y = 0; y < tab.height(); ++y)
                for (int x = 0; x < tab.width(); ++x)
                    keyLeft += isColour(tab.pixelColor(x, y), key);
            // More than a quarter of the near strip must be paper, which leaves room for gaps in
            // the outline: a 100 x 50 bottom tab has 5 x 100 samples and needs over 125. A tab
            // under 10 pixels deep would have no samples and fail.
            EXPECT_GT(nearSide, depth * length / 4);
            EXPECT_EQ(farSide, 0);
            EXPECT_EQ(keyLeft, 0);
        }
    }
}
