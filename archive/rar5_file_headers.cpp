/*
 * Steps from block to block of a RAR 5 archive, computing from each header's declared sizes where
 * the next block starts, so member data is passed over by seeking. A call to next returns at the
 * first file header it meets and keeps the following block's offset for the call after. Breaking
 * out of the loop sets ended for good, so later calls return false at once. Bytes read are charged
 * to the account, if there is one.
 */
#include "archive/rar5_file_headers.h"

#include "archive/rar5_vint.h"
#include "stream/exception.h"

#include <cstring>

namespace vek {

namespace {

constexpr uint64_t file_header = 2;
constexpr uint64_t end_of_archive = 5;
constexpr uint64_t has_extra = 0x0001;
constexpr uint64_t has_data = 0x0002;
constexpr uint64_t encryption_record = 1;

}  // namespace

bool rar5_file_headers::next(bool& encrypted)
{
    file f;
    const bool found = next(f);
    // Set to false when no header was found, rather than left as it was.
    encrypted = found && f.encrypted;
    return found;
}

bool rar5_file_headers::next(file& f)
{
    f = file();
    if (!header)
        header.reset(new unsigned char[max_header_read]);
    while (!ended) {
        // The account is shared, so a bound spent elsewhere in the walk stops this one too;
        // damaged() is then true, since no end block was reached.
        if (account && account->ended() != walk_bound::none)
            break;
        // CRC32, then the header's size in at most 3 bytes (headers are at
        // most 2 MiB).
        unsigned char front[7] = {};
        data->position = int64_t(offset);
        const uint64_t got = data->read(front, sizeof front);
        if (account)
            account->charge_record_bytes(got);
        uint64_t at = 4;
        uint64_t size = 0;
        const uint64_t front_size = got < sizeof front ? got : sizeof front;
        // At least 5 bytes: the CRC32 and one byte of size. A size of 300, stored as AC 02, leaves
        // at on 6, so the header starts 6 bytes into the block.
        if (got < 5 || !read_rar5_vint(front, front_size, at, size) || size == 0 || size > (uint64_t(2) << 20))
            break;
        const uint64_t header_start = offset + at;
        const uint64_t wanted = size < max_header_read ? size : max_header_read;
        data->position = int64_t(header_start);
        const uint64_t n = data->read(header.get(), wanted);
        if (account)
            account->charge_record_bytes(n);
        if (n != wanted)
            break;
        uint64_t p = 0, type = 0, flags = 0, extra_size = 0, data_size = 0;
        if (!read_rar5_vint(header.get(), n, p, type) || !read_rar5_vint(header.get(), n, p, flags))
            break;
        if ((flags & has_extra) && !read_rar5_vint(header.get(), n, p, extra_size))
            break;
        if ((flags & has_data) && !read_rar5_vint(header.get(), n, p, data_size))
            break;
        // Keeps two computations below from wrapping: size - extra_size, and the sum that gives
        // the next offset.
        if (extra_size > size || data_size > UINT64_MAX - header_start - size)
            break;
        const uint64_t block_offset = offset;
        // Moved on before the type is looked at, so a skipped block and the next call both
        // continue at the following one. A header starting at 100 with size 40 and 1000 data bytes
        // gives 1140.
        offset = header_start + size + data_size;
        if (type == end_of_archive) {
            end_found = true;
            break;
        }
        if (type != file_header)
            continue;
        f.block_offset = block_offset;
        // File flags, unpacked size, attributes, [time], [CRC],
        // compression, host, name.
        uint64_t file_flags = 0, value = 0, name_length = 0;
        if (!read_rar5_vint(header.get(), n, p, file_flags) || !read_rar5_vint(header.get(), n, p, f.unpacked_size) ||
            !read_rar5_vint(header.get(), n, p, value))
            break;
        // This may carry p past n; the next vint read then fails, so n - p below cannot wrap.
        p += (file_flags & 0x0002 ? 4 : 0) + (file_flags & 0x0004 ? 4 : 0);
        if (!read_rar5_vint(header.get(), n, p, value) || !read_rar5_vint(header.get(), n, p, value) ||
            !read_rar5_vint(header.get(), n, p, name_length) || name_length > n - p)
            break;
        f.folder = (file_flags & 0x0001) != 0;
        f.size_unknown = (file_flags & 0x0008) != 0;
        f.name_too_long = name_length > max_name_length;
        if (!f.name_too_long) {
            // Up to its first NUL, as a C string holds it.
            uint32_t length = 0;
            while (length < name_length && header[p + length] != 0)
                ++length;
            std::memcpy(f.name, header.get() + p, length);
            f.name[length] = 0;
            f.name_length = length;
        }
        bool& encrypted = f.encrypted;
        // The extra area ends the header: records of a size and a type.
        uint64_t record = size - extra_size;
        // When the header was cut at max_header_read, the extra area may begin past n, and no
        // record is looked at.
        while (record < n) {
            uint64_t r = record, record_size = 0, record_type = 0;
            if (!read_rar5_vint(header.get(), n, r, record_size) || record_size == 0)
                break;
            const uint64_t body = r;
            if (!read_rar5_vint(header.get(), n, r, record_type))
                break;
            // Noted before the length check, so a record that runs past the bytes read still marks
            // the file as encrypted.
            if (record_type == encryption_record)
                encrypted = true;
            if (record_size > n - body)
                break;
            // record_size counts from body, type included: size 33 with body at 50 puts the next
            // record at 83.
            record = body + record_size;
        }
        return true;
    }
    ended = true;
    return false;
}

}  // namespace vek
