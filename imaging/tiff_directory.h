#pragma once

#include "imaging/byte_reader.h"

#include <cstdint>

namespace vek {

// The first image file directory (IFD0) of a TIFF structure: a TIFF file,
// or the block an Exif segment of a JPEG carries. Offsets inside count from
// the structure's first byte. Only what lies within the bytes at hand is
// read; a structure cut short simply has fewer entries.
class tiff_directory {
public:
    // Tags read here.
    static constexpr uint32_t image_width_tag = 256;
    static constexpr uint32_t image_length_tag = 257;
    static constexpr uint32_t bits_per_sample_tag = 258;
    static constexpr uint32_t compression_tag = 259;
    static constexpr uint32_t photometric_tag = 262;
    static constexpr uint32_t strip_offsets_tag = 273;
    static constexpr uint32_t orientation_tag = 274;
    static constexpr uint32_t samples_per_pixel_tag = 277;
    static constexpr uint32_t rows_per_strip_tag = 278;
    static constexpr uint32_t planar_configuration_tag = 284;
    static constexpr uint32_t tile_width_tag = 322;
    static constexpr uint32_t tile_length_tag = 323;
    static constexpr uint32_t tile_offsets_tag = 324;

    static constexpr size_t header_size = 8;
    static constexpr size_t entry_size = 12;

    // tiff: bytes starting at the byte-order mark "II" or "MM".
    explicit tiff_directory(byte_reader tiff);

    // A directory read apart from its structure: directory starts with its
    // 16-bit entry count.
    tiff_directory(byte_reader directory, bool big_endian);

    // Reads a TIFF header (header_size bytes): the byte order and where IFD0
    // lies. False when the bytes are no TIFF header or the offset points
    // into the header itself.
    static bool read_header(const byte_reader& header, bool& big_endian, uint32_t& directory);

    // Whether the bytes start with a TIFF header.
    bool valid() const { return valid_; }

    // The value of the first entry with this tag when it holds one SHORT or
    // one LONG; false for a missing tag, another type or count, or a
    // directory that does not hold together.
    bool find(uint32_t tag, uint32_t& value) const;

    // The first entry with this tag: its type, its count of values and its
    // first value when that is a SHORT or LONG held in the entry itself (else
    // the offset of the values). False for a missing tag or a directory that
    // does not hold together.
    struct entry {
        uint32_t type = 0;
        uint32_t count = 0;
        uint32_t value = 0;
    };
    bool find_entry(uint32_t tag, entry& found) const;

    // The entry types whose values find reads.
    static constexpr uint32_t short_type = 3;
    static constexpr uint32_t long_type = 4;

private:
    byte_reader tiff_;
    bool big_endian_ = false;
    bool valid_ = false;
    uint32_t directory_ = 0;  // offset of IFD0 in tiff_
};

}  // namespace vek
