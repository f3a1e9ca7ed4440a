#pragma once

#include "framework/RichString.h"

#include <QTextLayout>

#include <memory>

class GraphicsContext;

namespace orvik::singleline {

// A rich string set as one line, without breaks, with its typographic bounds in points.
// Fonts come from the font attribute (12 points of the default face without one), colours from
// the Core Text or else the desktop foreground colour (black without either).
struct Line {
    std::shared_ptr<QTextLayout> layout; // none for an empty text
    qreal width = 0; // includes trailing white space
    qreal ascent = 0;
    qreal descent = 0;
    qreal leading = 0;
};

Line make(const RichString &text);

// Draws the line with its origin at the user-space origin, glyphs set by the text matrix.
void draw(const Line &line, const RichString &text, GraphicsContext &context);

} // namespace orvik::singleline
