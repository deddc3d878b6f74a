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
    static constexpr uint32_t orientation_tag = 274;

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

private:
    static constexpr uint32_t short_type = 3;
    static constexpr uint32_t long_type = 4;
    byte_reader tiff_;
    bool big_endian_ = false;
    bool valid_ = false;
    uint32_t directory_ = 0;  // offset of IFD0 in tiff_
};

}  // namespace vek
