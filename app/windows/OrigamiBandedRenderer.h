#pragma once

// Draws an origami frame fast. Every hinge is parallel to a screen axis, so a line of a panel
// that runs along its hinge lands on one device row (vertical folding) or one device column
// (horizontal folding), uniformly scaled about the projection centre. Each panel is therefore
// drawn as bands one device pixel thick, each an axis-aligned scaled copy of one line of the
// snapshot, sampled bilinearly at the band's exact centre; the shading is one alpha per band.
// Column bands are drawn a tile of neighbouring columns at a time, row by row, so that the
// target is always written along its rows. The result matches the projective drawing of
// OrigamiReferenceRenderer.

#include "app/windows/OrigamiFrame.h"

#include <QImage>
#include <QThread>

#include <algorithm>

class OrigamiBandedRenderer {
public:
    // Draws over what the target holds; the target must be premultiplied ARGB32 and its
    // device pixel ratio gives the scale.
    void render(const OrigamiFrame &frame, QImage &target);

    // Large pictures are drawn in slices by up to this many threads (by default the
    // machine's, at most 4).
    void setThreads(int threads);
    int threads() const { return threads_; }

private:
    // Panels hinged about vertical lines read their snapshot transposed, so that a band is
    // made from rows of memory; kept for as long as the snapshot stays the same.
    const QImage &transposed(const QImage &contents);

    int threads_ = std::min(4, QThread::idealThreadCount());
    qint64 transposedKey_ = 0;
    QImage transposed_;
};
