#pragma once

// One picture of the origami layer, flattened for drawing: for every panel the matrix from its
// picture's own space to the animation window (points, y down, origin top left), what it
// shows and how dark it is; the tab's rectangle; the visible part of the window. Building it
// is pure geometry; the renderers turn it into pixels.

#include "app/windows/OrigamiLayer.h"
#include "app/windows/OrigamiShading.h"

#include <QImage>
#include <QMatrix4x4>
#include <QPolygonF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <optional>
#include <vector>

struct OrigamiPanelFrame {
    // Picture space to window points: the layer chain, the perspective about the layer's
    // centre and the flip into the window. Points of the picture have z = 0.
    QMatrix4x4 world;
    QSizeF size;                 // the picture's bounds
    bool horizontal = false;     // hinged about vertical lines
    QImage contents;             // null: nothing but the background
    QRect source;                // in contents pixels
    bool whiteBackground = false;
    OrigamiShadingRamp shading;  // already times the shading's opacity

    // world as a plane projective map (exact for z = 0).
    QTransform homography() const { return world.toTransform(); }
    QPolygonF outline() const;
};

struct OrigamiFrame {
    QSizeF windowSize;           // points
    QRectF layerRect;            // the layer's current bounds in the window
    std::vector<OrigamiPanelFrame> panels;  // in drawing order
    QImage tabImage;
    QRectF tabRect;              // where the tab picture lies
    std::optional<QRectF> clip;  // only this part of the window shows
    std::optional<OrigamiLayerShadow> shadow;

    static OrigamiFrame fromLayer(const OrigamiLayer &layer, const QSizeF &windowSize);

    // The part of the window that drawing the frame can touch, shadow included.
    QRectF bounds() const;
    // The target's pixels whose centres lie inside the clip (all of them without one).
    QRect deviceClip(const QImage &target) const;
};
