#include "imaging/thumbnail_fit.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(fit_thumbnail, places_pictures_as_the_table_says)
{
    struct row {
        int32_t sw, sh, cx, cy, depth;
        bool new_bitmap;
        int32_t dw, dh, dx, dy;
    };
    const int32_t big = 0x7FFFFFFF;
    const row rows[] = {
        {1000, 500, 256, 256, 32, true, 256, 128, 0, 64},
        {500, 1000, 256, 256, 32, true, 128, 256, 64, 0},
        {4000, 3000, 256, 256, 32, true, 256, 192, 0, 32},
        {1920, 1080, 256, 256, 24, true, 256, 144, 0, 56},
        {300, 299, 256, 256, 32, true, 256, 255, 0, 0},   // the odd margin row lies above (dy rounds down)
        {257, 256, 256, 256, 32, true, 256, 255, 0, 0},
        {256, 300, 256, 256, 32, true, 218, 256, 19, 0},  // 19 columns left, 19 right
        {300, 100, 256, 256, 32, true, 256, 85, 0, 85},   // 85 rows below, 86 above
        {1000, 3, 256, 256, 32, true, 256, 0, 0, 128},    // new bitmap, nothing drawn
        {3, 1000, 256, 256, 24, true, 0, 256, 128, 0},
        {640, 480, 96, 96, 32, true, 96, 72, 0, 12},
        {2, 2, 1, 1, 24, true, 1, 1, 0, 0},
        {257, 10, 256, 256, 16, true, 256, 9, 0, 123},    // any non-zero depth scales
        // products beyond 32 bits
        {big, 1, 256, 256, 32, true, 256, 0, 0, 128},
        {1, big, 256, 256, 32, true, 0, 256, 128, 0},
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
    for (const row& r : rows) {
        const vek::thumbnail_fit fit = vek::fit_thumbnail(r.sw, r.sh, {r.cx, r.cy}, r.depth);
        SCOPED_TRACE(testing::Message() << r.sw << "x" << r.sh << " into " << r.cx << "x" << r.cy);
        EXPECT_EQ(fit.new_bitmap, r.new_bitmap);
        if (r.new_bitmap) {
            EXPECT_EQ(fit.dw, r.dw);
            EXPECT_EQ(fit.dh, r.dh);
            EXPECT_EQ(fit.dx, r.dx);
            EXPECT_EQ(fit.dy, r.dy);
        }
    }
}

// The kernels rely on this: whatever is drawn is a reduction that lies in
// the box and fills it along one side.
TEST(fit_thumbnail, only_reduces_and_stays_inside_the_box)
{
    std::mt19937 random(11);
    for (int i = 0; i < 20000; ++i) {
        const int32_t limit = i % 2 ? 0x7FFFFFFF : 3000;
        std::uniform_int_distribution<int32_t> size(1, limit);
        const int32_t sw = size(random), sh = size(random);
        const thumbnail_size box = {size(random) % 2000 + 1, size(random) % 2000 + 1};
        const vek::thumbnail_fit fit = vek::fit_thumbnail(sw, sh, box, 32);
        SCOPED_TRACE(testing::Message() << sw << "x" << sh << " into " << box.cx << "x" << box.cy);
        ASSERT_EQ(fit.new_bitmap, sw > box.cx || sh > box.cy);
        if (!fit.new_bitmap)
            continue;
        ASSERT_TRUE(fit.dw == box.cx || fit.dh == box.cy);
        ASSERT_TRUE(fit.dw >= 0 && fit.dh >= 0 && fit.dw <= sw && fit.dh <= sh);
        ASSERT_TRUE(fit.dx >= 0 && fit.dy >= 0 && fit.dx + fit.dw <= box.cx && fit.dy + fit.dh <= box.cy);
        // Centred: the margins on the two sides differ by at most one.
        ASSERT_LE(box.cx - fit.dw - 2 * fit.dx, 1);
        ASSERT_LE(box.cy - fit.dh - 2 * fit.dy, 1);
    }
}

}  // namespace
