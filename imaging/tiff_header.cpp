#include "imaging/tiff_header.h"

#include "imaging/codec_cost.h"
#include "imaging/exif_orientation.h"
#include "imaging/saturated_math.h"
#include "imaging/tiff_directory.h"

#include <vector>

namespace vek {

namespace {

// A directory is its 16-bit entry count, then the entries.
constexpr uint64_t tiff_largest_directory = 2 + uint64_t(0xFFFF) * tiff_directory::entry_size;
constexpr uint32_t tiff_old_jpeg = 6;
constexpr uint32_t tiff_jpeg = 7;
constexpr uint32_t tiff_ycbcr = 6;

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

// IFD0 at offset in b. The directory's size follows from its 16-bit entry
// count, so it is read whole in one bounded step.
void tiff_fields(source_window& b, bool big_endian, uint32_t offset, picture_header& header)
{
    header.unreadable = true;
    uint32_t count = 0;
    if (!b.u16(offset, big_endian, count))
        return;
    const size_t length = 2 + size_t(count) * tiff_directory::entry_size;
    // A copy of its own: reading values the entries point at moves the
    // window.
    const byte_reader in_window = b.at(offset, length);
    const std::vector<uint8_t> entries(in_window.data(), in_window.data() + in_window.size());
    const tiff_directory directory(byte_reader(entries.data(), entries.size()), big_endian);
    header.orientation = exif_orientation(directory);
    picture_size s = {0, 0};
    if (!directory.find(tiff_directory::image_width_tag, s.width) ||
        !directory.find(tiff_directory::image_length_tag, s.height))
        return;
    header.size = s;
    header.unreadable = false;
    const uint64_t samples = tiff_first_value(directory, b, big_endian, tiff_directory::samples_per_pixel_tag, 1);
    const uint64_t sample_bits = tiff_first_value(directory, b, big_endian, tiff_directory::bits_per_sample_tag, 1);
    const uint32_t compression = tiff_first_value(directory, b, big_endian, tiff_directory::compression_tag, 1);
    const uint32_t photometric = tiff_first_value(directory, b, big_endian, tiff_directory::photometric_tag, 0);
    const uint64_t bits = saturated_product(samples, sample_bits);
    const bool as_rgba = compression == tiff_old_jpeg || compression == tiff_jpeg || photometric == tiff_ycbcr;
    // Samples stored plane by plane have pieces of their own.
    const uint64_t planes = tiff_first_value(directory, b, big_endian, tiff_directory::planar_configuration_tag, 1) == 2
                                ? samples
                                : 1;
    uint64_t piece_width = 0, piece_rows = 0, needed = 0;
    tiff_directory::entry offsets;
    uint32_t tile_width = 0, tile_length = 0;
    const bool tiled = directory.find(tiff_directory::tile_width_tag, tile_width) &&
                       directory.find(tiff_directory::tile_length_tag, tile_length);
    if (tiled) {
        piece_width = tile_width;
        piece_rows = tile_length;
        if (!directory.find_entry(tiff_directory::tile_offsets_tag, offsets))
            offsets.count = 1;
        if (tile_width != 0 && tile_length != 0)
            needed = ((uint64_t(s.width) + tile_width - 1) / tile_width) *
                     ((uint64_t(s.height) + tile_length - 1) / tile_length);
    } else {
        uint64_t rows = tiff_first_value(directory, b, big_endian, tiff_directory::rows_per_strip_tag, UINT32_MAX);
        if (rows == 0 || rows > s.height)
            rows = s.height;
        piece_width = s.width;
        piece_rows = rows;
        if (!directory.find_entry(tiff_directory::strip_offsets_tag, offsets))
            offsets.count = 1;
        needed = rows == 0 ? 0 : (uint64_t(s.height) + rows - 1) / rows;
    }
    // A frame of no strips has nothing for the decoder to read.
    if (offsets.count == 0) {
        header.size = {0, 0};
        header.unreadable = true;
        return;
    }
    header.passes = offsets.count;
    // The decoder decodes every piece the directory names, wherever its
    // bytes lie, many naming the same bytes or not: no more than the frame
    // is made of, and no more than the limit.
    header.beyond_limits = offsets.count > max_tiff_strips || offsets.count > saturated_product(needed, planes);
    header.held_bytes = tiff_held_bytes(piece_width, piece_rows, bits, as_rgba, offsets.count);
    if (tiled) {
        header.band_rows = tile_length;
        header.held_bytes = saturated_sum(header.held_bytes, tiff_band_bytes(s.width, tile_length, bits, as_rgba));
    }
}

}  // namespace

bool read_tiff_header(header_input& in, picture_header& header)
{
    source_window& b = in.head;
    bool big_endian = false;
    uint32_t directory = 0;
    if (!tiff_directory::read_header(b.at(0, tiff_directory::header_size), big_endian, directory))
        return false;
    header.format = picture_format::tiff;
    if (in.directory_reach <= b.limit() || uint64_t(directory) + tiff_largest_directory <= b.limit()) {
        tiff_fields(b, big_endian, directory, header);
    } else {
        // A window of its own where the directory lies: the bytes before it
        // are not read.
        source_window far(in.bytes, in.directory_reach, in.chunk);
        tiff_fields(far, big_endian, directory, header);
    }
    return true;
}

}  // namespace vek
