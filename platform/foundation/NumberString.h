#pragma once

// Numbers in text the way stored settings carry them: always with a full stop as the decimal
// separator, never depending on the process locale.

#include <QPointF>
#include <QSizeF>
#include <QString>

namespace platform::NumberString {

// The number at the start of the text (after white space), 0 when there is none: "0.5",
// ".5", "-2", "3e2", "12abc" (12). Infinite or NaN results give 0.
double doubleValue(const QString &text);
float floatValue(const QString &text);
qint64 integerValue(const QString &text);   // leading integer, saturating
// YES for text starting (after white space and signs or zeros) with Y, y, T, t or a digit 1-9.
bool boolValue(const QString &text);

// Fixed-point text with at most maxFractionDigits digits, trailing zeros removed, no grouping,
// "-0" written as "0". Non-finite values are written as "0".
QString formatDecimal(double value, int maxFractionDigits);

// "{x, y}" and "{w, h}" strings as stored by earlier versions; missing numbers read as 0.
QPointF pointFromString(const QString &text);
QSizeF sizeFromString(const QString &text);
QString stringFromPoint(QPointF point);
QString stringFromSize(QSizeF size);

} // namespace platform::NumberString
