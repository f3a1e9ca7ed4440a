#pragma once

// A colour of attributed text: double components in 0..1, so 8-bit values written and read back
// stay exact (QColor rounds through 16-bit channels).

#include <QColor>
#include <QString>

#include <algorithm>
#include <cmath>

namespace platform {

struct TextColor {
    // The colour space an RTF file names for the colour (\cssrgb, \csgenericrgb, \csgray, ...).
    enum class Space { SRGB, GenericRGB, DeviceRGB, GenericGray };

    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    Space space = Space::SRGB;
    QString catalogName;   // a named system colour ("labelColor"), kept as read

    static TextColor fromRgb8(int r, int g, int b, int a = 255)
    {
        TextColor c;
        c.red = r / 255.0;
        c.green = g / 255.0;
        c.blue = b / 255.0;
        c.alpha = a / 255.0;
        return c;
    }
    static int to8(double component) { return int(std::lround(std::clamp(component, 0.0, 1.0) * 255)); }
    int red8() const { return to8(red); }
    int green8() const { return to8(green); }
    int blue8() const { return to8(blue); }
    // For drawing (QColor keeps 16 bits a channel).
    QColor toQColor() const { return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha)); }

    bool operator==(const TextColor &) const = default;
};

} // namespace platform
