#pragma once

#include "imaging/byte_source.h"
#include "imaging/frame_bound.h"
#include "imaging/source_window.h"

#include <cstddef>
#include <cstdint>

namespace vek {

// The size of the first frame as a picture's header states it, 0 x 0 when
// the bytes say nothing this reader understands. Read before any decoder
// sees the picture, so that a header claiming a huge frame is refused
// before a codec allocates for it.
struct picture_size {
    uint32_t width;
    uint32_t height;
};

// What a picture's header says before any codec is made for it.
struct picture_header {
    picture_size size;  // 0 x 0 when not known
    int orientation;    // 1..8, see orientation.h
    // A JPEG or TIFF whose frame size cannot be found within the walk's
    // bounds: no codec can decode it, and one might read or allocate much
    // while trying.
    bool unreadable;

    // Whether no codec is to see the picture: unreadable, or claiming a
    // frame over the bound.
    bool refused() const { return unreadable || !frame_within_bound(size.width, size.height); }
};

// How far into a picture its header is looked for: a JPEG's frame header
// after the application segments before it, a TIFF's first directory
// wherever it was written. Beyond this a JPEG or TIFF is unreadable, unless
// the caller lets a TIFF's directory be followed further.
constexpr uint64_t max_header_walk = uint64_t(16) << 20;

// A TIFF's first directory may lie anywhere: for bytes whose far end costs
// no more to reach than their start (a stored member, a plain file).
constexpr uint64_t any_directory_reach = UINT64_MAX;

// Reads the header of the picture in bytes: the size from a PNG's IHDR, a
// BMP's info header, a GIF's first image descriptor, a JPEG's frame header
// (SOFn) or a TIFF's first directory; the orientation from a JPEG's Exif
// segment or a TIFF's first directory. Reads less than max_header_walk
// bytes, in steps bounded by the formats' own length fields, chunk bytes
// or more at a time. A TIFF's first directory is followed where its header
// points when that lies below directory_reach, beyond max_header_walk if so
// allowed: one jump and one directory of bounded size, not a walk.
picture_header read_picture_header(byte_source& bytes, size_t chunk = source_window::default_chunk,
                                   uint64_t directory_reach = max_header_walk);

// The size read_picture_header finds in the size bytes at hand.
picture_size header_size(const uint8_t* head, size_t size);

}  // namespace vek
