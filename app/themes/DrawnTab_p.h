#pragma once

// Geometry and helpers shared by the tabs drawn in code (TitleTheme, NoteTheme).
//
// Every edge is drawn as a bottom tab lying along the x axis of an edge frame: x runs along
// the edge from 0 to the length L, y = 0 is the screen side and y grows away from the screen.
// The frame's transform maps it into the view (y up). Only the size of the view's rectangle
// counts; its origin is taken as (0, 0).

#include "app/themes/TitleText.h"
#include "framework/Color.h"

#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <QVariantList>

#include <array>

class GraphicsContext;
class Theme;

namespace DrawnTab {

// How the top edge's frame is made: the large tabs keep the view's axes and move their body
// instead; the slim ones flip the view.
enum class TopFrame { AsGiven, Flipped };

// The length along the edge: the width for the bottom and top edges, else the height.
double lengthAlongEdge(long anchor, const QSizeF &size);
// The other side of the rectangle.
double thicknessAcrossEdge(long anchor, const QSizeF &size);
// Edge frame to view; the identity for edges outside 0 to 3.
QTransform edgeTransform(long anchor, const QSizeF &size, TopFrame top);

// (length, thickness) laid along the edge, each rounded up in single precision.
QSizeF tabSize(long anchor, double length, double thickness);

// Tail-truncated to width points.
QString truncatedTitle(const QString &text, const QFont &font, double width);

// Where a drawn tab puts its parts, in the edge frame unless said otherwise.
struct Layout {
    QTransform frame;       // edge frame to view
    double length = 0;      // L
    double thickness = 0;   // T
    QRectF body;
    double cornerRadius = 0;
    double titleWidth = 0;  // the width the title is truncated to
    QPointF titleOrigin;
    bool titleInView = false; // titleOrigin is in the view's own coordinates
    QPointF tagsOrigin;
};

// Folder-note full tab; dotsWidth is Xattr::widthForTags of the colours.
Layout fullTitleLayout(long anchor, const QSizeF &size, double dotsWidth);
// Folder-note mini tab; the body is the light look's.
Layout miniTitleLayout(long anchor, const QSizeF &size, double dotsWidth, bool light);
// The dark mini look's image "MiniTitleHeader" in three slices: left, middle (stretched),
// right, each in the edge frame.
std::array<QRectF, 3> miniHeaderSlices(double length);
// Text-note "TAB1" and "TAB2".
Layout largeNoteLayout(long anchor, const QSizeF &size);
Layout slimNoteLayout(long anchor, const QSizeF &size, bool labelled);

// The theme drawn for the edge into a new bitmap of size points at the largest screen factor
// (its device pixel ratio); null for edges outside 0 to 3 or when there is no bitmap.
QImage createImageForAnchor(Theme &theme, long anchor, const QSizeF &size);
// The same with the theme's size for the edge, its length along the edge replaced by length
// unless that is 0.
QImage createScaledImageForAnchor(Theme &theme, long anchor, double length);

} // namespace DrawnTab
