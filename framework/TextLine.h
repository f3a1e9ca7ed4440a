#pragma once

#include "framework/OrvikGlobal.h"

#include <QGlyphRun>
#include <QList>
#include <QPointF>

#include <memory>

namespace linelayout {
struct Segment;
}

// A line as a typesetter hands it out: a stretch of the typesetter's string set in one line,
// with its typographic bounds as measured (1 point = 1 unit). Indexes count in the
// typesetter's string.
class ORVIK_EXPORT TextLine {
public:
    // A run of glyphs of one font within the line.
    struct Run {
        qsizetype location = 0; // in the typesetter's string
        qsizetype length = 0;
        // Positions relative to the line's origin on its baseline, y growing downward.
        QList<QGlyphRun> glyphs;
    };

    TextLine(std::shared_ptr<const linelayout::Segment> segment, int lineIndex,
             qsizetype location, qsizetype length, qreal width, qreal ascent, qreal descent,
             qreal leading);

    qsizetype location() const { return m_location; }
    qsizetype length() const { return m_length; }
    qreal typographicWidth() const { return m_width; }
    qreal ascent() const { return m_ascent; }
    qreal descent() const { return m_descent; }
    qreal leading() const { return m_leading; }

    // The x offset of the caret before the character at the index.
    qreal offsetForStringIndex(qsizetype index) const;
    // The index of the caret position nearest the point (x from the line's origin).
    qsizetype stringIndexForPosition(const QPointF &position) const;
    QList<Run> glyphRuns() const;

private:
    std::shared_ptr<const linelayout::Segment> m_segment;
    int m_lineIndex = 0;
    qsizetype m_location = 0;
    qsizetype m_length = 0;
    qreal m_width = 0;
    qreal m_ascent = 0;
    qreal m_descent = 0;
    qreal m_leading = 0;
};
