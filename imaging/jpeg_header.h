#pragma once

#include "imaging/header_input.h"
#include "imaging/picture_header.h"

namespace vek {

// Real progressive JPEGs have 6 to about 20 scans.
constexpr uint64_t max_jpeg_scans = 100;
// Scans times pixels: every scan of a progressive JPEG goes over the frame,
// at about 1 ns a pixel of a scan in Wine's decoder as measured here
// (bench/codec_bench: 6552 x 6552 of 100 scans 4.9 s, of 10 scans 0.53 s).
// So no JPEG costs much more than half a second in scans; a 24-megapixel
// photo may have 21 scans, a 50-megapixel one 10, a frame of 2^28 pixels 2.
constexpr uint64_t max_jpeg_scan_pixels = uint64_t(1) << 29;

// Segments of every kind after the first scan, the scans among them: real
// progressive JPEGs have a table or two before each scan.
constexpr uint64_t max_jpeg_segments_after_scan = 4096;

// A JPEG: the size and components from the first frame header, the
// orientation from the first Exif segment before the scan (both walked to
// as jpeg_segments walks), then the scans, counted to the end of the
// picture as the decoder reads them before the first row, no further than
// the limits above, unless the frame is sequential and its first scan
// holds every component. False, and header left alone, without SOI.
bool read_jpeg_header(header_input& in, picture_header& header);

}  // namespace vek
