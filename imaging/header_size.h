#pragma once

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

// From a PNG's IHDR, a BMP's info header, a GIF's first image descriptor,
// a JPEG's frame header (SOFn) or a TIFF's first directory, as far as
// they lie within the size bytes at hand.
picture_size header_size(const uint8_t* head, size_t size);

}  // namespace vek
