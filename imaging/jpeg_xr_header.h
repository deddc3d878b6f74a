#pragma once

#include "imaging/header_input.h"
#include "imaging/picture_header.h"

namespace vek {

// A JPEG XR: its container's first directory (the pixel format, the size,
// where the image lies) and the image's own header, whose size the decoder
// decodes; the larger of the two on each side is charged. False, and header
// left alone, without the container's signature.
bool read_jpeg_xr_header(header_input& in, picture_header& header);

}  // namespace vek
