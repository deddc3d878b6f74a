/*
 * Builds small PNGs in memory and checks what the header reader concludes from them without
 * decoding pixels. One table gives the expected decoded size, another holds headers that must be
 * unreadable, and the last moves IDAT around the limit on chunks walked before the data.
 */
#include "imaging/png_header.h"

#include "tests/imaging/header_fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace header_testing;

// What the PNG decoder holds: the frame in its own pixel format, a colour
// key expanding grey and RGB to RGBA.
TEST(png_header, states_what_the_codec_will_hold)
{
    const bytes key = {0, 1};
    // The third value is height times the bytes of a row, and the last is 7 for the interlaced row
    // and 1 otherwise. At 1 bit a pixel, 9 pixels round up to 2 bytes, so 10 rows hold 20.
    expect_held(vek::picture_format::png, {
        {"PNG RGBA", png_ihdr(3, 2, 8, 6), 3 * 2 * 4, 1},
        {"PNG RGBA, 16 bits, interlaced", png_ihdr(3, 2, 16, 6, 1), 3 * 2 * 8, 7},
        {"PNG RGB", png_ihdr(100, 10, 8, 2), 100 * 10 * 3, 1},
        {"PNG RGB with a colour key", png_ihdr(100, 10, 8, 2, 0, {{"tRNS", {0, 1, 0, 2, 0, 3}}}), 100 * 10 * 4, 1},
        {"PNG RGB, 16 bits, with a colour key", png_ihdr(100, 10, 16, 2, 0, {{"tRNS", {0, 1, 0, 2, 0, 3}}}),
         100 * 10 * 8, 1},
        {"PNG grey", png_ihdr(100, 10, 8, 0), 100 * 10, 1},
        {"PNG grey, 16 bits", png_ihdr(100, 10, 16, 0), 100 * 10 * 2, 1},
        {"PNG grey with a colour key after text", png_ihdr(100, 10, 8, 0, 0, {{"tEXt", bytes(30, 'a')}, {"tRNS", key}}),
         100 * 10 * 4, 1},
        {"PNG grey and alpha", png_ihdr(100, 10, 8, 4), 100 * 10 * 4, 1},
        {"PNG palette of 1 bit, rows of whole bytes", png_ihdr(9, 10, 1, 3, 0, {{"PLTE", bytes(6, 0)}}), 2 * 10, 1},
        {"PNG palette of 8 bits", png_ihdr(9, 10, 8, 3, 0, {{"PLTE", bytes(6, 0)}, {"tRNS", {0}}}), 9 * 10, 1},
    });
}

// Depth 16 and colour type 3 are each valid alone, so the reader has to check them as a pair.
TEST(png_header, a_png_whose_header_cannot_say_is_unreadable)
{
    expect_unreadable(vek::picture_format::png, {
        {"PNG cut inside IHDR", [] {
             bytes b = png_header(5, 5);
             // The signature, chunk length and type take 16 bytes and the width 4 more, so 22
             // bytes end halfway through the height.
             b.resize(22);
             return b;
         }()},
        {"PNG of 16-bit palette entries", png_ihdr(5, 5, 16, 3)},
        {"PNG of 8-bit grey and alpha at 4 bits", png_ihdr(5, 5, 4, 4)},
        {"PNG of an unknown colour type", png_ihdr(5, 5, 8, 5)},
        {"PNG of an unknown interlace", png_ihdr(5, 5, 8, 6, 2)},
    });
}

}  // namespace

namespace {

// The decoder reads every chunk before IDAT: the walk counts them, and a
// PNG with more than it walks is refused, not admitted on what it saw.
TEST(png_header, refuses_more_chunks_before_its_data_than_it_walks)
{
    const auto with_texts = [](uint32_t count) {
        return png_ihdr(3, 2, 8, 2, 0,
                        std::vector<std::pair<const char*, bytes>>(size_t(count), {"tEXt", bytes()}));
    };
    expect_limits(vek::picture_format::png, {
        {"IDAT the last chunk walked", with_texts(vek::png_max_chunks_before_data - 1), false},
        {"IDAT one past the walk", with_texts(vek::png_max_chunks_before_data), true},
        {"empty chunks far past the walk", with_texts(4 * vek::png_max_chunks_before_data), true},
        {"the bytes ending where the walk does", [&] {
             bytes b = with_texts(vek::png_max_chunks_before_data);
             // An empty chunk is 12 bytes: length, type and CRC, 4 each. Data that runs out
             // exactly at the limit does not count as exceeding it.
             b.resize(b.size() - 12);
             return b;
         }(),
         false},
    });
}

}  // namespace
