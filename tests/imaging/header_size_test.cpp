/*
 * Checks the size read from a picture's first bytes for PNG, BMP, GIF, JPEG and TIFF. Small
 * builders write headers without pixels, and two tables of rows feed them to vek::header_size as a
 * pointer and a length. The first table expects the stated sides; the second spoils or shortens
 * the bytes and expects 0 by 0, the answer for a size that cannot be told.
 */
#include "imaging/header_size.h"

#include "tests/imaging/exif_block.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace exif_testing;

void put32be(bytes& b, uint32_t v)
{
    put32(b, true, v);
}

// A PNG signature and IHDR chunk (no CRC check is needed to read the size).
bytes png_header(uint32_t width, uint32_t height)
{
    // Eight signature bytes, the chunk length 13 and the type put the width at offset 16 and the
    // height at 20; the cut and spoiled PNGs below count on these offsets.
    bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    put32be(b, width);
    put32be(b, height);
    b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    return b;
}

// A BMP file header and info header of the given size (40: BITMAPINFOHEADER,
// 12: the old core header with 16-bit sides), no pixels.
bytes bmp_header(int32_t width, int32_t height, uint32_t info_size = 40, uint16_t bits = 32)
{
    bytes b = {'B', 'M'};
    put32(b, false, 54);
    put32(b, false, 0);
    put32(b, false, 54);
    put32(b, false, info_size);
    if (info_size == 12) {
        put16(b, false, uint32_t(width));
        put16(b, false, uint32_t(height));
        put16(b, false, 1);
        put16(b, false, bits);
        return b;
    }
    put32(b, false, uint32_t(width));
    put32(b, false, uint32_t(height));
    put16(b, false, 1);
    put16(b, false, bits);
    // The fields so far take 4 + 4 + 4 + 2 + 2 = 16 bytes, so a size of 40 leaves 24 zero bytes
    // and 124 leaves 108. The condition keeps the unsigned subtraction from wrapping for a size
    // such as 13.
    if (info_size > 16)
        b.insert(b.end(), info_size - 16, 0);
    return b;
}

// A GIF89a with a global colour table of 4 entries, a graphic control and a
// comment extension, then the first image descriptor.
bytes gif_header(uint16_t screen_w, uint16_t screen_h, uint16_t image_w, uint16_t image_h)
{
    bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    put16(b, false, screen_w);
    put16(b, false, screen_h);
    // In 0x81 the high bit announces a global table and the low three bits, 1, give 2^(1 + 1) = 4
    // entries, hence the 12 bytes that follow.
    b.insert(b.end(), {0x81, 0, 0});
    b.insert(b.end(), 12, 0x33);
    b.insert(b.end(), {0x21, 0xF9, 4, 0, 0, 0, 0, 0});
    b.insert(b.end(), {0x21, 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0});
    b.insert(b.end(), {0x2C, 0, 0, 0, 0});
    put16(b, false, image_w);
    put16(b, false, image_h);
    b.push_back(0);
    return b;
}

TEST(header_size, reads_the_size_each_format_states)
{
    struct row {
        const char* what;
        bytes header;
        uint32_t width;
        uint32_t height;
    };
    // A height of INT32_MIN has no positive int32_t counterpart, so its row expects 0x80000000 as
    // an unsigned side.
    const row rows[] = {
        {"PNG", png_header(30000, 30000), 30000, 30000},
        {"PNG, small", png_header(3, 2), 3, 2},
        {"BMP 32-bit", bmp_header(32768, 32767), 32768, 32767},
        {"BMP top-down", bmp_header(640, -480), 640, 480},
        {"BMP with the largest negative height", bmp_header(1, INT32_MIN), 1, 0x80000000u},
        {"BMP V5 header", bmp_header(70000, 5000, 124), 70000, 5000},
        {"BMP core header", bmp_header(300, 200, 12, 24), 300, 200},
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
    bytes png_cut = png_header(30000, 30000);
    // Keeps the width at 16 to 19 and two of the height's four bytes.
    png_cut.resize(22);
    bytes gif_cut = gif_header(10, 10, 20, 20);
    // The image descriptor is the last 10 bytes; 4 of them stay, its 0x2C and part of the
    // position, so the sides are gone.
    gif_cut.resize(gif_cut.size() - 6);
    bytes gif_no_image = gif_header(10, 10, 20, 20);
    gif_no_image[gif_no_image.size() - 10] = 0x3B;  // the trailer where the image should be
    bytes png_other_chunk = png_header(5, 5);
    // Offset 12 is the first letter of the chunk type.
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
        {"BMP with a negative width", bmp_header(-5, 5)},
        {"BMP with an unknown header size", bmp_header(5, 5, 13)},
        {"GIF cut before the image", gif_cut},
        {"GIF without an image", gif_no_image},
        {"JPEG with its height in a DNL segment", jpeg_header(100, 0)},
        {"JPEG cut before its frame header", jpeg_cut},
        {"TIFF without a length", tiff_block(false, {{256, short_type, 1, 500}})},
    };
    for (const row& r : rows) {
        const vek::picture_size s = vek::header_size(r.header.data(), r.header.size());
        EXPECT_EQ(s.width, 0u) << r.what;
        EXPECT_EQ(s.height, 0u) << r.what;
    }
}

}  // namespace
