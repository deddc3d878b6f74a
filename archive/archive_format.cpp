/*
 * Tells RAR 4, RAR 5, 7z and tar apart by the first 512 bytes of a stream; whatever matches none
 * of them stays zip_or_other. For RAR it goes on into the main header, in the same buffer, for the
 * solid and encryption flags and the length of the front part. A header cut short is no error: the
 * kind stands and the fields not reached keep their defaults.
 */
#include "archive/archive_format.h"

#include "archive/little_endian.h"
#include "archive/rar5_vint.h"

#include <cstring>

namespace vek {

namespace {

constexpr unsigned char rar_marker[] = {'R', 'a', 'r', '!', 0x1a, 0x07};
constexpr unsigned char seven_zip_marker[] = {'7', 'z', 0xbc, 0xaf, 0x27, 0x1c};
constexpr uint32_t tar_magic_at = 257;

// RAR 4: the main header follows the 7-byte marker (CRC 2, type 1, flags
// 2, size 2).
constexpr uint8_t rar4_main_header = 0x73;
constexpr uint16_t rar4_solid = 0x0008;
constexpr uint16_t rar4_headers_encrypted = 0x0080;

// RAR 5: after the 8-byte marker, an archive encryption header (type 4)
// when the headers are encrypted, else the main header (type 1). Each is
// CRC32, then variable-length integers: size, type, flags, [extra size],
// [data size], then the main header's archive flags.
constexpr uint64_t rar5_main_header = 1;
constexpr uint64_t rar5_encryption_header = 4;
constexpr uint64_t rar5_has_extra = 0x0001;
constexpr uint64_t rar5_has_data = 0x0002;
constexpr uint64_t rar5_solid = 0x0004;

void read_rar5_main(const unsigned char* bytes, uint64_t size, archive_format& format)
{
    uint64_t at = 8 + 4;  // marker, header CRC
    uint64_t header_size, type, flags, value;
    if (!read_rar5_vint(bytes, size, at, header_size) || !read_rar5_vint(bytes, size, at, type))
        return;
    const uint64_t type_at = at;
    if (type == rar5_encryption_header) {
        // The main header is not looked at here, so solid stays false and front_size 0.
        format.headers_encrypted = true;
        return;
    }
    if (type != rar5_main_header || !read_rar5_vint(bytes, size, at, flags))
        return;
    // The header's size counts from its type on.
    uint32_t type_length = 0;
    for (uint64_t v = type; type_length == 0 || v != 0; v >>= 7)
        ++type_length;
    // With a one-byte size field type_at is 14; type 1 takes one byte, so a header_size of 10
    // gives 14 - 1 + 10 = 23.
    format.front_size = type_at - type_length + header_size;
    // The two sizes are read only to move past them, in this order, to the archive flags.
    if ((flags & rar5_has_extra) && !read_rar5_vint(bytes, size, at, value))
        return;
    if ((flags & rar5_has_data) && !read_rar5_vint(bytes, size, at, value))
        return;
    if (read_rar5_vint(bytes, size, at, value))
        format.solid = (value & rar5_solid) != 0;
}

}  // namespace

archive_format archive_format::of(vek::stream& data)
{
    unsigned char bytes[bytes_looked_at] = {};
    data.rewind();
    uint32_t got = 0;
    // A read may deliver less than asked; only 0 ends the loop early.
    while (got < sizeof bytes) {
        const uint64_t n = data.read(bytes + got, sizeof bytes - got);
        if (n == 0)
            break;
        got += uint32_t(n);
    }
    data.rewind();

    archive_format format;
    if (got >= 8 && std::memcmp(bytes, rar_marker, sizeof rar_marker) == 0) {
        if (bytes[6] == 0x00) {
            format.kind = rar4;
            if (got >= 7 + 7 && bytes[7 + 2] == rar4_main_header) {
                const uint16_t flags = little_endian_16(bytes + 7 + 3);
                // The size counts from the header's CRC on, right after the marker: 13 gives 7 +
                // 13 = 20.
                format.front_size = 7 + uint64_t(little_endian_16(bytes + 7 + 5));
                format.solid = (flags & rar4_solid) != 0;
                format.headers_encrypted = (flags & rar4_headers_encrypted) != 0;
            }
        } else if (bytes[6] == 0x01 && bytes[7] == 0x00) {
            format.kind = rar5;
            read_rar5_main(bytes, got, format);
        }
    } else if (got >= sizeof seven_zip_marker && std::memcmp(bytes, seven_zip_marker, sizeof seven_zip_marker) == 0) {
        format.kind = seven_zip;
    } else if (got >= tar_magic_at + 5 && std::memcmp(bytes + tar_magic_at, "ustar", 5) == 0) {
        // Takes at least 257 + 5 = 262 bytes; a shorter stream stays zip_or_other.
        format.kind = tar;
    }
    return format;
}

const char* archive_format::name() const noexcept
{
    switch (kind) {
    case rar4:
        return "RAR 4";
    case rar5:
        return "RAR 5";
    case seven_zip:
        return "7z";
    case tar:
        return "tar";
    case zip_or_other:
        break;
    }
    // Also the answer for a stream of no known format.
    return "ZIP";
}

}  // namespace vek
