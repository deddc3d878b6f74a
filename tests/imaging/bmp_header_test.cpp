/*
 * Checks how many bytes the header reader says a BMP or ICO will hold once decoded, and that
 * headers too short to tell are reported as unreadable.
 */
#include "imaging/bmp_header.h"

#include "tests/imaging/header_fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace header_testing;

// What the BMP and ICO decoders hold: a BMP's own rows, run-length ones at
// 32 bits; an icon's first image and a 32-bit copy of it.
TEST(bmp_header, states_what_the_codec_will_hold)
{
    // Rows are padded to four bytes: 5 pixels of 24 bits take 15 bytes, padded to 16, and 33
    // pixels of 1 bit take 5, padded to 8. A negative height counts by its magnitude.
    expect_held(vek::picture_format::bmp, {
        {"BMP 24-bit, rows of four bytes", hand_made::bmp_header(5, 3, 24), 16 * 3, 1},
        {"BMP 32-bit, top-down", hand_made::bmp_header(5, -3, 32), 20 * 3, 1},
        {"BMP 1-bit", hand_made::bmp_header(33, 2, 1), 8 * 2, 1},
        {"BMP run-length, decoded to 32 bits", hand_made::rle8_bmp(100, 100, 0), 100 * 100 * 4, 1},
        {"BMP core header", hand_made::bmp_header(5, 3, 8, 12), 8 * 3, 1},
    });
    expect_held(vek::picture_format::ico, {
        {"ICO holding a PNG, copied to 32 bits", ico_of(png_ihdr(64, 48, 8, 2)), 64 * 48 * 3 + 64 * 48 * 4, 1},
        {"ICO holding a BMP of colour and mask rows", ico_of([] {
             // The 14-byte file header is dropped, as an icon's image starts at the info header.
             // Its height of 64 covers 32 colour rows and 32 mask rows.
             const bytes bmp = hand_made::bmp_header(32, 64, 8);
             return bytes(bmp.begin() + 14, bmp.end());
         }()),
         32 * 32 + 4 * 32 + 32 * 32 * 4, 1},
    });
}

TEST(bmp_header, a_bmp_or_icon_whose_header_cannot_say_is_unreadable)
{
    expect_unreadable(vek::picture_format::bmp, {{"BMP without an info header", {'B', 'M', 0, 0}}});
    expect_unreadable(vek::picture_format::ico,
                      {{"ICO whose image is cut",
                        bytes{0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0, 1, 0, 0, 22, 0, 0, 0, 40}}});
}

}  // namespace
