/*
 * Paints a checkable button by hand: the pill first, then the title over it, both from the
 * widget's full rectangle. Checking and clicking come from QAbstractButton; the code here supplies
 * just the look and the preferred size. Measuring and painting share titleFont(), so a change
 * there moves both together.
 */
#include "app/preferences/MyCustomCheckboxCell.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

MyCustomCheckboxCell::MyCustomCheckboxCell(QWidget *parent)
    : MyCustomCheckboxCell(QString(), parent)
{
}

MyCustomCheckboxCell::MyCustomCheckboxCell(const QString &title, QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setText(title);
    setAttribute(Qt::WA_TranslucentBackground);
}

QFont MyCustomCheckboxCell::titleFont()
{
    QFont font;
    font.setPixelSize(16);
    font.setBold(true);
    return font;
}

QRectF MyCustomCheckboxCell::titleRect(const QRectF &frame, const QSizeF &textSize)
{
    // In a frame of 100 by 40 at the origin, a title of 60 by 20 starts at x 20 and y 12 (20 - 10
    // + 2). A title 120 wide starts at x -10.
    return {frame.x() + (frame.width() - textSize.width()) * 0.5,
            frame.y() + frame.height() * 0.5 - textSize.height() * 0.5 + 2, textSize.width(), textSize.height()};
}

void MyCustomCheckboxCell::drawBezel(QPainter &painter, const QRectF &frame) const
{
    // The outline's pen is 2 wide and centred on the path, so it reaches 1 beyond the pill; the
    // inset keeps that inside the frame.
    const QRectF pill = frame.adjusted(2, 2, -2, -2);
    const double radius = pill.height() / 2;
    QPainterPath path;
    path.addRoundedRect(pill, radius, radius);
    if (isChecked()) {
        painter.fillPath(path, fillColor());
    } else {
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
}

QRectF MyCustomCheckboxCell::drawTitle(QPainter &painter, const QString &title, const QRectF &frame) const
{
    const QFont font = titleFont();
    const QFontMetricsF metrics(font);
    const QRectF rect = titleRect(frame, QSizeF(metrics.horizontalAdvance(title), metrics.height()));
    // Widened to whole coordinates: edges at 20.3 and 80.6 become 20 and 81. The title is then
    // centred in this slightly larger rectangle.
    const QRectF outward(std::floor(rect.left()), std::floor(rect.top()),
                         std::ceil(rect.right()) - std::floor(rect.left()), std::ceil(rect.bottom()) - std::floor(rect.top()));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(outward, Qt::AlignCenter | Qt::TextDontClip, title);
    return rect;
}

QSize MyCustomCheckboxCell::sizeHint() const
{
    const QFontMetrics metrics(titleFont());
    return {metrics.horizontalAdvance(text()) + 40, metrics.height() + 16};
}

void MyCustomCheckboxCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before both drawing calls, as it applies to whatever the painter draws afterwards.
    if (!isEnabled())
        painter.setOpacity(0.3);
    drawBezel(painter, rect());
    drawTitle(painter, text(), rect());
}
