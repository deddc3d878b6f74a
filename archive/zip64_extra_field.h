#pragma once

#include "stream/readable.h"

#include <cstdint>

namespace vek {

// The zip64 extended information extra field of a central directory
// header. It holds, in this order, the 64-bit value of each of the
// uncompressed size, the compressed size and the local header offset whose
// 32-bit field is full (0xFFFFFFFF), then the disk number when its field is
// full; fields that are not full are absent.
struct zip64_extra_field {
    static constexpr uint16_t tag = 0x0001;
    // Every extra field block starts with a 2-byte tag and a 2-byte size.
    static constexpr uint64_t block_header_size = 4;
    static constexpr uint32_t full_32 = 0xFFFFFFFFu;

    uint64_t uncompressed_size;
    uint64_t compressed_size;
    uint64_t local_header_offset;

    // An extra field is at most this long (its length is a 16-bit field).
    static constexpr uint64_t max_length = 0xFFFF;

    // Reads the extra field of extra_length bytes at the source's position,
    // at once when a value is needed, and parses it. False when the field
    // is cut short or parse says so; the source is then somewhere inside
    // the field.
    bool read(readable& source, uint64_t extra_length, uint32_t uncompressed_32, uint32_t compressed_32,
              uint32_t offset_32);

    // Fills the values that the 32-bit fields given mark as full from the
    // field's bytes. Blocks of other kinds are passed over. False when a
    // value needed is missing or a block runs past the field's end.
    bool parse(const unsigned char* field, uint64_t length, uint32_t uncompressed_32, uint32_t compressed_32,
               uint32_t offset_32);
};

}  // namespace vek
