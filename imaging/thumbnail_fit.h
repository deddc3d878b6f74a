#pragma once

#include "imaging/thumbnail_size.h"

#include <cstdint>

namespace vek {

// Where a picture goes in its thumbnail: centred in the box, aspect ratio
// kept, only ever reduced.
struct thumbnail_fit {
    // False: no new bitmap; the source is handed back as it is.
    bool new_bitmap;
    // The picture's rectangle in the new bitmap: columns dx .. dx + dw - 1 of
    // memory rows dy .. dy + dh - 1. A picture too elongated to keep a
    // pixel on its short side keeps one.
    int32_t dx;
    int32_t dy;
    int32_t dw;
    int32_t dh;
};

// The fit of an sw x sh source into box for the requested depth. No new
// bitmap when the box is not positive, the depth is 0, the source already
// fits, or the source has no pixels. When one is made, 1 <= dw <= sw and
// 1 <= dh <= sh hold.
thumbnail_fit fit_thumbnail(int32_t sw, int32_t sh, thumbnail_size box, int32_t depth);

}  // namespace vek
