#pragma once

// One line of title text in a y-up context, as the drawn tabs and the menu item views draw it.

#include "framework/Color.h"

#include <QFont>
#include <QPointF>
#include <QSizeF>
#include <QString>

class GraphicsContext;

namespace DrawnTab {

// Advance and line height of the text, the font's point size counting in points.
QSizeF titleSize(const QString &text, const QFont &font);
// Draws the text with the bottom-left corner of its line box at origin (y up), in colour.
void drawTitle(GraphicsContext &context, const QString &text, const QFont &font, const Color &color,
               QPointF origin);

} // namespace DrawnTab
