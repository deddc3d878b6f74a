/*
 * Feeds short byte strings to the header reader and checks the size or format it reports, with no
 * codec involved. Most tests are tables: each row holds a label, the bytes and the expected
 * answer, and one loop passes them to vek::header_size, where 0 x 0 stands for a size that could
 * not be told. The remaining tests check that unrecognised bytes are passed on without refusal and
 * that format names come back as expected.
 */
#include "imaging/picture_header.h"

#include "tests/imaging/header_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace header_testing;

TEST(header_size, reads_the_size_each_format_states)
{
    struct row {
        const char* what;
        bytes header;
        uint32_t width;
        uint32_t height;
    };
    // Heights are compared as magnitudes, so the top-down BMP of -480 must read 480. INT32_MIN has
    // no positive int32_t counterpart; its magnitude 0x80000000 fits because the sizes are
    // unsigned.
    const row rows[] = {
        {"PNG", png_header(30000, 30000), 30000, 30000},
        {"PNG, small", png_header(3, 2), 3, 2},
        {"BMP 32-bit", hand_made::bmp_header(32768, 32767, 32), 32768, 32767},
        {"BMP top-down", hand_made::bmp_header(640, -480, 32), 640, 480},
        {"BMP with the largest negative height", hand_made::bmp_header(1, INT32_MIN, 32), 1, 0x80000000u},
        {"BMP V5 header", hand_made::bmp_header(70000, 5000, 32, 124), 70000, 5000},
        {"BMP core header", hand_made::bmp_header(300, 200, 24, 12), 300, 200},
        {"GIF, the first image's own size", gif_header(65535, 65535, 40, 30), 40, 30},
        {"JPEG baseline", jpeg_header(6000, 4000), 6000, 4000},
        {"JPEG progressive", jpeg_header(65535, 65535, 0xC2), 65535, 65535},
        {"JPEG with Exif first", with_segments(jpeg_header(120, 90), {exif_segment(orientation_block(true, 6))}),
         120, 90},
        {"TIFF, SHORT sides", tiff_block(false, {{256, short_type, 1, 500}, {257, short_type, 1, 400}}), 500, 400},
        {"TIFF, LONG sides", tiff_block(true, {{256, long_type, 1, 70000}, {257, long_type, 1, 80000}}), 70000,
         80000},
    };
    for (const row& r : rows) {
        const vek::picture_size s = vek::header_size(r.header.data(), r.header.size());
        EXPECT_EQ(s.width, r.width) << r.what;
        EXPECT_EQ(s.height, r.height) << r.what;
    }
}

TEST(header_size, says_nothing_when_the_bytes_do_not_tell)
{
    // The PNG signature, chunk length, chunk type and width fill bytes 0 to 19 and the height
    // bytes 20 to 23, so a cut at 22 leaves half a height.
    bytes png_cut = png_header(30000, 30000);
    png_cut.resize(22);
    bytes gif_cut = gif_header(10, 10, 20, 20);
    // The fixture ends in a ten-byte image descriptor. Dropping six bytes leaves its introducer,
    // the left offset and half the top offset, but neither side.
    gif_cut.resize(gif_cut.size() - 6);
    bytes gif_no_image = gif_header(10, 10, 20, 20);
    gif_no_image[gif_no_image.size() - 10] = 0x3B;  // the trailer where the image should be
    bytes png_other_chunk = png_header(5, 5);
    // Byte 12 is the first letter of the chunk type, so IHDR becomes XHDR while the size behind it
    // stays readable. The type has to be checked.
    png_other_chunk[12] = 'X';
    bytes jpeg_cut = jpeg_header(100, 100);
    jpeg_cut.resize(90);  // SOI, APP0, the quantisation table, part of the frame header
    const std::string text = "[.ShellClassInfo]";
    struct row {
        const char* what;
        bytes header;
    };
    const row rows[] = {
        {"no bytes", {}},
        {"text", bytes(text.begin(), text.end())},
        {"PNG cut inside IHDR", png_cut},
        {"PNG whose first chunk is not IHDR", png_other_chunk},
        {"BMP without an info header", bytes{'B', 'M', 0, 0}},
        {"BMP with a negative width", hand_made::bmp_header(-5, 5, 32)},
        {"BMP with an unknown header size", hand_made::bmp_header(5, 5, 32, 13)},
        {"GIF cut before the image", gif_cut},
        {"GIF without an image", gif_no_image},
        {"JPEG with its height in a DNL segment", jpeg_header(100, 0)},
        {"JPEG cut before its frame header", jpeg_cut},
        {"TIFF without a length", tiff_block(false, {{256, short_type, 1, 500}})},
    };
    // Both sides must be zero: a width found without its height, as in the TIFF row, may not leak
    // out.
    for (const row& r : rows) {
        const vek::picture_size s = vek::header_size(r.header.data(), r.header.size());
        EXPECT_EQ(s.width, 0u) << r.what;
        EXPECT_EQ(s.height, 0u) << r.what;
    }
}

// Bytes of no format read here go to the codecs unread.
TEST(read_picture_header, leaves_other_bytes_to_the_codecs)
{
    // Text, a JPEG 2000, a video's file type box.
    const bytes jpeg_2000 = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    const bytes video = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0};
    for (const bytes& other : {bytes{}, bytes(100, 7), jpeg_2000, video}) {
        EXPECT_EQ(header_of(other).format, vek::picture_format::other);
        EXPECT_FALSE(header_of(other).refused());
    }
}

TEST(picture_format_name, names_every_format_read_here)
{
    // The unnamed format yields a null pointer, so callers must test for it before printing. The
    // others are compared as text, not by address.
    EXPECT_EQ(vek::picture_format_name(vek::picture_format::other), nullptr);
    EXPECT_STREQ(vek::picture_format_name(vek::picture_format::avif), "AVIF");
    EXPECT_STREQ(vek::picture_format_name(vek::picture_format::heif), "HEIF");
    EXPECT_STREQ(vek::picture_format_name(vek::picture_format::jpeg_xl), "JPEG XL");
    EXPECT_STREQ(vek::picture_format_name(vek::picture_format::jpeg_xr), "JPEG XR");
    EXPECT_STREQ(vek::picture_format_name(vek::picture_format::png), "PNG");
}

}  // namespace
