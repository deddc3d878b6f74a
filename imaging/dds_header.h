#pragma once

#include "imaging/header_input.h"
#include "imaging/picture_header.h"

namespace vek {

// A DDS: the size and pixel format of its header, and of the extended
// header that follows when the format's code says "DX10". False, and
// header left alone, without the "DDS " signature.
bool read_dds_header(header_input& in, picture_header& header);

}  // namespace vek
