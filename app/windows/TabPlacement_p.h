#pragma once

// The tab view's frame in its tab window (y-up, points): centred along the edge, flush with
// the window side that faces the screen edge, no longer than the window along the edge.

#include "app/settings/RimletsExtension.h"

#include <QRectF>
#include <QSizeF>

#include <algorithm>

inline QRectF tabFrameInWindow(long anchor, QSizeF tab, QSizeF bounds)
{
    const double w = tab.width(), h = tab.height();
    switch (anchor) {
    case AnchorBottom:
    case AnchorTop: {
        const double width = std::min(w, bounds.width());
        const double y = anchor == AnchorBottom ? 0 : bounds.height() - h;
        return QRectF((bounds.width() - width) / 2, y, width, h);
    }
    case AnchorLeft:
    case AnchorRight: {
        const double height = std::min(h, bounds.height());
        const double x = anchor == AnchorLeft ? 0 : bounds.width() - w;
        return QRectF(x, (bounds.height() - height) / 2, w, height);
    }
    default:
        return QRectF();
    }
}

// The slide's end offset for hiding: one window height or width beyond the screen edge.
inline QPointF tabHideOffset(long anchor, QSizeF window)
{
    switch (anchor) {
    case AnchorBottom: return QPointF(0, -window.height());
    case AnchorTop: return QPointF(0, window.height());
    case AnchorLeft: return QPointF(-window.width(), 0);
    case AnchorRight: return QPointF(window.width(), 0);
    default: return QPointF();
    }
}
