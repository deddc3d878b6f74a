#include "imaging/gif_header.h"

#include "imaging/codec_cost.h"
#include "tests/imaging/header_fixtures.h"
#include "tests/imaging/picture_bombs.h"

#include <gtest/gtest.h>

namespace {

using namespace header_testing;

// The GIF decoder holds every frame and every extension sub-block.
TEST(gif_header, states_what_the_codec_will_hold)
{
    expect_held(vek::picture_format::gif, {
        {"GIF, every frame", picture_bombs::gif_of_zeros({{10, 10}, {20, 5}, {1, 1}}),
         100 + 100 + 1 + 3 * vek::gif_frame_overhead, 3},
        {"GIF with a comment of three blocks", gif_header(10, 10, 40, 30),
         40 * 30 + vek::gif_frame_overhead + 3 * vek::gif_block_overhead, 1},
    });
}

TEST(gif_header, a_gif_whose_header_cannot_say_is_unreadable)
{
    expect_unreadable(vek::picture_format::gif, {
        {"GIF without a screen", {'G', 'I', 'F', '8', '9', 'a'}},
        {"GIF without an image", [] {
             bytes b = gif_header(10, 10, 20, 20);
             b[b.size() - 10] = 0x3B;
             return b;
         }()},
    });
}

// Limits no real GIF comes near, one past each refused and each reached
// still read.
TEST(gif_header, refuses_more_work_than_any_real_gif)
{
    const auto frames = [](uint64_t count) {
        return picture_bombs::gif_of_zeros(std::vector<picture_bombs::gif_frame>(size_t(count), {1, 1}));
    };
    expect_limits(vek::picture_format::gif, {
        {"GIF of the most frames", frames(vek::max_gif_frames), false},
        {"GIF of a frame more", frames(vek::max_gif_frames + 1), true},
        {"GIF of the most comment blocks", picture_bombs::gif_of_zeros({{1, 1}}, vek::max_gif_extension_blocks),
         false},
        {"GIF of a comment block more", picture_bombs::gif_of_zeros({{1, 1}}, vek::max_gif_extension_blocks + 1),
         true},
    });
    // The walk ends at the limit: of a comment of 400 MiB of one-byte
    // blocks, little more than the blocks counted is read.
    made_source comment(uint64_t(400) << 20, [](uint64_t at) -> uint8_t {
        static const uint8_t start[27] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x81, 0, 0, 0, 0,
                                          0,   0,   0,   0,   0,   0,   0,   0, 0, 0, 0x21, 0xFE};
        return at < sizeof start ? start[at] : (at - sizeof start) % 2 == 0 ? 1 : 'x';
    });
    const vek::picture_header h = vek::read_picture_header(comment);
    EXPECT_TRUE(h.beyond_limits);
    EXPECT_LE(comment.read, 2 * vek::max_gif_extension_blocks + 2 * vek::source_window::default_chunk);
}

// A GIF's blocks are walked whatever their distance from the start, one
// step per block: as far as the codec reads.
TEST(gif_header, walks_every_frame_to_the_end)
{
    // Twenty frames of 1024 x 1024 put the last well past the header walk.
    const bytes gif = picture_bombs::gif_of_zeros(std::vector<picture_bombs::gif_frame>(20, {1024, 1024}));
    ASSERT_GT(gif.size(), size_t(0));
    const vek::picture_header g = header_of(gif);
    EXPECT_EQ(g.passes, 20u);
    EXPECT_EQ(g.held_bytes, 20 * (uint64_t(1) << 20) + 20 * vek::gif_frame_overhead);
}

}  // namespace

namespace {

// A GIF of one image of width x height whose data is count sub-blocks of
// size bytes each.
bytes gif_with_data(uint16_t width, uint16_t height, uint8_t size, uint64_t count)
{
    bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    put16(b, false, width);
    put16(b, false, height);
    b.insert(b.end(), {0, 0, 0, 0x2C, 0, 0, 0, 0});
    put16(b, false, width);
    put16(b, false, height);
    b.insert(b.end(), {0, 2});
    for (uint64_t i = 0; i < count; ++i) {
        b.push_back(size);
        b.insert(b.end(), size, 0);
    }
    b.insert(b.end(), {0, 0x3B});
    return b;
}

// The decoder reads an image's every sub-block: its data may run no
// further than its pixels can take, in sub-blocks no smaller than a
// writer's on average.
TEST(gif_header, refuses_image_data_beyond_what_its_pixels_take)
{
    const uint64_t most_bytes = vek::gif_max_data_bytes(1);
    const uint64_t most_blocks = vek::gif_max_data_blocks(1);
    expect_limits(vek::picture_format::gif, {
        {"a pixel's most data in full blocks", gif_with_data(1, 1, 255, most_bytes / 255), false},
        {"a full block more", gif_with_data(1, 1, 255, most_bytes / 255 + 1), true},
        {"a pixel's most one-byte blocks", gif_with_data(1, 1, 1, most_blocks), false},
        {"a one-byte block more", gif_with_data(1, 1, 1, most_blocks + 1), true},
        {"a 256 x 256 frame's blocks", gif_with_data(256, 256, 255, vek::gif_max_data_bytes(65536) / 255), false},
        {"a block more", gif_with_data(256, 256, 255, vek::gif_max_data_bytes(65536) / 255 + 1), true},
    });
    // 400 MiB of one-byte blocks after a pixel: little more than the blocks
    // counted is read.
    made_source data(uint64_t(400) << 20, [](uint64_t at) -> uint8_t {
        static const uint8_t start[24] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0,
                                          0,   0x2C, 0,  0,   0,   0,   1, 0, 1, 0, 0, 2};
        return at < sizeof start ? start[at] : (at - sizeof start) % 2 == 0 ? 1 : 0;
    });
    EXPECT_TRUE(vek::read_picture_header(data).beyond_limits);
    EXPECT_LE(data.read, 2 * most_blocks + 2 * vek::source_window::default_chunk);
}

}  // namespace
