#pragma once

#include <cstdint>

namespace vek {

// A pixel buffer as the reduction kernels see it. A 32-bit buffer holds
// B, G, R, A pixels in rows of exactly 4 * width bytes; a 24-bit buffer holds
// B, G, R pixels in rows of stride bytes. Row 0 is the first in memory.
struct pixel_view {
    uint8_t* pixels;
    int32_t width;   // pixels per row; the row pitch of a 32-bit buffer
    int32_t height;  // rows; not read by the kernels
    int32_t stride;  // bytes per row of a 24-bit buffer
};

}  // namespace vek
