#pragma once

// Pixel arithmetic on premultiplied 32-bit ARGB, two channels at a time.

#include <cstdint>

namespace OrigamiPixels {

// x * a / 255 per channel, a in 0..255, rounded as the raster engine rounds.
inline uint32_t byteMul(uint32_t x, uint32_t a)
{
    uint32_t t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = x + ((x >> 8) & 0xff00ff) + 0x800080;
    x &= 0xff00ff00;
    return x | t;
}

// a + (b - a) * t / 256 per channel, t in 0..256.
inline uint32_t interpolate(uint32_t a, uint32_t b, uint32_t t)
{
    const uint32_t it = 256 - t;
    const uint32_t rb = (((a & 0xff00ff) * it + (b & 0xff00ff) * t) >> 8) & 0xff00ff;
    const uint32_t ag = (((a >> 8) & 0xff00ff) * it + ((b >> 8) & 0xff00ff) * t) & 0xff00ff00;
    return rb | ag;
}

inline uint32_t alpha(uint32_t p)
{
    return p >> 24;
}

// Source over destination.
inline uint32_t over(uint32_t src, uint32_t dst)
{
    const uint32_t a = alpha(src);
    if (a == 255)
        return src;
    return src + byteMul(dst, 255 - a);
}

// Black at alpha a (0..255) laid over p.
inline uint32_t darken(uint32_t p, uint32_t a)
{
    return byteMul(p, 255 - a) + (a << 24);
}

} // namespace OrigamiPixels
