#pragma once

#include "stream/readable.h"

#include <cstdint>

namespace vek {

// Fixed part of the zip64 end of central directory record, which holds the
// 64-bit counts and offsets when the end record's own fields are full. An
// extensible data sector may follow; it is not read.
struct zip64_end_of_central_directory {
    static constexpr uint32_t signature_value = 0x06064b50;
    static constexpr uint64_t fixed_size = 56;

    uint32_t signature;
    uint64_t record_size;  // of the rest of the record, after this field
    uint16_t version_made_by;
    uint16_t version_needed;
    uint32_t this_disk;
    uint32_t directory_disk;
    uint64_t entries_on_this_disk;
    uint64_t total_entries;
    uint64_t directory_size;
    uint64_t directory_offset;

    // Called once the signature has been read; see local_file_header::read.
    void read(readable& source, uint32_t signature_read);
};

}  // namespace vek
