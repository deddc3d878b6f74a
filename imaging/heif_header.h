#pragma once

#include "imaging/header_input.h"
#include "imaging/picture_header.h"

namespace vek {

// Boxes walked in any one box of an AVIF or HEIF header, and items: real
// pictures have a dozen boxes and, in a grid, a few hundred tiles.
constexpr uint32_t heif_max_boxes = 4096;

// An AVIF or HEIF (an ISO base media file whose brands say it holds
// pictures): the primary item of its meta box, its type, the size its
// image spatial extents property states, the samples' bits from its pixel
// information, and, for a grid, the output size the grid states, the
// larger of the two charged. A primary item without a stated size is
// unreadable. False, and header left alone, for bytes that are no such
// file.
bool read_heif_header(header_input& in, picture_header& header);

}  // namespace vek
