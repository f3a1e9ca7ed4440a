/*
 * Carries the result of a layout from the framesetter to its users: the lines plus the box, text
 * range and scaling they were made with. A full layout fills the list through lines(), and a
 * relayout swaps it whole through setLines().
 */
#pragma once

#include "framework/OrvikGlobal.h"
#include "framework/RichString.h"

#include <QList>
#include <QRectF>

#include <memory>

class QTextLayout;
class RBLine;

// The lines of one laid-out stretch of text. The lines list owns its lines.
class ORVIK_EXPORT RBFrame {
public:
    RBFrame() = default;
    // A copy would share its lines, while a line names one parent frame.
    RBFrame(const RBFrame &) = delete;
    RBFrame &operator=(const RBFrame &) = delete;

    QRectF pathBoundingBox() const { return m_pathBoundingBox; }
    void setPathBoundingBox(const QRectF &box) { m_pathBoundingBox = box; }
    orvik::Range range() const { return m_range; }
    void setRange(orvik::Range range) { m_range = range; }
    // The framesetter finds lines by binary search on their ranges, so changes must keep text
    // order.
    QList<std::shared_ptr<RBLine>> &lines() { return m_lines; }
    const QList<std::shared_ptr<RBLine>> &lines() const { return m_lines; }
    void setLines(QList<std::shared_ptr<RBLine>> lines) { m_lines = std::move(lines); }
    // A laid-out text for callers; the framesetter never sets it.
    std::shared_ptr<const QTextLayout> CTFrame() const { return m_ctFrame; }
    void setCTFrame(std::shared_ptr<const QTextLayout> frame) { m_ctFrame = std::move(frame); }
    double documentScaling() const { return m_documentScaling; }
    void setDocumentScaling(double scaling) { m_documentScaling = scaling; }

private:
    QRectF m_pathBoundingBox;
    orvik::Range m_range;
    QList<std::shared_ptr<RBLine>> m_lines;
    std::shared_ptr<const QTextLayout> m_ctFrame;
    double m_documentScaling = 0;
};
