#include "imaging/bmp_header.h"

#include "tests/imaging/header_fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace header_testing;

// What the BMP and ICO decoders hold: a BMP's own rows, run-length ones at
// 32 bits; an icon's first image and a 32-bit copy of it.
TEST(bmp_header, states_what_the_codec_will_hold)
{
    struct row {
        const char* what;
        bytes picture;
        vek::picture_format format;
        uint64_t held;
        uint64_t passes;
    };
    const row rows[] = {
        {"BMP 24-bit, rows of four bytes", hand_made::bmp_header(5, 3, 24), vek::picture_format::bmp, 16 * 3, 1},
        {"BMP 32-bit, top-down", hand_made::bmp_header(5, -3, 32), vek::picture_format::bmp, 20 * 3, 1},
        {"BMP 1-bit", hand_made::bmp_header(33, 2, 1), vek::picture_format::bmp, 8 * 2, 1},
        {"BMP run-length, decoded to 32 bits", hand_made::rle8_bmp(100, 100, 0), vek::picture_format::bmp,
         100 * 100 * 4, 1},
        {"BMP core header", hand_made::bmp_header(5, 3, 8, 12), vek::picture_format::bmp, 8 * 3, 1},
        {"ICO holding a PNG, copied to 32 bits", ico_of(png_ihdr(64, 48, 8, 2)), vek::picture_format::ico,
         64 * 48 * 3 + 64 * 48 * 4, 1},
        {"ICO holding a BMP of colour and mask rows", ico_of([] {
             const bytes bmp = hand_made::bmp_header(32, 64, 8);
             return bytes(bmp.begin() + 14, bmp.end());
         }()),
         vek::picture_format::ico, 32 * 32 + 4 * 32 + 32 * 32 * 4, 1},
    };
    for (const row& r : rows) {
        for (const size_t chunk : {size_t(1), size_t(5), vek::source_window::default_chunk}) {
            SCOPED_TRACE(testing::Message() << r.what << ", chunk " << chunk);
            const vek::picture_header h = header_of(r.picture, chunk);
            EXPECT_EQ(h.format, r.format);
            EXPECT_FALSE(h.refused());
            EXPECT_EQ(h.held_bytes, r.held);
            EXPECT_EQ(h.passes, r.passes);
        }
    }
}

TEST(bmp_header, a_bmp_or_icon_whose_header_cannot_say_is_unreadable)
{
    struct row {
        const char* what;
        bytes picture;
    };
    const row rows[] = {
        {"BMP without an info header", {'B', 'M', 0, 0}},
        {"ICO whose image is cut", bytes{0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0, 1, 0, 0, 22, 0, 0, 0, 40}},
    };
    for (const row& r : rows) {
        const vek::picture_header h = header_of(r.picture);
        EXPECT_TRUE(h.unreadable) << r.what;
        EXPECT_TRUE(h.refused()) << r.what;
    }
}

}  // namespace
