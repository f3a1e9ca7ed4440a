#pragma once

#include "framework/ParagraphStyle.h"
#include "framework/RichString.h"
#include "framework/TextLine.h"

#include <QFont>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace linelayout {

// A stretch of text up to a hard line break (not included), typeset as one QTextLayout.
// Layouts are made again on demand for hit-testing and drawing, so the lines keep only this.
struct Segment {
    QString text;
    QList<QTextLayout::FormatRange> formats;
    QFont font;            // for an empty stretch
    qsizetype start = 0;   // in the typesetter's string
    qreal breakWidth = 0;

    // The stretch laid out into lines of breakWidth, each at x 0 with its baseline at y 0.
    const QTextLayout &laidOut() const;

private:
    mutable std::shared_ptr<QTextLayout> m_layout;
};

// Lays out `layout` in lines of `width`, at least one character (or the empty text) per line.
void layoutLines(QTextLayout &layout, qreal width);

// Length of the hard line break at `index` (\r\n is 2), or 0 when none starts there.
qsizetype lineBreakLength(const QString &text, qsizetype index);

// The paragraph holding `index`, with its separator (\n, \r, \r\n or U+2029).
orvik::Range paragraphRange(const QString &text, qsizetype index);

// The Core Text paragraph style among the attributes; none when they have none.
std::optional<orvik::CTParagraphStyle> paragraphStyle(const QVariant &value);

// Suggests line breaks over a string, one line after the other.
class Typesetter {
public:
    explicit Typesetter(orvik::RichString text);

    qsizetype length() const { return m_text.length(); }
    const orvik::RichString &text() const { return m_text; }

    // The line starting at `start` that fits `width`: at least one character, and never past
    // a hard line break, which belongs to the line it ends.
    std::shared_ptr<TextLine> suggestLine(qsizetype start, qreal width);

private:
    void typesetSegment(qsizetype start, qreal width);
    QFont qtFont(const QVariant &fontValue);

    orvik::RichString m_text;
    std::vector<std::shared_ptr<TextLine>> m_pending; // lines of the last segment
    size_t m_next = 0;
    qreal m_width = 0;
    std::vector<std::pair<QVariant, QFont>> m_fonts;
};

} // namespace linelayout
