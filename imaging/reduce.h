#pragma once

#include "imaging/pixel_view.h"

#include <cstdint>

namespace vek {

// Area-averaging reductions of a whole sw x sh source into the dw x dh
// rectangle of the destination whose first pixel is column dx of memory
// row dy. Every destination pixel is the exact rounded mean of the source
// area it covers, source pixels on its border weighted by their share.
// Only the pixels of that rectangle are written, each once.
//
// The caller keeps 1 <= dw <= sw, 1 <= dh <= sh and the rectangle inside the
// destination. A zero dw, sw, dh or sh raises
// integer_division_by_zero_exception before anything is written.
//
// 32-bit source: B, G, R, A averaged, then laid over the destination pixel
// with blend_pixel, all four bytes written; over a transparent pixel the
// averages themselves.
void reduce_bgra_to_bgra(const pixel_view& destination, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                         const pixel_view& source, uint32_t sw, uint32_t sh);

// B, G, R averaged and stored with alpha 255.
void reduce_bgr_to_bgra(const pixel_view& destination, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                        const pixel_view& source, uint32_t sw, uint32_t sh);

// B, G, R, A averaged and blended onto the destination's B, G, R taken as
// opaque; B, G, R written.
void reduce_bgra_to_bgr(const pixel_view& destination, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                        const pixel_view& source, uint32_t sw, uint32_t sh);

// B, G, R averaged and stored.
void reduce_bgr_to_bgr(const pixel_view& destination, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                       const pixel_view& source, uint32_t sw, uint32_t sh);

}  // namespace vek
