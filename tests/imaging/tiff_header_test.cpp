#include "imaging/tiff_header.h"

#include "imaging/codec_cost.h"
#include "tests/imaging/header_fixtures.h"
#include "tests/imaging/picture_bombs.h"

#include <gtest/gtest.h>

namespace {

using namespace header_testing;

TEST(tiff_header, reads_a_directory_after_the_pixels)
{
    expect_oriented({
        {"TIFF with its directory after the pixels",
         tiff_block(false, {{256, short_type, 1, 640}, {257, long_type, 1, 480}, {orientation_tag, short_type, 1, 6}},
                    300000),
         640, 480, 6},
        {"big-endian TIFF with its directory after the pixels",
         tiff_block(true, {{256, long_type, 1, 90000}, {257, long_type, 1, 90000}, {orientation_tag, short_type, 1, 8}},
                    70001),
         90000, 90000, 8},
    });
}

TEST(tiff_header, walks_no_further_than_its_bounds)
{
    expect_bounded_walks({
        {"TIFF whose directory lies at 4 GiB", uint64_t(5) << 30,
         [](uint64_t at) -> uint8_t {
             const uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0xFF};
             return at < 8 ? header[at] : 0x01;
         },
         vek::source_window::default_chunk},
    });
}

// A TIFF's first directory far past the walk's bound: followed when the
// caller says the bytes there cost no more than the first ones, with one
// read where it lies; refused otherwise, without reading that far.
TEST(tiff_header, follows_a_far_directory_within_its_reach)
{
    constexpr uint64_t directory = uint64_t(300) << 20;
    constexpr uint64_t size = directory + 64;
    const auto far_tiff = [](uint64_t at) -> uint8_t {
        static const uint8_t header[8] = {'I', 'I', 42, 0, 0x00, 0x00, 0xC0, 0x12};  // 300 MiB
        static const uint8_t ifd[2 + 3 * 12] = {3,   0, 0x00, 1, 4, 0, 1, 0, 0, 0, 0x88, 0x13, 0, 0,   // 5000
                                                0x01, 1, 4,   0, 1, 0, 0, 0, 0xB8, 0x0B, 0, 0,           // 3000
                                                0x12, 1, 3,   0, 1, 0, 0, 0, 6,    0,    0, 0};          // 6
        if (at < sizeof header)
            return header[at];
        if (at >= directory && at - directory < sizeof ifd)
            return ifd[at - directory];
        return 0x01;
    };
    struct row {
        const char* what;
        uint64_t source_size;
        uint64_t reach;
        bool found;
    };
    const row rows[] = {
        {"the walk's bound", size, vek::max_header_walk, false},
        {"any distance", size, vek::any_directory_reach, true},
        {"just past the directory", size, directory + 2 + 3 * 12, true},
        {"short of the directory", size, directory, false},
        {"any distance, the bytes ending before it", directory, vek::any_directory_reach, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        made_source source(r.source_size, far_tiff);
        const vek::picture_header h = vek::read_picture_header(source, vek::source_window::default_chunk, r.reach);
        EXPECT_EQ(h.unreadable, !r.found);
        if (r.found) {
            EXPECT_EQ(h.size.width, 5000u);
            EXPECT_EQ(h.size.height, 3000u);
            EXPECT_EQ(h.orientation, 6);
        }
        // The bytes before the directory are never read, however far it lies.
        EXPECT_LE(source.read, 2 * vek::source_window::default_chunk);
    }
}

TEST(tiff_header, a_tiff_whose_directory_cannot_say_is_unreadable)
{
    bytes directory_past_end = tiff_block(false, {{256, short_type, 1, 5}, {257, short_type, 1, 5}});
    directory_past_end[4] = 0x40;
    expect_unreadable(vek::picture_format::tiff, {
        {"TIFF whose directory lies past the end", directory_past_end},
        {"TIFF without a width", tiff_block(true, {{257, short_type, 1, 5}}, 4000)},
        {"TIFF of no strips",
         tiff_block(false, {{256, short_type, 1, 5}, {257, short_type, 1, 5}, {273, long_type, 0, 0}})},
    });
}

// What the TIFF decoder holds: one strip or tile decoded, JPEG ones as
// RGBA, and every strip's offset and size; for tiles, a band of whole rows
// of them at 32 bits and in the frame's own.
TEST(tiff_header, states_what_the_codec_will_hold)
{
    expect_held(vek::picture_format::tiff, {
        {"TIFF, one strip of 8-bit RGB",
         tiff_with_bits({{256, short_type, 1, 50}, {257, short_type, 1, 40}, {277, short_type, 1, 3}}, 8),
         50 * 40 * 3 + vek::tiff_strip_overhead, 1},
        {"TIFF, strips of 4 rows at 16 bits",
         tiff_with_bits({{256, short_type, 1, 50}, {257, short_type, 1, 40}, {273, long_type, 10, 500},
                         {277, short_type, 1, 3}, {278, short_type, 1, 4}},
                        16),
         50 * 4 * 6 + 10 * vek::tiff_strip_overhead, 10},
        {"TIFF, strips of 4 rows at 2 bits a sample",
         tiff_with_bits({{256, short_type, 1, 50}, {257, short_type, 1, 40}, {273, long_type, 10, 500},
                         {277, short_type, 1, 3}, {278, short_type, 1, 4}},
                        2),
         (50 * 6 + 7) / 8 * 4 + 10 * vek::tiff_strip_overhead, 10},
        {"TIFF, tiles of 16 x 16, bilevel",
         tiff_block(false, {{256, short_type, 1, 50}, {257, short_type, 1, 40}, {322, short_type, 1, 16},
                            {323, short_type, 1, 16}, {324, long_type, 12, 500}}),
         2 * 16 + 12 * vek::tiff_strip_overhead + 50 * 16 * 4 + 7 * 16, 12},
        {"TIFF, JPEG-compressed, as RGBA",
         tiff_with_bits({{256, short_type, 1, 50}, {257, short_type, 1, 40}, {259, short_type, 1, 7},
                         {277, short_type, 1, 3}},
                        8),
         50 * 40 * 4 + vek::tiff_strip_overhead, 1},
    });
}

// Limits no real TIFF comes near, one past each refused and each reached
// still read.
TEST(tiff_header, refuses_more_work_than_any_real_tiff)
{
    const auto strips = [](uint32_t count) {
        return tiff_block(false, {{256, short_type, 1, 8}, {257, long_type, 1, count}, {273, long_type, count, 500},
                                  {278, short_type, 1, 1}});
    };
    expect_limits(vek::picture_format::tiff, {
        {"TIFF of the most strips", strips(uint32_t(vek::max_tiff_strips)), false},
        {"TIFF of a strip more", strips(uint32_t(vek::max_tiff_strips) + 1), true},
    });
}

// Tiles are pulled in bands of whole rows of them, so each is decoded once
// however many entries name its bytes: those that all name one tile cost
// what an honest TIFF's tiles cost, and the band is charged. A directory
// naming more pieces than its frame is made of is refused.
TEST(tiff_header, charges_tiles_as_if_each_were_stored)
{
    struct row {
        const char* what;
        bytes picture;
        uint64_t held;
        uint32_t band_rows;
        bool refused;
    };
    const uint64_t tile = 16 * 16 * 3 + 64 * 16 * 4 + 64 * 16 * 3;
    const row rows[] = {
        {"tiles of their own", picture_bombs::tiled_tiff_of_zeros(64, 48, 16, 16, false),
         tile + 12 * vek::tiff_strip_overhead, 16, false},
        {"every tile entry naming one tile", picture_bombs::tiled_tiff_of_zeros(64, 48, 16, 16, true),
         tile + 12 * vek::tiff_strip_overhead, 16, false},
        {"16 x 16384 tiles naming one, the band a whole frame",
         picture_bombs::tiled_tiff_of_zeros(16384, 16384, 16, 16384, true),
         16 * 16384 * 3 + 1024 * vek::tiff_strip_overhead + uint64_t(16384) * 16384 * 7, 16384, false},
        {"the tiles of a frame of 48 rows named for 64", [] {
             bytes b = picture_bombs::tiled_tiff_of_zeros(64, 64, 16, 16, true);
             // ImageLength, a LONG, is the second entry after the count.
             const size_t directory = size_t(b[4]) | size_t(b[5]) << 8 | size_t(b[6]) << 16 | size_t(b[7]) << 24;
             b[directory + 2 + 12 + 8] = 48;
             return b;
         }(),
         16 * 16 * 3 + 16 * vek::tiff_strip_overhead + 64 * 16 * 7, 16, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const vek::picture_header h = header_of(r.picture);
        EXPECT_EQ(h.format, vek::picture_format::tiff);
        EXPECT_FALSE(h.unreadable);
        EXPECT_EQ(h.held_bytes, r.held);
        EXPECT_EQ(h.band_rows, r.band_rows);
        EXPECT_EQ(h.beyond_limits, r.refused);
    }
    // Strips are decoded one at a time as rows are pulled: any band will do.
    EXPECT_EQ(header_of(picture_bombs::tiff_of_zeros(64, 64, 16)).band_rows, 0u);
}

}  // namespace
