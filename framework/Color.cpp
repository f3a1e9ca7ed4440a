/*
 * Builds colours in several spaces, reads their components and converts them to and from QColor.
 * The factories fill one array of four doubles whose meaning depends on the space tag, and
 * componentCount() tells the readers how many slots count. toQColor() goes through
 * toCalibratedRGB(), which decides whether a colour has an RGB form.
 */
#include "framework/Color.h"

Color Color::calibratedRGB(double red, double green, double blue, double alpha)
{
    return Color(Space::CalibratedRGB, {red, green, blue, alpha});
}

Color Color::deviceRGB(double red, double green, double blue, double alpha)
{
    return Color(Space::DeviceRGB, {red, green, blue, alpha});
}

Color Color::genericRGB(double red, double green, double blue, double alpha)
{
    return Color(Space::GenericRGB, {red, green, blue, alpha});
}

Color Color::calibratedWhite(double white, double alpha)
{
    // Alpha sits in slot 1, where alpha() finds it as the last of two components. The unused slots
    // are zeroed because operator== compares the whole array.
    return Color(Space::CalibratedWhite, {white, alpha, 0, 0});
}

Color Color::pattern()
{
    return Color(Space::Pattern, {});
}

bool Color::isRGB() const
{
    return m_space == Space::CalibratedRGB || m_space == Space::DeviceRGB || m_space == Space::GenericRGB;
}

int Color::componentCount() const
{
    switch (m_space) {
    case Space::CalibratedWhite:
        return 2;
    case Space::Pattern:
        return 0;
    default:
        return 4;
    }
}

double Color::component(int index) const
{
    return index >= 0 && index < componentCount() ? m_components[size_t(index)] : 0.0;
}

double Color::alpha() const
{
    const int count = componentCount();
    return count > 0 ? m_components[size_t(count - 1)] : 0.0;
}

std::optional<Color> Color::toCalibratedRGB() const
{
    if (isRGB())
        return calibratedRGB(m_components[0], m_components[1], m_components[2], m_components[3]);
    // White 0.5 with alpha 0.8 becomes (0.5, 0.5, 0.5, 0.8).
    if (m_space == Space::CalibratedWhite)
        return calibratedRGB(m_components[0], m_components[0], m_components[0], m_components[1]);
    return std::nullopt;
}

QColor Color::toQColor() const
{
    const std::optional<Color> rgb = toCalibratedRGB();
    if (!rgb)
        return QColor();
    return QColor::fromRgbF(float(rgb->red()), float(rgb->green()), float(rgb->blue()), float(rgb->alpha()));
}

Color Color::fromQColor(const QColor &color)
{
    if (!color.isValid())
        return deviceRGB(0, 0, 0, 0);
    // A QColor may hold HSV or another model, so it is converted before its channels are read. The
    // result is tagged DeviceRGB: a calibrated colour sent through QColor and back no longer
    // compares equal.
    const QColor c = color.toRgb();
    return deviceRGB(c.redF(), c.greenF(), c.blueF(), c.alphaF());
}
