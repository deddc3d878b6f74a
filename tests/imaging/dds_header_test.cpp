#include "imaging/dds_header.h"

#include "tests/imaging/header_fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace header_testing;

// The DDS decoder holds the first frame at 32 bits, the wider formats of
// the extended header at their own width.
TEST(dds_header, states_what_the_codec_will_hold)
{
    expect_held(vek::picture_format::dds, {
        {"DDS of blocks, decoded to 32 bits", dds_of(256, 128, "DXT1"), 256 * 128 * 4, 1},
        {"DDS of 128-bit pixels", dds_of(256, 128, "DX10", 2), 256 * 128 * 16, 1},
    });
}

TEST(dds_header, a_dds_cut_in_its_header_is_unreadable)
{
    const vek::picture_header h = header_of(bytes{'D', 'D', 'S', ' ', 124, 0, 0, 0});
    EXPECT_TRUE(h.unreadable);
    EXPECT_TRUE(h.refused());
}

}  // namespace

namespace {

// The decoder counts frames from the array size, the depth and the mips:
// each at the most the format allows is read, one past it refused before
// any codec.
TEST(dds_header, refuses_what_no_texture_can_be)
{
    expect_limits(vek::picture_format::dds, {
        {"an array of the most textures", dds_of(64, 64, "DX10", 28, vek::dds_max_array_size), false},
        {"an array of a texture more", dds_of(64, 64, "DX10", 28, vek::dds_max_array_size + 1), true},
        {"an array of 2^32 - 1 textures and 65,535 mips", dds_of(64, 64, "DX10", 28, UINT32_MAX, 65535), true},
        {"an array of no texture", dds_of(64, 64, "DX10", 28, 0), true},
        {"every mip of 16384 x 1", dds_of(16384, 1, "DXT1", 0, 1, 15), false},
        {"a mip more than 16384 x 1 has", dds_of(16384, 1, "DXT1", 0, 1, 16), true},
        {"every mip of 1 x 1", dds_of(1, 1, "DXT1", 0, 1, 1), false},
        {"a mip more than 1 x 1 has", dds_of(1, 1, "DXT1", 0, 1, 2), true},
        {"a volume of the most slices", dds_of(8, 8, "DXT1", 0, 1, 0, vek::dds_max_depth, true), false},
        {"a volume of a slice more", dds_of(8, 8, "DXT1", 0, 1, 0, vek::dds_max_depth + 1, true), true},
        {"the mips of a volume deeper than wide", dds_of(8, 8, "DXT1", 0, 1, 12, 2048, true), false},
        {"a mip more than that volume has", dds_of(8, 8, "DXT1", 0, 1, 13, 2048, true), true},
        {"a volume of two", dds_of(8, 8, "DX10", 28, 2, 0, 4, true), true},
        {"a 2D texture stating a depth of 4", dds_of(8, 8, "DXT1", 0, 1, 0, 4), false},
    });
    // The extended header cut short says nothing of the array.
    bytes cut = dds_of(64, 64, "DX10", 28);
    cut.resize(140);
    EXPECT_TRUE(header_of(cut).unreadable);
    EXPECT_EQ(header_of(cut).size.width, 0u);
}

}  // namespace
