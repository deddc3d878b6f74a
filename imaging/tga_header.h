#pragma once

#include "imaging/header_input.h"
#include "imaging/picture_header.h"

namespace vek {

// A TGA: its 18-byte header has no signature, so the bytes are one only
// when its fields hold what the decoder accepts (a colour-map flag, an
// image type, a depth it knows, sides that are not 0). False, and header
// left alone, otherwise.
bool read_tga_header(header_input& in, picture_header& header);

}  // namespace vek
