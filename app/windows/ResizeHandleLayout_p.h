#pragma once

// Where an open note's resize handles lie in its content window (y-up, points): four corners
// and four side strips in the 10-point shadow margin, 4 points in from the window's edge.
// Handles on the side the note is attached to are left out; the strip facing the tab is cut
// around the tab so that the tab stays grabbable.

#include "app/settings/RimletsExtension.h"
#include "app/windows/Autoresizing_p.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

struct ResizeHandlePlace {
    long moveType;
    QRectF frame;
    int autoresizing; // autoresizing::Mask bits
};

inline QList<ResizeHandlePlace> resizeHandleLayout(long anchor, bool detached, QSizeF bounds, QSizeF tabSize)
{
    using namespace autoresizing;
    const double W = bounds.width(), H = bounds.height();
    struct Row {
        ResizeHandlePlace place;
        long leftOutOn1, leftOutOn2;
    };
    const Row rows[] = {
        {{12, QRectF(4, 4, 10, 10), MaxXMargin | MaxYMargin}, AnchorBottom, AnchorLeft},
        {{20, QRectF(W - 14, 4, 10, 10), MinXMargin | MaxYMargin}, AnchorBottom, AnchorRight},
        {{18, QRectF(W - 14, H - 14, 10, 10), MinXMargin | MinYMargin}, AnchorTop, AnchorRight},
        {{10, QRectF(4, H - 14, 10, 10), MaxXMargin | MinYMargin}, AnchorTop, AnchorLeft},
        {{4, QRectF(14, 4, W - 28, 6), WidthSizable | MaxYMargin}, AnchorBottom, AnchorBottom},
        {{2, QRectF(14, H - 10, W - 28, 6), WidthSizable | MinYMargin}, AnchorTop, AnchorTop},
        {{8, QRectF(4, 14, 6, H - 28), HeightSizable | MaxXMargin}, AnchorLeft, AnchorLeft},
        {{16, QRectF(W - 10, 14, 6, H - 28), HeightSizable | MinXMargin}, AnchorRight, AnchorRight},
    };
    // The strip on the tab's side, by edge alone.
    long splitType = 0;
    switch (anchor) {
    case AnchorTop: splitType = 4; break;
    case AnchorBottom: splitType = 2; break;
    case AnchorRight: splitType = 8; break;
    case AnchorLeft: splitType = 16; break;
    default: break;
    }

    QList<ResizeHandlePlace> handles;
    for (const Row &row : rows) {
        if (!detached && (anchor == row.leftOutOn1 || anchor == row.leftOutOn2))
            continue;
        const ResizeHandlePlace &s = row.place;
        if (s.moveType != splitType || !(tabSize.width() > 0)) {
            handles.append(s);
            continue;
        }
        const bool alongX = s.moveType == 2 || s.moveType == 4;
        const double length = alongX ? W - 28 : H - 28;
        const double gap = alongX ? tabSize.width() : tabSize.height();
        const double piece = (length - gap) / 2;
        const double second = 14 + piece + gap;
        if (alongX) {
            handles.append({s.moveType, QRectF(14, s.frame.y(), piece, s.frame.height()), s.autoresizing});
            handles.append({s.moveType, QRectF(second, s.frame.y(), piece, s.frame.height()), s.autoresizing});
        } else {
            handles.append({s.moveType, QRectF(s.frame.x(), 14, s.frame.width(), piece), s.autoresizing});
            handles.append({s.moveType, QRectF(s.frame.x(), second, s.frame.width(), piece), s.autoresizing});
        }
    }
    return handles;
}
