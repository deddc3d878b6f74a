#pragma once

#include "imaging/pixel_view.h"

#include <cstdint>

namespace vek {

// The EXIF orientation of a stored picture (tag 274): which way it must be
// turned to be seen upright. 1 is upright already; 2 mirrored left to right;
// 3 turned half round; 4 mirrored top to bottom; 5 mirrored along the
// diagonal from the top left; 6 to be turned a quarter clockwise; 7 mirrored
// along the other diagonal; 8 to be turned a quarter anticlockwise.
constexpr int upright_orientation = 1;
constexpr int first_orientation = 1;
constexpr int last_orientation = 8;

// Whether the upright picture is as wide as the stored one is high.
inline bool orientation_swaps_sides(int orientation)
{
    return orientation >= 5 && orientation <= last_orientation;
}

struct pixel_position {
    uint32_t x;
    uint32_t y;
};

// Where pixel (x, y) of a stored w x h picture, y counted from its top,
// lies in the upright picture (y again from the top). Orientations outside
// 1..8 count as 1.
inline pixel_position upright_position(int orientation, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    switch (orientation) {
    case 2: return {w - 1 - x, y};
    case 3: return {w - 1 - x, h - 1 - y};
    case 4: return {x, h - 1 - y};
    case 5: return {y, x};
    case 6: return {h - 1 - y, x};
    case 7: return {h - 1 - y, w - 1 - x};
    case 8: return {y, w - 1 - x};
    default: return {x, y};
    }
}

// Copies a stored w x h picture of `bytes` bytes per pixel (3 or 4) into
// the upright picture's buffer, both bottom-up in memory as DIB sections
// are. `to` is w x h, or h x w when the orientation swaps sides.
void orient_pixels(const pixel_view& from, const pixel_view& to, uint32_t w, uint32_t h, int bytes, int orientation);

}  // namespace vek
