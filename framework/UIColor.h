#pragma once

#include "framework/Color.h"
#include "framework/OrvikGlobal.h"

// A colour under its mobile name: it holds one drawing colour (a Color with four components)
// and can make it the current context's fill and stroke colour.
class ORVIK_EXPORT UIColor {
public:
    explicit UIColor(const Color &cgColor) : m_color(cgColor) {}

    // Device RGB with exactly these components.
    static UIColor colorWithRed(double red, double green, double blue, double alpha);
    // Red, green and blue all equal to white, in generic RGB.
    static UIColor colorWithWhite(double white, double alpha);

    // In generic RGB: black (0, 0, 0, 1), white (1, 1, 1, 1), clear (0, 0, 0, 0),
    // grey (0.5, 0.5, 0.5, 1), light grey (2/3, 2/3, 2/3, 1), red (1, 0, 0, 1).
    static UIColor blackColor();
    static UIColor whiteColor();
    static UIColor clearColor();
    static UIColor grayColor();
    static UIColor lightGrayColor();
    static UIColor redColor();

    Color CGColor() const { return m_color; }
    // So that a UIColor goes wherever drawing code takes a colour.
    operator Color() const { return m_color; }

    // Sets the fill and the stroke colour of the current graphics context; without one it does
    // nothing.
    void set() const;

    bool operator==(const UIColor &) const = default;

private:
    Color m_color;
};
