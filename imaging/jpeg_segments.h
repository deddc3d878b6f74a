#pragma once

#include "imaging/byte_reader.h"

#include <cstddef>
#include <cstdint>

namespace vek {

// One marker segment of a JPEG header.
struct jpeg_segment {
    uint32_t marker = 0;  // the byte after 0xFF
    byte_reader data;     // its payload after the length field, cut to the bytes at hand
    size_t length = 0;    // the payload's length as the segment declares it
};

// Walks the marker segments of a JPEG from its start (the SOI marker) up
// to the first scan, within the bytes at hand.
class jpeg_segments {
public:
    static constexpr uint32_t start_of_image = 0xD8;
    static constexpr uint32_t end_of_image = 0xD9;
    static constexpr uint32_t start_of_scan = 0xDA;
    static constexpr uint32_t app1 = 0xE1;

    explicit jpeg_segments(byte_reader bytes);

    // Whether the bytes start with SOI.
    bool valid() const { return valid_; }

    // The next segment; false at the scan or the end of the picture, where
    // the bytes run out before a segment's payload starts, and at damage.
    bool next(jpeg_segment& segment);

    // Whether a marker starts a frame (SOF0..SOF15 but DHT, JPG and DAC),
    // whose payload holds the picture's size.
    static bool is_start_of_frame(uint32_t marker);

private:
    byte_reader bytes_;
    size_t position_ = 2;
    bool valid_ = false;
};

}  // namespace vek
