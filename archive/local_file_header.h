#pragma once

#include "stream/readable.h"

#include <cstdint>

namespace vek {

// Fixed part of a local file header. The name, the extra field and the
// member's data follow it in that order.
struct local_file_header {
    static constexpr uint32_t signature_value = 0x04034b50;
    static constexpr uint64_t fixed_size = 30;

    // Flag bits that refuse a member.
    static constexpr uint16_t flag_encrypted = 1u << 0;
    static constexpr uint16_t flag_data_descriptor = 1u << 3;
    static constexpr uint16_t flag_strong_encryption = 1u << 6;

    static constexpr uint16_t method_stored = 0;
    static constexpr uint16_t method_deflated = 8;

    // The real size lives in a zip64 extra field, which is not read.
    static constexpr uint32_t zip64_size_marker = 0xFFFFFFFFu;
    static constexpr uint16_t max_name_length = 1024;

    uint32_t signature;
    uint16_t version_needed;
    uint16_t flags;
    uint16_t method;
    uint32_t time_date;  // time in the low 16 bits, date in the high 16 bits
    uint32_t crc32;
    uint32_t compressed_size;
    uint32_t uncompressed_size;
    uint16_t name_length;
    uint16_t extra_length;

    // Called once the signature has been read: stores it and reads the other
    // fixed fields in order. A short read throws read_fault_exception and
    // leaves the stream where it stopped.
    void read(readable& source, uint32_t signature_read);
};

}  // namespace vek
