#pragma once

#include "stream/readable.h"

#include <cstdint>

namespace vek {

// The zip64 end of central directory locator: it stands right before the
// end record and says where the zip64 end record is.
struct zip64_end_locator {
    static constexpr uint32_t signature_value = 0x07064b50;
    static constexpr uint64_t fixed_size = 20;

    uint32_t signature;
    uint32_t end_disk;
    uint64_t end_offset;  // of the zip64 end record
    uint32_t total_disks;

    // Called once the signature has been read; see local_file_header::read.
    void read(readable& source, uint32_t signature_read);
};

}  // namespace vek
