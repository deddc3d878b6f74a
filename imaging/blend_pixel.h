#pragma once

#include <cstdint>

namespace vek {

// Pixels here are packed words: B | G << 8 | R << 16 | A << 24.
// Lays source over destination. Over a fully transparent destination the
// result is the source itself, colour and alpha, as a picture shows when it
// is not shrunk. Over any other destination, opaque or partly transparent,
// every lane (alpha included) becomes ((255 - a) * d + a * v) / 255 rounded
// to nearest, a being the source's alpha: the opaque case is the usual
// composite, and the partly transparent one keeps that rule rather than
// inventing another that nothing here produces.
inline uint32_t blend_pixel(uint32_t destination, uint32_t source)
{
    if ((destination >> 24) == 0)
        return source;
    const uint32_t a = source >> 24;
    uint32_t result = 0;
    for (int lane = 0; lane < 32; lane += 8) {
        const uint32_t d = (destination >> lane) & 0xFF;
        const uint32_t v = (source >> lane) & 0xFF;
        result |= ((257 * ((255 - a) * d + a * v) + 32896) >> 16) << lane;
    }
    return result;
}

}  // namespace vek
