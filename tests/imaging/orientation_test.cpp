/*
 * Checks how stored pixels are turned upright for the eight orientation values and left alone for
 * others. One table holds the expected picture per orientation; the first test writes a 3 by 2
 * source, turns it with vek::orient_pixels at 3 and 4 bytes a pixel and compares, and the second
 * asks for single positions.
 */
#include "imaging/orientation.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A 3 x 2 picture of distinct grey levels, top row first:
//   1 2 3
//   4 5 6
// and what a viewer shows for each orientation, top row first.
struct orientation_case {
    int orientation;
    uint32_t width;
    uint32_t height;
    std::vector<uint8_t> upright;
};

const orientation_case cases[] = {
    {1, 3, 2, {1, 2, 3, 4, 5, 6}},
    {2, 3, 2, {3, 2, 1, 6, 5, 4}},
    {3, 3, 2, {6, 5, 4, 3, 2, 1}},
    {4, 3, 2, {4, 5, 6, 1, 2, 3}},
    {5, 2, 3, {1, 4, 2, 5, 3, 6}},
    {6, 2, 3, {4, 1, 5, 2, 6, 3}},
    {7, 2, 3, {6, 3, 5, 2, 4, 1}},
    {8, 2, 3, {3, 6, 2, 5, 1, 4}},
};

TEST(orientation, turns_a_picture_as_a_viewer_shows_it)
{
    for (const int bytes : {3, 4}) {
        for (const orientation_case& c : cases) {
            SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << ", " << bytes << " bytes");
            // Bottom-up buffers; 24-bit rows padded to 4 bytes, the padding
            // filled so that a row read from the wrong place shows.
            const size_t from_pitch = bytes == 4 ? 4 * 3 : (3 * 3 + 3) / 4 * 4;
            // Both pixel sizes give a pitch of 12 here, the 24-bit one as (9 + 3) / 4 * 4. 0xEE
            // lies outside the grey levels 1 to 6, so padding taken for a pixel fails the
            // comparison.
            std::vector<uint8_t> from(from_pitch * 2, 0xEE);
            // Row y counts from the top while the buffer starts with the bottom row, hence 1 - y:
            // level 4, at x 0 and y 1, goes to offset 0.
            for (uint32_t y = 0; y < 2; ++y)
                for (uint32_t x = 0; x < 3; ++x)
                    for (int b = 0; b < bytes; ++b)
                        from[(1 - y) * from_pitch + x * bytes + b] = uint8_t(1 + 3 * y + x);
            const size_t to_pitch = bytes == 4 ? 4 * c.width : (3 * c.width + 3) / 4 * 4;
            std::vector<uint8_t> to(to_pitch * c.height, 0);
            vek::orient_pixels({from.data(), 3, 2, int32_t(from_pitch)}, {to.data(), int32_t(c.width),
                               int32_t(c.height), int32_t(to_pitch)}, 3, 2, bytes, c.orientation);
            // In the table the upright width is 2 exactly for orientations 5 to 8, the ones that
            // swap the sides.
            EXPECT_EQ(vek::orientation_swaps_sides(c.orientation), c.width == 2);
            for (uint32_t y = 0; y < c.height; ++y)
                for (uint32_t x = 0; x < c.width; ++x)
                    for (int b = 0; b < bytes; ++b)
                        EXPECT_EQ(to[(c.height - 1 - y) * to_pitch + x * bytes + b], c.upright[y * c.width + x])
                            << x << "," << y;
        }
    }
}

TEST(orientation, values_outside_the_eight_leave_the_picture_as_stored)
{
    for (const int orientation : {0, 9, -1, 65535}) {
        EXPECT_FALSE(vek::orientation_swaps_sides(orientation));
        const vek::pixel_position p = vek::upright_position(orientation, 1, 2, 5, 7);
        EXPECT_EQ(p.x, 1u);
        EXPECT_EQ(p.y, 2u);
    }
}

}  // namespace
