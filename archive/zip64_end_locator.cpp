/*
 * Fills the locator in stream order, reading the 16 bytes that follow the 4-byte signature the
 * caller has already consumed.
 */
#include "archive/zip64_end_locator.h"

#include "archive/record_field.h"

namespace vek {

static_assert(zip64_end_locator::fixed_size == 4 + 4 + 8 + 4);

void zip64_end_locator::read(readable& source, uint32_t signature_read)
{
    signature = signature_read;
    end_disk = read_record_field<uint32_t>(source);
    end_offset = read_record_field<uint64_t>(source);
    total_disks = read_record_field<uint32_t>(source);
}

}  // namespace vek
