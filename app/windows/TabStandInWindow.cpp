/*
 * Shows one stored bitmap in a frameless, translucent window that does not take the focus.
 * setImage keeps the bitmap and schedules a repaint, and setScreenFrame converts a y-up frame to
 * Qt's coordinates; paintEvent then draws the bitmap centred at its own size, unscaled.
 */
#include "app/windows/TabStandInWindow.h"

#include "platform/screens/ScreenList.h"

#include <QPainter>

TabStandInWindow::TabStandInWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                           | Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_NoSystemBackground);
}

void TabStandInWindow::setImage(const QImage &image)
{
    image_ = image;
    update();
}

void TabStandInWindow::setScreenFrame(const QRectF &frame)
{
    // Rounds outwards: an edge pair 10.2 to 20.6 becomes 10 to 21, so no part is cut off.
    const QRect rect = platform::ScreenList::toQt(frame).toAlignedRect();
    setGeometry(rect);
}

void TabStandInWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Source mode replaces old pixels; blending transparent over them would change nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    if (image_.isNull())
        return;
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Centred along the edge; across it the bitmap is as thick as the window.
    const QSizeF size = image_.deviceIndependentSize();
    painter.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), image_);
}
