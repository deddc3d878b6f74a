/*
 * Fills a local file header from a stream whose signature the caller has already consumed, one
 * little-endian field after another in record order.
 */
#include "archive/local_file_header.h"

#include "archive/fixed_part.h"
#include "archive/record_field.h"

namespace vek {

static_assert(local_file_header::fixed_size == 4 + 2 + 2 + 2 + 4 + 4 + 4 + 4 + 2 + 2);

void local_file_header::read(readable& stream, uint32_t signature_read)
{
    // The signature's 4 bytes are gone from the stream, so 26 of the 30 remain for the fields
    // below.
    fixed_part<fixed_size - 4> source(stream);
    signature = signature_read;
    version_needed = read_record_field<uint16_t>(source);
    flags = read_record_field<uint16_t>(source);
    method = read_record_field<uint16_t>(source);
    time_date = read_record_field<uint32_t>(source);
    crc32 = read_record_field<uint32_t>(source);
    compressed_size = read_record_field<uint32_t>(source);
    uncompressed_size = read_record_field<uint32_t>(source);
    name_length = read_record_field<uint16_t>(source);
    extra_length = read_record_field<uint16_t>(source);
}

}  // namespace vek
