#include "imaging/header_size.h"

#include "imaging/byte_reader.h"
#include "imaging/jpeg_segments.h"
#include "imaging/tiff_directory.h"

namespace vek {

namespace {

constexpr picture_size unknown = {0, 0};

// PNG: the signature, then IHDR, whose first fields are width and height.
constexpr uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t png_header_chunk[4] = {'I', 'H', 'D', 'R'};
constexpr size_t png_chunk_type = 12;
constexpr size_t png_width = 16;
constexpr size_t png_height = 20;

// BMP: "BM", a 14-byte file header, then the info header with its size.
constexpr uint8_t bmp_signature[2] = {'B', 'M'};
constexpr size_t bmp_info_size = 14;
constexpr size_t bmp_width = 18;
constexpr uint32_t bmp_core_header = 12;  // 16-bit width and height
constexpr size_t bmp_core_height = 20;
constexpr size_t bmp_height = 22;         // 32-bit fields from here on

// GIF: a 6-byte signature, the logical screen and its colour table, then
// extensions and images as blocks.
constexpr uint8_t gif87_signature[6] = {'G', 'I', 'F', '8', '7', 'a'};
constexpr uint8_t gif89_signature[6] = {'G', 'I', 'F', '8', '9', 'a'};
constexpr size_t gif_screen_flags = 10;
constexpr size_t gif_screen_end = 13;
constexpr uint32_t gif_colour_table_flag = 0x80;
constexpr uint32_t gif_extension = 0x21;
constexpr uint32_t gif_image = 0x2C;
constexpr size_t gif_image_width = 5;  // after the separator, left and top
constexpr size_t gif_image_height = 7;

picture_size png_size(const byte_reader& b)
{
    picture_size s = unknown;
    if (!b.matches(png_chunk_type, png_header_chunk, 4) || !b.u32(png_width, true, s.width) ||
        !b.u32(png_height, true, s.height))
        return unknown;
    return s;
}

picture_size bmp_size(const byte_reader& b)
{
    uint32_t header = 0, width = 0, height = 0;
    if (!b.u32(bmp_info_size, false, header))
        return unknown;
    if (header == bmp_core_header) {
        if (!b.u16(bmp_width, false, width) || !b.u16(bmp_core_height, false, height))
            return unknown;
        return {width, height};
    }
    if (header < 16 || !b.u32(bmp_width, false, width) || !b.u32(bmp_height, false, height))
        return unknown;
    // A negative height marks rows stored top-down; a negative width is no
    // picture at all.
    if (int32_t(width) < 0)
        return unknown;
    if (int32_t(height) < 0)
        height = 0u - height;
    return {width, height};
}

picture_size gif_size(const byte_reader& b)
{
    uint32_t flags = 0;
    if (!b.u8(gif_screen_flags, flags))
        return unknown;
    size_t at = gif_screen_end;
    if (flags & gif_colour_table_flag)
        at += 3 * (size_t(2) << (flags & 7));
    for (;;) {
        uint32_t block = 0;
        if (!b.u8(at, block))
            return unknown;
        if (block == gif_image) {
            picture_size s = unknown;
            if (!b.u16(at + gif_image_width, false, s.width) || !b.u16(at + gif_image_height, false, s.height))
                return unknown;
            return s;
        }
        if (block != gif_extension)
            return unknown;
        // The label, then sub-blocks each led by its length, ended by 0.
        at += 2;
        for (;;) {
            uint32_t length = 0;
            if (!b.u8(at, length))
                return unknown;
            at += 1 + length;
            if (length == 0)
                break;
        }
    }
}

picture_size jpeg_size(const byte_reader& b)
{
    jpeg_segments segments(b);
    jpeg_segment segment;
    while (segments.next(segment)) {
        if (!jpeg_segments::is_start_of_frame(segment.marker))
            continue;
        // Sample precision, then height and width; a height of 0 is given
        // later in the scan (DNL) and is not read here.
        picture_size s = unknown;
        if (!segment.data.u16(1, true, s.height) || !segment.data.u16(3, true, s.width) || s.height == 0)
            return unknown;
        return s;
    }
    return unknown;
}

picture_size tiff_size(const tiff_directory& tiff)
{
    picture_size s = unknown;
    if (!tiff.find(tiff_directory::image_width_tag, s.width) || !tiff.find(tiff_directory::image_length_tag, s.height))
        return unknown;
    return s;
}

}  // namespace

picture_size header_size(const uint8_t* head, size_t size)
{
    const byte_reader b(head, size);
    if (b.matches(0, png_signature, sizeof png_signature))
        return png_size(b);
    if (b.matches(0, bmp_signature, sizeof bmp_signature))
        return bmp_size(b);
    if (b.matches(0, gif87_signature, 6) || b.matches(0, gif89_signature, 6))
        return gif_size(b);
    const tiff_directory tiff(b);
    if (tiff.valid())
        return tiff_size(tiff);
    return jpeg_size(b);
}

}  // namespace vek
