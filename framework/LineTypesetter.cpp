/*
 * Breaks attributed text into lines by letting QTextLayout wrap one stretch at a time, up to the
 * next hard break. A call to suggestLine hands out the next waiting line, or has typesetSegment
 * lay out a new stretch when the start or width asked for does not match. The lines of a stretch
 * share one Segment, which keeps the inputs of the layout and rebuilds it on demand in laidOut.
 * Both paths go through makeLayout and layoutLines, so a line's index means the same line in
 * either layout.
 */
#include "framework/LineTypesetter_p.h"

#include "framework/AttributeKeys.h"
#include "framework/Font.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextOption>

#include <algorithm>

namespace linelayout {

namespace {

constexpr qreal kLogicalDpi = orvik::PointDeviceDpi;

QTextOption layoutOption()
{
    QTextOption option;
    // A word wider than the line is broken inside rather than left to overflow.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    return option;
}

std::unique_ptr<QTextLayout> makeLayout(const Segment &segment)
{
    auto layout = std::make_unique<QTextLayout>(segment.text, segment.font, orvik::pointDevice());
    layout->setTextOption(layoutOption());
    if (!segment.formats.isEmpty())
        layout->setFormats(segment.formats);
    return layout;
}

bool isParagraphSeparator(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x2029);
}

} // namespace

const QTextLayout &Segment::laidOut() const
{
    // Built at the first call and then kept, so text, font, formats and breakWidth must be final
    // before anyone calls this.
    if (!m_layout) {
        std::shared_ptr<QTextLayout> layout = makeLayout(*this);
        // With the cache off, QTextLayout drops its shaping data at endLayout and would have to
        // shape the text again when it is used.
        layout->setCacheEnabled(true);
        layoutLines(*layout, breakWidth);
        m_layout = std::move(layout);
    }
    return *m_layout;
}

void layoutLines(QTextLayout &layout, qreal width)
{
    const QString &text = layout.text();
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max<qreal>(width, 0));
        // A width of 0, or one narrower than the first character, can give a line without text;
        // left so, the loop would not advance.
        if (line.textLength() == 0 && line.textStart() < text.size()) {
            // Nothing fits: the line takes one character as the user sees it.
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
            finder.setPosition(line.textStart());
            const qsizetype next = finder.toNextBoundary();
            // The length is in UTF-16 units: an "e" followed by a combining accent takes 2.
            // Without a further boundary the line takes the rest of the text.
            line.setNumColumns(int((next > line.textStart() ? next : text.size()) - line.textStart()));
        }
        // Moving the line up by its ascent puts the baseline at y 0, so the lines lie over one
        // another and the user of the layout places them.
        line.setPosition(QPointF(0, -line.ascent()));
    }
    layout.endLayout();
}

// Knows more breaks than isParagraphSeparator: U+2028 and U+0085 end a line but not a paragraph.
qsizetype lineBreakLength(const QString &text, qsizetype index)
{
    if (index < 0 || index >= text.size())
        return 0;
    const QChar c = text.at(index);
    if (c == u'\r')
        return index + 1 < text.size() && text.at(index + 1) == u'\n' ? 2 : 1;
    return c == u'\n' || c == QChar(0x2029) || c == QChar(0x2028) || c == QChar(0x0085) ? 1 : 0;
}

orvik::Range paragraphRange(const QString &text, qsizetype index)
{
    const qsizetype size = text.size();
    index = std::clamp<qsizetype>(index, 0, size);
    // An index between \r and \n moves back to the \r, or the \n would pass for a paragraph of its
    // own. In "a\r\nb" index 2 becomes 1, and the result is start 0, length 3.
    if (index > 0 && index < size && text.at(index) == u'\n' && text.at(index - 1) == u'\r')
        --index;
    qsizetype start = index;
    while (start > 0 && !isParagraphSeparator(text.at(start - 1)))
        --start;
    qsizetype end = index;
    while (end < size && !isParagraphSeparator(text.at(end)))
        ++end;
    if (end < size)
        end += text.at(end) == u'\r' && end + 1 < size && text.at(end + 1) == u'\n' ? 2 : 1;
    return {start, end - start};
}

std::optional<orvik::CTParagraphStyle> paragraphStyle(const QVariant &value)
{
    // The type must match exactly; a value that could merely be converted gives none.
    if (value.metaType() != QMetaType::fromType<orvik::CTParagraphStyle>())
        return std::nullopt;
    return value.value<orvik::CTParagraphStyle>();
}

Typesetter::Typesetter(orvik::RichString text) : m_text(std::move(text)) {}

std::shared_ptr<TextLine> Typesetter::suggestLine(qsizetype start, qreal width)
{
    // Asking in order lays out a stretch once; a repeated start, a jump or another width typesets
    // again from that start. typesetSegment leaves at least one line in m_pending, so the access
    // below is valid.
    if (m_next >= m_pending.size() || m_width != width || m_pending[m_next]->location() != start)
        typesetSegment(start, width);
    return m_pending[m_next++];
}

void Typesetter::typesetSegment(qsizetype start, qreal width)
{
    const QString &string = m_text.string();
    qsizetype end = start;
    while (end < string.size() && lineBreakLength(string, end) == 0)
        ++end;
    const qsizetype separator = lineBreakLength(string, end);

    auto segment = std::make_shared<Segment>();
    segment->text = string.mid(start, end - start);
    segment->start = start;
    segment->breakWidth = width;
    const QVariant startFont = m_text.attributeAt(orvik::AttributeKey::CTFont, start);
    segment->font = qtFont(startFont);
    m_text.enumerateAttribute(orvik::AttributeKey::CTFont, {start, end - start},
                              [&](const QVariant &value, orvik::Range range) {
        // One font over the whole stretch needs no format, since the layout is made with it.
        if (range.location == start && range.end() == end && value == startFont)
            return; // the layout's own font
        QTextLayout::FormatRange format;
        // Formats count from the start of the segment's text, not of the whole string.
        format.start = int(range.location - start);
        format.length = int(range.length);
        format.format.setFont(qtFont(value));
        segment->formats.append(format);
    });

    // This layout serves to measure the lines and is dropped on return.
    std::unique_ptr<QTextLayout> layout = makeLayout(*segment);
    layoutLines(*layout, width);

    m_pending.clear();
    m_next = 0;
    m_width = width;
    const int count = layout->lineCount();
    for (int i = 0; i < count; ++i) {
        const QTextLine line = layout->lineAt(i);
        // The hard break was cut from the laid-out text, so its length goes to the last line and
        // the next start follows on. "ab cd\r\nef" wrapped after the space gives lengths 3 and 2 +
        // 2, and the next line starts at 7.
        const qsizetype length = line.textLength() + (i == count - 1 ? separator : 0);
        m_pending.push_back(std::make_shared<TextLine>(segment, i, start + line.textStart(), length,
                                                       line.horizontalAdvance(), line.ascent(),
                                                       line.descent(), line.leading()));
    }
    // Should the layout yield no line, one of zero width with the font's own metrics stands in, so
    // suggestLine has something to return.
    if (m_pending.empty()) {
        const QFontMetricsF metrics(segment->font, orvik::pointDevice());
        m_pending.push_back(std::make_shared<TextLine>(segment, 0, start, (end - start) + separator, 0,
                                                       metrics.ascent(), metrics.descent(),
                                                       metrics.leading()));
    }
}

// Converted fonts are kept by attribute value, the missing font included, and searched in order.
// The result is a copy, as a later call may move the vector's elements.
QFont Typesetter::qtFont(const QVariant &fontValue)
{
    for (const auto &[value, font] : m_fonts)
        if (value == fontValue)
            return font;
    // Helvetica 12 where the text names no font.
    const orvik::Font font = fontValue.metaType() == QMetaType::fromType<orvik::Font>()
        ? fontValue.value<orvik::Font>()
        : orvik::Font(QStringLiteral("Helvetica"), 12);
    m_fonts.emplace_back(fontValue, font.toQFont(kLogicalDpi));
    return m_fonts.back().second;
}

} // namespace linelayout
