/*
 * Builds small HEIF and AVIF files in memory and checks the format, size and held bytes read from
 * their headers. Builders make the bytes, one test then damages some of them in place, and the
 * expect_ helpers compare the reading with the numbers in each row. The last test puts frames at
 * and just past the limits they are charged against.
 */
#include "imaging/heif_header.h"

#include "imaging/admit_picture.h"
#include "imaging/codec_cost.h"
#include "imaging/decode_account.h"
#include "tests/imaging/header_fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace header_testing;

// The primary item's stated size, a grid's output size where larger, the
// format from the brands and the primary item's type.
TEST(heif_header, reads_the_primary_item)
{
    expect_sizes(vek::picture_format::avif, {
        {"AVIF", heif_of("avif", "av01", 640, 480), 640, 480, vek::heif_held_bytes(640, 480, 8)},
        {"AVIF of 10-bit samples", heif_of("avif", "av01", 640, 480, 10), 640, 480,
         vek::heif_held_bytes(640, 480, 10)},
        {"a grid of AVIF tiles", heif_of("avif", "grid", 16384, 16384, 8, 100, 100), 16384, 16384,
         vek::heif_held_bytes(16384, 16384, 8)},
        {"mif1 holding AV1", heif_of("mif1", "av01", 64, 64), 64, 64, vek::heif_held_bytes(64, 64, 8)},
    });
    // The grid rows here state a small ispe, 512 x 512, beside an output of 4032 x 3024. The AVIF
    // grid above has it the other way round, 16384 against 100, so the larger has to win whichever
    // side states it.
    expect_sizes(vek::picture_format::heif, {
        {"HEIF", heif_of("heic", "hvc1", 4032, 3024), 4032, 3024, vek::heif_held_bytes(4032, 3024, 8)},
        {"a grid whose output is larger than its ispe", heif_of("heic", "grid", 512, 512, 8, 4032, 3024), 4032,
         3024, vek::heif_held_bytes(4032, 3024, 8)},
        {"the primary item after another everywhere", heif_of("heic", "grid", 512, 512, 8, 4032, 3024, true),
         4032, 3024, vek::heif_held_bytes(4032, 3024, 8)},
    });
    // The rows above take their expected bytes from heif_held_bytes itself, so these two lines pin
    // it to plain numbers: 700 bytes for 100 pixels of 8 bits, 1400 at 12 bits.
    EXPECT_EQ(vek::heif_held_bytes(10, 10, 8), 10 * 10 * 7u);
    EXPECT_EQ(vek::heif_held_bytes(10, 10, 12), 10 * 10 * 14u);
}

TEST(heif_header, a_heif_whose_header_cannot_say_is_unreadable)
{
    bytes no_ispe = heif_of("avif", "av01", 640, 480);
    // The ispe box renamed: the primary item states no size.
    for (size_t i = 0; i + 4 <= no_ispe.size(); ++i)
        if (no_ispe[i] == 'i' && no_ispe[i + 1] == 's' && no_ispe[i + 2] == 'p' && no_ispe[i + 3] == 'e')
            no_ispe[i] = 'x';
    bytes other_primary = heif_of("heic", "hvc1", 640, 480);
    // Offset 9 passes the four bytes of the type and the four of version and flags, so the write
    // lands in the item ID.
    for (size_t i = 0; i + 4 <= other_primary.size(); ++i)
        if (other_primary[i] == 'p' && other_primary[i + 1] == 'i' && other_primary[i + 2] == 't' &&
            other_primary[i + 3] == 'm')
            other_primary[i + 9] = 2;
    expect_unreadable(vek::picture_format::avif, {
        {"no meta box", iso_box("ftyp", {'a', 'v', 'i', 'f', 0, 0, 0, 0, 'a', 'v', 'i', 'f'})},
        {"no size stated", no_ispe},
        {"cut in its meta box", [] {
             bytes b = heif_of("avif", "av01", 640, 480);
             b.resize(60);
             return b;
         }()},
    });
    expect_unreadable(vek::picture_format::heif, {{"a primary item that is none of the items", other_primary}});
}

// The frame is charged before any codec: at the bound and a row past it,
// at the account's floor and a row past it.
TEST(heif_header, charges_the_frame_before_any_codec)
{
    // A row of 1000 pixels holds 7000 bytes at 8 bits. The division rounds down, so floor_rows
    // rows fit in the floor and one more does not.
    const uint32_t floor_rows = uint32_t(vek::decode_account::floor / (1000 * 7));
    expect_charges({
        {"2^28 pixels", heif_of("avif", "av01", 16384, 16384), false, false},
        {"a row more", heif_of("avif", "av01", 16384, 16385), true, false},
        {"a grid's output a row more", heif_of("heic", "grid", 512, 512, 8, 16384, 16385), true, false},
        {"at the floor", heif_of("avif", "av01", 1000, floor_rows), false, true},
        {"a row past the floor", heif_of("avif", "av01", 1000, floor_rows + 1), false, false},
    });
}

}  // namespace
