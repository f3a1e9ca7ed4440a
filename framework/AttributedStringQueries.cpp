/*
 * Answers questions about the attachment cells in a rich string, and makes resized copies and
 * one-line measurements of it. The cell queries share walkCells, which passes each run to a
 * callback with its cell, or with null when the run is ordinary text. The source string is never
 * changed.
 */
#include "framework/AttributedStringQueries.h"

#include "framework/AttributeKeys.h"
#include "framework/CGColorAdditions.h"
#include "framework/Font.h"
#include "framework/SingleLine_p.h"

#include <algorithm>
#include <functional>

namespace orvik::AttributedStringQueries {

namespace {

// The exact type is required, so a missing attribute and a foreign value both come out as null and
// are treated as text.
AttachmentCellPointer cellOf(const QVariant &value)
{
    if (value.metaType() != QMetaType::fromType<AttachmentCellPointer>())
        return nullptr;
    return value.value<AttachmentCellPointer>();
}

// Cuts off what lies outside the text at either end. With length 10, {7, 5} gives {7, 3}, and {-2,
// 5} gives {0, 3}. Using start as the lower bound of end keeps the length from going negative:
// {12, 3} gives {10, 0}.
Range intersection(const RichString &text, Range range)
{
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, text.length());
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, text.length());
    return {start, end - start};
}

// Each run of one attachment value within the range, with its cell (none for text).
void walkCells(const RichString &text, Range range,
               const std::function<void(const AttachmentCellPointer &, Range)> &visit)
{
    if (range.length <= 0)
        return;
    text.enumerateAttribute(AttributeKey::Attachment, range, [&](const QVariant &value, Range run) {
        visit(cellOf(value), run);
    });
}

} // namespace

qsizetype indexOfCell(const RichString &text, const RBAttachmentCell *cell)
{
    qsizetype index = NotFound;
    // Text runs reach the callback with a null cell, so without this test a null argument would
    // match the first of them.
    if (!cell)
        return index;
    walkCells(text, Range{0, text.length()}, [&](const AttachmentCellPointer &c, Range run) {
        // The callback cannot stop the walk; testing for NotFound keeps a later run with the same
        // cell from overwriting the first position.
        if (index == NotFound && c.get() == cell)
            index = run.location;
    });
    return index;
}

QList<AttachmentCellPointer> attachmentCells(const RichString &text)
{
    return attachmentCellsInRange(text, Range{0, text.length()});
}

QList<AttachmentCellPointer> attachmentCellsInRange(const RichString &text, Range range)
{
    QList<AttachmentCellPointer> cells;
    walkCells(text, intersection(text, range), [&](const AttachmentCellPointer &cell, Range) {
        if (cell)
            cells.append(cell);
    });
    return cells;
}

QString plainText(const RichString &text)
{
    QString plain;
    walkCells(text, Range{0, text.length()}, [&](const AttachmentCellPointer &cell, Range run) {
        if (cell)
            plain += cell->stringRepresentation();
        else
            plain += QStringView(text.string()).mid(run.location, run.length);
    });
    return plain;
}

RichString attributedStringWithFontSize(const RichString &text, double size,
                                        const std::optional<Color> &color)
{
    RichString copy = text;
    for (const AttributeRun &run : text.runs()) {
        AttributeDictionary attributes = run.attributes;
        const QVariant font = attributes.value(AttributeKey::CTFont);
        // One test covers both a run without a font and a value of another type. Such runs are not
        // given a font, but still receive the colour.
        if (font.metaType() == QMetaType::fromType<Font>()) {
            const Font f = font.value<Font>();
            if (!f.postScriptName().isEmpty())
                attributes.insert(AttributeKey::CTFont, QVariant::fromValue(f.withPointSize(size)));
        }
        if (color)
            attributes.insert(AttributeKey::NSForegroundColor,
                              QVariant::fromValue(CGColorAdditions::colorWithCGColor(*color)));
        copy.setAttributes(attributes, run.range);
    }
    return copy;
}

QSizeF size(const RichString &text)
{
    const singleline::Line line = singleline::make(text);
    if (!line.layout)
        return {0, 0};
    // For example, ascent 12, descent 3 and leading 1 give a height of 18.
    return {line.width, line.ascent + line.descent + line.leading + 2.0};
}

} // namespace orvik::AttributedStringQueries
