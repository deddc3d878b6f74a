#include "imaging/picture_header.h"

#include "imaging/exif_orientation.h"
#include "imaging/jpeg_segments.h"
#include "imaging/memory_byte_source.h"
#include "imaging/orientation.h"
#include "imaging/source_window.h"
#include "imaging/tiff_directory.h"

#include <vector>

namespace vek {

namespace {

constexpr picture_size unknown = {0, 0};

// PNG: the signature, then IHDR, whose first fields are width and height.
constexpr uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t png_header_chunk[4] = {'I', 'H', 'D', 'R'};
constexpr size_t png_chunk_type = 12;
constexpr size_t png_width = 16;
constexpr size_t png_height = 20;
constexpr size_t png_depth = 24;
constexpr size_t png_colour = 25;
constexpr size_t png_interlace = 28;
constexpr uint64_t png_first_chunk = 33;
constexpr uint8_t png_key_chunk[4] = {'t', 'R', 'N', 'S'};
constexpr uint8_t png_data_chunk[4] = {'I', 'D', 'A', 'T'};
// Real PNGs have a handful of chunks before their data.
constexpr uint32_t png_max_chunks_before_data = 4096;

// BMP: "BM", a 14-byte file header, then the info header with its size.
constexpr uint8_t bmp_signature[2] = {'B', 'M'};
constexpr size_t bmp_info_size = 14;
constexpr size_t bmp_width = 18;
constexpr uint32_t bmp_core_header = 12;  // 16-bit width and height
constexpr size_t bmp_core_height = 20;
constexpr size_t bmp_core_bits = 24;
constexpr size_t bmp_height = 22;         // 32-bit fields from here on
constexpr size_t bmp_bits = 28;
constexpr size_t bmp_compression = 30;
constexpr uint32_t bmp_rle8 = 1;
constexpr uint32_t bmp_rle4 = 2;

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
constexpr size_t gif_image_flags = 9;
constexpr size_t gif_image_end = 10;
constexpr uint32_t gif_trailer = 0x3B;

// JPEG: SOI; a frame header holds the sample precision, then height and width.
constexpr uint8_t jpeg_signature[2] = {0xFF, 0xD8};
constexpr size_t jpeg_frame_height = 1;
constexpr size_t jpeg_frame_width = 3;
constexpr size_t jpeg_frame_components = 5;
// TIFF: a directory is its 16-bit entry count, then the entries.
constexpr uint64_t tiff_largest_directory = 2 + uint64_t(0xFFFF) * tiff_directory::entry_size;
constexpr uint32_t tiff_old_jpeg = 6;
constexpr uint32_t tiff_jpeg = 7;
constexpr uint32_t tiff_ycbcr = 6;

// ICO: a 6-byte directory header whose third field is the count, then
// 16-byte entries whose last field is where the image lies.
constexpr uint8_t ico_signature[4] = {0, 0, 1, 0};
constexpr size_t ico_count = 4;
constexpr size_t ico_first_offset = 6 + 12;

// TGA: an 18-byte header with no signature.
constexpr size_t tga_map_type = 1;
constexpr size_t tga_image_type = 2;
constexpr size_t tga_width = 12;
constexpr size_t tga_height = 14;
constexpr size_t tga_depth = 16;

// DDS: "DDS ", a 124-byte header, then an extended header when the pixel
// format's code says "DX10".
constexpr uint8_t dds_signature[4] = {'D', 'D', 'S', ' '};
constexpr size_t dds_height = 12;
constexpr size_t dds_width = 16;
constexpr size_t dds_fourcc = 84;
constexpr uint32_t dds_extended = 0x30315844;  // "DX10"
constexpr size_t dds_dxgi_format = 128;

// An Exif APP1 payload starts with this, then the TIFF structure.
constexpr uint8_t exif_signature[6] = {'E', 'x', 'i', 'f', 0, 0};

uint64_t saturated_product(uint64_t a, uint64_t b)
{
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

uint64_t saturated_sum(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Bytes of a frame of this many pixels and bits per pixel, its rows padded
// to whole bytes (to four bytes with pad4, as BMP rows are). Sizes and
// depths come from the bytes, so the sums and products saturate.
uint64_t frame_bytes(uint64_t width, uint64_t height, uint64_t bits, bool pad4 = false)
{
    const uint64_t row_bits = saturated_sum(saturated_product(width, bits), pad4 ? 31 : 7);
    const uint64_t row = pad4 ? row_bits / 32 * 4 : row_bits / 8;
    return saturated_product(row, height);
}

// The libpng decoder keeps palette and grey frames packed as they are,
// expands grey with alpha, and any colour key (tRNS) of grey or RGB, to
// RGBA. So the pixel format follows from IHDR and whether a tRNS chunk
// comes before the data.
void png_header(source_window& b, picture_header& header)
{
    uint32_t depth = 0, colour = 0, interlace = 0;
    if (!b.matches(png_chunk_type, png_header_chunk, 4) || !b.u32(png_width, true, header.size.width) ||
        !b.u32(png_height, true, header.size.height) || !b.u8(png_depth, depth) || !b.u8(png_colour, colour) ||
        !b.u8(png_interlace, interlace)) {
        header.size = unknown;
        header.unreadable = true;
        return;
    }
    // The chunks before the data, each stepped over by its length.
    bool key = false;
    bool data = false;
    uint64_t at = png_first_chunk;
    for (uint32_t chunks = 0; chunks < png_max_chunks_before_data && !data; ++chunks) {
        uint32_t length = 0;
        if (!b.u32(at, true, length))
            break;
        key = key || b.matches(at + 4, png_key_chunk, 4);
        data = b.matches(at + 4, png_data_chunk, 4);
        at += 12 + uint64_t(length);
    }
    // A tRNS chunk not seen before the walk ended may still be there.
    key = key || !data;
    const bool wide = depth == 16;
    uint64_t bits = 0;
    switch (colour) {
    case 0:  // grey
        bits = (depth == 1 || depth == 2 || depth == 4 || depth == 8 || wide) ? key ? wide ? 64 : 32 : depth : 0;
        break;
    case 2:  // RGB
        bits = (depth == 8 || wide) ? key ? wide ? 64 : 32 : 3 * depth : 0;
        break;
    case 3:  // palette
        bits = (depth == 1 || depth == 2 || depth == 4 || depth == 8) ? depth : 0;
        break;
    case 4:  // grey and alpha
        bits = (depth == 8 || wide) ? wide ? 64 : 32 : 0;
        break;
    case 6:  // RGBA
        bits = (depth == 8 || wide) ? 4 * depth : 0;
        break;
    }
    if (bits == 0 || interlace > 1) {
        header.size = unknown;
        header.unreadable = true;
        return;
    }
    header.held_bytes = frame_bytes(header.size.width, header.size.height, bits);
    header.passes = interlace == 1 ? 7 : 1;
}

// The decoder reads BI_RGB and bit-field frames into a buffer of their own
// rows, and run-length frames into 32-bit rows.
void bmp_header(source_window& b, picture_header& header)
{
    uint32_t info = 0, width = 0, height = 0, bits = 0, compression = 0;
    if (!b.u32(bmp_info_size, false, info)) {
        header.unreadable = true;
        return;
    }
    if (info == bmp_core_header) {
        if (!b.u16(bmp_width, false, width) || !b.u16(bmp_core_height, false, height) ||
            !b.u16(bmp_core_bits, false, bits)) {
            header.unreadable = true;
            return;
        }
    } else if (info < 16 || !b.u32(bmp_width, false, width) || !b.u32(bmp_height, false, height) ||
               !b.u16(bmp_bits, false, bits) || (info >= 20 && !b.u32(bmp_compression, false, compression))) {
        header.unreadable = true;
        return;
    }
    // A negative height marks rows stored top-down; a negative width is no
    // picture at all.
    if (info != bmp_core_header && int32_t(width) < 0) {
        header.unreadable = true;
        return;
    }
    if (info != bmp_core_header && int32_t(height) < 0)
        height = 0u - height;
    header.size = {width, height};
    const bool run_length = compression == bmp_rle8 || compression == bmp_rle4;
    if (run_length || !(bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32))
        bits = 32;
    header.held_bytes = frame_bytes(width, height, bits, true);
    header.passes = 1;
}

// The decoder reads every frame as it is created, each into a byte per
// pixel at the frame's own size, and keeps every extension sub-block as a
// block of its own. So every block is walked, to the trailer or the end of
// the bytes: each step moves on by at least one byte.
void gif_header(source_window& b, picture_header& header)
{
    uint32_t flags = 0;
    if (!b.u8(gif_screen_flags, flags)) {
        header.unreadable = true;
        return;
    }
    uint64_t at = gif_screen_end;
    if (flags & gif_colour_table_flag)
        at += 3 * (uint64_t(2) << (flags & 7));
    uint64_t frames = 0;
    uint64_t extension_blocks = 0;
    uint64_t held = 0;
    // Steps over sub-blocks, each led by its length, to the 0 that ends
    // them; counts them when counted is given, up to the limit. False at
    // the end of the bytes or past the limit.
    const auto sub_blocks = [&](uint64_t* counted) {
        for (;;) {
            uint32_t length = 0;
            if (!b.u8(at, length))
                return false;
            at += 1 + length;
            if (length == 0)
                return true;
            if (counted != nullptr && ++*counted > max_gif_extension_blocks) {
                header.beyond_limits = true;
                return false;
            }
        }
    };
    for (;;) {
        uint32_t block = 0;
        if (!b.u8(at, block) || block == gif_trailer)
            break;
        if (block == gif_image) {
            uint32_t width = 0, height = 0, image_flags = 0;
            if (!b.u16(at + gif_image_width, false, width) || !b.u16(at + gif_image_height, false, height) ||
                !b.u8(at + gif_image_flags, image_flags))
                break;
            if (frames == 0)
                header.size = {width, height};
            if (++frames > max_gif_frames) {
                header.beyond_limits = true;
                break;
            }
            held = saturated_sum(held, uint64_t(width) * height + gif_frame_overhead);
            at += gif_image_end;
            if (image_flags & gif_colour_table_flag)
                at += 3 * (uint64_t(2) << (image_flags & 7));
            at += 1;  // the LZW code size
            if (!sub_blocks(nullptr))
                break;
        } else if (block == gif_extension) {
            at += 2;  // the label
            if (!sub_blocks(&extension_blocks))
                break;
        } else {
            break;
        }
    }
    if (frames == 0 && !header.beyond_limits) {
        header.unreadable = true;
        return;
    }
    header.held_bytes = saturated_sum(held, extension_blocks * gif_block_overhead);
    header.passes = frames;
}

// Whether a frame header's marker starts a progressive frame (SOF2, SOF6,
// SOF10, SOF14): its scans refine the whole frame one after another.
bool jpeg_progressive(uint32_t marker)
{
    return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
}

// The scans from the first on, counted as the decoder meets them: markers
// found past each scan's entropy-coded data (stuffed zeros and restarts
// are part of it), every other segment stepped over by its length, to the
// end of the picture or of the bytes.
uint64_t jpeg_scans(source_window& b, uint64_t at, uint64_t limit)
{
    uint64_t scans = 1;
    for (;;) {
        // at: the length field of the segment whose marker was just read.
        uint32_t length = 0;
        if (!b.u16(at, true, length) || length < 2)
            return scans;
        at += length;
        uint32_t marker = 0;
        for (;;) {
            uint64_t found = 0;
            if (!b.find(at, UINT64_MAX, 0xFF, found))
                return scans;
            at = found;
            marker = 0xFF;
            while (marker == 0xFF) {
                ++at;
                if (!b.u8(at, marker))
                    return scans;
            }
            ++at;
            if (marker != 0x00 && !(marker >= 0xD0 && marker <= 0xD7) && marker != 0x01)
                break;
        }
        if (marker == jpeg_segments::end_of_image || marker == jpeg_segments::start_of_image)
            return scans;
        if (marker == jpeg_segments::start_of_scan && ++scans > limit)
            return scans;
    }
}

// The size and components from the first frame header, the orientation
// from the first Exif segment before the scan, then the scans. A frame of
// no rows or columns (a height given later, in a DNL segment) counts as
// not found. The decoder holds the frame at a byte per component, three
// for YCbCr, four for CMYK.
picture_header jpeg_header(source_window& b, source_window& whole)
{
    picture_header header;
    header.format = picture_format::jpeg;
    header.unreadable = true;
    bool sized = false;
    bool oriented = false;
    uint32_t components = 0;
    uint32_t frame_marker = 0;
    jpeg_segments segments(b);
    jpeg_segment segment;
    while (segments.next(segment)) {
        if (!sized && jpeg_segments::is_start_of_frame(segment.marker)) {
            sized = true;
            frame_marker = segment.marker;
            const byte_reader frame = b.at(segment.offset, segment.length);
            picture_size s = unknown;
            if (frame.u16(jpeg_frame_height, true, s.height) && frame.u16(jpeg_frame_width, true, s.width) &&
                frame.u8(jpeg_frame_components, components) && s.height != 0 && s.width != 0 && components != 0) {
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
    if (header.unreadable)
        return header;
    const uint64_t pixels = uint64_t(header.size.width) * header.size.height;
    header.held_bytes = pixels * (components == 1 ? 1 : components == 4 ? 4 : 3);
    // Without a scan the decoder makes nothing; a frame too large for even
    // one is refused on its size.
    uint64_t limit = max_jpeg_scan_pixels / pixels;
    if (limit > max_jpeg_scans)
        limit = max_jpeg_scans;
    if (segments.ending_marker() == jpeg_segments::start_of_scan) {
        // A sequential frame whose first scan holds every component is that
        // one scan: the decoder makes rows as it reads it and needs nothing
        // after it, so nothing after it is looked for either. A progressive
        // frame, or a sequential one scanned a component at a time, is
        // buffered whole and every scan is a pass over it.
        uint32_t in_scan = 0;
        if (!jpeg_progressive(frame_marker) && whole.u8(segments.position() + 2, in_scan) && in_scan == components)
            header.passes = 1;
        else
            header.passes = jpeg_scans(whole, segments.position(), limit);
    }
    header.beyond_limits = header.passes > limit;
    return header;
}

// The value of a tag that holds one SHORT or LONG, or the first of several
// SHORTs, whether in the entry or where it points; fallback otherwise.
uint32_t tiff_first_value(const tiff_directory& directory, source_window& b, bool big_endian, uint32_t tag,
                          uint32_t fallback)
{
    tiff_directory::entry e;
    if (!directory.find_entry(tag, e) || e.count == 0)
        return fallback;
    if (e.type == tiff_directory::short_type && e.count > 2) {
        uint32_t value = 0;
        return b.u16(e.value, big_endian, value) ? value : fallback;
    }
    return e.type == tiff_directory::short_type || (e.type == tiff_directory::long_type && e.count == 1) ? e.value
                                                                                                : fallback;
}

// IFD0 wherever it lies within the window: writers put it after the pixel
// data as often as ahead of it. The directory's size follows from its 16-bit
// entry count, so it is read whole in one bounded step. The decoder holds
// one strip or tile decoded, in the frame's samples (JPEG-compressed and
// YCbCr frames as 32-bit RGBA), and the offset and size of every strip.
picture_header tiff_header(source_window& b, bool big_endian, uint32_t offset)
{
    picture_header header;
    header.format = picture_format::tiff;
    header.unreadable = true;
    uint32_t count = 0;
    if (!b.u16(offset, big_endian, count))
        return header;
    const size_t length = 2 + size_t(count) * tiff_directory::entry_size;
    // A copy of its own: reading values the entries point at moves the
    // window.
    const byte_reader in_window = b.at(offset, length);
    const std::vector<uint8_t> entries(in_window.data(), in_window.data() + in_window.size());
    const tiff_directory directory(byte_reader(entries.data(), entries.size()), big_endian);
    header.orientation = exif_orientation(directory);
    picture_size s = unknown;
    if (!directory.find(tiff_directory::image_width_tag, s.width) ||
        !directory.find(tiff_directory::image_length_tag, s.height))
        return header;
    header.size = s;
    header.unreadable = false;
    const uint64_t samples = tiff_first_value(directory, b, big_endian, tiff_directory::samples_per_pixel_tag, 1);
    const uint64_t sample_bits = tiff_first_value(directory, b, big_endian, tiff_directory::bits_per_sample_tag, 1);
    const uint32_t compression = tiff_first_value(directory, b, big_endian, tiff_directory::compression_tag, 1);
    const uint32_t photometric = tiff_first_value(directory, b, big_endian, tiff_directory::photometric_tag, 0);
    uint64_t bits = saturated_product(samples, sample_bits);
    if ((compression == tiff_old_jpeg || compression == tiff_jpeg || photometric == tiff_ycbcr) && bits < 32)
        bits = 32;
    uint64_t piece = 0;
    tiff_directory::entry offsets;
    uint32_t tile_width = 0, tile_length = 0;
    if (directory.find(tiff_directory::tile_width_tag, tile_width) &&
        directory.find(tiff_directory::tile_length_tag, tile_length)) {
        piece = frame_bytes(tile_width, tile_length, bits);
        if (!directory.find_entry(tiff_directory::tile_offsets_tag, offsets))
            offsets.count = 1;
    } else {
        uint64_t rows = tiff_first_value(directory, b, big_endian, tiff_directory::rows_per_strip_tag, UINT32_MAX);
        if (rows == 0 || rows > s.height)
            rows = s.height;
        piece = frame_bytes(s.width, rows, bits);
        if (!directory.find_entry(tiff_directory::strip_offsets_tag, offsets))
            offsets.count = 1;
    }
    // A frame of no strips has nothing for the decoder to read.
    if (offsets.count == 0) {
        header.size = unknown;
        header.unreadable = true;
        return header;
    }
    header.passes = offsets.count;
    header.beyond_limits = offsets.count > max_tiff_strips;
    header.held_bytes = saturated_sum(piece, uint64_t(offsets.count) * tiff_strip_overhead);
    return header;
}

// Bytes of a picture that lies inside another, from its first byte on.
class inner_source : public byte_source {
public:
    inner_source(byte_source& outer, uint64_t offset) : outer_(outer), offset_(offset) {}

    size_t read_at(uint64_t offset, uint8_t* buffer, size_t count) override
    {
        return offset > UINT64_MAX - offset_ ? 0 : outer_.read_at(offset_ + offset, buffer, count);
    }

private:
    byte_source& outer_;
    uint64_t offset_;
};

// The decoder reads the first image of the directory: a PNG through the PNG
// decoder, a BMP's colour and mask rows through the BMP decoder, and copies
// it into 32-bit rows of its own.
void ico_header(source_window& b, byte_source& bytes, picture_header& header)
{
    uint32_t count = 0, image = 0;
    if (!b.u16(ico_count, false, count) || count == 0 || !b.u32(ico_first_offset, false, image)) {
        header.unreadable = true;
        return;
    }
    inner_source inner(bytes, image);
    source_window first(inner, max_header_walk, source_window::default_chunk);
    picture_header inside;
    if (first.matches(0, png_signature, sizeof png_signature)) {
        png_header(first, inside);
    } else {
        uint32_t info = 0, width = 0, height = 0, bits = 0;
        if (!first.u32(0, false, info) || info < 16 || !first.u32(4, false, width) ||
            !first.u32(8, false, height) || !first.u16(14, false, bits) || int32_t(width) < 0) {
            header.unreadable = true;
            return;
        }
        // The height counts the colour rows and the mask rows.
        height = (int32_t(height) < 0 ? 0u - height : height) / 2;
        inside.size = {width, height};
        inside.held_bytes = saturated_sum(frame_bytes(width, height, bits == 0 || bits > 32 ? 32 : bits, true),
                                          frame_bytes(width, height, 1, true));
    }
    if (inside.unreadable) {
        header.unreadable = true;
        return;
    }
    header.size = inside.size;
    header.held_bytes = saturated_sum(inside.held_bytes, frame_bytes(inside.size.width, inside.size.height, 32));
    header.passes = 1;
}

// The decoder expands every frame to 32-bit rows. Its header has no
// signature: the byte fields must hold what the decoder accepts.
bool tga_header(source_window& b, picture_header& header)
{
    uint32_t map_type = 0, image_type = 0, width = 0, height = 0, depth = 0;
    if (!b.u8(tga_map_type, map_type) || !b.u8(tga_image_type, image_type) || !b.u16(tga_width, false, width) ||
        !b.u16(tga_height, false, height) || !b.u8(tga_depth, depth))
        return false;
    const bool type_known = image_type == 1 || image_type == 2 || image_type == 3 || image_type == 9 ||
                            image_type == 10 || image_type == 11;
    const bool depth_known = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    if (map_type > 1 || !type_known || !depth_known || width == 0 || height == 0)
        return false;
    header.format = picture_format::tga;
    header.size = {width, height};
    header.held_bytes = frame_bytes(width, height, 32);
    header.passes = 1;
    return true;
}

// The decoder holds the first frame as 32-bit pixels (block-compressed
// ones decoded), wider formats of the extended header at their own width.
void dds_header(source_window& b, picture_header& header)
{
    uint32_t width = 0, height = 0, fourcc = 0;
    if (!b.u32(dds_height, false, height) || !b.u32(dds_width, false, width) || !b.u32(dds_fourcc, false, fourcc)) {
        header.unreadable = true;
        return;
    }
    header.size = {width, height};
    uint64_t bits = 32;
    uint32_t format = 0;
    if (fourcc == dds_extended && b.u32(dds_dxgi_format, false, format) && format >= 1 && format <= 22)
        bits = format <= 4 ? 128 : format <= 8 ? 96 : 64;
    header.held_bytes = frame_bytes(width, height, bits);
    header.passes = 1;
}

}  // namespace

picture_header read_picture_header(byte_source& bytes, size_t chunk, uint64_t directory_reach)
{
    source_window b(bytes, max_header_walk, chunk);
    picture_header header;
    if (b.matches(0, png_signature, sizeof png_signature)) {
        header.format = picture_format::png;
        png_header(b, header);
    } else if (b.matches(0, bmp_signature, sizeof bmp_signature)) {
        header.format = picture_format::bmp;
        bmp_header(b, header);
    } else if (b.matches(0, gif87_signature, 6) || b.matches(0, gif89_signature, 6)) {
        header.format = picture_format::gif;
        source_window whole(bytes, UINT64_MAX, chunk);
        gif_header(whole, header);
    } else if (b.matches(0, jpeg_signature, sizeof jpeg_signature)) {
        source_window whole(bytes, UINT64_MAX, chunk);
        header = jpeg_header(b, whole);
    } else if (b.matches(0, ico_signature, sizeof ico_signature)) {
        header.format = picture_format::ico;
        ico_header(b, bytes, header);
    } else if (b.matches(0, dds_signature, sizeof dds_signature)) {
        header.format = picture_format::dds;
        dds_header(b, header);
    } else {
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
        } else {
            tga_header(b, header);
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
