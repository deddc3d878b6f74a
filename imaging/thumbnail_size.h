#pragma once

#include <cstdint>

// The box a thumbnail must fit, in pixels. A side of 0 or less asks for no
// scaling at all.
struct thumbnail_size {
    int32_t cx;
    int32_t cy;
};
