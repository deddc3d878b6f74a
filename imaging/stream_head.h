#pragma once

#include <windows.h>
#include <objidl.h>

#include <cstdint>
#include <vector>

// How much of a member the header readers see: enough for the headers of
// PNG, BMP and GIF, for a JPEG's Exif block and frame header as cameras
// write them, and for a TIFF whose first directory comes early.
constexpr ULONG stream_head_bytes = 64 * 1024;

// The first stream_head_bytes bytes of the stream (fewer when it is
// shorter), read from its start; the stream's position is left where it was
// found. Nothing when the stream cannot seek.
std::vector<uint8_t> read_stream_head(IStream* stream);

// Whether the header in the stream's first bytes states a frame larger than
// the bound. Codecs may decode a whole frame as they are created, so this is
// asked before one is.
bool stream_head_too_large(const std::vector<uint8_t>& head);
