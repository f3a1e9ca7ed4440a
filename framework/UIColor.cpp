/*
 * Makes colours in two ways: colorWithRed keeps its components as device RGB, while the greys and
 * the named colours start out calibrated and pass through CGColorAdditions::CGColor before they
 * are wrapped. set() then hands the held colour to the current graphics context.
 */
#include "framework/UIColor.h"

#include "framework/CGColorAdditions.h"
#include "framework/GraphicsContext.h"

namespace {

UIColor fromPlatformColor(const Color &color)
{
    return UIColor(CGColorAdditions::CGColor(color));
}

} // namespace

UIColor UIColor::colorWithRed(double red, double green, double blue, double alpha)
{
    // No conversion happens here, so the components stay as given; the other factories go through
    // fromPlatformColor.
    return UIColor(Color::deviceRGB(red, green, blue, alpha));
}

UIColor UIColor::colorWithWhite(double white, double alpha)
{
    return fromPlatformColor(Color::calibratedWhite(white, alpha));
}

UIColor UIColor::blackColor()
{
    return fromPlatformColor(Color::calibratedWhite(0, 1));
}

UIColor UIColor::whiteColor()
{
    return fromPlatformColor(Color::calibratedWhite(1, 1));
}

UIColor UIColor::clearColor()
{
    return fromPlatformColor(Color::calibratedWhite(0, 0));
}

UIColor UIColor::grayColor()
{
    return fromPlatformColor(Color::calibratedWhite(0.5, 1));
}

UIColor UIColor::lightGrayColor()
{
    return fromPlatformColor(Color::calibratedWhite(2.0 / 3.0, 1));
}

UIColor UIColor::redColor()
{
    return fromPlatformColor(Color::calibratedRGB(1, 0, 0, 1));
}

void UIColor::set() const
{
    GraphicsContext *context = GraphicsContext::current();
    if (!context)
        return;
    context->setFillColor(m_color);
    context->setStrokeColor(m_color);
}
