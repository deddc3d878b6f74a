#pragma once

#include <cstdint>

namespace vek {

// Pixels here are packed words: B | G << 8 | R << 16 | A << 24.
// Blends source over destination with the source's alpha a, every lane
// (alpha included) becoming ((255 - a) * d + a * v) / 255 rounded to nearest.
inline uint32_t blend_pixel(uint32_t destination, uint32_t source)
{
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
