/*
 * Derives a line's rectangles, neighbour links, text indices and aligned x position from the
 * metrics and typeset line stored in it. The typeset line counts characters from its own string,
 * so m_baseLocation is added to or taken from an index in passing. It also measures at scale 1, so
 * the parent frame's scale is applied on the way out and removed on the way in.
 */
#include "framework/RBLine.h"

#include "framework/RBFrame.h"

QRectF RBLine::occupiedFrame() const
{
    // With origin y 100, descent 4, line spacing 2 and ascent 12, the rectangle starts at y 94 and
    // is 18 tall before leading and paragraph spacings are added.
    return QRectF(m_origin.x(), m_origin.y() - m_descent - m_lineSpacing, m_width,
                  m_ascent + m_leading + m_descent + m_paragraphSpacingAfter
                      + m_paragraphSpacingBefore + m_lineSpacing);
}

QRectF RBLine::typographicFrame() const
{
    return QRectF(m_origin.x(),
                  m_origin.y() - m_descent - m_lineSpacing + m_paragraphSpacingAfter
                      + m_paragraphSpacingBefore,
                  m_width, m_ascent + m_leading + m_descent);
}

void RBLine::setPreviousLine(const std::shared_ptr<RBLine> &line)
{
    m_previousLine = line;
    // Writes the other side's field directly, so the two setters do not call each other. A
    // neighbour replaced here keeps its own link to this line.
    if (line && line->m_nextLine.lock().get() != this)
        line->m_nextLine = weak_from_this();
}

void RBLine::setNextLine(const std::shared_ptr<RBLine> &line)
{
    m_nextLine = line;
    if (line && line->m_previousLine.lock().get() != this)
        line->m_previousLine = weak_from_this();
}

orvik::Range RBLine::stringRange() const
{
    if (!m_ctLine)
        return {m_baseLocation, 0};
    return {m_ctLine->location() + m_baseLocation, m_ctLine->length()};
}

qreal RBLine::frameScaling() const
{
    const std::shared_ptr<RBFrame> frame = parentFrame();
    return frame ? frame->documentScaling() : 1.0;
}

qreal RBLine::offsetForStringIndex(qsizetype index) const
{
    if (!m_ctLine)
        return 0;
    // With a base of 40, text index 45 asks the typeset line for its index 5.
    return m_ctLine->offsetForStringIndex(index - m_baseLocation) * frameScaling();
}

qsizetype RBLine::CTLineGetStringIndexForPosition(const QPointF &point) const
{
    if (!m_ctLine)
        return m_baseLocation;
    const qreal scale = frameScaling();
    return m_ctLine->stringIndexForPosition(QPointF(point.x() / scale, point.y() / scale))
        + m_baseLocation;
}

void RBLine::adjustTextAlignmentForWidth(qreal width, const orvik::CTParagraphStyle *style)
{
    const std::shared_ptr<RBFrame> frame = parentFrame();
    if (!style || !frame)
        return;
    // m_width is unscaled: 50 at scale 2 takes 100, so in a width of 300 the centred x is 100 and
    // the right-aligned one 200.
    const qreal lineWidth = m_width * frame->documentScaling();
    if (style->alignment == 2)
        m_origin.setX((width - lineWidth) * 0.5);
    else if (style->alignment == 1)
        m_origin.setX(width - lineWidth);
}
