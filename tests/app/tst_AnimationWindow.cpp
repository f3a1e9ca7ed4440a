// The animation window: fold count from the note's size, the layer inside the window's
// insets, the tab picture, the alpha rule for text and folder notes, the sliding mask, and
// what the window shows.
//
// With SKERRIT_PREVIEW_DIR set, mid-fold frames on every edge at scale 1 and 2 (and a sliding
// one) are written there as PNG files to look at.

#include "app/windows/AnimationWindow.h"

#include "platform/defaults/UserDefaults.h"

#include "tests/app/tst_OrigamiSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFont>
#include <QPainter>
#include <QWindow>

#include <cmath>
#include <numbers>

using namespace origamitest;

namespace {

// The animation window's frame as the controller sets it: the content rectangle grown by the
// record's animation insets.
QRectF windowFrameFor(const DataModel &model, QPointF contentOrigin)
{
    // The space is y-up, so the origin moves by the left and bottom insets. For a note on the top
    // edge these are 20 and 30: content at (500, 578) puts the window at (480, 548).
    const QMarginsF inset = model.windowContentInsetForAnimationWindow();
    const QSizeF content = model.contentSize();
    return QRectF(contentOrigin.x() - inset.left(), contentOrigin.y() - inset.bottom(),
                  content.width() + inset.left() + inset.right(), content.height() + inset.top() + inset.bottom());
}

// A pixel of the window's picture at a point of the window in its own y-up space.
QRgb pixelAt(const QImage &image, const QRectF &frame, QPointF upPoint)
{
    // The picture counts device pixels from the top, the point counts from the bottom. In a frame
    // 400 high at scale 2, (5, 5) is pixel (10, 790). The point has to lie inside the frame, and y
    // must be above 0, because 0 would map to the row past the last one.
    const double dpr = image.devicePixelRatio();
    return image.pixel(int(upPoint.x() * dpr), int((frame.height() - upPoint.y()) * dpr));
}

// Something that looks like a note: paper, a title and lines of text.
QImage notePicture(QSizeF points, double dpr)
{
    // Sized in device pixels and then given the ratio, so the painter below works in points at
    // either scale.
    QImage image(int(points.width() * dpr), int(points.height() * dpr), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(QColor(255, 248, 196));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(60, 50, 40));
    QFont font = p.font();
    font.setPointSizeF(13);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QPointF(16, 28), QStringLiteral("Shopping, Thursday"));
    font.setBold(false);
    font.setPointSizeF(11);
    p.setFont(font);
    const char *lines[] = {"bread and butter", "two lemons", "coffee beans (dark)", "call the plumber",
                           "return library books", "tickets for Saturday", "birthday card for Ana",
                           "batteries AA", "tomatoes", "olive oil", "post the parcel", "rice"};
    double y = 56;
    // Lines are 22 points apart from 56 on and stop 10 points short of the bottom. A height of 320
    // takes 12 lines; 460 takes 18, so the texts start over after the twelfth.
    for (int i = 0; y < points.height() - 10; ++i, y += 22) {
        p.setPen(QColor(200, 190, 150));
        p.drawLine(QPointF(12, y + 6), QPointF(points.width() - 12, y + 6));
        p.setPen(QColor(60, 50, 40));
        p.drawText(QPointF(16, y), QLatin1String(lines[i % 12]));
    }
    p.setPen(QPen(QColor(220, 90, 90), 1.5));
    p.drawLine(QPointF(10, 0), QPointF(10, points.height()));
    return image;
}

class AnimationWindowTest : public ::testing::Test {
protected:
    // The opacity setting outlives the test that writes it and would dim the text notes of later
    // ones.
    void TearDown() override { platform::UserDefaults::standard().removeObject(QStringLiteral("RBNotesTransparency")); }
};

} // namespace

TEST_F(AnimationWindowTest, FoldCountFollowsTheExtentAcrossTheEdge)
{
    // Comes first because ScreenList::primary() below has to find the fake, and so that it
    // outlives the window.
    FakeScreen screen;
    struct Row {
        long anchor;
        QSizeF windowSize;
        size_t panels;
    };
    // The counts fit one fold per whole 150 points, at least two, with two panels to a fold. 449
    // gives 2 folds and 4 panels, 450 gives 3 and 6, 1200 gives 8 and 16, and 160 is lifted from 1
    // fold to 2. Height counts on the top and bottom edges, width on the sides.
    const Row rows[] = {
        {AnchorTop, {300, 449}, 4},   {AnchorTop, {300, 450}, 6},   {AnchorTop, {300, 1200}, 16},
        {AnchorBottom, {900, 300}, 4}, {AnchorLeft, {449, 900}, 4}, {AnchorRight, {600, 200}, 8},
        {AnchorBottom, {300, 160}, 4},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << edgeName(row.anchor) << " " << row.windowSize.width() << "x"
                                        << row.windowSize.height());
        auto model = noteOnEdge(row.anchor, row.windowSize);
        // The window is given the record's bare address, so the model is declared before it and
        // destroyed after it.
        AnimationWindow window(platform::ScreenList::primary(), model.get(), nullptr, false);
        EXPECT_EQ(window.origamiLayer().transformLayers().size(), row.panels);
        EXPECT_EQ(window.origamiLayer().anchor(), row.anchor);
    }
    // The bare rule without a window: no extent at all still gives two folds, and 599.9 is not
    // rounded up to 600, which would give four.
    EXPECT_EQ(AnimationWindow::numberOfFoldsForExtent(0), 2u);
    EXPECT_EQ(AnimationWindow::numberOfFoldsForExtent(599.9), 3u);
}

TEST_F(AnimationWindowTest, LayerFillsTheContentInsideTheInsetsAndTheTabSitsOnItsFarSide)
{
    FakeScreen screen;
    struct Row {
        long anchor;
        QPointF origin;
        // Half of what the tab leaves free. Odd sizes bring out the rounding: (281 - 120) / 2 =
        // 80.5 becomes 80 on top and bottom, (331 - 120) / 2 = 105.5 becomes 106 on the sides.
        double offset;
        // Here y grows downwards. The tab lies beyond the edge of the content away from the screen
        // edge and overlaps it by the descender: for a bottom note it starts at 6 - 30 = -24, for
        // a top note at 331 - 5 = 326.
        QRectF tab; // in the layer's flipped space
    };
    // Content 281 x 331; tabs 120 x 30 (30 x 120 on the sides), descenders 6, 5, 4, 3.
    const Row rows[] = {
        {AnchorBottom, {20, 70}, 80, {80, 6 - 30, 120, 30}},
        {AnchorTop, {20, 30}, 80, {80, 331 - 5, 120, 30}},
        {AnchorLeft, {70, 20}, 106, {281 - 4, 106, 30, 120}},
        {AnchorRight, {30, 20}, 106, {3 - 30, 106, 30, 120}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(edgeName(row.anchor));
        auto model = noteOnEdge(row.anchor, QSizeF(281, 331));
        // The last argument asks for the shadow checked below; the window at the end of this test
        // passes false and has none.
        AnimationWindow window(platform::ScreenList::primary(), model.get(), nullptr, true);
        const OrigamiLayer &layer = window.origamiLayer();
        EXPECT_EQ(layer.frame(), QRectF(row.origin, QSizeF(281, 331)));
        EXPECT_EQ(layer.progress(), 0);
        EXPECT_EQ(layer.headerOffset(), row.offset); // floor along x, ceiling along y
        ASSERT_NE(layer.headerLayer(), nullptr);
        EXPECT_EQ(layer.headerLayer()->frame(), row.tab);
        ASSERT_TRUE(layer.shadow().has_value());
        EXPECT_EQ(layer.shadow()->radius, 4);
        EXPECT_EQ(layer.shadow()->opacity, 0.4);
        EXPECT_EQ(layer.shadow()->offset, QPointF(0, 5));
    }

    // A tab longer than the note is cut to the note's length.
    auto narrow = noteOnEdge(AnchorTop, QSizeF(160, 300));
    const TabTheme wide(200);
    narrow->setTheme(&wide);
    AnimationWindow window(platform::ScreenList::primary(), narrow.get(), nullptr, false);
    // The tab of 200 is cut to 160. Nothing is left free beside it, so the offset is 0, and the
    // picture is cut along with the bounds.
    EXPECT_EQ(window.origamiLayer().headerLayer()->bounds, QSizeF(160, 30));
    EXPECT_EQ(window.origamiLayer().headerOffset(), 0);
    EXPECT_EQ(window.origamiLayer().headerLayer()->contents.width(), 160);
    EXPECT_FALSE(window.origamiLayer().shadow().has_value());
}

TEST_F(AnimationWindowTest, TextNotesMapFullAlphaToTheOpacitySetting)
{
    FakeScreen screen;
    platform::UserDefaults::standard().setFloat(QStringLiteral("RBNotesTransparency"), 0.8f);
    struct Row {
        QString type;
        double asked;
        double real, reported;
    };
    // For text notes a request of 1 or more becomes the setting, and a lower one passes through:
    // 0.9 stays 0.9 although it is above 0.8. Reading back turns a value above the setting into 1,
    // but the setting itself reads as 0.8. Folder notes ignore the setting.
    const Row rows[] = {
        {FolderDocumentType, 1.0, 1.0, 1.0},
        {FolderDocumentType, 0.5, 0.5, 0.5},
        {FolderDocumentType, 0.0, 0.0, 0.0},
        {RTFDocumentType, 1.0, 0.8, 0.8},
        {RTFDocumentType, 1.5, 0.8, 0.8},
        {RTFDocumentType, 0.5, 0.5, 0.5},
        {RTFDDocumentType, 0.9, 0.9, 1.0}, // above the setting reads as full
        {RTFDDocumentType, 0.0, 0.0, 0.0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.type.toStdString() << " asked " << row.asked);
        auto model = noteOnEdge(AnchorBottom, QSizeF(300, 300), row.type);
        AnimationWindow window(platform::ScreenList::primary(), model.get(), nullptr, false);
        // A new window starts as if full alpha had been asked for.
        EXPECT_FLOAT_EQ(float(window.windowAlpha()), row.type == FolderDocumentType ? 1.0f : 0.8f); // at start
        window.setAlphaValue(row.asked);
        // Compared as floats, because the setting is stored as one and 0.8f widened to double is
        // not equal to 0.8.
        EXPECT_FLOAT_EQ(float(window.windowAlpha()), float(row.real));
        EXPECT_FLOAT_EQ(float(window.alphaValue()), float(row.reported));
        EXPECT_FLOAT_EQ(float(window.window()->opacity()), float(row.real));
    }
}

TEST_F(AnimationWindowTest, SlidingMaskIsRenewedOnlyWhenTheFrameChanges)
{
    FakeScreen screen;
    auto model = noteOnEdge(AnchorTop, QSizeF(280, 300));
    // Without sliding no mask is made, even when the frame changes.
    AnimationWindow folding(platform::ScreenList::primary(), model.get(), nullptr, false);
    folding.setFrame(QRectF(480, 548, 320, 400), false);
    folding.setFrame(QRectF(481, 548, 320, 400), false);
    EXPECT_EQ(folding.screenMaskLayer(), nullptr);

    AnimationWindow sliding(platform::ScreenList::primary(), model.get(), nullptr, false);
    // Switched on before the first setFrame(), after which the mask is expected.
    sliding.origamiLayer().setSlidingAnimation(true);
    sliding.setFrame(QRectF(480, 548, 320, 400), false);
    // The visible rectangle is the usable frame moved by minus the window's origin: 0 - 480 and 0
    // - 548, with its size unchanged.
    const ScreenMaskLayer *first = sliding.screenMaskLayer();
    ASSERT_NE(first, nullptr);
    // The usable frame (0, 0, 1440, 878) seen from the window.
    EXPECT_EQ(first->visibleRect(), QRectF(-480, -548, 1440, 878));
    EXPECT_EQ(first->frame(), QRectF(0, 0, 320, 400));
    // The same frame again must keep the mask object; one point up below brings a new one.
    sliding.setFrame(QRectF(480, 548, 320, 400), false);
    EXPECT_EQ(sliding.screenMaskLayer(), first);
    sliding.setFrame(QRectF(480, 549, 320, 400), false);
    ASSERT_NE(sliding.screenMaskLayer(), first);
    EXPECT_EQ(sliding.screenMaskLayer()->visibleRect(), QRectF(-480, -549, 1440, 878));
}

TEST_F(AnimationWindowTest, SlidingHidesWhatPassesTheUsableFrame)
{
    for (double dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        FakeScreen screen(dpr);
        auto model = noteOnEdge(AnchorTop, QSizeF(280, 300));
        const QImage picture = snapshot(QSizeF(280, 300), dpr);
        const UIImage image = uiImage(picture);
        AnimationWindow window(platform::ScreenList::primary(), model.get(), &image, true);
        window.origamiLayer().setSlidingAnimation(true);
        // The content's top edge on the usable frame's top (878).
        const QRectF frame = windowFrameFor(*model, QPointF(500, 878 - 300));
        // The mask follows the frame, so the frame is set before the picture is taken.
        window.setFrame(frame, false);
        window.origamiLayer().setProgress(0.5);
        const QImage shown = window.renderedImage();
        ASSERT_EQ(shown.devicePixelRatio(), dpr);
        // In window coordinates the usable frame ends at 878 - frame.y().
        const double edge = 878 - frame.y();
        // The window's y is 578 - 30 = 548, so edge is 330 of 400. The probes at 333 and 390 lie
        // past the usable frame and must be clear, while the one at 327 is still inside and
        // opaque.
        const double x = frame.width() / 2;
        EXPECT_EQ(qAlpha(pixelAt(shown, frame, QPointF(x, edge + 3))), 0);
        EXPECT_EQ(qAlpha(pixelAt(shown, frame, QPointF(x, edge + 60))), 0);
        EXPECT_EQ(qAlpha(pixelAt(shown, frame, QPointF(x, edge - 3))), 255);
        // The strip moved up by the shift: the point 3 below the edge shows the snapshot's row
        // shift + 3 from its top.
        const double shift = 300 * (1 - std::cos(std::numbers::pi / 4));
        // Progress 0.5 means an angle of pi / 4, so shift is 300 * (1 - 0.7071) = 87.87. Row 90.87
        // is pixel row 90 at scale 1 and 181 at scale 2. Column 140 of the snapshot is 20 + 140 in
        // the window, 20 being the left inset.
        const QRgb expected = picture.pixel(int(140 * dpr), int((shift + 3) * dpr));
        const QRgb got = pixelAt(shown, frame, QPointF(20 + 140, edge - 3));
        // A difference of up to 2 steps out of 255 is let through, since the strip is drawn
        // scaled.
        EXPECT_LE(std::abs(qGreen(got) - qGreen(expected)), 2);
    }
}

TEST_F(AnimationWindowTest, WithoutSnapshotTheStripIsWhiteAndTheTabShows)
{
    FakeScreen screen(2);
    auto model = noteOnEdge(AnchorBottom, QSizeF(280, 300));
    AnimationWindow window(platform::ScreenList::primary(), model.get(), nullptr, false);
    const QRectF frame = windowFrameFor(*model, QPointF(600, -6 + 30));
    window.setFrame(frame, false);
    const QImage shown = window.renderedImage();
    const QRectF layer = window.origamiLayer().frame();
    // Opaque white stands in for the null snapshot.
    EXPECT_EQ(pixelAt(shown, frame, layer.center()), 0xffffffffu);
    // The tab above the strip, centred on it.
    const QRgb tab = pixelAt(shown, frame, QPointF(layer.center().x(), layer.y() + layer.height() + 10));
    // The tab is 30 deep and overlaps the strip by 6, so it reaches 24 points past it and the
    // probe at 10 lands inside.
    EXPECT_EQ(QColor::fromRgba(tab), TabColour);
    // A corner of the inset area, clear because this window has no shadow.
    EXPECT_EQ(qAlpha(pixelAt(shown, frame, QPointF(5, 5))), 0);
}

TEST_F(AnimationWindowTest, RefreshCutsTheNewSnapshotAtTheScreenScale)
{
    FakeScreen screen(2);
    auto model = noteOnEdge(AnchorLeft, QSizeF(600, 280));
    const UIImage first = uiImage(snapshot(QSizeF(600, 280), 2));
    AnimationWindow window(platform::ScreenList::primary(), model.get(), &first, false);
    const auto &panels = window.origamiLayer().transformLayers();
    // 600 points across a side edge make 4 folds and so 8 panels.
    ASSERT_EQ(panels.size(), 8u);
    // The rectangle is in device pixels: 600 / 8 = 75 points are 150 pixels at scale 2, and 280
    // points of height are 560. The third panel therefore starts at 300.
    EXPECT_EQ(panels[2]->imageLayer().contentsRect, QRect(2 * 150, 0, 150, 560));

    // Mirrored, so its pixels are its own and not those of the first snapshot.
    const QImage second = snapshot(QSizeF(600, 280), 2).mirrored();
    window.refreshImage(uiImage(second));
    for (unsigned i = 0; i < panels.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(panels[i]->imageLayer().contentsRect, QRect(int(i) * 150, 0, 150, 560));
        // Copies of a QImage share their data and cache key, so equal keys show that the panels
        // use this very picture and not the old one or a converted copy.
        EXPECT_EQ(panels[i]->imageLayer().contents.cacheKey(), second.cacheKey());
    }
}

TEST_F(AnimationWindowTest, TheQtWindowIsClickThroughAndBypassesTheWindowManager)
{
    FakeScreen screen;
    auto model = noteOnEdge(AnchorBottom, QSizeF(280, 300));
    AnimationWindow window(platform::ScreenList::primary(), model.get(), nullptr, false);
    const Qt::WindowFlags flags = window.window()->flags();
    EXPECT_TRUE(flags & Qt::WindowTransparentForInput);
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::BypassWindowManagerHint);
    EXPECT_TRUE(flags & Qt::WindowDoesNotAcceptFocus);
    // Without an alpha channel the area around the note could not be transparent.
    EXPECT_EQ(window.window()->format().alphaBufferSize(), 8);
    // Placed in Qt's top-left space: the primary screen is 900 points high.
    window.setFrame(QRectF(100, 50, 320, 400), false);
    // The frame's top edge is at 50 + 400 = 450 counted upwards, which is 900 - 450 = 450 counted
    // down from the top of the screen.
    EXPECT_EQ(window.window()->geometry(), QRect(100, 900 - 450, 320, 400));
    window.orderFront();
    EXPECT_TRUE(window.isVisible());
    window.orderOut();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(AnimationWindowTest, PreviewFrames)
{
    const QByteArray dir = qgetenv("SKERRIT_PREVIEW_DIR");
    // An unset variable and an empty one both read as empty, and both skip the test.
    if (dir.isEmpty())
        GTEST_SKIP() << "SKERRIT_PREVIEW_DIR is not set";
    QDir().mkpath(QString::fromLocal8Bit(dir));
    struct Shot {
        long anchor;
        double dpr;
        double progress;
        bool sliding;
    };
    std::vector<Shot> shots;
    for (long anchor : Edges)
        for (double dpr : {1.0, 2.0})
            shots.push_back({anchor, dpr, 0.5, false});
    // These two differ from the loop's shots in progress or sliding, both of which are part of the
    // file name, so no picture overwrites another.
    shots.push_back({AnchorBottom, 2.0, 0.8, false});
    shots.push_back({AnchorTop, 2.0, 0.5, true});
    for (const Shot &shot : shots) {
        // Density belongs to the screen, so each shot sets up its own before the note and window
        // are made.
        FakeScreen screen(shot.dpr);
        const bool across = acrossWidth(shot.anchor);
        const QSizeF size = across ? QSizeF(460, 320) : QSizeF(320, 460);
        auto model = noteOnEdge(shot.anchor, size);
        const UIImage image = uiImage(notePicture(size, shot.dpr));
        AnimationWindow window(platform::ScreenList::primary(), model.get(), &image, true);
        window.origamiLayer().setSlidingAnimation(shot.sliding);
        // A sliding note sits against the usable frame's top (878), where the mask cuts it.
        const QPointF origin = shot.sliding ? QPointF(300, 878 - size.height()) : QPointF(300, 300);
        window.setFrame(windowFrameFor(*model, origin), false);
        window.origamiLayer().setProgress(shot.progress);
        QImage shown = window.renderedImage();
        // On a grey ground, so that the transparent parts and the shadow show.
        QImage sheet(shown.size(), QImage::Format_ARGB32_Premultiplied);
        // Both pictures need the same ratio; otherwise the shot would be drawn scaled and at scale
        // 2 cover only a quarter of the sheet.
        sheet.setDevicePixelRatio(shown.devicePixelRatio());
        sheet.fill(QColor(128, 140, 150));
        // The unnamed painter ends with this statement, so painting is over before the sheet is
        // saved.
        QPainter(&sheet).drawImage(0, 0, shown);
        // The arguments go in with a single arg() call, so a percent sign in the folder's name is
        // not taken for a placeholder. A name ends like "-sliding-50-2x.png".
        const QString name = QStringLiteral("%1/origami-%2-%3%4-%5x.png")
                                 .arg(QString::fromLocal8Bit(dir), QLatin1String(edgeName(shot.anchor)),
                                      shot.sliding ? QStringLiteral("sliding-") : QString(),
                                      QString::number(int(shot.progress * 100)), QString::number(int(shot.dpr)));
        EXPECT_TRUE(sheet.save(name));
    }
}
