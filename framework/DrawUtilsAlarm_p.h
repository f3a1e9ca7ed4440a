#pragma once

#include "framework/OrvikGlobal.h"
#include "framework/RichString.h"

#include <QLocale>
#include <QRectF>
#include <QSizeF>

class GraphicsContext;

namespace drawutils {

// The badge picture's name among the application's resources.
inline const QString AlarmBadgeImageName = QStringLiteral("OrvikResources.bundle/AlarmBadge.png");

// Month, day and weekday of the moment in the locale, in the alarm date attributes.
ORVIK_EXPORT orvik::RichString alarmDateText(double timeInterval, const QLocale &locale);
// The short time in the alarm time attributes, its day-period marker (with the space before
// it) in the AM/PM attributes when the locale writes one.
ORVIK_EXPORT orvik::RichString alarmTimeText(double timeInterval, const QLocale &locale);

// Sets the text as one line centred in the box (y down), the bottom of its descent on the box's
// bottom edge. While it is wider than the box its fonts are made one point smaller; when they
// cannot shrink further it is clipped to the box. Returns the number of steps it shrank.
ORVIK_EXPORT int drawTextInBox(orvik::RichString text, const QRectF &box, GraphicsContext &context);

ORVIK_EXPORT void drawAlarm(double timeInterval, const QSizeF &size, GraphicsContext &context,
                            const QLocale &locale);

} // namespace drawutils
