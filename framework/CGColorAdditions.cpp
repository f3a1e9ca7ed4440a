#include "framework/CGColorAdditions.h"
#include "framework/HexDigit_p.h"

#include <algorithm>
#include <cmath>

namespace CGColorAdditions {

namespace {

// 256 - 2^-16: 1.0 maps to 255 and the fraction is truncated, so 0.5 gives 127.
constexpr double HexScale = 256.0 - 1.0 / 65536.0;

QString hexComponent(double component)
{
    // Out of range would print three digits or "ffffff80" and the string would no longer read
    // back, losing the colour at the next start.
    if (std::isnan(component))
        component = 0;
    component = std::clamp(component, 0.0, 1.0);
    return QString::number(int(component * HexScale), 16).rightJustified(2, QLatin1Char('0'));
}

using orvik::hexDigit;

// Leading white space, an optional "0x", then hex digits up to the first other character.
// "0x" not followed by a digit reads as the single digit 0.
std::optional<quint32> scanHexInt(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && s[i].isSpace())
        ++i;
    if (i + 2 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X') && hexDigit(s[i + 2]) >= 0)
        i += 2;
    if (i >= s.size() || hexDigit(s[i]) < 0)
        return std::nullopt;
    quint32 value = 0;
    for (; i < s.size() && hexDigit(s[i]) >= 0; ++i)
        value = value * 16 + quint32(hexDigit(s[i]));
    return value;
}

double channel(quint32 value, int shift)
{
    // Divided in single precision, as the stored colours always were.
    return double(float((value >> shift) & 0xFF) / 255.0f);
}

} // namespace

Color CGColor(const Color &color)
{
    const std::optional<Color> rgb = color.toCalibratedRGB();
    if (!rgb)
        return Color::genericRGB(0, 0, 0, 0);
    return Color::genericRGB(rgb->red(), rgb->green(), rgb->blue(), rgb->alpha());
}

Color colorWithCGColor(const Color &cgColor)
{
    if (cgColor.componentCount() >= 4)
        return Color::deviceRGB(cgColor.component(0), cgColor.component(1), cgColor.component(2),
                                cgColor.component(3));
    const std::optional<Color> rgb = cgColor.toCalibratedRGB();
    if (!rgb)
        return Color::deviceRGB(0, 0, 0, 0);
    return Color::deviceRGB(rgb->red(), rgb->green(), rgb->blue(), rgb->alpha());
}

QString hexadecimalValueOfAnNSColor(const Color &color)
{
    const std::optional<Color> rgb = color.toCalibratedRGB();
    if (!rgb)
        return QString();
    return QLatin1Char('#') + hexComponent(rgb->red()) + hexComponent(rgb->green()) + hexComponent(rgb->blue());
}

std::optional<Color> colorWithHexString(const QString &string)
{
    if (string.size() != 7)
        return std::nullopt;
    // The first character is not examined.
    const std::optional<quint32> value = scanHexInt(QStringView(string).mid(1));
    if (!value)
        return std::nullopt;
    return colorWithRGBHex(*value);
}

Color colorWithRGBHex(quint32 value)
{
    return Color::calibratedRGB(channel(value, 16), channel(value, 8), channel(value, 0), 1.0);
}

} // namespace CGColorAdditions
