#pragma once

#include "imaging/decode_account.h"
#include "imaging/picture_header.h"
#include "imaging/thumbnail_size.h"

#include <windows.h>
#include <objidl.h>
#include <wincodec.h>

#include <cstdint>

// The thumbnail of the picture in stream: its first frame turned upright as
// its EXIF orientation says and fitted into the box at the given depth (0:
// the depth the frame decodes to, 24 or 32). A picture that fits comes back
// whole, at its own size and depth. One that does not is pulled from the
// codec a band of rows at a time and reduced on the way, so the frame never
// exists whole in this module; where the frame offers a scaled decode it is
// decoded at the smallest size that still covers the picture's rectangle.
// A WebP is decoded by libwebp in this module (webp_thumbnail), whatever
// codecs the machine has.
//
// Returns the bitmap, the caller's from then on, or null: when the stream
// holds no picture the factory can decode, when the header or the frame
// tells of more than 2^28 pixels, when its header is refused
// (read_picture_header), when not one row of a whole frame can be
// copied, and when a band cannot be copied. The caller keeps its reference
// to the stream; nothing of the factory's is held when this returns.
HBITMAP picture_thumbnail(IWICImagingFactory* factory, IStream* stream, thumbnail_size size, int32_t depth);

// The same with bands of band_rows rows (0: a band of about 256 KiB), and a
// TIFF's first directory followed where its header points below
// directory_reach (read_picture_header): vek::any_directory_reach for a
// stream whose far bytes cost no more to reach than its first ones. With an
// account, the picture, a member of stored_bytes in its file, must also be
// admitted to it (admit_picture) before any codec is made, and a frame of a
// format read by no header reader, or larger than its header said, is
// charged its 32-bit pixels (stated_frame_bytes) before any is copied; null
// when either is not admitted. A picture whose header a reader here knows
// but for which the machine has no decoder sets *no_decoder, when given, to
// its format (else it is left alone).
HBITMAP picture_thumbnail(IWICImagingFactory* factory, IStream* stream, thumbnail_size size, int32_t depth,
                          uint32_t band_rows, uint64_t directory_reach = vek::max_header_walk,
                          vek::decode_account* account = nullptr, uint64_t stored_bytes = 0,
                          vek::picture_format* no_decoder = nullptr);
