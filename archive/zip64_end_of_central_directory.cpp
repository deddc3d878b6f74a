/*
 * Fills the fixed part in stream order, reading the 52 bytes that follow the signature the caller
 * has already consumed. The order of the reads is the record's layout, so they cannot be
 * rearranged; a short read throws and leaves the later fields unset.
 */
#include "archive/zip64_end_of_central_directory.h"

#include "archive/record_field.h"

namespace vek {

static_assert(zip64_end_of_central_directory::fixed_size == 4 + 8 + 2 + 2 + 4 + 4 + 8 + 8 + 8 + 8);

void zip64_end_of_central_directory::read(readable& source, uint32_t signature_read)
{
    signature = signature_read;
    record_size = read_record_field<uint64_t>(source);
    version_made_by = read_record_field<uint16_t>(source);
    version_needed = read_record_field<uint16_t>(source);
    this_disk = read_record_field<uint32_t>(source);
    directory_disk = read_record_field<uint32_t>(source);
    entries_on_this_disk = read_record_field<uint64_t>(source);
    total_entries = read_record_field<uint64_t>(source);
    directory_size = read_record_field<uint64_t>(source);
    directory_offset = read_record_field<uint64_t>(source);
}

}  // namespace vek
