#pragma once

// The mask that, in sliding mode, limits what the animation window shows to the screen's
// usable frame for tabs, so that the note seems to slide into the screen edge. Everything in
// the window's content space (points, y up).

#include <QRectF>

class ScreenMaskLayer {
public:
    QRectF frame() const { return frame_; }
    void setFrame(const QRectF &frame) { frame_ = frame; }
    // The part of the window inside the screen's usable frame for tabs.
    QRectF visibleRect() const { return visibleRect_; }
    void setVisibleRect(const QRectF &rect) { visibleRect_ = rect; }

    // What the mask lets through: its bounds meet the visible rectangle; nothing else shows.
    QRectF opaqueRect() const;

private:
    QRectF frame_;
    QRectF visibleRect_;
};
