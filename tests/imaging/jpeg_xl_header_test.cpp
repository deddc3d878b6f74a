/*
 * Builds JPEG XL headers, bare or in a container, and checks the size and held bytes read from
 * them. The first test goes through the ways a size can be coded, the second through inputs that
 * state none, and the third puts frames at and just past the limits they are charged against.
 */
#include "imaging/jpeg_xl_header.h"

#include "imaging/admit_picture.h"
#include "imaging/codec_cost.h"
#include "imaging/decode_account.h"
#include "tests/imaging/header_fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace header_testing;

// The size header, bare or in the container's codestream box, in each of
// its codings.
TEST(jpeg_xl_header, reads_the_size_header)
{
    // A width of 0 leaves it to the ratio: 72 rows at 16:9 give 128, and 4000 at 3:2 give 6000.
    // The small coding holds multiples of 8 up to 256, and the sizes in the other rows each need
    // the field width they name.
    expect_sizes(vek::picture_format::jpeg_xl, {
        {"small", jpeg_xl_of(64, 248), 64, 248, vek::jpeg_xl_held_bytes(64, 248)},
        {"small, by ratio 16:9", jpeg_xl_of(0, 72, false, 5), 128, 72, vek::jpeg_xl_held_bytes(128, 72)},
        {"9-bit fields", jpeg_xl_of(300, 200), 300, 200, vek::jpeg_xl_held_bytes(300, 200)},
        {"13-bit fields", jpeg_xl_of(6000, 4000), 6000, 4000, vek::jpeg_xl_held_bytes(6000, 4000)},
        {"18-bit fields", jpeg_xl_of(200000, 9000), 200000, 9000, vek::jpeg_xl_held_bytes(200000, 9000)},
        {"30-bit fields", jpeg_xl_of(1u << 29, 1), 1u << 29, 1, vek::jpeg_xl_held_bytes(1u << 29, 1)},
        {"by ratio 3:2", jpeg_xl_of(0, 4000, false, 4), 6000, 4000, vek::jpeg_xl_held_bytes(6000, 4000)},
        {"in its box", jpeg_xl_of(6000, 4000, true), 6000, 4000, vek::jpeg_xl_held_bytes(6000, 4000)},
    });
    // Pins the function the rows above rely on: 16 bytes a pixel, 1600 for 100 pixels.
    EXPECT_EQ(vek::jpeg_xl_held_bytes(10, 10), 10 * 10 * 16u);
}

TEST(jpeg_xl_header, a_jpeg_xl_whose_header_cannot_say_is_unreadable)
{
    const bytes signature = {0, 0, 0, 12, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    expect_unreadable(vek::picture_format::jpeg_xl, {
        {"the codestream's signature alone", {0xFF, 0x0A}},
        {"the container without a codestream", joined({signature, iso_box("ftyp", bytes(12, 'x'))})},
        {"a codestream box that holds none", joined({signature, iso_box("jxlc", {1, 2, 3, 4})})},
        {"cut in the size header", [] {
             bytes b = jpeg_xl_of(200000, 9000);
             // Two bytes of signature leave 16 bits, fewer than one 18-bit field needs.
             b.resize(4);
             return b;
         }()},
    });
}

// The frame is charged before any codec: at the bound and a row past it,
// at the account's floor and a row past it.
TEST(jpeg_xl_header, charges_the_frame_before_any_codec)
{
    // A row of 1024 pixels holds 16384 bytes. Rounding down makes floor_rows the last height that
    // fits in the floor.
    const uint32_t floor_rows = uint32_t(vek::decode_account::floor / (1024 * 16));
    expect_charges({
        {"2^28 pixels", jpeg_xl_of(16384, 16384), false, false},
        {"a row more", jpeg_xl_of(16384, 16385), true, false},
        {"at the floor", jpeg_xl_of(1024, floor_rows), false, true},
        {"a row past the floor", jpeg_xl_of(1024, floor_rows + 1), false, false},
    });
}

}  // namespace
