#pragma once

#include "framework/OrvikGlobal.h"

#include <QColor>
#include <QMetaType>

#include <array>
#include <optional>

// A colour as the framework keeps it: double components tagged with their colour space.
// QColor is for drawing only; it rounds every component through 16 bits, which would change
// the stored hexadecimal form of a colour.
class ORVIK_EXPORT Color {
public:
    enum class Space {
        CalibratedRGB,   // red, green, blue, alpha
        DeviceRGB,       // red, green, blue, alpha
        GenericRGB,      // red, green, blue, alpha
        CalibratedWhite, // white, alpha
        Pattern,         // no components and no RGB form
    };

    Color() = default; // transparent black, calibrated RGB

    static Color calibratedRGB(double red, double green, double blue, double alpha = 1.0);
    static Color deviceRGB(double red, double green, double blue, double alpha = 1.0);
    static Color genericRGB(double red, double green, double blue, double alpha = 1.0);
    static Color calibratedWhite(double white, double alpha = 1.0);
    static Color pattern();

    Space space() const { return m_space; }
    bool isRGB() const;
    int componentCount() const;
    // 0 for an index past the last component.
    double component(int index) const;

    // For the RGB spaces; convert other colours with toCalibratedRGB() first.
    double red() const { return component(0); }
    double green() const { return component(1); }
    double blue() const { return component(2); }
    // The last component; 0 for a pattern.
    double alpha() const;

    // The RGB spaces convert to each other unchanged (there is no colour management here);
    // white w becomes (w, w, w). A pattern has no RGB form.
    std::optional<Color> toCalibratedRGB() const;

    // For drawing. A pattern gives an invalid QColor, and an invalid QColor transparent black.
    QColor toQColor() const;
    static Color fromQColor(const QColor &color);

    bool operator==(const Color &) const = default;

private:
    Color(Space space, std::array<double, 4> components) : m_space(space), m_components(components) {}

    Space m_space = Space::CalibratedRGB;
    std::array<double, 4> m_components{};
};

Q_DECLARE_METATYPE(Color)
