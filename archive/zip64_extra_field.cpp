#include "archive/zip64_extra_field.h"

#include "archive/record_field.h"

namespace vek {

bool zip64_extra_field::read(readable& source, uint64_t extra_length, uint32_t uncompressed_32,
                             uint32_t compressed_32, uint32_t offset_32)
{
    uncompressed_size = uncompressed_32;
    compressed_size = compressed_32;
    local_header_offset = offset_32;
    const bool need_uncompressed = uncompressed_32 == full_32;
    const bool need_compressed = compressed_32 == full_32;
    const bool need_offset = offset_32 == full_32;
    const uint64_t needed = 8 * (uint64_t(need_uncompressed) + need_compressed + need_offset);
    if (needed == 0)
        return true;

    // Each block takes at least its header: at most 16,384 turns.
    uint64_t left = extra_length;
    while (left >= block_header_size) {
        const uint16_t block_tag = read_record_field<uint16_t>(source);
        const uint16_t block_size = read_record_field<uint16_t>(source);
        left -= block_header_size;
        if (block_size > left)
            return false;
        if (block_tag == tag) {
            if (block_size < needed)
                return false;
            if (need_uncompressed)
                uncompressed_size = read_record_field<uint64_t>(source);
            if (need_compressed)
                compressed_size = read_record_field<uint64_t>(source);
            if (need_offset)
                local_header_offset = read_record_field<uint64_t>(source);
            return true;
        }
        if (source.skip(block_size) != block_size)
            return false;
        left -= block_size;
    }
    return false;
}

}  // namespace vek
