/*
 * Breaks a text into lines, stacks them in one frame and, after an edit, replaces the lines of the
 * edited stretch. A full layout measures from index 0; the ranged relayout measures the new text
 * alone and splices the result between the kept neighbours, falling back to a full layout when the
 * edit does not fit line boundaries. The lines are held both as a linked list from m_topLine and
 * as the frame's array, and the two must stay in the same order because index lookup searches the
 * array. The free functions at the end draw glyph runs.
 */
#include "framework/RBFramesetter.h"

#include "framework/AttributeKeys.h"
#include "framework/LineTypesetter_p.h"
#include "framework/RBFrame.h"
#include "framework/RBLine.h"

#include <QDebug>
#include <QPainter>

#include <algorithm>
#include <cmath>

using orvik::Range;

// Carries the typesetter and the current paragraph from one measureLine call to the next. The
// paragraph is in text-storage indexes and starts as NotFound, so the first line measured takes
// the paragraph-start path.
struct RBFramesetter::MeasureState {
    linelayout::Typesetter typesetter;
    qsizetype base = 0; // text-storage index of the typesetter's index 0
    // In unscaled units: a 600-point container at scaling 2 breaks lines at 300.
    qreal breakWidth = 0;
    Range paragraph{NotFound, 0};
};

RBFramesetter::RBFramesetter(std::shared_ptr<orvik::RichString> textStorage)
    : m_textStorage(std::move(textStorage))
{
}

RBFramesetter::~RBFramesetter() = default;

// Zero, negative and non-finite values are refused, as the container width is divided by the
// scaling. Present lines stay as they are until the next layout.
bool RBFramesetter::setDocumentScaling(double scaling)
{
    if (!std::isfinite(scaling) || scaling <= 0)
        return false;
    m_documentScaling = scaling;
    return true;
}

void RBFramesetter::invalidateLayout()
{
    // The old frame must go first: layoutUsingTypesetter appends, while the other methods read
    // m_frames.first().
    m_frames.clear();
    m_topLine.reset();
    layoutUsingTypesetter();
}

// Needs a text storage, which the callers check. `start` counts within the typesetter's text,
// while style lookups and the line's range use `start + base`. `y` moves in a full layout and is
// left alone otherwise.
std::shared_ptr<RBLine> RBFramesetter::measureLine(MeasureState &state, qsizetype start,
                                                   bool fullLayout, qreal &y) const
{
    using linelayout::paragraphStyle;
    const orvik::RichString &text = *m_textStorage;
    const QString &key = orvik::AttributeKey::CTParagraphStyle;
    const qsizetype absolute = start + state.base;
    const std::shared_ptr<TextLine> ctLine = state.typesetter.suggestLine(start, state.breakWidth);

    const std::optional<orvik::CTParagraphStyle> style = paragraphStyle(text.attributeAt(key, absolute));
    qreal lineSpacing = style ? style->lineSpacing : 0;
    qreal before = 0;
    qreal after = 0;
    const Range &paragraph = state.paragraph;
    // A line outside the remembered paragraph opens a new one. It carries both its own paragraph's
    // spacing before and the previous paragraph's spacing after; later lines of the paragraph get
    // 0 for both.
    if (paragraph.location == NotFound || absolute < paragraph.location || absolute >= paragraph.end()) {
        before = style ? style->paragraphSpacingBefore : 0;
        state.paragraph = linelayout::paragraphRange(text.string(), absolute);
        std::optional<orvik::CTParagraphStyle> previous;
        if (fullLayout) {
            // Lines come in text order here, so the character before a new paragraph belongs to
            // the previous one.
            if (absolute > 0)
                previous = paragraphStyle(text.attributeAt(key, absolute - 1));
        } else if (state.paragraph.location > 0) {
            // In a relayout the measured line may start inside its paragraph, so the step back
            // goes from the paragraph's own start.
            const Range previousParagraph = linelayout::paragraphRange(text.string(), state.paragraph.location - 1);
            previous = paragraphStyle(text.attributeAt(key, previousParagraph.location));
        }
        after = previous ? previous->paragraphSpacing : 0;
    }
    const qreal scale = m_documentScaling;
    lineSpacing *= scale;
    before *= scale;
    after *= scale;

    auto line = std::make_shared<RBLine>();
    line->setCTLine(ctLine);
    line->setRange({absolute, ctLine->length()});
    // The width stays in the typesetter's units, while the heights below are scaled.
    line->setWidth(ctLine->typographicWidth());
    line->setAscent(ctLine->ascent() * scale);
    line->setDescent(ctLine->descent() * scale);
    line->setLeading(ctLine->leading() * scale);
    line->setLineSpacing(lineSpacing);
    line->setParagraphSpacingBefore(before);
    line->setParagraphSpacingAfter(after);
    // With ascent 12, descent 4, line spacing 2 and no other spacing, the first origin is at 7, y
    // moves on to 19 and the next origin is at 26. spliceLines repeats this sum, so the two must
    // stay in step.
    if (fullLayout) {
        // The scaled descent, as the relayout moves lines with it.
        y += line->descent() + lineSpacing + 1.0;
        line->setOrigin(QPointF(0, y));
        y += line->ascent() + line->leading() + before + after;
    }
    return line;
}

// Refreshes the previous paragraph's spacing held by the line after an edit. `location` is passed
// separately because the line's own range still has its place from before the edit. The result
// tells whether the spacing changed; a line that opens no paragraph is left alone.
bool RBFramesetter::respaceParagraphStart(RBLine &line, qsizetype location) const
{
    const QString &string = m_textStorage->string();
    if (location >= string.size() || linelayout::paragraphRange(string, location).location != location)
        return false;
    qreal after = 0;
    if (location > 0) {
        const Range previous = linelayout::paragraphRange(string, location - 1);
        const std::optional<orvik::CTParagraphStyle> style = linelayout::paragraphStyle(
            m_textStorage->attributeAt(orvik::AttributeKey::CTParagraphStyle, previous.location));
        after = style ? style->paragraphSpacing * m_documentScaling : 0;
    }
    const bool changed = after != line.paragraphSpacingAfter();
    line.setParagraphSpacingAfter(after);
    return changed;
}

void RBFramesetter::alignLine(RBLine &line) const
{
    const std::optional<orvik::CTParagraphStyle> style = paragraphAttributesOfLine(line);
    line.adjustTextAlignmentForWidth(m_containerSize.width(), style ? &*style : nullptr);
}

void RBFramesetter::layoutUsingTypesetter()
{
    if (!m_textStorage)
        return;
    const qsizetype length = m_textStorage->length();
    auto frame = std::make_shared<RBFrame>();
    frame->setPathBoundingBox(QRectF(10, 10, m_containerSize.width(), 200));
    frame->setRange({0, length});
    frame->setDocumentScaling(m_documentScaling);
    m_frames.append(frame);

    MeasureState state{linelayout::Typesetter(*m_textStorage), 0,
                       m_containerSize.width() / m_documentScaling};
    qreal y = 0;
    quint64 number = 0;
    std::shared_ptr<RBLine> previous;
    // Each line must cover at least one character, or the index would stand still.
    for (qsizetype index = 0; index < length;) {
        std::shared_ptr<RBLine> line = measureLine(state, index, true, y);
        // The typesetter covers the whole text here, so its positions equal text indexes.
        line->setBaseLocation(0);
        line->setParentFrame(frame);
        line->setPreviousLine(previous);
        line->setLineNumber(number++);
        alignLine(*line);
        frame->lines().append(line);
        if (!previous)
            m_topLine = line;
        index += line->range().length;
        previous = std::move(line);
    }
    const QRectF box = frame->pathBoundingBox();
    // The box's top offset of 10 is added: text ending at y 38 in a 600-wide container suggests
    // 600 by 48.
    m_suggestedContainerSize = QSizeF(box.width(), y + box.y());
}

// Lays out an edited stretch again. `oldRange` is in the indexes of the present lines, `newRange`
// in those of the text, which must already hold the edit. {NotFound, 0} means there is no text
// storage, and {0, 0} comes back after a full layout.
Range RBFramesetter::invalidateLayout(Range oldRange, Range newRange)
{
    if (!m_textStorage)
        return {NotFound, 0};
    if (m_frames.isEmpty()) {
        invalidateLayout();
        return {0, 0};
    }
    const orvik::RichString &text = *m_textStorage;

    // The relayout splices lines between the line before and the line after the edit; that
    // needs both ranges to begin and end on line boundaries of the present lines.
    bool onBoundaries = oldRange.location >= 0 && oldRange.length >= 0 && newRange.length >= 0
        && oldRange.location == newRange.location && newRange.end() <= text.length();
    std::shared_ptr<RBLine> before;
    std::shared_ptr<RBLine> after;
    if (onBoundaries && oldRange.location > 0) {
        // The line holding the character before the edit must end exactly where the edit starts.
        before = lineAtIndex(oldRange.location - 1);
        onBoundaries = before && before->range().end() == oldRange.location;
    }
    if (onBoundaries) {
        bool holds = false;
        std::shared_ptr<RBLine> found = findLine(oldRange.end(), &holds);
        if (holds) {
            after = std::move(found);
            onBoundaries = after->range().location == oldRange.end();
        } else {
            // When no line holds the end of the old range, that end must be the end of the last
            // line, or 0 if there are no lines; `after` then stays null.
            onBoundaries = found ? found->range().end() == oldRange.end() : oldRange.end() == 0;
        }
    }
    if (!onBoundaries) {
        invalidateLayout();
        return {0, 0};
    }

    evaluateLines();

    qreal oldHeight = 0;
    qsizetype oldCount = 0;
    // The old heights are summed now, because the splice takes these lines out of the list.
    for (auto line = before ? before->nextLine() : m_topLine; line && line != after; line = line->nextLine()) {
        oldHeight += line->occupiedFrame().height();
        ++oldCount;
    }

    // The typesetter sees the new text alone: with newRange.location 40, its index 5 is text index
    // 45.
    MeasureState state{linelayout::Typesetter(text.substring(newRange)), newRange.location,
                       m_containerSize.width() / m_documentScaling};
    QList<std::shared_ptr<RBLine>> lines;
    qreal newHeight = 0;
    quint64 number = before ? before->lineNumber() + 1 : 0;
    qreal unused = 0;
    for (qsizetype index = 0; index < newRange.length;) {
        std::shared_ptr<RBLine> line = measureLine(state, index, false, unused);
        line->setBaseLocation(newRange.location);
        line->setOrigin(QPointF(0, 0));
        if (!lines.isEmpty())
            line->setPreviousLine(lines.last());
        line->setLineNumber(number++);
        newHeight += line->occupiedFrame().height();
        index += line->range().length;
        lines.append(std::move(line));
    }

    // This must come before the splice, which stacks the lines with the spacing set here.
    const bool respaced = after && respaceParagraphStart(*after, newRange.end());
    // A failed splice has already run a full layout, hence the same answer as above.
    if (!spliceLines(lines, before, after, newRange.length - oldRange.length))
        return {0, 0};

    const std::shared_ptr<RBFrame> topFrame = m_topLine ? m_topLine->parentFrame() : nullptr;
    const std::shared_ptr<RBLine> last = m_frames.first()->lines().isEmpty() ? nullptr : m_frames.first()->lines().last();
    m_suggestedContainerSize = QSizeF(topFrame ? topFrame->pathBoundingBox().width() : 0,
                                      last ? last->occupiedFrame().bottom() : 0);

    Range answer{before ? before->range().end() : 0, 0};
    // With equal height and line count and unchanged spacing, the lines from `after` on keep their
    // place, so the answer covers the new lines alone: old {40, 10} and new {40, 12} give {40,
    // 12}. Otherwise the length stays 0.
    if (oldHeight == newHeight && oldCount == lines.size() && after && !respaced)
        answer.length = after->range().location - answer.location;
    return answer;
}

void RBFramesetter::insertLines(const QList<std::shared_ptr<RBLine>> &lines,
                                const std::shared_ptr<RBLine> &from,
                                const std::shared_ptr<RBLine> &to, qsizetype offset)
{
    // The result can be dropped, since a failure is already answered by a full layout.
    spliceLines(lines, from, to, offset);
}

// Replaces the lines strictly between `from` and `to`, where null stands for the start or the end
// of the list. `offset` shifts the text ranges of the lines from `to` on. The checks run before
// any link is changed, and a failed one leads to a full layout.
bool RBFramesetter::spliceLines(const QList<std::shared_ptr<RBLine>> &lines,
                                const std::shared_ptr<RBLine> &from,
                                const std::shared_ptr<RBLine> &to, qsizetype offset)
{
    const std::shared_ptr<RBFrame> frame = m_frames.isEmpty() ? nullptr : m_frames.first();
    // `to` must follow `from` in the present list, else the splice would make a cycle.
    bool linked = frame && (!from || from->parentFrame() == frame) && (!to || to->parentFrame() == frame);
    QList<std::shared_ptr<RBLine>> removed;
    if (linked) {
        std::shared_ptr<RBLine> line = from ? from->nextLine() : m_topLine;
        for (; line && line != to; line = line->nextLine())
            removed.append(line);
        linked = line == to;
    }
    for (const std::shared_ptr<RBLine> &line : lines)
        linked = linked && line && line != from && line != to && !line->parentFrame();
    // With `from` at 2 and `to` at 5 these are 3 and 5, so two lines go. The difference must match
    // the walk above, which ties the array to the list.
    const qsizetype keptBefore = linked && from ? indexInFrame(*frame, from) + 1 : 0;
    const qsizetype keptAfter = linked && to ? indexInFrame(*frame, to) : (frame ? frame->lines().size() : 0);
    linked = linked && keptBefore >= 0 && keptAfter - keptBefore == removed.size();
    if (!linked) {
        invalidateLayout();
        return false;
    }

    if (lines.isEmpty()) {
        if (from)
            from->setNextLine(to);
        if (to)
            to->setPreviousLine(from);
        if (!from)
            m_topLine = to;
    } else {
        if (to)
            to->setPreviousLine(lines.last());
        else
            lines.last()->setNextLine(nullptr);
        lines.first()->setPreviousLine(from);
        if (!from)
            m_topLine = lines.first();
    }

    // The frame's lines are the list in order, so the new list is the lines up to `from`,
    // the new lines and the lines from `to` on; one pass over it moves, numbers and aligns.
    const QList<std::shared_ptr<RBLine>> &old = frame->lines();
    QList<std::shared_ptr<RBLine>> frameLines;
    frameLines.reserve(keptBefore + lines.size() + (old.size() - keptAfter));
    frameLines.append(old.mid(0, keptBefore));
    frameLines.append(lines);
    frameLines.append(old.mid(keptAfter));
    const qsizetype firstMoved = keptBefore + lines.size();

    // Paragraph styles come from one walk over the runs, as the lines are in text order.
    const QList<orvik::AttributeRun> &runs = m_textStorage->runs();
    const qsizetype length = m_textStorage->length();
    qsizetype run = 0;
    // No run has index -1, so the first lookup fetches a style; later lines in the same run reuse
    // it.
    qsizetype styleRun = -1;
    std::optional<orvik::CTParagraphStyle> style;
    qreal y = from ? from->occupiedFrame().bottom() : 0;
    for (qsizetype i = 0; i < frameLines.size(); ++i) {
        RBLine &line = *frameLines[i];
        // Range and base move together, so an index minus its base still finds the same run. New
        // lines already have their final ranges.
        if (i >= firstMoved) {
            const Range range = line.range();
            line.setRange({range.location + offset, range.length});
            line.setBaseLocation(line.baseLocation() + offset);
        }
        // Lines before the splice keep their place and number; for them just the alignment is
        // worked out again.
        if (i >= keptBefore) {
            const qreal lineY = y + line.descent() + line.lineSpacing() + 1.0;
            line.setOrigin(QPointF(line.origin().x(), lineY));
            line.setLineNumber(quint64(i));
            line.setParentFrame(frame);
            y = lineY + line.ascent() + line.leading() + line.paragraphSpacingAfter()
                + line.paragraphSpacingBefore();
        }
        const qsizetype location = line.range().location;
        if (location < 0 || location >= length) {
            alignLine(line); // tells of the illegal location
            continue;
        }
        while (run < runs.size() && runs[run].range.end() <= location)
            ++run;
        if (run != styleRun) {
            styleRun = run;
            style = run < runs.size()
                ? linelayout::paragraphStyle(runs[run].attributes.value(orvik::AttributeKey::CTParagraphStyle))
                : std::nullopt;
        }
        line.adjustTextAlignmentForWidth(m_containerSize.width(), style ? &*style : nullptr);
    }
    frame->setLines(std::move(frameLines));

    // Without a parent frame a removed line is refused as `from` or `to`, but it may be passed in
    // again as a new line.
    for (const std::shared_ptr<RBLine> &line : removed)
        line->setParentFrame(nullptr);
    evaluateLines();
    return true;
}

qsizetype RBFramesetter::indexInFrame(const RBFrame &frame, const std::shared_ptr<RBLine> &line)
{
    // Line numbers are the lines' places in the frame.
    const QList<std::shared_ptr<RBLine>> &lines = frame.lines();
    const qsizetype number = qsizetype(line->lineNumber());
    // The number can be out of date, so the slot is checked first. The linear search is the
    // fallback and gives -1 for an unknown line.
    if (number < lines.size() && lines[number] == line)
        return number;
    return lines.indexOf(line);
}

std::shared_ptr<RBLine> RBFramesetter::findLine(qsizetype index, bool *holds) const
{
    *holds = false;
    if (m_frames.isEmpty())
        return nullptr;
    // The frame holds the list's lines in text order.
    const QList<std::shared_ptr<RBLine>> &lines = m_frames.first()->lines();
    if (lines.isEmpty())
        return nullptr;
    // Finds the first line starting after the index, which makes the one before it the candidate.
    // With lines at 0, 10 and 25, index 12 stops at 25 and picks the line at 10.
    const auto after = std::upper_bound(lines.begin(), lines.end(), index,
                                        [](qsizetype i, const std::shared_ptr<RBLine> &line) {
        return i < line->range().location;
    });
    if (after != lines.begin()) {
        const std::shared_ptr<RBLine> &line = *(after - 1);
        if (index < line->range().end()) {
            *holds = true;
            return line;
        }
    }
    // An index that no line covers gets the last line, with *holds left false.
    return lines.last();
}

std::shared_ptr<RBLine> RBFramesetter::lineAtIndex(qsizetype index) const
{
    bool holds = false;
    return findLine(index, &holds);
}

std::optional<TextLine::Run> RBFramesetter::runAtIndex(qsizetype index) const
{
    const std::shared_ptr<RBLine> line = lineAtIndex(index);
    if (!line || !line->CTLine())
        return std::nullopt;
    // Run positions count from the start of the typesetter's text: base 40 turns index 45 into 5.
    const qsizetype position = index - line->baseLocation();
    for (const TextLine::Run &run : line->CTLine()->glyphRuns())
        if (run.location <= position && position < run.location + run.length)
            return run;
    return std::nullopt;
}

std::shared_ptr<RBLine> RBFramesetter::lastLine() const
{
    // Walks the list from its start, so the cost grows with the number of lines; null when there
    // are none.
    RBLineEnumerator enumerator = lineEnumerator();
    std::shared_ptr<RBLine> last;
    while (std::shared_ptr<RBLine> line = enumerator.nextObject())
        last = line;
    return last;
}

std::optional<orvik::CTParagraphStyle> RBFramesetter::paragraphAttributesOfLine(const RBLine &line) const
{
    const qsizetype location = line.stringRange().location;
    // spliceLines relies on this warning for lines that lie outside the text.
    if (!m_textStorage || location == NotFound || location < 0 || location >= m_textStorage->length()) {
        qWarning("** Illegal location (%ld) **", long(location));
        return std::nullopt;
    }
    return linelayout::paragraphStyle(
        m_textStorage->attributeAt(orvik::AttributeKey::CTParagraphStyle, location));
}

void RBRunDrawWithScaling(const TextLine::Run &run, QPainter *context, Range range,
                          quintptr reserved, bool noScaling, double scale)
{
    if (!context) {
        qWarning("*** context is nil ***");
        return;
    }
    context->save();
    if (!noScaling)
        context->scale(scale, scale);
    const qsizetype first = std::max<qsizetype>(range.location, 0);
    // The range counts glyphs, not characters, and a length of 0 means up to the last glyph.
    const qsizetype end = range.length > 0 ? first + range.length : std::numeric_limits<qsizetype>::max();
    qsizetype index = 0;
    for (const QGlyphRun &glyphs : run.glyphs) {
        const QList<quint32> indexes = glyphs.glyphIndexes();
        const QList<QPointF> positions = glyphs.positions();
        // Cuts the range to this glyph run. For runs of 5 and 4 glyphs, range {3, 4} draws glyphs
        // 3 and 4 of the first and 0 and 1 of the second.
        const qsizetype from = std::clamp<qsizetype>(first - index, 0, indexes.size());
        const qsizetype to = std::clamp<qsizetype>(end - index, 0, indexes.size());
        index += indexes.size();
        if (from >= to)
            continue;
        QGlyphRun part = glyphs;
        part.setGlyphIndexes(indexes.mid(from, to - from));
        // The positions are kept unshifted, so a partial draw lands where the full run would put
        // those glyphs.
        part.setPositions(positions.mid(from, to - from));
        context->drawGlyphRun(QPointF(0, 0), part);
    }
    context->restore();
}

void RBRunDraw(const TextLine::Run &run, QPainter *context, Range range, quintptr reserved,
               bool noScaling)
{
    // At scale 1.0 the picture is the same whatever noScaling says.
    RBRunDrawWithScaling(run, context, range, 0, noScaling, 1.0);
}
