/*
 * Works out a member's two sizes and its local header offset, taking a value from the zip64 extra
 * field only where its 32-bit field equals full_32. read brings the whole field into memory and
 * parse walks its tagged blocks. A needed value that cannot be found gives false, while a short
 * read or a failed allocation throws.
 */
#include "archive/zip64_extra_field.h"

#include "archive/little_endian.h"
#include "stream/exception.h"

#include <memory>
#include <new>

namespace vek {

namespace {

}  // namespace

bool zip64_extra_field::read(readable& source, uint64_t extra_length, uint32_t uncompressed_32,
                             uint32_t compressed_32, uint32_t offset_32)
{
    const bool needed = uncompressed_32 == full_32 || compressed_32 == full_32 || offset_32 == full_32;
    // Here the stream is left unread and parse gets a null field: it returns true when no value is
    // needed, false otherwise.
    if (!needed || extra_length == 0 || extra_length > max_length)
        return parse(nullptr, needed ? extra_length : 0, uncompressed_32, compressed_32, offset_32);
    // One read of the whole field: walking its blocks through the streams
    // beneath would cost a read per block header, up to 16,384 of them.
    std::unique_ptr<unsigned char[]> field(new (std::nothrow) unsigned char[size_t(extra_length)]);
    if (!field)
        throw out_of_memory_exception();
    uint64_t got = 0;
    // A read may deliver less than asked, so it is repeated until the field is full or nothing
    // more comes.
    while (got < extra_length) {
        const uint64_t n = source.read(field.get() + got, extra_length - got);
        if (n == 0)
            break;
        got += n;
    }
    if (got != extra_length)
        throw read_fault_exception(read_fault_code);
    return parse(field.get(), extra_length, uncompressed_32, compressed_32, offset_32);
}

bool zip64_extra_field::parse(const unsigned char* field, uint64_t length, uint32_t uncompressed_32,
                              uint32_t compressed_32, uint32_t offset_32)
{
    uncompressed_size = uncompressed_32;
    compressed_size = compressed_32;
    local_header_offset = offset_32;
    const bool need_uncompressed = uncompressed_32 == full_32;
    const bool need_compressed = compressed_32 == full_32;
    const bool need_offset = offset_32 == full_32;
    // 8 bytes for each value wanted: two full fields make 16.
    const uint64_t needed = 8 * (uint64_t(need_uncompressed) + need_compressed + need_offset);
    if (needed == 0)
        return true;
    if (field == nullptr)
        return false;

    uint64_t at = 0;
    // block_size is checked before it is added, so at stays within length and length - at cannot
    // wrap. A tail shorter than a block header is ignored.
    while (length - at >= block_header_size) {
        const uint64_t block_tag = little_endian(field + at, 2);
        const uint64_t block_size = little_endian(field + at + 2, 2);
        at += block_header_size;
        if (block_size > length - at)
            return false;
        if (block_tag == tag) {
            if (block_size < needed)
                return false;
            const unsigned char* value = field + at;
            // Only the needed values are expected, packed in this order: when just the offset is
            // full, it is read from the block's first 8 bytes.
            if (need_uncompressed) {
                uncompressed_size = little_endian(value, 8);
                value += 8;
            }
            if (need_compressed) {
                compressed_size = little_endian(value, 8);
                value += 8;
            }
            if (need_offset)
                local_header_offset = little_endian(value, 8);
            return true;
        }
        at += block_size;
    }
    return false;
}

}  // namespace vek
