/*
 * Steps through a JPEG's marker segments over a source_window, keeping its position, stray byte
 * count and marker count between calls to next. Each call finds a marker with find_marker, reads
 * the segment's length and jumps by it, leaving the payload to the caller. Once next returns false
 * it keeps returning false, and ending_marker tells whether a marker stopped the walk.
 */
#include "imaging/jpeg_segments.h"

namespace vek {

jpeg_segments::jpeg_segments(source_window& bytes) : bytes_(bytes)
{
    uint32_t a = 0, b = 0;
    valid_ = bytes_.u8(0, a) && bytes_.u8(1, b) && a == 0xFF && b == start_of_image;
}

bool jpeg_segments::next(jpeg_segment& segment)
{
    while (valid_) {
        // Anything up to the next 0xFF is passed over, then any number of
        // 0xFF fill bytes; a 0 after them is a stuffed zero, no marker.
        jpeg_marker found;
        // The search end is exclusive, so the + 1 lets the 0xFF lie exactly at the end of the
        // allowance: with 65,000 stray bytes used, 536 more may precede it.
        if (!find_marker(bytes_, position_, position_ + (max_stray_bytes - stray_) + 1, found) ||
            (stray_ += found.found - position_) > max_stray_bytes)
            break;
        const uint32_t marker = found.code;
        position_ = found.after;
        // Stuffed zeros and restarts count too: each costs a step.
        if (++segments_ > max_segments)
            break;
        if (marker == end_of_image || marker == start_of_scan || marker == start_of_image) {
            ending_marker_ = marker;
            break;
        }
        if (has_no_payload(marker))
            continue;
        uint32_t length = 0;
        // The length counts its own two bytes: 16 means a 14-byte payload, and below 2 the
        // subtraction would wrap.
        if (!bytes_.u16(position_, true, length) || length < 2)
            break;
        segment.marker = marker;
        segment.offset = position_ + 2;
        segment.length = length - 2;
        position_ += length;
        return true;
    }
    valid_ = false;
    return false;
}

bool jpeg_segments::find_marker(source_window& bytes, uint64_t from, uint64_t end, jpeg_marker& marker)
{
    uint64_t at = 0;
    if (!bytes.find(from, end, 0xFF, at))
        return false;
    marker.found = at;
    uint32_t code = 0xFF;
    while (code == 0xFF) {
        ++at;
        if (!bytes.u8(at, code))
            return false;
    }
    marker.code = code;
    marker.after = at + 1;
    return true;
}

bool jpeg_segments::has_no_payload(uint32_t marker)
{
    return marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01;
}

bool jpeg_segments::is_start_of_frame(uint32_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

}  // namespace vek
