/*
 * Fills the end record field by field from a source standing just past the signature, so struct
 * padding never matters.
 */
#include "archive/end_of_central_directory.h"

#include "archive/record_field.h"

namespace vek {

// The signature plus the seven fields read below: 22 bytes.
static_assert(end_of_central_directory::fixed_size == 4 + 2 + 2 + 2 + 2 + 4 + 4 + 2);

void end_of_central_directory::read(readable& source, uint32_t signature_read)
{
    signature = signature_read;
    this_disk = read_record_field<uint16_t>(source);
    directory_disk = read_record_field<uint16_t>(source);
    entries_on_this_disk = read_record_field<uint16_t>(source);
    total_entries = read_record_field<uint16_t>(source);
    directory_size = read_record_field<uint32_t>(source);
    directory_offset = read_record_field<uint32_t>(source);
    // The comment's bytes stay unread; the source now stands at the first of them.
    comment_length = read_record_field<uint16_t>(source);
}

}  // namespace vek
