#pragma once

#include "framework/OrvikGlobal.h"
#include "framework/ParagraphStyle.h"
#include "framework/RichString.h"
#include "framework/TextLine.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>

class RBFrame;

// One laid-out line of a framesetter's text: a typeset line with its metrics, spacing and
// position, linked to its neighbours. The frame's line list owns the lines; the links to the
// neighbours and to the frame are weak. Lengths are in points, multiplied by the scale
// except `width`.
class ORVIK_EXPORT RBLine : public std::enable_shared_from_this<RBLine> {
public:
    RBLine() = default;
    ~RBLine() = default;
    RBLine(const RBLine &) = delete;
    RBLine &operator=(const RBLine &) = delete;

    // A flag for callers; the layout never reads or writes it.
    bool isValid() const { return m_valid; }
    void setValid(bool valid) { m_valid = valid; }

    // The characters of the text storage the line shows.
    orvik::Range range() const { return m_range; }
    void setRange(orvik::Range range) { m_range = range; }
    // Text-storage index of index 0 of the string the typeset line came from.
    qsizetype baseLocation() const { return m_baseLocation; }
    void setBaseLocation(qsizetype location) { m_baseLocation = location; }
    quint64 lineNumber() const { return m_lineNumber; }
    void setLineNumber(quint64 number) { m_lineNumber = number; }

    // From the line's origin down by descent and line spacing; as tall as the line with its
    // spacing (occupied) or without it (typographic).
    QRectF typographicFrame() const;
    QRectF occupiedFrame() const;

    qreal ascent() const { return m_ascent; }
    void setAscent(qreal ascent) { m_ascent = ascent; }
    qreal descent() const { return m_descent; }
    void setDescent(qreal descent) { m_descent = descent; }
    qreal leading() const { return m_leading; }
    void setLeading(qreal leading) { m_leading = leading; }
    qreal width() const { return m_width; }
    void setWidth(qreal width) { m_width = width; }
    qreal lineSpacing() const { return m_lineSpacing; }
    void setLineSpacing(qreal spacing) { m_lineSpacing = spacing; }
    qreal paragraphSpacingBefore() const { return m_paragraphSpacingBefore; }
    void setParagraphSpacingBefore(qreal spacing) { m_paragraphSpacingBefore = spacing; }
    qreal paragraphSpacingAfter() const { return m_paragraphSpacingAfter; }
    void setParagraphSpacingAfter(qreal spacing) { m_paragraphSpacingAfter = spacing; }

    QPointF origin() const { return m_origin; }
    void setOrigin(const QPointF &origin) { m_origin = origin; }

    std::shared_ptr<const TextLine> CTLine() const { return m_ctLine; }
    void setCTLine(std::shared_ptr<const TextLine> line) { m_ctLine = std::move(line); }

    std::shared_ptr<RBFrame> parentFrame() const { return m_parentFrame.lock(); }
    void setParentFrame(const std::shared_ptr<RBFrame> &frame) { m_parentFrame = frame; }

    // Setting one neighbour also links it back to this line; none only clears this side.
    std::shared_ptr<RBLine> previousLine() const { return m_previousLine.lock(); }
    void setPreviousLine(const std::shared_ptr<RBLine> &line);
    std::shared_ptr<RBLine> nextLine() const { return m_nextLine.lock(); }
    void setNextLine(const std::shared_ptr<RBLine> &line);

    // The typeset line's string range moved by baseLocation.
    orvik::Range stringRange() const;
    // The caret offset before the text-storage index, at the frame's scale.
    qreal offsetForStringIndex(qsizetype index) const;
    // The text-storage index at a point given at the frame's scale.
    qsizetype CTLineGetStringIndexForPosition(const QPointF &point) const;

    // Centres (2) or right-aligns (1) the line in `width`; other alignments and no style leave
    // the origin alone. The line must belong to a frame.
    void adjustTextAlignmentForWidth(qreal width, const orvik::CTParagraphStyle *style);

    QString description() const { return QString::number(m_lineNumber); }

private:
    qreal frameScaling() const;

    bool m_valid = false;
    orvik::Range m_range;
    qsizetype m_baseLocation = 0;
    quint64 m_lineNumber = 0;
    qreal m_ascent = 0;
    qreal m_descent = 0;
    qreal m_leading = 0;
    qreal m_width = 0;
    qreal m_lineSpacing = 0;
    qreal m_paragraphSpacingBefore = 0;
    qreal m_paragraphSpacingAfter = 0;
    QPointF m_origin;
    std::shared_ptr<const TextLine> m_ctLine;
    std::weak_ptr<RBFrame> m_parentFrame;
    std::weak_ptr<RBLine> m_previousLine;
    std::weak_ptr<RBLine> m_nextLine;
};
