/*
 * Plays the part of a codec without decoding pixels: a member counts as a picture when its header
 * is admitted and its last bytes are those its format ends with. decode charges the account
 * through admit_by_header first, then reads the stream from the start, keeping only the last 16
 * bytes for the check of the ending. What it tried and what it accepted stay in the object for the
 * tests to look at.
 */
#include "tests/job/header_step.h"

#include "imaging/admit_picture.h"
#include "imaging/stream_byte_source.h"
#include "stream/exception.h"

#include <cstring>

namespace {

bool ends_as_its_format_ends(vek::picture_format f, const uint8_t* tail, size_t size)
{
    switch (f) {
    case vek::picture_format::png:
        // A PNG's last chunk ends in its four-byte type and a four-byte CRC, so the type starts
        // eight bytes from the end.
        return size >= 8 && std::memcmp(tail + size - 8, "IEND", 4) == 0;
    case vek::picture_format::jpeg:
        return size >= 2 && tail[size - 2] == 0xFF && tail[size - 1] == 0xD9;
    case vek::picture_format::gif:
        return size >= 1 && tail[size - 1] == 0x3B;
    default:
        return true;
    }
}

}  // namespace

bool admit_by_header(const vek::archive_entry& entry, vek::byte_source& bytes, vek::decode_account& codecs,
                     vek::picture_header& header)
{
    const uint64_t directory_reach = entry.reached_directly ? vek::any_directory_reach : vek::max_header_walk;
    // A codec here knows only the formats whose headers are read: bytes of
    // no known format are no picture.
    return vek::admit_picture(codecs, bytes, entry.stored_size, directory_reach, header) &&
           header.size.width != 0 && header.size.height != 0;
}

header_step::header_step()
{
    static const wchar_t list[] = L".bmp,.dib,.rle,.gif,.ico,.icon,.jpeg,.jpe,.jpg,.jfif,.exif,.png,.tiff,.tif,.dds,.tga,.webp";
    names.add_list(list, sizeof list / sizeof list[0]);
}

bool header_step::decode(const vek::linked_ptr<vek::archive_entry>& entry, vek::decode_account& codecs)
{
    // Noted before admission, so refused members are listed too.
    decoded.emplace_back(entry->name.size() > 0 ? entry->name.data() : "");
    vek::stream_byte_source bytes(*entry->stream);
    vek::picture_header header;
    if (!admit_by_header(*entry, bytes, codecs, header))
        return false;
    uint8_t buffer[4096];
    uint8_t tail[16] = {};
    size_t tail_size = 0;
    try {
        entry->stream->position = 0;
        for (;;) {
            const size_t n = size_t(entry->stream->read(buffer, sizeof buffer));
            if (n == 0)
                break;
            if (n >= sizeof tail) {
                std::memcpy(tail, buffer + n - sizeof tail, sizeof tail);
                tail_size = sizeof tail;
            } else {
                // A short read must not push out bytes still needed: with 10 kept and 10 new, the
                // last 6 old ones move to the front and the tail is 16 again.
                const size_t keep = tail_size + n > sizeof tail ? sizeof tail - n : tail_size;
                std::memmove(tail, tail + tail_size - keep, keep);
                std::memcpy(tail + keep, buffer, n);
                tail_size = keep + n;
            }
        }
    } catch (const vek::exception&) {
        return false;
    }
    if (!ends_as_its_format_ends(header.format, tail, tail_size))
        return false;
    gave = true;
    thumbnail = decoded.back();
    return true;
}
