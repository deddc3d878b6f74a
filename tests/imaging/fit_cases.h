#pragma once

// Where a picture lands in the box: the table the fit's own test and the
// scaler's test both go through.

#include <cstdint>
#include <vector>

struct fit_case {
    int32_t sw, sh, cx, cy, depth;
    bool new_bitmap;
    int32_t dw, dh, dx, dy;  // dx, dy: memory position, rows counted from the bottom
};

inline const std::vector<fit_case>& fit_cases()
{
    constexpr int32_t big = 0x7FFFFFFF;
    static const std::vector<fit_case> cases = {
        {1000, 500, 256, 256, 32, true, 256, 128, 0, 64},
        {500, 1000, 256, 256, 32, true, 128, 256, 64, 0},
        {4000, 3000, 256, 256, 32, true, 256, 192, 0, 32},
        {1920, 1080, 256, 256, 24, true, 256, 144, 0, 56},
        {300, 299, 256, 256, 32, true, 256, 255, 0, 0},   // the odd margin row lies above (dy rounds down)
        {257, 256, 256, 256, 32, true, 256, 255, 0, 0},
        {256, 300, 256, 256, 32, true, 218, 256, 19, 0},  // 19 columns left, 19 right
        {300, 100, 256, 256, 32, true, 256, 85, 0, 85},   // 85 rows below, 86 above
        {1000, 3, 256, 256, 32, true, 256, 1, 0, 127},    // the short side keeps a pixel
        {3, 1000, 256, 256, 24, true, 1, 256, 127, 0},
        {1, 300, 256, 256, 32, true, 1, 256, 127, 0},
        {300, 1, 256, 256, 32, true, 256, 1, 0, 127},
        {3, 5000, 256, 256, 32, true, 1, 256, 127, 0},
        {1, 257, 256, 256, 32, true, 1, 256, 127, 0},      // as 1 x 256, which fits, keeps its column
        {640, 480, 96, 96, 32, true, 96, 72, 0, 12},
        {6, 3, 5, 2, 24, true, 4, 2, 0, 0},               // the odd column lies right
        {2, 2, 1, 1, 24, true, 1, 1, 0, 0},
        {257, 10, 256, 256, 16, true, 256, 9, 0, 123},    // any non-zero depth scales
        // products beyond 32 bits
        {big, 1, 256, 256, 32, true, 256, 1, 0, 127},
        {1, big, 256, 256, 32, true, 1, 256, 127, 0},
        {big, big, 256, 256, 32, true, 256, 256, 0, 0},
        {big, big - 1, big - 2, big, 32, true, big - 2, big - 3, 0, 1},
        // refusals: the source comes back
        {256, 256, 256, 256, 32, false, 0, 0, 0, 0},   // fits exactly
        {10, 20, 256, 256, 24, false, 0, 0, 0, 0},     // smaller: never enlarged
        {1000, 500, 256, 256, 0, false, 0, 0, 0, 0},   // depth 0
        {1000, 500, 0, 256, 32, false, 0, 0, 0, 0},
        {1000, 500, 256, -1, 32, false, 0, 0, 0, 0},
        {0, 500, 256, 256, 32, false, 0, 0, 0, 0},     // no pixels to reduce
        {500, 0, 256, 256, 32, false, 0, 0, 0, 0},
        {-5, 500, 256, 256, 32, false, 0, 0, 0, 0},
    };
    return cases;
}
