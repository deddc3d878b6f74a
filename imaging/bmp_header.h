#pragma once

#include "imaging/header_input.h"
#include "imaging/picture_header.h"

namespace vek {

// A BMP: the size and depth from its info header (the core header's 16-bit
// fields or the later ones' 32-bit fields) and whether it is run-length
// coded. False, and header left alone, without the "BM" signature.
bool read_bmp_header(header_input& in, picture_header& header);

// An ICO: its first image, a PNG (read_png_header) or a BMP info header
// without the file header, whose height counts colour and mask rows.
// False, and header left alone, without an icon directory's signature.
bool read_ico_header(header_input& in, picture_header& header);

}  // namespace vek
