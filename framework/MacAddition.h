#pragma once

#include "framework/OrvikGlobal.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QVariant>

// Value and string operations under their mobile names.
namespace MacAddition {

// The size a value holds; zero when it holds none.
ORVIK_EXPORT QSizeF CGSizeValue(const QVariant &value);
ORVIK_EXPORT QVariant valueWithCGSize(const QSizeF &size);

// The font's metrics with its point size counting in points, whatever resolution a device
// would scale it by (the unit every drawing context here uses).
ORVIK_EXPORT QFontMetricsF metricsInPoints(const QFont &font);

// Draws the text in black with the font into the current graphics context, the bottom-left
// corner of its line at the point, and returns the line's size (advance width, line height)
// in points. Without a current context it only measures.
ORVIK_EXPORT QSizeF drawAtPoint(const QString &text, const QPointF &point, const QFont &font);

} // namespace MacAddition
