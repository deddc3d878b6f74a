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
    struct row {
        const char* what;
        bytes picture;
        vek::picture_format format;
        uint32_t width;
        uint32_t height;
        uint64_t held;
    };
    const row rows[] = {
        {"AVIF", heif_of("avif", "av01", 640, 480), vek::picture_format::avif, 640, 480,
         vek::heif_held_bytes(640, 480, 8)},
        {"AVIF of 10-bit samples", heif_of("avif", "av01", 640, 480, 10), vek::picture_format::avif, 640, 480,
         vek::heif_held_bytes(640, 480, 10)},
        {"HEIF", heif_of("heic", "hvc1", 4032, 3024), vek::picture_format::heif, 4032, 3024,
         vek::heif_held_bytes(4032, 3024, 8)},
        {"a grid whose output is larger than its ispe", heif_of("heic", "grid", 512, 512, 8, 4032, 3024),
         vek::picture_format::heif, 4032, 3024, vek::heif_held_bytes(4032, 3024, 8)},
        {"a grid of AVIF tiles", heif_of("avif", "grid", 16384, 16384, 8, 100, 100), vek::picture_format::avif,
         16384, 16384, vek::heif_held_bytes(16384, 16384, 8)},
        {"mif1 holding AV1", heif_of("mif1", "av01", 64, 64), vek::picture_format::avif, 64, 64,
         vek::heif_held_bytes(64, 64, 8)},
        {"the primary item after another everywhere", heif_of("heic", "grid", 512, 512, 8, 4032, 3024, true),
         vek::picture_format::heif, 4032, 3024, vek::heif_held_bytes(4032, 3024, 8)},
    };
    for (const row& r : rows) {
        for (const size_t chunk : {size_t(1), size_t(5), vek::source_window::default_chunk}) {
            SCOPED_TRACE(testing::Message() << r.what << ", chunk " << chunk);
            const vek::picture_header h = header_of(r.picture, chunk);
            EXPECT_EQ(h.format, r.format);
            EXPECT_FALSE(h.unreadable);
            EXPECT_EQ(h.size.width, r.width);
            EXPECT_EQ(h.size.height, r.height);
            EXPECT_EQ(h.held_bytes, r.held);
        }
    }
    EXPECT_EQ(vek::heif_held_bytes(10, 10, 8), 10 * 10 * 7u);
    EXPECT_EQ(vek::heif_held_bytes(10, 10, 12), 10 * 10 * 14u);
}

TEST(heif_header, a_heif_whose_header_cannot_say_is_unreadable)
{
    struct row {
        const char* what;
        bytes picture;
    };
    bytes no_ispe = heif_of("avif", "av01", 640, 480);
    // The ispe box renamed: the primary item states no size.
    for (size_t i = 0; i + 4 <= no_ispe.size(); ++i)
        if (no_ispe[i] == 'i' && no_ispe[i + 1] == 's' && no_ispe[i + 2] == 'p' && no_ispe[i + 3] == 'e')
            no_ispe[i] = 'x';
    bytes other_primary = heif_of("heic", "hvc1", 640, 480);
    for (size_t i = 0; i + 4 <= other_primary.size(); ++i)
        if (other_primary[i] == 'p' && other_primary[i + 1] == 'i' && other_primary[i + 2] == 't' &&
            other_primary[i + 3] == 'm')
            other_primary[i + 9] = 2;
    const row rows[] = {
        {"no meta box", iso_box("ftyp", {'a', 'v', 'i', 'f', 0, 0, 0, 0, 'a', 'v', 'i', 'f'})},
        {"no size stated", no_ispe},
        {"a primary item that is none of the items", other_primary},
        {"cut in its meta box", [] {
             bytes b = heif_of("avif", "av01", 640, 480);
             b.resize(60);
             return b;
         }()},
    };
    for (const row& r : rows) {
        const vek::picture_header h = header_of(r.picture);
        EXPECT_NE(h.format, vek::picture_format::other) << r.what;
        EXPECT_TRUE(h.unreadable) << r.what;
        EXPECT_TRUE(h.refused()) << r.what;
    }
}

// The frame is charged before any codec: at the bound and a row past it,
// at the account's floor and a row past it.
TEST(heif_header, charges_the_frame_before_any_codec)
{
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
