#pragma once

#include "imaging/source_window.h"

#include <cstddef>
#include <cstdint>

namespace vek {

// One marker segment of a JPEG header.
struct jpeg_segment {
    uint32_t marker = 0;  // the byte after 0xFF
    uint64_t offset = 0;  // where its payload starts, after the length field
    size_t length = 0;    // the payload's length as the segment declares it
};

// A marker as a decoder finds it: the first 0xFF of its fill bytes, the
// byte after them, and where the marker ends.
struct jpeg_marker {
    uint32_t code = 0;    // the byte after the 0xFF fill bytes
    uint64_t found = 0;   // the first 0xFF
    uint64_t after = 0;   // just past the code
};

// Walks the marker segments of a JPEG from its start (the SOI marker) up
// to the first scan, as a decoder reads them: bytes other than 0xFF before
// a marker, fill bytes and stuffed zeros (FF 00) are passed over, and every
// segment is stepped over by its length, however far that leads. The walk
// ends at the window's limit, after max_segments markers and after
// max_stray_bytes bytes outside segments.
class jpeg_segments {
public:
    static constexpr uint32_t start_of_image = 0xD8;
    static constexpr uint32_t end_of_image = 0xD9;
    static constexpr uint32_t start_of_scan = 0xDA;
    static constexpr uint32_t app1 = 0xE1;
    // More markers than any real header has before its scan.
    static constexpr uint32_t max_segments = 4096;
    // More bytes outside segments than any damaged camera file has: a
    // decoder would search on, but that is a search through garbage.
    static constexpr uint64_t max_stray_bytes = 64 * 1024;

    explicit jpeg_segments(source_window& bytes);

    // Whether the bytes start with SOI.
    bool valid() const { return valid_; }

    // The next segment; false at the scan or the end of the picture, where
    // the bytes or the window run out before a segment's payload starts,
    // after max_segments markers or max_stray_bytes, and at damage.
    bool next(jpeg_segment& segment);

    // The marker that ended the walk (a scan, the end of the picture, a
    // second start), 0 when something else did, and where: just past it.
    uint32_t ending_marker() const { return ending_marker_; }
    uint64_t position() const { return position_; }

    // The next marker at or after from whose first 0xFF lies before end:
    // any other bytes before it passed over, then its fill bytes. False when
    // there is none before end or the bytes end inside its fill.
    static bool find_marker(source_window& bytes, uint64_t from, uint64_t end, jpeg_marker& marker);

    // Whether a marker code stands alone, inside a scan's data as between
    // segments: a stuffed zero (FF 00), a restart, TEM.
    static bool has_no_payload(uint32_t marker);

    // Whether a marker starts a frame (SOF0..SOF15 but DHT, JPG and DAC),
    // whose payload holds the picture's size.
    static bool is_start_of_frame(uint32_t marker);

private:
    source_window& bytes_;
    uint64_t position_ = 2;
    uint32_t segments_ = 0;
    uint64_t stray_ = 0;  // bytes passed over outside segments
    uint32_t ending_marker_ = 0;
    bool valid_ = false;
};

}  // namespace vek
