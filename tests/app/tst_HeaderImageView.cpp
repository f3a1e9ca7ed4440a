/*
 * Renders tabs into images and judges their pixels, then steps a tab's animation by hand and
 * judges the order of its frames. Drawing is checked at two levels: drawTab with a filled-in
 * TabDrawing, and a HeaderImageView inside a HeaderWindow built from a note model. Screens,
 * density and cursor are faked before the windows are made. The animation tests also write a theme
 * collection to disk and reload the shared ThemeManager, which AnimatedTab undoes at its end.
 * Window and mask geometry is y-up, while image rows count down from the top.
 */
#include "app/settings/RimletsExtension.h"
#include "app/storage/RBDocumentController.h"
#include "app/themes/NoteTheme.h"
#include "app/themes/Theme.h"
#include "app/themes/ThemeManager.h"
#include "app/themes/TitleTheme.h"
#include "app/windows/HeaderImageView.h"
#include "app/windows/HeaderWindow.h"
#include "app/windows/TabDrawing_p.h"
#include "platform/foundation/PlistValue.h"
#include "platform/screens/ScreenList.h"

#include "tests/app/TabWindowTestSupport.h"
#include "tests/app/ThemeTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QPainter>

using themetest::FakeScreens;

namespace {

// Green and blue lie 160 and 255 apart in their channels, far beyond the tolerance of 40 in
// isColour, so one is never taken for the other.
const QColor Base(0, 0, 255);
const QColor Body(0, 160, 0);

// Upright art with a transparent margin of 6 around an opaque body whose bottom row (the
// base, which stands on the screen edge) is blue.
QImage art()
{
    // The sizes add up to an even margin: 6 + 28 + 6 is 40 wide and 6 + 8 + 6 is 20 high.
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.fillRect(QRect(6, 6, 28, 8), Body);
    // The body covers rows 6 to 13; the base paints over the last of them.
    p.fillRect(QRect(6, 13, 28, 1), Base);
    return image;
}

bool isColour(QRgb pixel, QColor c)
{
    // The alpha bound leaves out faint, blended edge pixels, and the tolerance absorbs small
    // shifts from scaling and turning the art.
    return qAlpha(pixel) > 200 && std::abs(qRed(pixel) - c.red()) < 40 && std::abs(qGreen(pixel) - c.green()) < 40
           && std::abs(qBlue(pixel) - c.blue()) < 40;
}

// Mean position (Qt pixel coordinates) of the pixels of a colour.
QPointF centreOf(const QImage &image, QColor c)
{
    QPointF sum;
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isColour(image.pixel(x, y), c)) {
                sum += QPointF(x, y);
                ++n;
            }
    // Pixel positions start at 0, so (-1, -1) cannot be a real mean and marks a colour that was
    // not found.
    return n ? sum / n : QPointF(-1, -1);
}

// The first rectangle gives only the size; setFrame then places the window, and updateLayout runs
// before a test reads the header view's geometry. The model is borrowed and must outlive the
// window.
std::unique_ptr<HeaderWindow> tabWindow(DataModel *model, QRectF frame)
{
    auto window = std::make_unique<HeaderWindow>(QRectF(0, 0, frame.width(), frame.height()), model, nullptr, false);
    window->setFrame(frame);
    window->updateLayout();
    return window;
}

// A collection with characters whose bottom animations are frames of the given colours.
QString animatedCollectionPath()
{
    return RBDocumentController::customThemesFolderPath() + QStringLiteral("/tabanim.notesthemebundle");
}

// Writes one single-coloured PNG per frame, a plist that names the files without their extension,
// and then reloads the catalogue so the characters can be found by identifier. A character tab2
// with two colours gives tab2-0.png and tab2-1.png.
void addAnimatedCharacters(const QList<std::pair<QString, QList<QColor>>> &characters)
{
    const QString dir = animatedCollectionPath();
    QDir().mkpath(dir);
    QVariantList records;
    for (const auto &[id, colours] : characters) {
        QVariantList frames;
        for (int i = 0; i < colours.size(); ++i) {
            const QString name = QStringLiteral("%1-%2").arg(id).arg(i);
            QImage image(8, 4, QImage::Format_ARGB32);
            image.fill(colours[i]);
            EXPECT_TRUE(testsupport::writeFile(dir + QLatin1Char('/') + name + QStringLiteral(".png"), themetest::compressedPng(image)));
            frames.append(QVariantMap{{QStringLiteral("filename"), name}, {QStringLiteral("time"), 0.1}});
        }
        records.append(themetest::record(id, {{QStringLiteral("animationBottom"), frames}}));
    }
    EXPECT_TRUE(platform::writePlistFile(dir + QStringLiteral("/tabanim.plist"), records, platform::PlistFormat::Xml));
    ThemeManager::sharedManager().loadThemes();
}

const QList<QColor> ThreeFrames = {Qt::red, Qt::green, Qt::blue};

// Members are destroyed in reverse order, so the window goes before the model it points to, and
// the fake screens go last.
struct AnimatedTab {
    tabtest::Screens screens;
    std::unique_ptr<DataModel> model;
    std::unique_ptr<HeaderWindow> window;

    explicit AnimatedTab(const QString &id)
    {
        // All three characters are written whichever one is asked for, because a test may switch
        // the note to another during playback.
        addAnimatedCharacters({{QStringLiteral("tab3"), ThreeFrames}, {QStringLiteral("tab1"), {Qt::red}},
                               {QStringLiteral("tab2"), {Qt::red, Qt::green}}});
        model = tabtest::makeNote(AnchorBottom, {});
        NoteTheme theme;
        theme.setIdentifier(id);
        model->setTheme(&theme);
        window = tabWindow(model.get(), QRectF(100, 0, 300, 30));
        // The view is as large as the window here, so that the cursor has a place to rest.
        view()->setGeometry(0, 0, 300, 30);
        // The window spans x 100 to 400 and y 0 to 30, so this keeps the cursor off it until a
        // test moves it there.
        platform::ScreenList::setFakeMouseLocation(QPointF(600, 600));
    }
    ~AnimatedTab()
    {
        // The other tests of the catalogue see only their own collections.
        window.reset();
        QDir(animatedCollectionPath()).removeRecursively();
        // Reloaded after the folder is gone; otherwise the catalogue would still list the deleted
        // characters.
        ThemeManager::sharedManager().loadThemes();
    }
    AnimatedTab(const AnimatedTab &) = delete;
    AnimatedTab &operator=(const AnimatedTab &) = delete;

    HeaderImageView *view() const { return window->headerImageView(); }
    // The colour on show, or "stopped".
    QString shown() const
    {
        if (!view()->isPlayingAnimation())
            return QStringLiteral("stopped");
        // A frame is filled with one colour, so its corner pixel identifies it, as text such as
        // #ff0000.
        return view()->currentAnimationImage().pixelColor(0, 0).name();
    }
};

// The list begins with what is on show before the first step, so n steps give at most n + 1
// entries, and a second call repeats the frame on which the first one ended. Playback that stops
// adds one "stopped" and ends the list early.
QStringList play(AnimatedTab &tab, int steps)
{
    QStringList seen{tab.shown()};
    for (int i = 0; i < steps && tab.view()->isPlayingAnimation(); ++i) {
        tab.view()->stepAnimation();
        seen.append(tab.shown());
    }
    return seen;
}

const QString R = QColor(Qt::red).name(), G = QColor(Qt::green).name(), B = QColor(Qt::blue).name(),
              Stopped = QStringLiteral("stopped");

} // namespace

// The art's base lies against the screen side of every edge, at both densities, and the
// bitmap has one pixel per device pixel.
TEST(HeaderImageView, TabDrawnOnItsEdge)
{
    struct Row {
        long anchor;
        const char *name;
        QPointF baseDirection; // from the body's centre to the base, in Qt pixels
    };
    const Row rows[] = {
        {AnchorBottom, "bottom", {0, 1}}, {AnchorTop, "top", {0, -1}},
        {AnchorLeft, "left", {-1, 0}},    {AnchorRight, "right", {1, 0}},
    };
    for (double density : {1.0, 2.0}) {
        FakeScreens screens(density);
        Theme theme;
        theme.setScale(1.0);
        theme.setImage(art(), 0, AnchorBottom);
        for (const Row &row : rows) {
            SCOPED_TRACE(testing::Message() << row.name << " at density " << density);
            const QSizeF size = theme.sizeForAnchor(row.anchor);
            ASSERT_GT(size.width(), 0);
            TabDrawing d;
            d.theme = &theme;
            d.anchor = row.anchor;
            d.size = size;
            d.devicePixelRatio = density;
            const QImage image = drawTab(d);
            EXPECT_EQ(image.size(), (size * density).toSize());
            EXPECT_DOUBLE_EQ(image.devicePixelRatio(), density);
            const QPointF body = centreOf(image, Body), base = centreOf(image, Base);
            // Both colours must have been found, or the difference below would be taken from the
            // (-1, -1) marker.
            ASSERT_NE(body, QPointF(-1, -1));
            ASSERT_NE(base, QPointF(-1, -1));
            const QPointF towardBase = base - body;
            // The dot product is positive when the base lies on the expected side. With the art
            // unscaled and the bottom edge, the body's visible rows 6 to 12 have their mean at 9
            // and the base is at 13, which gives 4. The bound of 0.5 leaves room for smaller
            // renderings.
            EXPECT_GT(towardBase.x() * row.baseDirection.x() + towardBase.y() * row.baseDirection.y(), 0.5)
                << "body at (" << body.x() << ", " << body.y() << "), base at (" << base.x() << ", " << base.y() << ")";
            // Nothing is drawn in the corners of the transparent margin.
            EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        }
    }
}

TEST(HeaderImageView, ScreenClipCutsTheTab)
{
    FakeScreens screens(1.0);
    QImage full(40, 20, QImage::Format_ARGB32_Premultiplied);
    full.fill(Body);
    Theme theme;
    theme.setScale(1.0);
    theme.setImage(full, 0, AnchorBottom);
    TabDrawing d;
    d.theme = &theme;
    d.size = theme.sizeForAnchor(AnchorBottom);
    ASSERT_EQ(d.size, QSizeF(40, 20));
    // The screen ends 30 points into the view: nothing right of it.
    d.clip = QRectF(-100, -100, 130, 400);
    const QImage clipped = drawTab(d);
    // The clip runs from -100 to -100 + 130 = 30, so columns up to 29 keep the fill and column 31
    // is empty.
    EXPECT_TRUE(isColour(clipped.pixel(20, 10), Body));
    EXPECT_TRUE(isColour(clipped.pixel(29, 10), Body));
    EXPECT_EQ(qAlpha(clipped.pixel(31, 10)), 0);
    d.clip.reset();
    // Column 35 is painted once the clip is gone, which shows that the clip made the cut and not
    // the art.
    EXPECT_TRUE(isColour(drawTab(d).pixel(35, 10), Body));
}

// The outline leaves a shadow outside and a faint hairline on it; inside it nothing of
// the fill remains.
TEST(HeaderImageView, CombinedMaskDrawsOnlyTheOuterShadow)
{
    FakeScreens screens(1.0);
    for (double density : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "density " << density);
        TabDrawing d;
        d.size = QSizeF(100, 60);
        d.devicePixelRatio = density;
        QPainterPath mask;
        // The drawing is 60 high, so y 20 to 50 turns into rows 60 - 50 = 10 to 60 - 20 = 40.
        mask.addRect(QRectF(20, 20, 60, 30)); // y-up: Qt rows 10 to 40
        // No theme is set, so the pixels below come from the mask alone.
        d.combinedMask = mask;
        const QImage image = drawTab(d);
        // Takes points and reads the matching pixel, so the same probes serve both densities: x 17
        // is column 34 at density 2.
        auto alphaAt = [&](double x, double y) { return qAlpha(image.pixel(int(x * density), int(y * density))); };
        EXPECT_EQ(alphaAt(50, 25), 0) << "inside";
        EXPECT_GT(alphaAt(17, 25), 5) << "shadow 3 points left of the outline";
        // 18 points away from the outline, beyond the shadow's reach; the last probe is as far
        // below it.
        EXPECT_EQ(alphaAt(2, 25), 0) << "far outside";
        EXPECT_GT(alphaAt(50, 8), 5) << "shadow above the outline";
        EXPECT_EQ(alphaAt(50, 58), 0) << "far below";
    }
}

// Drawn by the view inside its window at both densities: the art fills the view's bounds.
TEST(HeaderImageView, ViewDrawsTheThemeAtTheDensity)
{
    for (double density : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "density " << density);
        tabtest::Screens screens(density);
        auto model = tabtest::makeNote(AnchorBottom, {80, 30}, RTFDocumentType, {300, 200}, Qt::green);
        auto window = tabWindow(model.get(), QRectF(100, 0, 300, model->headerHeight()));
        HeaderImageView *view = window->headerImageView();
        // The art is 80 by 30 pixels whatever the density. At density 2 the view is 40 by 15
        // points, and rendering it at 2 gives 80 by 30 pixels again.
        const QSizeF points(80 / density, 30 / density);
        EXPECT_EQ(QSizeF(view->size()), points);
        const QImage image = view->renderedImage(density);
        ASSERT_EQ(image.size(), QSize(80, 30));
        // The first and last pixels are probed along with the middle, so a gap of even one pixel
        // at those corners would show.
        for (QPoint p : {QPoint(0, 0), QPoint(40, 15), QPoint(79, 29)})
            EXPECT_EQ(image.pixelColor(p), QColor(Qt::green)) << "pixel (" << p.x() << ", " << p.y() << ")";
    }
}

// A collapsed tab reaching past the right side of its screen is cut at the screen's edge.
TEST(HeaderImageView, CollapsedTabStopsAtTheScreenEdge)
{
    tabtest::Screens screens;
    auto model = tabtest::makeNote(AnchorBottom, {80, 30}, RTFDocumentType, {300, 200}, Qt::green);
    // The tab lies at x 960 to 1040 on a screen 1000 wide.
    auto window = tabWindow(model.get(), QRectF(850, 0, 300, 30));
    // The 80 wide tab is centred in the window: (300 - 80) / 2 = 110, and 850 + 110 = 960 on the
    // screen. The edge at 1000 therefore falls on the tab's column 40, between the two probes
    // below.
    ASSERT_EQ(window->headerImageFrame(), QRectF(110, 0, 80, 30));
    const QImage collapsed = window->headerImageView()->renderedImage(1);
    EXPECT_EQ(collapsed.pixelColor(39, 15), QColor(Qt::green));
    EXPECT_EQ(collapsed.pixelColor(41, 15).alpha(), 0);
    model->setExpanded(true);
    // The cut applies to the collapsed tab only: once expanded, column 60, at x 1020, is painted.
    EXPECT_EQ(window->headerImageView()->renderedImage(1).pixelColor(60, 15), QColor(Qt::green));
}

TEST(HeaderImageView, TitleTabOutlineInViewAndWindowCoordinates)
{
    tabtest::Screens screens;
    auto model = tabtest::makeNote(AnchorBottom, {});
    TitleTheme title(0);
    title.setTitle(QStringLiteral("Groceries"));
    model->setTheme(&title);
    auto window = tabWindow(model.get(), QRectF(100, 0, 300, model->headerHeight()));
    HeaderImageView *view = window->headerImageView();
    const std::optional<QPainterPath> own = view->createMaskPath();
    ASSERT_TRUE(own);
    ASSERT_FALSE(own->isEmpty());
    EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(view->size())).intersects(own->boundingRect()));
    const std::optional<QPainterPath> inWindow = window->createMaskPath();
    ASSERT_TRUE(inWindow);
    const QPointF origin = window->headerImageFrame().topLeft();
    // With an origin of 0 the next check would pass even if the window returned the view's path
    // untranslated.
    EXPECT_GT(origin.x(), 0);
    EXPECT_EQ(inWindow->boundingRect(), own->boundingRect().translated(origin));

    // The combined mask handed back through the window lands where the view drew its own.
    window->setCombinedMask(inWindow);
    // The mask went in with window coordinates; the view must hold it with the header image's
    // origin taken off again.
    ASSERT_TRUE(view->combinedMask());
    EXPECT_EQ(view->combinedMask()->boundingRect(), own->boundingRect());
}

// Two loops show every frame but the very last: 5 for tab3 and 3 for tab2. With tab1, playback is
// already over when startAnimation returns, so "stopped" is the first entry.
TEST(HeaderImageView, AnimationPlaysTwoLoopsWithoutTheCursor)
{
    struct Row {
        const char *id;
        QStringList expected;
    };
    const Row rows[] = {
        // The second loop does not show its last frame.
        {"tab3", {R, G, B, R, G, Stopped}},
        {"tab2", {R, G, R, Stopped}},
        // One frame: the loop ends at the first step.
        {"tab1", {Stopped}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.id);
        AnimatedTab tab{QString::fromLatin1(row.id)};
        tab.view()->startAnimation();
        // Ten steps exceed the longest expected list, so an animation that failed to stop gives a
        // wrong list instead of an endless test.
        EXPECT_EQ(play(tab, 10), row.expected);
    }
}

TEST(HeaderImageView, AnimationGoesOnWhileTheCursorRests)
{
    AnimatedTab tab{QStringLiteral("tab3")};
    // Inside the window's 100 to 400 by 0 to 30, and so over the view that fills it.
    platform::ScreenList::setFakeMouseLocation(QPointF(250, 15));
    tab.view()->startAnimation();
    // Eight steps after the first frame make three whole loops, and the last frame is shown each
    // time.
    EXPECT_EQ(play(tab, 8), (QStringList{R, G, B, R, G, B, R, G, B}));
    platform::ScreenList::setFakeMouseLocation(QPointF(600, 600));
    // The first B is the frame still on show from the call before. With the cursor away, one more
    // loop follows and stops in place of its last frame.
    EXPECT_EQ(play(tab, 3), (QStringList{B, R, G, Stopped}));
}

TEST(HeaderImageView, StartingDuringPlaybackAsksForOneMoreLoop)
{
    AnimatedTab tab{QStringLiteral("tab3")};
    tab.view()->startAnimation();
    // Three steps end on the first frame of the second loop, which would otherwise be the final
    // one.
    EXPECT_EQ(play(tab, 3), (QStringList{R, G, B, R}));
    tab.view()->startAnimation();
    tab.view()->startAnimation(); // requests do not add up
    // The request does not restart the loop under way: it runs to its end, B included, and one
    // more follows. Had the two requests added up, there would be a third R, G, B here.
    EXPECT_EQ(play(tab, 10), (QStringList{R, G, B, R, G, Stopped}));
}

TEST(HeaderImageView, ThemeChangeOrLeavingStopsTheAnimation)
{
    {
        // Each block has its own tab, whose destructor removes the collection before the next
        // block writes it again.
        AnimatedTab tab{QStringLiteral("tab3")};
        tab.view()->startAnimation();
        NoteTheme other;
        other.setIdentifier(QStringLiteral("tab2"));
        tab.model->setTheme(&other);
        // R is still on show after the change; the next step notices the new theme and stops.
        EXPECT_EQ(play(tab, 5), (QStringList{R, Stopped}));
    }
    {
        AnimatedTab tab{QStringLiteral("tab3")};
        tab.view()->startAnimation();
        QEvent leave(QEvent::Leave);
        // sendEvent delivers at once, so playback must be over without another step.
        QCoreApplication::sendEvent(tab.view(), &leave);
        EXPECT_EQ(tab.shown(), Stopped);
        EXPECT_FALSE(tab.view()->renderedImage(1).isNull()) << "the static tab is drawn again";
    }
}

// With SKERRIT_PREVIEW_DIR set, the tab view on each edge goes to PNG files over a grey
// ground, a built-in character and a title tab with an open note's outline, for a look.
TEST(HeaderImageView, PreviewOnEachEdge)
{
    const QString dir = qEnvironmentVariable("SKERRIT_PREVIEW_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "SKERRIT_PREVIEW_DIR is not set";
    QDir().mkpath(dir);
    // Indexed by the anchor value, so the order must match anchors 0 to 3.
    const char *names[] = {"bottom", "top", "left", "right"};
    for (double density : {1.0, 2.0}) {
        tabtest::Screens screens(density);
        for (long anchor = 0; anchor < 4; ++anchor) {
            for (bool title : {false, true}) {
                auto model = DataModel::defaultModelForType(title ? FolderDocumentType : RTFDocumentType);
                model->setLocation(tabtest::locationOnEdge(anchor));
                model->setExpanded(title);
                if (title) {
                    TitleTheme theme(0);
                    theme.setTitle(QStringLiteral("Groceries"));
                    model->setTheme(&theme);
                }
                const QSizeF content = model->contentSize();
                const double h = model->headerHeight();
                // The header height is the tab's thickness, measured upwards on the top and bottom
                // edges and sideways on the left and right ones.
                const QSizeF size = isHorizontalAnchor(anchor) ? QSizeF(content.width(), h) : QSizeF(h, content.height());
                auto window = tabWindow(model.get(), QRectF(QPointF(300, 300), size));
                if (title) {
                    // The content lies against the tab's inner side.
                    std::optional<QPainterPath> mask = window->createMaskPath();
                    // In window coordinates with y up: for the bottom anchor the content spans y
                    // from minus its height to 0, and so touches the window along its lower side.
                    QRectF body;
                    switch (anchor) {
                    case AnchorBottom: body = QRectF(0, -content.height(), content.width(), content.height()); break;
                    case AnchorTop: body = QRectF(0, h, content.width(), content.height()); break;
                    case AnchorLeft: body = QRectF(-content.width(), 0, content.width(), content.height()); break;
                    default: body = QRectF(h, 0, content.width(), content.height()); break;
                    }
                    if (mask)
                        mask->addRect(body);
                    window->setCombinedMask(mask);
                }
                const QImage tab = window->headerImageView()->renderedImage(density);
                ASSERT_FALSE(tab.isNull());
                const int margin = int(10 * density);
                QImage out(tab.size() + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
                out.fill(QColor(200, 200, 200));
                QPainter p(&out);
                QImage plain = tab;
                // A painter draws an image at its size divided by its ratio. With the ratio set to
                // 1, a tab at density 2 is copied pixel for pixel instead of at half size, and
                // fills the ground up to the margin.
                plain.setDevicePixelRatio(1);
                p.drawImage(margin, margin, plain);
                // Painting has to end before the image is saved.
                p.end();
                const QString file = QStringLiteral("%1/tab-%2-%3-%4x.png")
                                         .arg(dir, QLatin1String(names[anchor]), title ? QStringLiteral("title") : QStringLiteral("character"))
                                         .arg(int(density));
                EXPECT_TRUE(out.save(file));
            }
        }
    }
}
