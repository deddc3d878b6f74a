#pragma once

#include "imaging/header_input.h"
#include "imaging/picture_header.h"

namespace vek {

// A TIFF's strips or tiles: a 2^28-pixel frame of one-row strips has 16,384.
constexpr uint64_t max_tiff_strips = uint64_t(1) << 20;

// A TIFF: the size, samples, compression and strips or tiles of its first
// directory, and the orientation. Writers put the directory after the
// pixel data as often as ahead of it: it is read wherever it lies within
// the first max_header_walk bytes, or below in.directory_reach when that
// lies further (one jump and one directory of bounded size, not a walk;
// the bytes before it are not read). False, and header left alone,
// without a TIFF header.
bool read_tiff_header(header_input& in, picture_header& header);

}  // namespace vek
