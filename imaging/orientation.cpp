/*
 * Copies a picture pixel by pixel to its upright place: upright_position counts rows from the top,
 * so both row indexes are flipped for the bottom-up buffers.
 */
#include "imaging/orientation.h"

#include <cstddef>
#include <cstring>

namespace vek {

void orient_pixels(const pixel_view& from, const pixel_view& to, uint32_t w, uint32_t h, int bytes, int orientation)
{
    const ptrdiff_t from_pitch = bytes == 4 ? ptrdiff_t(from.width) * 4 : ptrdiff_t(from.stride);
    const ptrdiff_t to_pitch = bytes == 4 ? ptrdiff_t(to.width) * 4 : ptrdiff_t(to.stride);
    const uint32_t upright_h = orientation_swaps_sides(orientation) ? w : h;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = from.pixels + ptrdiff_t(h - 1 - y) * from_pitch;
        for (uint32_t x = 0; x < w; ++x) {
            const pixel_position p = upright_position(orientation, x, y, w, h);
            // Orientation 6 with w = 3, h = 2: stored pixel (0, 0) goes to (1, 0), which is memory
            // row 3 - 1 - 0 = 2.
            uint8_t* out = to.pixels + ptrdiff_t(upright_h - 1 - p.y) * to_pitch + ptrdiff_t(p.x) * bytes;
            std::memcpy(out, row + ptrdiff_t(x) * bytes, size_t(bytes));
        }
    }
}

}  // namespace vek
