#pragma once

#include "framework/OrvikGlobal.h"
#include "framework/ParagraphStyle.h"
#include "framework/RBLineEnumerator.h"
#include "framework/RichString.h"
#include "framework/TextLine.h"

#include <QList>
#include <QSizeF>

#include <limits>
#include <memory>
#include <optional>

class QPainter;
class RBFrame;
class RBLine;

// Lays out a rich text (Core Text attributes: fonts and paragraph styles) into one frame of
// a given width as a linked list of lines, and lays out again only an edited range after an
// edit. y grows from each line to the next. The scale enlarges the text: lines break at the
// container width divided by it, and metrics and spacings are multiplied by it.
class ORVIK_EXPORT RBFramesetter {
public:
    static constexpr qsizetype NotFound = std::numeric_limits<qsizetype>::max();

    // Keeps the text (shared, not copied): the caller edits it and then asks for a relayout.
    // Lays nothing out.
    explicit RBFramesetter(std::shared_ptr<orvik::RichString> textStorage);
    virtual ~RBFramesetter();
    RBFramesetter(const RBFramesetter &) = delete;
    RBFramesetter &operator=(const RBFramesetter &) = delete;

    const std::shared_ptr<orvik::RichString> &textStorage() const { return m_textStorage; }

    // Drops the frames and lines and lays the whole text out again.
    void invalidateLayout();
    void layoutUsingTypesetter();
    // After the caller replaced the characters of `oldRange` by those of `newRange` (ranges
    // starting and ending on line boundaries, such as the paragraphs of the edit), typesets
    // the new range only and moves the lines after it. Answers the range from the end of the
    // line before the edit over which nothing moved (length 0 when something did);
    // (NotFound, 0) without a text. Ranges off the line boundaries, or no layout yet, lay
    // everything out again and answer (0, 0).
    orvik::Range invalidateLayout(orvik::Range oldRange, orvik::Range newRange);
    // Replaces the lines between `from` and `to` (either none for the ends) by `lines` and
    // moves `to` and the lines after it by `offset` characters. When `to` does not follow
    // `from` in the list, lays everything out again instead.
    void insertLines(const QList<std::shared_ptr<RBLine>> &lines, const std::shared_ptr<RBLine> &from,
                     const std::shared_ptr<RBLine> &to, qsizetype offset);

    RBLineEnumerator lineEnumerator() const { return RBLineEnumerator(m_topLine); }
    std::shared_ptr<RBLine> topLine() const { return m_topLine; }
    // The first line holding the index; else the last line; none without lines.
    std::shared_ptr<RBLine> lineAtIndex(qsizetype index) const;
    // The glyph run of lineAtIndex() holding the index; none when no run does.
    std::optional<TextLine::Run> runAtIndex(qsizetype index) const;
    std::shared_ptr<RBLine> lastLine() const;
    // The paragraph style at the line's first character; none (and a warning) when that is
    // not in the text.
    std::optional<orvik::CTParagraphStyle> paragraphAttributesOfLine(const RBLine &line) const;

    // A hook for subclasses, called as a relayout begins and as an insertion ends.
    virtual void evaluateLines() {}

    const QList<std::shared_ptr<RBFrame>> &frames() const { return m_frames; }
    QSizeF containerSize() const { return m_containerSize; }
    void setContainerSize(const QSizeF &size) { m_containerSize = size; }
    QSizeF suggestedContainerSize() const { return m_suggestedContainerSize; }
    QSizeF suggestedSize() const { return m_suggestedSize; }
    double documentScaling() const { return m_documentScaling; }
    // Refuses (and answers false for) a scale that is not a finite number above 0. Neither
    // setter lays out again.
    bool setDocumentScaling(double scaling);

private:
    struct MeasureState;
    // Algorithm of both layouts for the line at `start` of the typesetter's string; the full
    // layout also places it at `y` and moves `y` past it.
    std::shared_ptr<RBLine> measureLine(MeasureState &state, qsizetype start, bool fullLayout,
                                        qreal &y) const;
    void alignLine(RBLine &line) const;
    // A kept line that begins a paragraph at `location` of the edited text takes its spacing
    // after from the paragraph now before it, which the edit may have replaced; true when
    // that changed it.
    bool respaceParagraphStart(RBLine &line, qsizetype location) const;
    static qsizetype indexInFrame(const RBFrame &frame, const std::shared_ptr<RBLine> &line);
    // The line holding the index, else the last line (and *holds false).
    std::shared_ptr<RBLine> findLine(qsizetype index, bool *holds) const;
    // False when it laid everything out again instead.
    bool spliceLines(const QList<std::shared_ptr<RBLine>> &lines, const std::shared_ptr<RBLine> &from,
                     const std::shared_ptr<RBLine> &to, qsizetype offset);

    std::shared_ptr<orvik::RichString> m_textStorage;
    double m_documentScaling = 1.0;
    QSizeF m_containerSize{300, 3.4028234663852886e38};
    QSizeF m_suggestedContainerSize;
    QList<std::shared_ptr<RBFrame>> m_frames;
    std::shared_ptr<RBLine> m_topLine;
    QSizeF m_suggestedSize;
};

// Draws the glyphs `range` of the run (length 0: to its end) with the run's origin at the
// painter's origin, scaled by `scale` unless `noScaling`. `reserved` is not used.
ORVIK_EXPORT void RBRunDrawWithScaling(const TextLine::Run &run, QPainter *context,
                                       orvik::Range range, quintptr reserved, bool noScaling,
                                       double scale);
ORVIK_EXPORT void RBRunDraw(const TextLine::Run &run, QPainter *context, orvik::Range range,
                            quintptr reserved, bool noScaling);
