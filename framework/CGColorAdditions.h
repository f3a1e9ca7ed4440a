#pragma once

#include "framework/Color.h"
#include "framework/OrvikGlobal.h"

#include <QString>

#include <optional>

// Colour conversions and the seven-character "#rrggbb" form in which the application stores
// colours as text. That form is persistent: its rounding and reading rules must not change.
namespace CGColorAdditions {

// The colour's red, green, blue and alpha in the generic RGB space: always four components.
// A colour without an RGB form gives transparent black.
ORVIK_EXPORT Color CGColor(const Color &color);

// A device RGB colour from the first four components, whatever their space. A colour with
// fewer components is converted to RGB first; one without an RGB form gives transparent black.
ORVIK_EXPORT Color colorWithCGColor(const Color &cgColor);

// "#rrggbb", lower case, alpha dropped; a null string for a colour without an RGB form.
ORVIK_EXPORT QString hexadecimalValueOfAnNSColor(const Color &color);

// A calibrated RGB colour with alpha 1, or none when the string is not read as a colour.
ORVIK_EXPORT std::optional<Color> colorWithHexString(const QString &string);

// Bits 16-23 red, 8-15 green, 0-7 blue; the top byte is ignored.
ORVIK_EXPORT Color colorWithRGBHex(quint32 value);

} // namespace CGColorAdditions
