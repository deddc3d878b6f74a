#pragma once

#include "imaging/header_input.h"
#include "imaging/picture_header.h"

namespace vek {

// An animation of ten minutes at 25 frames a second has 15,000.
constexpr uint64_t max_gif_frames = 16384;
// Extension sub-blocks of all a GIF's extensions: real ones have a few per
// frame (a graphic control block, a loop count, a comment).
constexpr uint64_t max_gif_extension_blocks = 65536;

// An image's LZW data: at most two codes of at most 12 bits a pixel (each
// code makes a pixel or more; a clear code may come before each), 3 bytes
// a pixel, and a little for the codes that end it. Its sub-blocks: at most
// one for every 32 of those bytes (writers fill them, 255 bytes each).
constexpr uint64_t gif_data_slack = 1024;
constexpr uint64_t gif_max_data_bytes(uint64_t pixels)
{
    return 3 * pixels + gif_data_slack;
}
constexpr uint64_t gif_max_data_blocks(uint64_t pixels)
{
    return gif_max_data_bytes(pixels) / 32;
}

// A GIF: every image descriptor and extension, walked to the trailer or
// the end of the bytes as the decoder reads them as it is created, one
// step per block and at most the limits above, an image's data no more
// than its pixels can take; the size is the first
// image's. False, and header left alone, without a GIF87a or GIF89a
// signature.
bool read_gif_header(header_input& in, picture_header& header);

}  // namespace vek
