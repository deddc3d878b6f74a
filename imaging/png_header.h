#pragma once

#include "imaging/header_input.h"
#include "imaging/picture_header.h"

namespace vek {

// Real PNGs have a handful of chunks before their data; one with a chunk
// more before IDAT is beyond the limits.
constexpr uint32_t png_max_chunks_before_data = 4096;

// A PNG: the size, depth, colour type and interlace from IHDR, and whether
// a tRNS chunk comes before the data, which the chunks before IDAT are
// walked for, each stepped over by its length. False, and header left
// alone, when the bytes have no PNG signature.
bool read_png_header(header_input& in, picture_header& header);

}  // namespace vek
