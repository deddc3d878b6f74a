#include "imaging/picture_header.h"

#include "imaging/exif_orientation.h"
#include "imaging/jpeg_segments.h"
#include "imaging/memory_byte_source.h"
#include "imaging/orientation.h"
#include "imaging/source_window.h"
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

// JPEG: SOI; a frame header holds the sample precision, then height and width.
constexpr uint8_t jpeg_signature[2] = {0xFF, 0xD8};
constexpr size_t jpeg_frame_height = 1;
constexpr size_t jpeg_frame_width = 3;
// TIFF: a directory is its 16-bit entry count, then the entries.
constexpr uint64_t tiff_largest_directory = 2 + uint64_t(0xFFFF) * tiff_directory::entry_size;

// An Exif APP1 payload starts with this, then the TIFF structure.
constexpr uint8_t exif_signature[6] = {'E', 'x', 'i', 'f', 0, 0};

picture_size png_size(source_window& b)
{
    picture_size s = unknown;
    if (!b.matches(png_chunk_type, png_header_chunk, 4) || !b.u32(png_width, true, s.width) ||
        !b.u32(png_height, true, s.height))
        return unknown;
    return s;
}

picture_size bmp_size(source_window& b)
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

picture_size gif_size(source_window& b)
{
    uint32_t flags = 0;
    if (!b.u8(gif_screen_flags, flags))
        return unknown;
    uint64_t at = gif_screen_end;
    if (flags & gif_colour_table_flag)
        at += 3 * (uint64_t(2) << (flags & 7));
    // Every step moves on by at least one byte, and the window ends at its
    // limit.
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

// The size from the first frame header, the orientation from the first
// Exif segment before the scan. A frame of no rows or columns (a height
// given later, in a DNL segment) counts as not found.
picture_header jpeg_header(source_window& b)
{
    picture_header header = {unknown, upright_orientation, true};
    bool sized = false;
    bool oriented = false;
    jpeg_segments segments(b);
    jpeg_segment segment;
    while ((!sized || !oriented) && segments.next(segment)) {
        if (!sized && jpeg_segments::is_start_of_frame(segment.marker)) {
            sized = true;
            const byte_reader frame = b.at(segment.offset, segment.length);
            picture_size s = unknown;
            if (frame.u16(jpeg_frame_height, true, s.height) && frame.u16(jpeg_frame_width, true, s.width) &&
                s.height != 0 && s.width != 0) {
                header.size = s;
                header.unreadable = false;
            }
        } else if (!oriented && segment.marker == jpeg_segments::app1) {
            // XMP and others share the marker; the first Exif one counts.
            const byte_reader data = b.at(segment.offset, segment.length);
            if (data.matches(0, exif_signature, sizeof exif_signature)) {
                oriented = true;
                header.orientation = exif_orientation(tiff_directory(data.from(sizeof exif_signature)));
            }
        }
    }
    return header;
}

// IFD0 wherever it lies within the window: writers put it after the pixel
// data as often as before. The directory's size follows from its 16-bit
// entry count, so it is read whole in one bounded step.
picture_header tiff_header(source_window& b, bool big_endian, uint32_t offset)
{
    picture_header header = {unknown, upright_orientation, true};
    uint32_t count = 0;
    if (!b.u16(offset, big_endian, count))
        return header;
    const size_t length = 2 + size_t(count) * tiff_directory::entry_size;
    const tiff_directory directory(b.at(offset, length), big_endian);
    header.orientation = exif_orientation(directory);
    picture_size s = unknown;
    if (directory.find(tiff_directory::image_width_tag, s.width) &&
        directory.find(tiff_directory::image_length_tag, s.height)) {
        header.size = s;
        header.unreadable = false;
    }
    return header;
}

}  // namespace

picture_header read_picture_header(byte_source& bytes, size_t chunk, uint64_t directory_reach)
{
    source_window b(bytes, max_header_walk, chunk);
    picture_header header = {unknown, upright_orientation, false};
    if (b.matches(0, png_signature, sizeof png_signature))
        header.size = png_size(b);
    else if (b.matches(0, bmp_signature, sizeof bmp_signature))
        header.size = bmp_size(b);
    else if (b.matches(0, gif87_signature, 6) || b.matches(0, gif89_signature, 6))
        header.size = gif_size(b);
    else if (b.matches(0, jpeg_signature, sizeof jpeg_signature))
        header = jpeg_header(b);
    else {
        bool big_endian = false;
        uint32_t directory = 0;
        if (tiff_directory::read_header(b.at(0, tiff_directory::header_size), big_endian, directory)) {
            if (directory_reach <= b.limit() || uint64_t(directory) + tiff_largest_directory <= b.limit()) {
                header = tiff_header(b, big_endian, directory);
            } else {
                // A window of its own where the directory lies: the bytes
                // before it are not read.
                source_window far(bytes, directory_reach, chunk);
                header = tiff_header(far, big_endian, directory);
            }
        }
    }
    return header;
}

picture_size header_size(const uint8_t* head, size_t size)
{
    memory_byte_source bytes(head, size);
    return read_picture_header(bytes).size;
}

}  // namespace vek
