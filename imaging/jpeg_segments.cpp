#include "imaging/jpeg_segments.h"

namespace vek {

jpeg_segments::jpeg_segments(byte_reader bytes) : bytes_(bytes)
{
    uint32_t a = 0, b = 0;
    valid_ = bytes_.u8(0, a) && bytes_.u8(1, b) && a == 0xFF && b == start_of_image;
}

bool jpeg_segments::next(jpeg_segment& segment)
{
    if (!valid_)
        return false;
    for (;;) {
        uint32_t byte = 0;
        if (!bytes_.u8(position_, byte) || byte != 0xFF) {
            valid_ = false;
            return false;
        }
        // Any number of 0xFF fill bytes may come before the marker.
        uint32_t marker = 0xFF;
        while (marker == 0xFF) {
            ++position_;
            if (!bytes_.u8(position_, marker)) {
                valid_ = false;
                return false;
            }
        }
        ++position_;
        if (marker == end_of_image || marker == start_of_scan || marker == 0x00 || marker == start_of_image) {
            valid_ = false;
            return false;
        }
        // Markers without a payload: restarts and TEM.
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
            continue;
        uint32_t length = 0;
        if (!bytes_.u16(position_, true, length) || length < 2) {
            valid_ = false;
            return false;
        }
        segment.marker = marker;
        segment.length = length - 2;
        segment.data = bytes_.from(position_ + 2).first(segment.length);
        position_ += length;
        return true;
    }
}

bool jpeg_segments::is_start_of_frame(uint32_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

}  // namespace vek
