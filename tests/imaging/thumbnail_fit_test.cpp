#include "imaging/thumbnail_fit.h"
#include "tests/imaging/fit_cases.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(fit_thumbnail, places_pictures_as_the_table_says)
{
    for (const fit_case& r : fit_cases()) {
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
        ASSERT_TRUE(fit.dw >= 1 && fit.dh >= 1 && fit.dw <= sw && fit.dh <= sh);
        ASSERT_TRUE(fit.dx >= 0 && fit.dy >= 0 && fit.dx + fit.dw <= box.cx && fit.dy + fit.dh <= box.cy);
        // Centred: the margins on the two sides differ by at most one.
        ASSERT_LE(box.cx - fit.dw - 2 * fit.dx, 1);
        ASSERT_LE(box.cy - fit.dh - 2 * fit.dy, 1);
    }
}

}  // namespace
