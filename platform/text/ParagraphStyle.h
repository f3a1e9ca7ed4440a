#pragma once

// Paragraph attributes of attributed text. Lengths are in points. A default-constructed style is
// what a bare \pard gives.

#include "platform/text/TextList.h"

#include <QList>

namespace platform {

enum class TextAlignment { Natural, Left, Right, Center, Justified };
enum class WritingDirection { Natural, LeftToRight, RightToLeft };

struct TextTab {
    enum class Kind { Left, Right, Center, Decimal };
    double location = 0;
    Kind kind = Kind::Left;
    bool operator==(const TextTab &) const = default;
};

struct ParagraphStyle {
    TextAlignment alignment = TextAlignment::Natural;
    WritingDirection baseWritingDirection = WritingDirection::Natural;
    double firstLineHeadIndent = 0;
    double headIndent = 0;
    double tailIndent = 0;           // 0 or negative: measured from the trailing margin
    QList<TextTab> tabStops;
    double defaultTabInterval = 0;   // 0: the document's
    double lineSpacing = 0;          // extra space between lines (\slleading)
    double minimumLineHeight = 0;
    double maximumLineHeight = 0;
    double lineHeightMultiple = 0;
    double paragraphSpacing = 0;     // after the paragraph (\sa)
    double paragraphSpacingBefore = 0;
    QList<TextList> textLists;       // the lists the paragraph is an item of, outermost first

    bool operator==(const ParagraphStyle &) const = default;
};

} // namespace platform
