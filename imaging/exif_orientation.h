#pragma once

#include "imaging/tiff_directory.h"

#include <cstddef>
#include <cstdint>

namespace vek {

// The orientation (1..8, see orientation.h) a picture's first bytes record
// in EXIF tag 274: in the Exif segment (APP1) of a JPEG, or in the first
// directory of a TIFF. 1 when the bytes are neither, carry no tag, or the
// tag is damaged or out of range. Reads nothing beyond the size bytes.
int exif_orientation(const uint8_t* head, size_t size);

// The orientation tag 274 of the directory holds, 1 when it holds none or
// one out of range.
int exif_orientation(const tiff_directory& directory);

}  // namespace vek
