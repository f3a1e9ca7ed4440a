#pragma once

#include <QFont>
#include <QString>

namespace Truncate {

// Advance of the text in the font, the font's point size counting in points (not scaled by the
// resolution of any device), as the drawing code renders it.
double widthInPoints(const QString &text, const QFont &font);

} // namespace Truncate
