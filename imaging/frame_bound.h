#pragma once

#include <cstdint>

namespace vek {

// The largest frame a thumbnail is made of: 2^28 pixels (16384 x 16384),
// 1 GiB at 32 bits. Larger frames get no thumbnail, and are refused on
// their header's word before any pixel is decoded.
constexpr uint64_t max_frame_pixels = uint64_t(1) << 28;

inline bool frame_within_bound(uint64_t width, uint64_t height)
{
    // Both sides come from 32-bit fields: the product cannot overflow.
    return width * height <= max_frame_pixels;
}

}  // namespace vek
