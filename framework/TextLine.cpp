/*
 * Answers position queries for one line of a laid-out segment. Callers use indexes into the whole
 * text while the layout counts from the segment's start, so each method adds or subtracts that
 * start.
 */
#include "framework/TextLine.h"

#include "framework/LineTypesetter_p.h"

#include <algorithm>

TextLine::TextLine(std::shared_ptr<const linelayout::Segment> segment, int lineIndex,
                   qsizetype location, qsizetype length, qreal width, qreal ascent, qreal descent,
                   qreal leading)
    : m_segment(std::move(segment)), m_lineIndex(lineIndex), m_location(location), m_length(length),
      m_width(width), m_ascent(ascent), m_descent(descent), m_leading(leading)
{
}

qreal TextLine::offsetForStringIndex(qsizetype index) const
{
    const QTextLine line = m_segment->laidOut().lineAt(m_lineIndex);
    if (!line.isValid())
        return 0;
    // With a start of 20 and 10 characters, index 35 becomes 10 and index 5 becomes 0.
    const qsizetype position = std::clamp<qsizetype>(index - m_segment->start, 0, m_segment->text.size());
    return line.cursorToX(int(position));
}

qsizetype TextLine::stringIndexForPosition(const QPointF &position) const
{
    const QTextLine line = m_segment->laidOut().lineAt(m_lineIndex);
    if (!line.isValid())
        return m_location;
    // Only x matters; the nearest gap between characters is chosen.
    return m_segment->start + line.xToCursor(position.x(), QTextLine::CursorBetweenCharacters);
}

QList<TextLine::Run> TextLine::glyphRuns() const
{
    const QTextLayout &layout = m_segment->laidOut();
    const QTextLine line = layout.lineAt(m_lineIndex);
    QList<Run> runs;
    if (!line.isValid())
        return runs;
    const int lineStart = line.textStart();
    const int lineEnd = lineStart + line.textLength();
    // Cut the line where the fonts change.
    QList<int> cuts{lineStart, lineEnd};
    // For a line from 10 to 20 and formats meeting at 14, the cut 14 is added twice; after sorting
    // and removing duplicates the runs are 10 to 14 and 14 to 20. An empty line keeps one cut and
    // gives no runs.
    for (const QTextLayout::FormatRange &format : m_segment->formats)
        for (const int cut : {format.start, format.start + format.length})
            if (cut > lineStart && cut < lineEnd)
                cuts.append(cut);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (qsizetype i = 0; i + 1 < cuts.size(); ++i) {
        Run run;
        run.location = m_segment->start + cuts[i];
        run.length = cuts[i + 1] - cuts[i];
        // The layout takes segment positions, unlike run.location.
        run.glyphs = layout.glyphRuns(cuts[i], int(run.length));
        runs.append(run);
    }
    return runs;
}
