// The origami layer and its fold panels as geometry: how a note is cut into panels, how the
// progress, the height and the stretch fold, slide and lengthen the strip, and where every
// panel lands in the window, checked against a zigzag worked out independently.

#include "app/windows/OrigamiFrame.h"
#include "app/windows/OrigamiLayer.h"

#include "tests/app/tst_OrigamiSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace origamitest;

namespace {

constexpr double pi = std::numbers::pi;
// Frames count y upwards from the bottom of the window, while window coordinates count it
// downwards from the top. Tests that compare the two have to flip y.
const QPointF LayerOrigin(20, 70);

// Anchor, frame and picture are in place before the fold count is set. The count gives two panels
// per fold, so 2 folds make 4 panels. Without an image argument the layer gets an empty picture.
std::unique_ptr<OrigamiLayer> makeLayer(long anchor, QSizeF content, unsigned folds, const UIImage &image = {})
{
    auto layer = std::make_unique<OrigamiLayer>();
    layer->setAnchor(anchor);
    layer->setFrame(QRectF(LayerOrigin, content));
    layer->setImage(image);
    layer->setNumberOfFolds(folds);
    return layer;
}

// A window around the layer as the animation window makes it: 20 on the sides, 70 and 30 at the ends.
QSizeF windowAround(QSizeF content)
{
    return QSizeF(content.width() + 40 + 70, content.height() + 40 + 70);
}

// Length of the panel along the fold axis: its width for the left and right edges, its height for
// the top and bottom ones.
double stripLength(const OrigamiTransformLayer &panel)
{
    const QSizeF b = panel.imageLayer().bounds;
    return panel.horizontal() ? b.width() : b.height();
}

// Where crease k of the strip lies, worked out as a zigzag: panel k runs from crease k to
// crease k + 1, tilted by the fold angle, alternately away from and back towards the viewer.
// Then the perspective about the layer's centre and the flip into the window.
QPointF expectedCrease(const OrigamiLayer &layer, QSizeF window, double p, unsigned k, double across)
{
    const auto &panels = layer.transformLayers();
    // Progress 0 leaves the strip flat and progress 1 turns the panels by a quarter turn, where
    // the cosine makes the strip's length along the axis vanish.
    const double theta = p * pi / 2;
    double along = 0, z = 0;
    for (unsigned i = 0; i < k; ++i) {
        along += stripLength(*panels[i]) * std::cos(theta);
        // Even panels lead away from the viewer (negative z) and odd ones lead back. With p 0.5
        // and two panels of 75, z goes to -53.03 and returns to 0 while along reaches 106.07.
        z += (i % 2 == 0 ? -1 : 1) * stripLength(*panels[i]) * std::sin(theta);
    }
    const bool vertical = !panels.front()->horizontal();
    const QSizeF b = layer.boundsSize();
    const QPointF inLayer = vertical ? QPointF(across, along) : QPointF(along, across);
    const QPointF centre(b.width() / 2, b.height() / 2);
    // Perspective for a viewer 800 in front of the layer. At z = -53.03 the divisor is about
    // 1.066, which draws the point towards the centre; creases at z = 0 stay where they are.
    const QPointF projected = centre + (inLayer - centre) / (1 - z / 800);
    const QRectF f = layer.frame();
    // The layer's top in the window is the window height less the frame's y and height: for a
    // window of 410, y 70 and height 300 it is 40.
    return projected + QPointF(f.x(), window.height() - f.y() - f.height());
}

void expectNear(QPointF actual, QPointF expected, double tolerance = 0.01)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
}

// The ends of the strip along the fold axis in window coordinates: panel 0's hinge and the
// last panel's far end.
std::pair<double, double> stripEnds(const OrigamiFrame &frame, bool vertical)
{
    const OrigamiPanelFrame &first = frame.panels.front();
    const OrigamiPanelFrame &last = frame.panels.back();
    // Panel coordinates start at the hinge, so the far end is the panel's own length along the
    // axis. Both points are taken on the side where the cross coordinate is 0.
    const QPointF hinge = first.world.map(QPointF(0, 0));
    const QPointF farEnd = last.world.map(vertical ? QPointF(0, last.size.height()) : QPointF(last.size.width(), 0));
    return vertical ? std::pair{hinge.y(), farEnd.y()} : std::pair{hinge.x(), farEnd.x()};
}

} // namespace

TEST(OrigamiLayer, CutsTheNoteIntoEqualPanelsAndALastOneWithTheRemainder)
{
    struct Row {
        long anchor;
        double extent;
        unsigned folds;
        double panel, last;
    };
    // The extent is divided by twice the fold count and rounded down, and the last panel takes
    // what is left. For 1000 and 6 folds that is 1000 / 12 = 83, and 1000 - 11 * 83 = 87.
    const Row rows[] = {
        {AnchorTop, 1000, 6, 83, 87},
        {AnchorBottom, 300, 2, 75, 75},
        {AnchorLeft, 1000, 6, 83, 87},
        {AnchorRight, 301, 2, 75, 76}, // 75.25 rounds down; the last takes the extra point
        {AnchorBottom, 250, 1, 125, 125},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << edgeName(row.anchor) << " " << row.extent);
        const bool horizontal = acrossWidth(row.anchor);
        const QSizeF content = horizontal ? QSizeF(row.extent, 280) : QSizeF(280, row.extent);
        const QImage bitmap = snapshot(content, 1);
        auto layer = makeLayer(row.anchor, content, row.folds, uiImage(bitmap));
        const auto &panels = layer->transformLayers();
        ASSERT_EQ(panels.size(), 2 * row.folds);
        EXPECT_EQ(layer->originalFrame(), QRectF(LayerOrigin, content));
        for (unsigned i = 0; i < panels.size(); ++i) {
            SCOPED_TRACE(i);
            const OrigamiTransformLayer &panel = *panels[i];
            EXPECT_EQ(panel.index(), i);
            EXPECT_EQ(panel.horizontal(), horizontal);
            const bool last = i + 1 == panels.size();
            EXPECT_EQ(stripLength(panel), last ? row.last : row.panel);
            // The first picture cut is the strip rectangle, one pixel per point.
            const QRect cut = panel.imageLayer().contentsRect;
            // The first cut uses the common length for the last panel too, 83 where the panel
            // itself is 87 long. The cut made by updateImage does include the remainder.
            EXPECT_EQ(cut, horizontal ? QRect(int(i * row.panel), 0, int(row.panel), 280)
                                      : QRect(0, int(i * row.panel), 280, int(row.panel)));
            // Hinges: the first panel at its parent's origin, the others at the parent's far end.
            const double at = i == 0 ? 0 : row.panel;
            // The hinge lies at the middle of the cross side, 140 of 280, and the anchor point of
            // 0.5 on that axis matches it. Along the fold axis the anchor is 0, so the panel turns
            // about its near side.
            EXPECT_EQ(panel.position(), horizontal ? QPointF(at, 140) : QPointF(140, at));
            EXPECT_EQ(panel.anchorPoint(), horizontal ? QPointF(0, 0.5) : QPointF(0.5, 0));
            const double firstAngle = horizontal ? pi / 2 : -pi / 2;
            const double sign = horizontal ? -1 : 1;
            // Angles are relative to the parent panel. Panel 0 turns by a quarter, and each later
            // one by a half turn in alternating directions, so on a vertical strip the absolute
            // angles run -90, +90, -90 degrees. A horizontal strip has the signs reversed.
            EXPECT_DOUBLE_EQ(panel.endAngle(), i == 0 ? firstAngle : (i % 2 ? sign * pi : -sign * pi));
            EXPECT_EQ(panel.startAngle(), 0);
        }
    }
}

TEST(OrigamiLayer, ShadingPicturesByPanelAndEdge)
{
    struct Row {
        long anchor;
        unsigned folds;
        const char *even, *odd;
    };
    // Top and bottom share their pictures, while left and right have their own. With a single fold
    // the even panel takes the darker picture on either axis, and the odd panel's picture does not
    // change.
    const Row rows[] = {
        {AnchorTop, 2, "OrigamiShadowTop.png", "OrigamiShadowBottom.png"},
        {AnchorBottom, 2, "OrigamiShadowTop.png", "OrigamiShadowBottom.png"},
        {AnchorLeft, 2, "OrigamiShadowBottomLeft.png", "OrigamiShadowTopLeft.png"},
        {AnchorRight, 2, "OrigamiShadowTopRight.png", "OrigamiShadowBottomRight.png"},
        {AnchorTop, 1, "OrigamiShadowTopDarker.png", "OrigamiShadowBottom.png"},
        {AnchorRight, 1, "OrigamiShadowTopDarker.png", "OrigamiShadowBottomRight.png"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << edgeName(row.anchor) << " folds " << row.folds);
        auto layer = makeLayer(row.anchor, QSizeF(300, 300), row.folds);
        for (const auto &panel : layer->transformLayers())
            EXPECT_EQ(panel->shadowLayer().imageName, QLatin1String(panel->index() % 2 ? row.odd : row.even));
    }
}

TEST(OrigamiLayer, ProgressOnTheTopEdgeHalfway)
{
    auto layer = makeLayer(AnchorTop, QSizeF(280, 300), 2);
    layer->setProgress(0.5);
    const QRectF f = layer->frame();
    // 300 * cos 45 degrees is 212.132. The missing 87.868 is added to y, which counts upwards, so
    // the strip's top side stays in place.
    EXPECT_NEAR(f.height(), 212.132, 0.001);
    EXPECT_NEAR(f.y() - LayerOrigin.y(), 87.868, 0.001);
    EXPECT_EQ(f.x(), LayerOrigin.x());
    EXPECT_EQ(f.width(), 280);

    // Absolute angles: panel 0 at -45 degrees, panel 1 at +45 (it turns by +90 from its parent).
    const auto &panels = layer->transformLayers();
    const QVector3D down0 = panels[0]->transform().map(QVector3D(0, 1, 0));
    // Panel 1's transform is relative to panel 0, so its absolute direction needs the product with
    // the parent's on the left.
    const QVector3D down1 = (panels[0]->transform() * panels[1]->transform()).map(QVector3D(0, 1, 0));
    EXPECT_NEAR(down0.y(), std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(down0.z(), -std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(down1.y(), std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(down1.z(), std::sqrt(0.5), 1e-6);

    // Even panels are shaded by the progress itself and odd ones by 0.8 of it.
    const double shading[] = {0.5, 0.4, 0.5, 0.4};
    for (unsigned i = 0; i < panels.size(); ++i)
        EXPECT_DOUBLE_EQ(panels[i]->shadowLayer().opacity, shading[i]) << "panel " << i;
}

TEST(OrigamiLayer, FrameShrinksTowardsTheEdgeSide)
{
    const QSizeF content(280, 300);
    const double fractions[] = {0, 0.25, 0.5, 1};
    for (long anchor : Edges) {
        for (double p : fractions) {
            SCOPED_TRACE(testing::Message() << edgeName(anchor) << " p " << p);
            // Transposing for the left and right edges keeps the extent along the fold axis at 300
            // for the four anchors.
            const QSizeF size = acrossWidth(anchor) ? content.transposed() : content;
            auto layer = makeLayer(anchor, size, 2);
            layer->setProgress(p);
            const double c = std::cos(p * pi / 2);
            const QRectF o(LayerOrigin, size);
            QRectF expected = o;
            // The side lying on the screen edge stays fixed. Bottom and left keep their origin and
            // just get shorter; top and right must also move the origin by the lost length, 87.87
            // of 300 at p 0.5.
            switch (anchor) {
            case AnchorBottom: expected.setHeight(c * o.height()); break;
            case AnchorTop: expected = QRectF(o.x(), o.y() + o.height() * (1 - c), o.width(), c * o.height()); break;
            case AnchorLeft: expected.setWidth(c * o.width()); break;
            case AnchorRight: expected = QRectF(o.x() + o.width() * (1 - c), o.y(), c * o.width(), o.height()); break;
            }
            const QRectF f = layer->frame();
            EXPECT_NEAR(f.x(), expected.x(), 1e-9);
            EXPECT_NEAR(f.y(), expected.y(), 1e-9);
            EXPECT_NEAR(f.width(), expected.width(), 1e-9);
            EXPECT_NEAR(f.height(), expected.height(), 1e-9);
            for (const auto &panel : layer->transformLayers()) {
                const double even = panel->index() % 2 == 0;
                EXPECT_NEAR(panel->shadowLayer().opacity, even ? p : 0.8 * p, 1e-12);
            }
        }
    }
}

TEST(OrigamiLayer, PanelsLandOnTheZigzagInPerspective)
{
    const double fractions[] = {0, 0.25, 0.5, 1};
    for (long anchor : Edges) {
        for (unsigned folds : {2u, 3u}) {
            for (double p : fractions) {
                SCOPED_TRACE(testing::Message() << edgeName(anchor) << " folds " << folds << " p " << p);
                // 451 divides evenly by neither 4 nor 6, so the last panel differs from the
                // others: 112 and 115 with 2 folds, 75 and 76 with 3. Creases placed by an equal
                // share would miss.
                const QSizeF content = acrossWidth(anchor) ? QSizeF(451, 260) : QSizeF(260, 451);
                auto layer = makeLayer(anchor, content, folds);
                // Taken from the unfolded content before the progress is set, so the window keeps
                // its size while the layer's frame shrinks inside it.
                const QSizeF window = windowAround(content);
                layer->setProgress(p);
                const OrigamiFrame frame = OrigamiFrame::fromLayer(*layer, window);
                ASSERT_EQ(frame.panels.size(), 2 * folds);
                const bool vertical = !acrossWidth(anchor);
                const double across = vertical ? content.width() : content.height();
                for (unsigned k = 0; k < frame.panels.size(); ++k) {
                    SCOPED_TRACE(testing::Message() << "panel " << k);
                    const OrigamiPanelFrame &panel = frame.panels[k];
                    const double length = vertical ? panel.size.height() : panel.size.width();
                    // Both sides of the strip are tested, which covers the four corners of the
                    // panel and shows errors in the cross direction of the perspective as well.
                    for (double q : {0.0, across}) {
                        const QPointF hinge = vertical ? QPointF(q, 0) : QPointF(0, q);
                        const QPointF farEnd = vertical ? QPointF(q, length) : QPointF(length, q);
                        expectNear(panel.world.map(hinge), expectedCrease(*layer, window, p, k, q));
                        // The far end of panel k and the hinge of panel k + 1 are held to the same
                        // crease, so passing panels also join without a gap.
                        expectNear(panel.world.map(farEnd), expectedCrease(*layer, window, p, k + 1, q));
                        // The flat two-dimensional mapping has to agree with the full matrix for
                        // points in the panel's plane.
                        expectNear(panel.homography().map(farEnd), panel.world.map(farEnd), 1e-3);
                    }
                }
            }
        }
    }
}

TEST(OrigamiLayer, HeightMapsToProgress)
{
    struct Row {
        double height;
        double current;
        double progress;
    };
    // The height is rounded up to a whole number and kept from going below 0; the progress is the
    // angle whose cosine is height over extent, as a share of a quarter turn. 150 of 300 gives 60
    // degrees, hence 2/3, and 99.2 is treated as 100, giving about 0.784.
    const Row rows[] = {
        {300, 300, 0},
        {0, 0, 1},
        {-5, 0, 1},
        {99.2, 100, std::acos(100.0f / 300.0f) / float(pi / 2)},
        {150, 150, 2.0 / 3},
        {450, 450, 0},  // beyond the extent: flat
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.height);
        auto layer = makeLayer(AnchorBottom, QSizeF(280, 300), 2);
        layer->setHeight(row.height);
        EXPECT_EQ(layer->currentHeight(), row.current);
        EXPECT_NEAR(layer->progress(), row.progress, 1e-6);
    }
}

TEST(OrigamiLayer, NoNumberOutsideTheRangeReachesTheGeometry)
{
    // A fractional extent rounded up would ask for more than the strip has.
    auto layer = makeLayer(AnchorTop, QSizeF(280, 300.4), 2);
    // Rounding gives 301, and 301 / 300.4 is above 1, where the arc cosine has no value. The strip
    // must come out flat with its full fractional height.
    layer->setHeight(300.4);
    EXPECT_EQ(layer->currentHeight(), 301);
    EXPECT_EQ(layer->progress(), 0);
    EXPECT_EQ(layer->frame(), QRectF(LayerOrigin, QSizeF(280, 300.4)));

    struct Row {
        double input;
        double progress;
    };
    // NaN leaves the earlier progress in force, while infinities and other values outside 0 to 1
    // go to the nearer end.
    const Row rows[] = {{std::nan(""), 0.5}, {-0.5, 0}, {1.5, 1}, {INFINITY, 1}, {-INFINITY, 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.input);
        // Gives the NaN row a known earlier value to keep; without it the row would depend on
        // whatever was set before.
        layer->setProgress(0.5);
        layer->setProgress(row.input);
        EXPECT_EQ(layer->progress(), row.progress);
        const QRectF f = layer->frame();
        EXPECT_TRUE(std::isfinite(f.y()) && std::isfinite(f.height()));
        EXPECT_NEAR(f.height(), 300.4 * std::cos(row.progress * pi / 2), 1e-9);
        const OrigamiFrame frame = OrigamiFrame::fromLayer(*layer, windowAround(f.size()));
        for (const OrigamiPanelFrame &panel : frame.panels)
            for (int i = 0; i < 16; ++i)
                EXPECT_TRUE(std::isfinite(panel.world.constData()[i]));
    }

    layer->setHeight(120);
    // NaN is ignored here as well, so the height set just before remains.
    layer->setHeight(std::nan(""));
    EXPECT_EQ(layer->currentHeight(), 120);

    // An extent of 0 shows the empty strip flat instead of dividing by it.
    auto empty = makeLayer(AnchorLeft, QSizeF(0, 280), 2);
    empty->setHeight(10);
    EXPECT_EQ(empty->progress(), 0);
    empty->expandWith(20, false, false);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(std::isfinite(empty->transformLayers().front()->transform().constData()[i]));
}

TEST(OrigamiLayer, SlidingMovesTheFlatStripIntoTheEdge)
{
    const QSizeF content(280, 300);
    for (long anchor : Edges) {
        SCOPED_TRACE(edgeName(anchor));
        const bool vertical = !acrossWidth(anchor);
        const QSizeF size = vertical ? content : content.transposed();
        auto layer = makeLayer(anchor, size, 2);
        // Switched on before the progress is set, so that the step is laid out as a slide and not
        // as a fold.
        layer->setSlidingAnimation(true);
        layer->setProgress(0.5);
        const double c = std::cos(pi / 4), extent = 300;
        EXPECT_NEAR(vertical ? layer->frame().height() : layer->frame().width(), c * extent, 1e-9);
        // Only the top and left edges lift the strip; the others keep it at the origin.
        const double shift = anchor == AnchorTop || anchor == AnchorLeft ? extent * (1 - c) : 0;
        const QPointF at = layer->transformLayers().front()->position();
        EXPECT_NEAR(vertical ? at.y() : at.x(), -shift, 1e-9);
        for (const auto &panel : layer->transformLayers()) {
            // Sliding leaves the panels unturned and unshaded, although the progress is 0.5.
            EXPECT_TRUE(panel->transform().isIdentity());
            EXPECT_EQ(panel->shadowLayer().opacity, 0);
        }
        // Flat, so every panel lies in the window exactly as in the snapshot, moved by the shift.
        const QSizeF window = windowAround(size);
        const OrigamiFrame frame = OrigamiFrame::fromLayer(*layer, window);
        const QRectF f = layer->frame();
        // The frame's upper left corner turned into the window's downward y; the panels' shift is
        // added to it.
        const QPointF layerTopLeft(f.x(), window.height() - f.y() - f.height());
        const QPointF expected = layerTopLeft + (vertical ? QPointF(0, -shift) : QPointF(-shift, 0));
        expectNear(frame.panels.front().world.map(QPointF(0, 0)), expected, 1e-3);
        const auto [hinge, farEnd] = stripEnds(frame, vertical);
        // The strip keeps its full 300 in the window even though the layer's frame is down to
        // 212.13.
        EXPECT_NEAR(farEnd - hinge, extent, 1e-3);
    }
}

TEST(OrigamiLayer, TabSitsOnTheFarSideOverlappingByTheDescender)
{
    const QSizeF content(280, 300);
    for (long anchor : Edges) {
        for (double p : {0.0, 0.5}) {
            SCOPED_TRACE(testing::Message() << edgeName(anchor) << " p " << p);
            const bool vertical = !acrossWidth(anchor);
            const QSizeF size = vertical ? content : content.transposed();
            auto layer = makeLayer(anchor, size, 2);
            auto tab = std::make_unique<OrigamiHeaderLayer>();
            // The tab is 120 long beside the edge and 30 thick along the fold axis, so its sides
            // swap with the anchor.
            tab->bounds = vertical ? QSizeF(120, 30) : QSizeF(30, 120);
            layer->setHeaderLayer(std::move(tab));
            layer->setHeaderOffset(80);
            layer->setHeaderDescender(6);
            layer->setProgress(p);
            // Read after the progress is set, because the top and left tabs are placed from the
            // layer's bounds at that progress.
            const QSizeF b = layer->boundsSize();
            QRectF expected;
            // The tab overlaps the strip by the descender of 6 and the other 24 stick out. For the
            // bottom edge it spans -24 to 6; for the top edge it starts 6 before the end of the
            // bounds. The offset of 80 always runs across the fold axis.
            switch (anchor) {
            case AnchorBottom: expected = QRectF(80, 6 - 30, 120, 30); break;
            case AnchorTop: expected = QRectF(80, b.height() - 6, 120, 30); break;
            case AnchorLeft: expected = QRectF(b.width() - 6, 80, 30, 120); break;
            case AnchorRight: expected = QRectF(6 - 30, 80, 30, 120); break;
            }
            const QRectF actual = layer->headerLayer()->frame();
            EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
            EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
            EXPECT_EQ(actual.size(), expected.size());
        }
    }
}

TEST(OrigamiLayer, StretchLengthensOnTheEdgeSideOrShortensOnTheFarSide)
{
    struct Row {
        long anchor;
        double e;
        double hingeMoves, farEndMoves, tabMoves; // along the fold axis, in the window
    };
    // A positive stretch moves just the end at the screen edge: the hinge for top and left, the
    // far end for bottom and right. A negative one pulls in the opposite end, and the tab, which
    // sits there, moves along with it.
    const Row rows[] = {
        {AnchorTop, 40, -40, 0, 0},     {AnchorTop, -30, 0, -30, -30},
        {AnchorBottom, 40, 0, 40, 0},   {AnchorBottom, -30, 30, 0, 30},
        {AnchorLeft, 40, -40, 0, 0},    {AnchorLeft, -30, 0, -30, -30},
        {AnchorRight, 40, 0, 40, 0},    {AnchorRight, -30, 30, 0, 30},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << edgeName(row.anchor) << " e " << row.e);
        const bool vertical = !acrossWidth(row.anchor);
        const QSizeF size = vertical ? QSizeF(280, 300) : QSizeF(300, 280);
        const QSizeF window = windowAround(size);
        auto layer = makeLayer(row.anchor, size, 2);
        auto tab = std::make_unique<OrigamiHeaderLayer>();
        tab->bounds = QSizeF(30, 30);
        layer->setHeaderLayer(std::move(tab));
        layer->setProgress(0.3);

        // Measured in the layer's own coordinates, unlike the strip ends. Only differences are
        // compared, and the layer's frame is the same at both readings, so the two can be set side
        // by side.
        auto tabAlong = [&] {
            const QRectF t = layer->headerLayer()->frame();
            return vertical ? t.y() : t.x();
        };
        // The resting positions are taken flat, because stretching also flattens the strip.
        layer->setProgress(0);
        const auto [hinge0, far0] = stripEnds(OrigamiFrame::fromLayer(*layer, window), vertical);
        const double tab0 = tabAlong();
        // Folds the strip again so that the stretch has to bring the progress back to 0 itself.
        // The frame returns to its full size and does not grow or shrink with the stretch.
        layer->setProgress(0.3);
        layer->expandWith(row.e, false, false);
        EXPECT_EQ(layer->progress(), 0);
        EXPECT_EQ(layer->frame(), QRectF(LayerOrigin, size));
        const auto [hinge, far] = stripEnds(OrigamiFrame::fromLayer(*layer, window), vertical);
        EXPECT_NEAR(hinge - hinge0, row.hingeMoves, 1e-3);
        EXPECT_NEAR(far - far0, row.farEndMoves, 1e-3);
        EXPECT_NEAR(tabAlong() - tab0, row.tabMoves, 1e-9);
    }
}

TEST(OrigamiLayer, SpringBackOvershootsAndSettlesWithinTheDuration)
{
    const QSizeF size(280, 300);
    const QSizeF window = windowAround(size);
    auto layer = makeLayer(AnchorTop, size, 2);
    double clock = 10;
    // Time advances only when the test assigns clock, so the spring can be sampled at exact
    // moments without waiting.
    layer->setClock([&clock] { return clock; });
    const double rest = stripEnds(OrigamiFrame::fromLayer(*layer, window), true).first;

    layer->expandWith(40, false, false);
    // Asks for the return to rest as an animation; the call before it applied the stretch at once.
    // The spring therefore has to start from a stretch of 40.
    layer->expandWith(0, true, false);
    ASSERT_TRUE(layer->hasRunningAnimation());
    auto hingeMoved = [&] { return stripEnds(OrigamiFrame::fromLayer(*layer, window), true).first - rest; };
    EXPECT_NEAR(hingeMoved(), -40, 1e-3);        // starts stretched
    // The panel's own transform already reads as identity at a moment when the frame built from
    // the layer is still stretched by 40.
    EXPECT_TRUE(layer->transformLayers().front()->transform().isIdentity());

    clock = 10 + 0.116;                          // near the curve's peak
    // For the top edge a positive move takes the hinge inwards, so the strip is briefly shorter
    // than at rest by more than a tenth of the stretch.
    EXPECT_GT(hingeMoved(), 4);                  // shorter than at rest: past it
    clock = 10 + 0.2;
    EXPECT_FALSE(layer->hasRunningAnimation());
    EXPECT_NEAR(hingeMoved(), 0, 1e-4);

    // A progress step cancels a running spring.
    clock = 20;
    layer->expandWith(40, false, false);
    layer->expandWith(0, true, false);
    // Folding must take over at once; a spring left running would go on moving the strip against
    // the new progress.
    layer->setProgress(0.2);
    EXPECT_FALSE(layer->hasRunningAnimation());
}

TEST(OrigamiLayer, RecutsPicturesAtTheScreenScale)
{
    const QSizeF size(280, 1000);
    const QImage bitmap = snapshot(size, 2);
    auto layer = makeLayer(AnchorBottom, size, 6, uiImage(bitmap));
    layer->updateImage(uiImage(bitmap), 2);
    const auto &panels = layer->transformLayers();
    for (unsigned i = 0; i < panels.size(); ++i) {
        SCOPED_TRACE(i);
        // 1000 over 12 panels is 83 points, or 166 pixels at scale 2. The last panel has 87 points
        // and so 174 pixels.
        const int height = i + 1 < panels.size() ? 166 : 174;
        EXPECT_EQ(panels[i]->imageLayer().contentsRect, QRect(0, int(i) * 166, 560, height));
    }

    // A refresh while the strip is partly folded cuts by the unfolded size all the same.
    layer->setHeight(400);
    // Mirroring yields an image with a cache key of its own, so the checks can tell which snapshot
    // a panel holds.
    const QImage fresh = snapshot(size, 2).mirrored(true, false);
    layer->updateImage(uiImage(fresh), 2);
    EXPECT_EQ(panels[3]->imageLayer().contentsRect, QRect(0, 3 * 166, 560, 166));
    EXPECT_EQ(panels[3]->imageLayer().contents.cacheKey(), fresh.cacheKey());

    // A snapshot too small for some panels cuts what it has and leaves the others as they were.
    const QImage small = snapshot(QSizeF(280, 300), 2);
    // This bitmap is 600 pixels high. Panel 3 starts at 498 and gets the remaining 102 of its 166
    // pixels. Panel 5 would start at 830, past the end, so it keeps both the earlier picture and
    // the earlier cut.
    layer->updateImage(uiImage(small), 2);
    EXPECT_EQ(panels[0]->imageLayer().contentsRect, QRect(0, 0, 560, 166));
    EXPECT_EQ(panels[0]->imageLayer().contents.cacheKey(), small.cacheKey());
    EXPECT_EQ(panels[3]->imageLayer().contentsRect, QRect(0, 3 * 166, 560, 600 - 3 * 166));
    EXPECT_EQ(panels[5]->imageLayer().contents.cacheKey(), fresh.cacheKey());
    EXPECT_EQ(panels[5]->imageLayer().contentsRect, QRect(0, 5 * 166, 560, 166));
}

TEST(OrigamiLayer, WithoutSnapshotThePanelsAreWhite)
{
    auto layer = makeLayer(AnchorRight, QSizeF(300, 280), 2);
    for (const auto &panel : layer->transformLayers()) {
        // The white ground stands in for the missing picture, so the panels are not left empty
        // when no snapshot was given.
        EXPECT_TRUE(panel->imageLayer().whiteBackground);
        EXPECT_TRUE(panel->imageLayer().contents.isNull());
    }
}
