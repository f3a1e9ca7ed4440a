#pragma once

#include "framework/OrvikGlobal.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

// Geometry values as text: "{x, y}", "{w, h}" and "{{x, y}, {w, h}}", numbers in their
// shortest form that reads back exactly. Readers take the numbers in order wherever they
// stand; a missing number is 0.

ORVIK_EXPORT QString NSStringFromCGPoint(const QPointF &point);
ORVIK_EXPORT QString NSStringFromCGSize(const QSizeF &size);
ORVIK_EXPORT QString NSStringFromCGRect(const QRectF &rect);

ORVIK_EXPORT QPointF CGPointFromString(const QString &string);
ORVIK_EXPORT QSizeF CGSizeFromString(const QString &string);
ORVIK_EXPORT QRectF CGRectFromString(const QString &string);
