#pragma once

#include "stream/readable.h"

#include <cstdint>

namespace vek {

// Fixed part of a central directory file header. Only its three length
// fields matter: the walk passes over the record by them.
struct central_file_header {
    static constexpr uint32_t signature_value = 0x02014b50;
    static constexpr uint64_t fixed_size = 46;

    uint32_t signature;
    uint16_t version_made_by;
    uint16_t version_needed;
    uint16_t flags;
    uint16_t method;
    uint32_t time_date;  // time in the low 16 bits, date in the high 16 bits
    uint32_t crc32;
    uint32_t compressed_size;
    uint32_t uncompressed_size;
    uint16_t name_length;
    uint16_t extra_length;
    uint16_t comment_length;
    uint16_t disk_number_start;
    uint16_t internal_attributes;
    uint32_t external_attributes;
    uint32_t local_header_offset;

    // Called once the signature has been read; see local_file_header::read.
    void read(readable& source, uint32_t signature_read);

    // Name, extra field and comment, which follow the fixed part.
    uint64_t variable_size() const
    {
        return uint64_t(name_length) + extra_length + comment_length;
    }
};

}  // namespace vek
