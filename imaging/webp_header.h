#pragma once

#include "imaging/header_input.h"
#include "imaging/picture_header.h"

#include <cstdint>

namespace vek {

// Chunks of a WebP file and frames of an animation: libwebp's demuxer
// keeps a record of each, and walks them all before the first frame is
// decoded. Real animations have some hundreds of frames.
constexpr uint64_t max_webp_chunks = 65536;
constexpr uint64_t max_webp_frames = 16384;

// What libwebp holds while it decodes a lossy (VP8) frame of this width on
// two threads, besides its output: a few rows of macroblocks and their
// state.
uint64_t vp8_held_bytes(uint32_t width);

// A WebP (RIFF, WEBP): the canvas (a VP8X chunk's, else the one frame's),
// and what libwebp holds to decode the first frame at the canvas's size
// apart from the pixels it hands out: the file's bytes, the lossy frame's
// rows and its alpha plane (ALPH) at a byte a pixel twice, or a lossless
// stream's transforms, Huffman groups and pixels (vp8l_stream.h), and an
// animation's record of every chunk and frame, which are walked to the end
// of the RIFF, each stepped over by its length. What the decoded pixels
// take depends on the size they are asked for, and is charged when they
// are. Unreadable where libwebp would refuse the file before decoding (a
// RIFF that says more than the bytes hold, a frame that is no keyframe, a
// lossless stream whose headers are broken or cut); beyond the limits with
// more chunks or frames than above. False, and header left alone, without
// a RIFF WEBP signature.
bool read_webp_header(header_input& in, picture_header& header);

}  // namespace vek
