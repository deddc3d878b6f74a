#pragma once

#include "stream/readable.h"

#include <cstdint>

namespace vek {

// Fixed part of the end of central directory record, followed by the
// archive's comment. The walk passes over it by the comment length.
struct end_of_central_directory {
    static constexpr uint32_t signature_value = 0x06054b50;
    static constexpr uint64_t fixed_size = 22;
    static constexpr uint64_t max_comment_length = 0xFFFF;
    // A field with this value says the real one is in the zip64 end record.
    static constexpr uint16_t zip64_marker_16 = 0xFFFF;
    static constexpr uint32_t zip64_marker_32 = 0xFFFFFFFFu;

    uint32_t signature;
    uint16_t this_disk;
    uint16_t directory_disk;
    uint16_t entries_on_this_disk;
    uint16_t total_entries;
    uint32_t directory_size;
    uint32_t directory_offset;
    uint16_t comment_length;

    // Called once the signature has been read; see local_file_header::read.
    void read(readable& source, uint32_t signature_read);
};

}  // namespace vek
