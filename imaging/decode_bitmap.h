#pragma once

#include <windows.h>
#include <objidl.h>
#include <wincodec.h>

// Decodes the first frame of the picture in stream into a bottom-up DIB
// section (positive height, no colour table): 32-bit B, G, R, A for frames
// that can be transparent (alpha kept: 32bppBGRA, formats with alpha,
// palettes with transparent colours) or come as 32bppBGR (made opaque),
// 24-bit B, G, R for everything else. Returns null when the picture cannot
// be decoded, when its header cannot be read or tells of more than 2^28
// pixels (before any codec is made), when its frame has more than 2^28
// pixels, and when not one row of
// it can be copied; the caller owns the bitmap. Every imaging object is
// released before it returns, so the stream may go right after. The caller
// keeps its reference to the stream.
HBITMAP decode_bitmap(IWICImagingFactory* factory, IStream* stream);

// The same for a frame already at hand; the caller keeps its reference.
HBITMAP decode_frame(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame);
