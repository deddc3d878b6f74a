#pragma once

#include "imaging/header_input.h"
#include "imaging/picture_header.h"

namespace vek {

// A JPEG XL: the size header at the start of its codestream, bare or in
// the container's codestream box (jxlc, or the first partial one, jxlp).
// False, and header left alone, without either signature.
bool read_jpeg_xl_header(header_input& in, picture_header& header);

}  // namespace vek
