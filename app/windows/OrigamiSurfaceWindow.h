#pragma once

// The bare window that shows the animation window's frames: borderless, translucent, placed
// exactly (it bypasses the window manager), never focused and transparent to the mouse. It
// only presents pixels; what they show is the owner's business.

#include <QBackingStore>
#include <QImage>
#include <QWindow>

#include <functional>

class OrigamiSurfaceWindow : public QWindow {
    Q_OBJECT
public:
    // Draws one frame into a premultiplied ARGB32 target whose device pixel ratio is the
    // window's, cleared wherever the frame may draw.
    using Painter = std::function<void(QImage &target)>;
    // Where the next frame may draw, in the window's own coordinates (top left origin).
    using Bounds = std::function<QRectF()>;

    OrigamiSurfaceWindow(Painter painter, Bounds bounds);

    // Draws and shows a frame now, when the window is on screen.
    void renderNow();

protected:
    void exposeEvent(QExposeEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    Painter painter_;
    Bounds bounds_;
    QBackingStore backingStore_;
    QImage scratch_;
    QRect previous_;   // what the last frame drew over; redrawn and cleared with the next one
    bool whole_ = true;
};
