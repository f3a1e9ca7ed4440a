#pragma once

#include "framework/OrvikGlobal.h"

#include <QList>
#include <QMetaType>

namespace orvik {

struct TabStop {
    quint8 alignment = 0;
    double location = 0;
    bool operator==(const TabStop &) const = default;
};

// The settings both paragraph styles share, by their Core Text specifier numbers 0 to 13.
struct ParagraphSettings {
    quint8 alignment = 4;              // 0: natural is 4
    double firstLineHeadIndent = 0;    // 1
    double headIndent = 0;             // 2
    double tailIndent = 0;             // 3
    QList<TabStop> tabStops;           // 4, never carried by the converters or the stored form
    double defaultTabInterval = 0;     // 5
    quint8 lineBreakMode = 0;          // 6
    double lineHeightMultiple = 0;     // 7
    double maximumLineHeight = 0;      // 8
    double minimumLineHeight = 0;      // 9
    double lineSpacing = 0;            // 10
    double paragraphSpacing = 0;       // 11
    double paragraphSpacingBefore = 0; // 12
    qint8 baseWritingDirection = -1;   // 13: -1 natural, 0 left to right, 1 right to left
    bool operator==(const ParagraphSettings &) const = default;
};

// A Core Text paragraph style (value under the paragraph key in Core Text attributes).
struct CTParagraphStyle : ParagraphSettings {
    bool operator==(const CTParagraphStyle &) const = default;
};

// A desktop paragraph style (value under the paragraph key in desktop attributes).
struct ParagraphStyle : ParagraphSettings {
    bool operator==(const ParagraphStyle &) const = default;
};

} // namespace orvik

Q_DECLARE_METATYPE(orvik::CTParagraphStyle)
Q_DECLARE_METATYPE(orvik::ParagraphStyle)
