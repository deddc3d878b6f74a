#pragma once

#include "imaging/byte_source.h"
#include "imaging/source_window.h"

#include <cstddef>
#include <cstdint>

namespace vek {

// What every format's header reader is given: the picture's bytes, a
// window on their first max_header_walk bytes (where every signature and
// most headers lie), the step of any further window a reader opens, and
// how far a TIFF's first directory may be followed.
struct header_input {
    byte_source& bytes;
    source_window& head;
    size_t chunk;
    uint64_t directory_reach;
};

}  // namespace vek
