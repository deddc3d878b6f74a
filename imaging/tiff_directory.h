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

    // tiff: bytes starting at the byte-order mark "II" or "MM".
    explicit tiff_directory(byte_reader tiff);

    // Whether the bytes start with a TIFF header.
    bool valid() const { return valid_; }

    // The value of the first entry with this tag when it holds one SHORT or
    // one LONG; false for a missing tag, another type or count, or a
    // directory that does not hold together.
    bool find(uint32_t tag, uint32_t& value) const;

private:
    static constexpr uint32_t short_type = 3;
    static constexpr uint32_t long_type = 4;
    static constexpr size_t header_size = 8;
    static constexpr size_t entry_size = 12;

    byte_reader tiff_;
    bool big_endian_ = false;
    bool valid_ = false;
    uint32_t directory_ = 0;  // offset of IFD0
};

}  // namespace vek
