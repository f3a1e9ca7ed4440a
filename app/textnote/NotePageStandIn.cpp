/*
 * Paints plain wrapped black text over a paper colour, which can be changed later and then
 * triggers a repaint.
 */
#include "app/textnote/NotePageStandIn.h"

#include <QPainter>

NotePageStandIn::NotePageStandIn(const QString &text, const QColor &paper)
    : text_(text)
    , paper_(paper)
{
    // Qt no longer erases the background, so paintEvent has to fill the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void NotePageStandIn::setPaper(const QColor &paper)
{
    paper_ = paper;
    update();
}

void NotePageStandIn::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), paper_);
    painter.setPen(Qt::black);
    painter.drawText(rect().adjusted(12, 10, -12, -10), Qt::TextWordWrap | Qt::AlignTop | Qt::AlignLeft, text_);
}
