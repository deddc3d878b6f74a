#include "imaging/jpeg_xr_header.h"

#include "imaging/admit_picture.h"
#include "imaging/decode_account.h"
#include "tests/imaging/header_fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace header_testing;

// The JPEG XR decoder decodes the whole frame at its pixel format's bits.
TEST(jpeg_xr_header, states_what_the_codec_will_hold)
{
    expect_sizes(vek::picture_format::jpeg_xr, {
        {"24bppBGR, a short header", jpeg_xr_of(641, 427, 0x0C), 641, 427, 641 * 427 * 3},
        {"24bppRGB, a long header", jpeg_xr_of(70000, 3, 0x0D, false), 70000, 3, 70000 * 3 * 3},
        {"8bppGray", jpeg_xr_of(100, 10, 0x08), 100, 10, 100 * 10},
        {"1bpp black and white, rows of whole bytes", jpeg_xr_of(9, 2, 0x05), 9, 2, 2 * 2},
        {"128bppRGBAFloat", jpeg_xr_of(10, 10, 0x1B), 10, 10, 10 * 10 * 16},
        {"a format not known here, at the widest", jpeg_xr_of(10, 10, 0xEE), 10, 10, 10 * 10 * 16},
        {"the container stating more than the image", jpeg_xr_of(10, 10, 0x0C, true, 20, 30), 20, 30, 20 * 30 * 3},
        {"the image stating more than the container", jpeg_xr_of(40, 50, 0x0C, true, 20, 30), 40, 50, 40 * 50 * 3},
    });
}

TEST(jpeg_xr_header, a_jpeg_xr_whose_header_cannot_say_is_unreadable)
{
    bytes no_image = jpeg_xr_of(10, 10, 0x0C);
    no_image[24 + 2 + 3 * 12 + 8] = 0xF0;  // the image's offset past the end
    bytes not_wmphoto = jpeg_xr_of(10, 10, 0x0C);
    not_wmphoto[24 + 2 + 4 * 12 + 4] = 'X';
    bytes other_guid = jpeg_xr_of(10, 10, 0x0C);
    other_guid[8] = 0;
    expect_unreadable(vek::picture_format::jpeg_xr, {
        {"the signature alone", {'I', 'I', 0xBC, 1}},
        {"a directory past the end", {'I', 'I', 0xBC, 1, 0xFF, 0, 0, 0}},
        {"no image where the directory says", no_image},
        {"no image signature", not_wmphoto},
        {"a pixel format that is no GUID of the platform's", other_guid},
        {"cut in the image's header", [] {
             bytes b = jpeg_xr_of(10, 10, 0x0C);
             b.resize(24 + 2 + 4 * 12 + 4 + 13);
             return b;
         }()},
    });
    // A version the container does not have is no JPEG XR.
    EXPECT_EQ(header_of(bytes{'I', 'I', 0xBC, 2, 8, 0, 0, 0}).format, vek::picture_format::other);
}

// An 805-byte JPEG XR may state 16384 x 16384: the frame is charged before
// any codec, at the bound and one row past it, and at the account's floor.
TEST(jpeg_xr_header, charges_the_frame_before_any_codec)
{
    const uint64_t floor_rows = vek::decode_account::floor / 8192;
    expect_charges({
        {"2^28 pixels", jpeg_xr_of(16384, 16384, 0x0C), false, false},
        {"a row more", jpeg_xr_of(16384, 16385, 0x0C), true, false},
        {"grey at the floor", jpeg_xr_of(8192, uint32_t(floor_rows), 0x08), false, true},
        {"grey a row past the floor", jpeg_xr_of(8192, uint32_t(floor_rows) + 1, 0x08), false, false},
    });
}

}  // namespace
