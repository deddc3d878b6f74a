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
        uint32_t marker = 0xFF;
        uint64_t found = 0;
        if (!bytes_.find(position_, position_ + (max_stray_bytes - stray_) + 1, 0xFF, found) ||
            (stray_ += found - position_) > max_stray_bytes)
            break;
        position_ = found;
        while (marker == 0xFF) {
            ++position_;
            if (!bytes_.u8(position_, marker)) {
                valid_ = false;
                return false;
            }
        }
        ++position_;
        // Stuffed zeros and restarts count too: each costs a step.
        if (++segments_ > max_segments)
            break;
        if (marker == 0x00)
            continue;
        if (marker == end_of_image || marker == start_of_scan || marker == start_of_image) {
            ending_marker_ = marker;
            break;
        }
        // Markers without a payload: restarts and TEM.
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
            continue;
        uint32_t length = 0;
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

bool jpeg_segments::is_start_of_frame(uint32_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

}  // namespace vek
