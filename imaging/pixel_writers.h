#pragma once

#include "imaging/blend_pixel.h"
#include "imaging/fast_divider.h"

#include <cstdint>

namespace vek {

// Rounded mean while the footprint area stays below 2^24: every sum then
// fits in 32 bits.
struct narrow_mean {
    explicit narrow_mean(uint32_t area) : divider(area), half(area >> 1) {}
    uint32_t operator()(uint32_t sum) const { return divider.divide(sum + half) & 0xFF; }
    fast_divider divider;
    uint32_t half;
};

// Rounded mean of a 64-bit sum, for footprint areas of 2^24 and more.
struct wide_mean {
    explicit wide_mean(uint64_t area) : area(area), half(area >> 1) {}
    uint32_t operator()(uint64_t sum) const { return uint32_t((sum + half) / area); }
    uint64_t area;
    uint64_t half;
};

// How the reductions store a destination pixel from its four channel means
// (B, G, R, A; A is 0 for a 24-bit source).
inline uint32_t pack_pixel(const uint8_t* p, uint32_t alpha)
{
    return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | alpha << 24;
}

struct write_blended_bgra {
    static constexpr int bytes = 4;
    static void write(uint8_t* p, const uint32_t* mean)
    {
        // Opaque means replace the pixel and transparent ones leave a pixel
        // that is not itself transparent, as blend_pixel would; most
        // pictures have only such pixels.
        if (mean[3] == 0 && p[3] != 0)
            return;
        const uint32_t v = mean[0] | mean[1] << 8 | mean[2] << 16 | mean[3] << 24;
        const uint32_t r = mean[3] == 255 ? v : blend_pixel(pack_pixel(p, p[3]), v);
        p[0] = uint8_t(r);
        p[1] = uint8_t(r >> 8);
        p[2] = uint8_t(r >> 16);
        p[3] = uint8_t(r >> 24);
    }
};

struct write_opaque_bgra {
    static constexpr int bytes = 4;
    static void write(uint8_t* p, const uint32_t* mean)
    {
        p[0] = uint8_t(mean[0]);
        p[1] = uint8_t(mean[1]);
        p[2] = uint8_t(mean[2]);
        p[3] = 255;
    }
};

struct write_blended_bgr {
    static constexpr int bytes = 3;
    static void write(uint8_t* p, const uint32_t* mean)
    {
        if (mean[3] == 0)
            return;
        const uint32_t v = mean[0] | mean[1] << 8 | mean[2] << 16 | mean[3] << 24;
        const uint32_t r = mean[3] == 255 ? v : blend_pixel(pack_pixel(p, 255), v);
        p[0] = uint8_t(r);
        p[1] = uint8_t(r >> 8);
        p[2] = uint8_t(r >> 16);
    }
};

struct write_bgr {
    static constexpr int bytes = 3;
    static void write(uint8_t* p, const uint32_t* mean)
    {
        p[0] = uint8_t(mean[0]);
        p[1] = uint8_t(mean[1]);
        p[2] = uint8_t(mean[2]);
    }
};

}  // namespace vek
