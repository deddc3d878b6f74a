#pragma once

#include "imaging/header_input.h"
#include "imaging/picture_header.h"

namespace vek {

// Real progressive JPEGs have 6 to about 20 scans.
constexpr uint64_t max_jpeg_scans = 100;
// Scans times pixels: every scan of a progressive JPEG goes over the frame.
// A 24-megapixel photo of 20 scans is a ninth of it.
constexpr uint64_t max_jpeg_scan_pixels = uint64_t(1) << 32;

// A JPEG: the size and components from the first frame header, the
// orientation from the first Exif segment before the scan (both walked to
// as jpeg_segments walks), then the scans, counted to the end of the
// picture as the decoder reads them before the first row, unless the
// frame is sequential and its first scan holds every component. False, and
// header left alone, without SOI.
bool read_jpeg_header(header_input& in, picture_header& header);

}  // namespace vek
