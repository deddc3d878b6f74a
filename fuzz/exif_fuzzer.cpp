// Reads the input as a picture's first bytes: its EXIF orientation and the
// size its header states. An orientation outside 1..8, a sanitizer report
// or a hang is a finding.

#include "imaging/exif_orientation.h"
#include "imaging/picture_header.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int orientation = vek::exif_orientation(data, size);
    if (orientation < 1 || orientation > 8)
        std::abort();
    const vek::picture_size s = vek::header_size(data, size);
    volatile uint64_t pixels = uint64_t(s.width) * s.height;
    (void)pixels;
    return 0;
}
