#pragma once

// Shortening a title to a width for drawing, with one ellipsis "…" at the start, in the middle
// or at the end. Cuts fall between whole user-perceived characters, and the spaces, full stops
// and ideographic spaces left at either end of a shortened title are dropped.

#include <QFont>
#include <QString>

#include <functional>

namespace Truncate {

// Line-break mode numbers of the styles; any other number leaves the text as it is.
enum Style : int {
    TruncatingHead = 3,
    TruncatingTail = 4,
    TruncatingMiddle = 5,
};

// Width of a text in points.
using Measure = std::function<double(const QString &)>;

// The text shortened to width points in the font (its size counts in points).
QString truncateWithAttributes(const QString &text, const QFont &font, double width, int style);
// The same with a measuring function standing for the font.
QString truncateWithAttributes(const QString &text, const Measure &measure, double width, int style);

// The text without the spaces, full stops and ideographic spaces at its start and its end.
// A dot or space carrying a combining mark is part of a larger character and stays.
QString omitSpacesAndDotsAtBothEnds(const QString &text);

} // namespace Truncate
