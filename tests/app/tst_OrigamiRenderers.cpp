// The two origami renderers: the banded one must give the picture of the projective reference
// (within one level per channel away from panel edges), show the snapshot unchanged when flat,
// and leave no gap between panels. The drop shadow lies behind the strip, offset downward.

#include "app/windows/OrigamiBandedRenderer.h"
#include "app/windows/OrigamiFrame.h"
#include "app/windows/OrigamiLayer.h"
#include "app/windows/OrigamiReferenceRenderer.h"
#include "app/windows/OrigamiShadow.h"

#include "tests/app/tst_OrigamiSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace origamitest;

namespace {

// The layer leaves makeScene fully configured. The bitmap keeps the exact picture handed to it for
// pixel comparison and stays null when the scene is made without a snapshot.
struct Scene {
    std::unique_ptr<OrigamiLayer> layer;
    QSizeF window;
    QImage bitmap;
};

// The portrait size is meant for the top and bottom edges and is turned on its side for left and
// right, so the strip folds along its longer side on each edge.
Scene makeScene(long anchor, unsigned folds, double p, double dpr, bool withSnapshot = true,
                QSizeF portrait = QSizeF(260, 380))
{
    Scene s;
    const bool vertical = !acrossWidth(anchor);
    const QSizeF content = vertical ? portrait : portrait.transposed();
    // The default 260 x 380 gives a window of 390 x 510, or 510 x 390 for left and right. With the
    // layer at (45, 50), 85 and 80 points remain on the far sides.
    s.window = content + QSizeF(130, 130);
    s.layer = std::make_unique<OrigamiLayer>();
    s.layer->setAnchor(anchor);
    s.layer->setFrame(QRectF(QPointF(45, 50), content));
    if (withSnapshot) {
        s.bitmap = snapshot(content, dpr);
        s.layer->setImage(uiImage(s.bitmap));
    }
    s.layer->setNumberOfFolds(folds);
    if (withSnapshot)
        s.layer->updateImage(uiImage(s.bitmap), dpr);
    auto tab = std::make_unique<OrigamiHeaderLayer>();
    TabTheme theme;
    tab->bounds = theme.sizeForAnchor(anchor);
    tab->contents = theme.createScaledImageForAnchor(anchor, 120);
    // The theme draws its tab at the densest screen's factor, which need not be the scene's dpr,
    // so the scale is read from the image itself.
    tab->contentsScale = tab->contents.devicePixelRatio();
    s.layer->setHeaderLayer(std::move(tab));
    s.layer->setHeaderOffset(70);
    s.layer->setHeaderDescender(5);
    s.layer->setProgress(p);
    return s;
}

QImage blank(QSizeF points, double dpr)
{
    // Rounding up keeps a partly covered last row or column inside the image. The fill below is
    // needed because a new QImage holds undefined pixels, and the tests read alpha 0 as nothing
    // drawn.
    QImage image(int(std::ceil(points.width() * dpr)), int(std::ceil(points.height() * dpr)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

// A device pixel whose centre lies at least `margin` device pixels inside the panel's picture
// and away from every later panel and the tab, so no edge decides its colour.
bool isInterior(const OrigamiFrame &frame, size_t index, QPoint pixel, double dpr, double margin = 2.5)
{
    const QTransform scale = QTransform::fromScale(dpr, dpr);
    const QPointF centre(pixel.x() + 0.5, pixel.y() + 0.5);
    const QPointF around[] = {centre, centre + QPointF(margin, 0), centre - QPointF(margin, 0),
                              centre + QPointF(0, margin), centre - QPointF(0, margin)};
    const OrigamiPanelFrame &panel = frame.panels[index];
    // Qt applies the left factor of a product first: the panel's points go through the homography,
    // then to device pixels. The inverse brings a device pixel back into the panel's own
    // coordinates, where a plain rectangle check is enough.
    const QTransform back = (panel.homography() * scale).inverted();
    for (const QPointF &q : around) {
        if (!QRectF(QPointF(0, 0), panel.size).contains(back.map(q)))
            return false;
        // Earlier panels are not looked at, so a pixel shared with one still counts as interior to
        // this panel.
        for (size_t later = index + 1; later < frame.panels.size(); ++later)
            if ((frame.panels[later].homography() * scale).map(QPolygonF(QRectF(QPointF(0, 0), frame.panels[later].size)))
                    .containsPoint(q, Qt::OddEvenFill))
                return false;
        if (scale.mapRect(frame.tabRect).contains(q))
            return false;
    }
    return true;
}

// Returns the largest difference of the four channels, not their sum: differences of 1, 0, 3 and 0
// give 3. A limit of one level therefore holds for each channel by itself.
int channelDifference(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

} // namespace

TEST(OrigamiRenderers, BandedMatchesTheProjectiveReference)
{
    for (double dpr : {1.0, 2.0}) {
        for (long anchor : Edges) {
            for (unsigned folds : {2u, 3u}) {
                for (double p : {0.0, 0.3, 0.6}) {
                    SCOPED_TRACE(testing::Message() << edgeName(anchor) << " folds " << folds << " p " << p << " dpr " << dpr);
                    Scene s = makeScene(anchor, folds, p, dpr);
                    const OrigamiFrame frame = OrigamiFrame::fromLayer(*s.layer, s.window);
                    QImage banded = blank(s.window, dpr), reference = blank(s.window, dpr);
                    OrigamiBandedRenderer().render(frame, banded);
                    OrigamiReferenceRenderer::render(frame, reference);

                    int checked = 0;
                    for (size_t i = 0; i < frame.panels.size(); ++i) {
                        const OrigamiPanelFrame &panel = frame.panels[i];
                        for (double fa : {0.2, 0.5, 0.8}) {
                            for (double fb : {0.15, 0.5, 0.85}) {
                                const QPointF local(panel.size.width() * fa, panel.size.height() * fb);
                                const QPointF at = panel.world.map(local) * dpr;
                                const QPoint pixel(int(std::floor(at.x())), int(std::floor(at.y())));
                                if (!isInterior(frame, i, pixel, dpr))
                                    continue;
                                ++checked;
                                const QRgb b = banded.pixel(pixel), r = reference.pixel(pixel);
                                // The snapshot's red and green rise by 0.6 level per point, so on
                                // a flat panel a shift of 5 points already changes a channel by 3
                                // levels and fails.
                                EXPECT_LE(channelDifference(b, r), 1)
                                    << "panel " << i << " pixel " << pixel.x() << "," << pixel.y() << ": banded "
                                    << std::hex << b << " reference " << r << std::dec;
                            }
                        }
                    }
                    // Keeps the test from passing with nothing compared. The count is for the
                    // whole strip: four panels would need 16 of their 36 probes, however these are
                    // shared among them.
                    EXPECT_GE(checked, int(frame.panels.size()) * 4);
                }
            }
        }
    }
}

TEST(OrigamiRenderers, FlatStripIsTheSnapshotPixelForPixel)
{
    for (double dpr : {1.0, 2.0}) {
        for (long anchor : Edges) {
            SCOPED_TRACE(testing::Message() << edgeName(anchor) << " dpr " << dpr);
            Scene s = makeScene(anchor, 2, 0, dpr);
            const OrigamiFrame frame = OrigamiFrame::fromLayer(*s.layer, s.window);
            QImage banded = blank(s.window, dpr);
            OrigamiBandedRenderer().render(frame, banded);
            const QPoint origin = (frame.layerRect.topLeft() * dpr).toPoint();
            const QRect tab = QTransform::fromScale(dpr, dpr).mapRect(frame.tabRect).toAlignedRect();
            int mismatches = 0, checked = 0;
            // Steps of 7 and 5 sample the picture thinly: 260 x 380 at dpr 1 gives 52 columns and
            // 55 rows, 2860 samples before those under the tab are left out.
            for (int y = 0; y < s.bitmap.height(); y += 7) {
                for (int x = 0; x < s.bitmap.width(); x += 5) {
                    if (tab.contains(origin + QPoint(x, y)))
                        continue;
                    ++checked;
                    if (banded.pixel(origin + QPoint(x, y)) != s.bitmap.pixel(x, y))
                        ++mismatches;
                }
            }
            EXPECT_GT(checked, 1000);
            EXPECT_EQ(mismatches, 0);
        }
    }
}

TEST(OrigamiRenderers, NoGapBetweenPanels)
{
    for (double dpr : {1.0, 2.0}) {
        for (long anchor : Edges) {
            for (double p : {0.2, 0.5, 0.8, 0.95}) {
                SCOPED_TRACE(testing::Message() << edgeName(anchor) << " p " << p << " dpr " << dpr);
                // Only p 0.2 has a snapshot; from 0.5 on the layer has no picture, and the panels
                // must still cover the line fully.
                Scene s = makeScene(anchor, 3, p, dpr, p < 0.5);
                const OrigamiFrame frame = OrigamiFrame::fromLayer(*s.layer, s.window);
                QImage banded = blank(s.window, dpr);
                OrigamiBandedRenderer().render(frame, banded);
                // Along the middle line of the strip, from its first crease to its last.
                const bool vertical = !acrossWidth(anchor);
                const OrigamiPanelFrame &first = frame.panels.front(), &last = frame.panels.back();
                const double mid = (vertical ? first.size.width() : first.size.height()) / 2;
                const QPointF from = first.world.map(vertical ? QPointF(mid, 0) : QPointF(0, mid)) * dpr;
                const QPointF to = last.world.map(vertical ? QPointF(mid, last.size.height()) : QPointF(last.size.width(), mid)) * dpr;
                // Moves both ends inward so that soft end pixels are not read as holes: a strip
                // from 100.4 to 300.6 is checked from 102 to 299.
                const int a = int(std::ceil(vertical ? from.y() : from.x())) + 1;
                const int b = int(std::floor(vertical ? to.y() : to.x())) - 1;
                const int across = int(vertical ? from.x() : from.y());
                int holes = 0;
                for (int t = a; t <= b; ++t)
                    if (qAlpha(banded.pixel(vertical ? QPoint(across, t) : QPoint(t, across))) != 255)
                        ++holes;
                // An empty line would show no holes either, so a minimum length is asked for,
                // which matters most at p 0.95.
                EXPECT_GT(b - a, 4);
                EXPECT_EQ(holes, 0);
            }
        }
    }
}

// The picture drawn by one thread is the measure, and a single differing pixel fails the test. The
// larger content makes an image of 1100 x 1540 device pixels, or 1540 x 1100 for left and right.
TEST(OrigamiRenderers, SlicesDrawnBySeveralThreadsJoinWithoutSeams)
{
    for (long anchor : Edges) {
        SCOPED_TRACE(edgeName(anchor));
        Scene s = makeScene(anchor, 3, 0.55, 2, true, QSizeF(420, 640));
        const OrigamiFrame frame = OrigamiFrame::fromLayer(*s.layer, s.window);
        QImage one = blank(s.window, 2), several = blank(s.window, 2);
        OrigamiBandedRenderer single;
        single.setThreads(1);
        single.render(frame, one);
        OrigamiBandedRenderer threaded;
        threaded.setThreads(4);
        threaded.render(frame, several);
        EXPECT_TRUE(one == several);
    }
}

TEST(OrigamiRenderers, ClipHidesEverythingOutside)
{
    Scene s = makeScene(AnchorTop, 2, 0.3, 2);
    OrigamiFrame frame = OrigamiFrame::fromLayer(*s.layer, s.window);
    frame.clip = QRectF(0, 150, s.window.width(), s.window.height() - 150);
    for (bool banded : {true, false}) {
        SCOPED_TRACE(banded ? "banded" : "reference");
        QImage image = blank(s.window, 2);
        if (banded)
            OrigamiBandedRenderer().render(frame, image);
        else
            OrigamiReferenceRenderer::render(frame, image);
        const int x = int(s.window.width()); // the strip's middle, in device pixels
        // At dpr 2 the clip begins at device row 300. Row 299 is the last one above it and row 301
        // the second one inside; row 300 itself is not checked.
        EXPECT_EQ(qAlpha(image.pixel(x, 2 * 150 - 1)), 0);
        EXPECT_EQ(qAlpha(image.pixel(x, 2 * 150 + 1)), 255);
    }
}

TEST(OrigamiRenderers, ShadowFallsBelowTheStrip)
{
    Scene s = makeScene(AnchorBottom, 2, 0, 1);
    OrigamiFrame frame = OrigamiFrame::fromLayer(*s.layer, s.window);
    const double bottom = frame.layerRect.bottom(), top = frame.layerRect.top();
    const int x = int(frame.layerRect.center().x());
    // Draws the shadow before the strip, into a fresh image for each reading, so nothing piles up
    // between calls. With dpr 1 a point is one pixel, and y needs no scaling.
    auto alphaAt = [&](const OrigamiFrame &f, double y) {
        QImage image = blank(s.window, 1);
        OrigamiShadow::render(f, image);
        OrigamiBandedRenderer().render(f, image);
        return qAlpha(image.pixel(x, int(y)));
    };
    // Without a shadow this place stays clear, so the alpha read here later comes from the shadow
    // alone.
    EXPECT_EQ(alphaAt(frame, bottom + 3), 0);

    frame.shadow = OrigamiLayerShadow{Qt::black, 4, 0.4, QPointF(0, 5)};
    EXPECT_GT(alphaAt(frame, bottom + 3), 60);    // within the offset: near the full 0.4
    // The full opacity is 0.4 * 255 = 102; one level is left for rounding.
    EXPECT_LE(alphaAt(frame, bottom + 3), 103);
    // The offset moves the shadow's edge to bottom + 5, so 2 points further out only the blur
    // reaches.
    EXPECT_GT(alphaAt(frame, bottom + 7), 0);     // the soft edge
    EXPECT_EQ(alphaAt(frame, bottom + 20), 0);
    EXPECT_EQ(alphaAt(frame, top - 40), 0);
    EXPECT_EQ(alphaAt(frame, (top + bottom) / 2), 255); // the strip itself is untouched

    QImage image = blank(s.window, 1);
    OrigamiShadow::render(frame, image);
    OrigamiBandedRenderer().render(frame, image);
    const QRgb shaded = image.pixel(x, int(bottom + 3));
    EXPECT_EQ(qRed(shaded) | qGreen(shaded) | qBlue(shaded), 0); // black
}
