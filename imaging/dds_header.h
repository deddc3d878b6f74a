#pragma once

#include "imaging/header_input.h"
#include "imaging/picture_header.h"

namespace vek {

// What Direct3D allows a texture, and so any DDS a real tool writes: an
// array of at most 2,048 textures, a volume of at most 2,048 slices.
constexpr uint32_t dds_max_array_size = 2048;
constexpr uint32_t dds_max_depth = 2048;

// A DDS: the size and pixel format of its header, and of the extended
// header that follows when the format's code says "DX10". Its array size,
// depth and mip count must be ones the format allows (an array of 1 to
// dds_max_array_size, a volume of 1 to dds_max_depth slices, no more mip
// levels than halving the largest side down to 1 makes): the decoder
// counts its frames from them, and wrongly for larger ones. False, and
// header left alone, without the "DDS " signature.
bool read_dds_header(header_input& in, picture_header& header);

}  // namespace vek
