/*
 * Presents frames that a callback draws, going through a backing store and touching just the area
 * that changes. Expose and resize events mark the whole window stale. renderNow() turns that mark,
 * or the last and the next frame's areas, into one damage rectangle, has it cleared and painted,
 * and flushes it.
 */
#include "app/windows/OrigamiSurfaceWindow.h"

#include <QPainter>
#include <QResizeEvent>
#include <QSurfaceFormat>

#include <cmath>

OrigamiSurfaceWindow::OrigamiSurfaceWindow(Painter painter, Bounds bounds)
    : painter_(std::move(painter))
    , bounds_(std::move(bounds))
    , backingStore_(this)
{
    // Plain Qt flags until the shared window layer takes over levels and input handling; the
    // window manager is bypassed so that the window may reach past the screen edge.
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint | Qt::WindowTransparentForInput
             | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    QSurfaceFormat format;
    format.setAlphaBufferSize(8);
    setFormat(format);
}

void OrigamiSurfaceWindow::renderNow()
{
    if (!isExposed())
        return;
    const QRect rect(QPoint(0, 0), size());
    if (rect.isEmpty())
        return;
    // Only what the last frame and this one cover changes: cleared, drawn and sent.
    const QRect next = bounds_().toAlignedRect() & rect;
    // The previous area is included so that pixels the frame has left get cleared. A frame
    // shrinking from 100 x 80 to 100 x 50 at the same corner still damages 100 x 80.
    const QRect damage = whole_ ? rect : (previous_ | next) & rect;
    previous_ = next;
    whole_ = false;
    if (damage.isEmpty())
        return;
    backingStore_.beginPaint(damage);
    QPaintDevice *device = backingStore_.paintDevice();
    // A 32-bit premultiplied image can be painted in place; other devices get the frame by way of
    // scratch_.
    auto *image = dynamic_cast<QImage *>(device);
    if (image && image->format() == QImage::Format_ARGB32_Premultiplied) {
        {
            QPainter clear(image);
            clear.setCompositionMode(QPainter::CompositionMode_Source);
            clear.fillRect(damage, Qt::transparent);
        }
        painter_(*image);
    } else {
        const qreal dpr = devicePixelRatio();
        const QSize pixels(int(std::ceil(rect.width() * dpr)), int(std::ceil(rect.height() * dpr)));
        if (scratch_.size() != pixels)
            scratch_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        scratch_.setDevicePixelRatio(dpr);
        scratch_.fill(Qt::transparent);
        painter_(scratch_);
        QPainter painter(device);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // The source rectangle is in image pixels, so at a ratio of 2 the point (10, 5) reads from
        // pixel (20, 10).
        painter.drawImage(damage, scratch_, QRectF(damage.topLeft() * dpr, damage.size() * dpr));
    }
    backingStore_.endPaint();
    backingStore_.flush(damage);
}

void OrigamiSurfaceWindow::exposeEvent(QExposeEvent *)
{
    whole_ = true;
    renderNow();
}

void OrigamiSurfaceWindow::resizeEvent(QResizeEvent *event)
{
    backingStore_.resize(event->size());
    whole_ = true;
}
