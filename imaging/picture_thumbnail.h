#pragma once

#include "imaging/thumbnail_size.h"

#include <windows.h>
#include <objidl.h>
#include <wincodec.h>

#include <cstdint>

// The thumbnail of the picture in stream: its first frame decoded and fitted
// into the box at the given depth (0: the decoded bitmap's own depth).
// Returns the bitmap, the caller's from then on, or null when the stream
// holds no picture the factory can decode. The caller keeps its reference
// to the stream; nothing of the factory's is held when this returns.
HBITMAP picture_thumbnail(IWICImagingFactory* factory, IStream* stream, thumbnail_size size, int32_t depth);
