#pragma once

#include "shell/module.h"

#include <windows.h>
#include <objidl.h>
#include <wincodec.h>

// Decodes the first frame of the picture in stream into a bottom-up DIB
// section (positive height, no colour table): 32-bit B, G, R, A for frames
// that come as 32bppBGRA (alpha kept) or 32bppBGR (made opaque), 24-bit
// B, G, R for everything else. Returns null when the picture cannot be
// decoded, when its frame has more than 2^28 pixels, and when not one row of
// it can be copied; the caller owns the bitmap. Every imaging object is
// released before it returns, so the stream may go right after. The caller
// keeps its reference to the stream.
HBITMAP decode_bitmap(IWICImagingFactory* factory, IStream* stream);

// The same for a frame already at hand; the caller keeps its reference.
HBITMAP decode_frame(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame);

// The same through the module's factory (null when there is none).
inline HBITMAP decode_bitmap(IStream* stream)
{
    return decode_bitmap(wic_factory(), stream);
}
