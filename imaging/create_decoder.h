#pragma once

#include <windows.h>
#include <objidl.h>
#include <wincodec.h>

// Makes the decoder for the picture in stream, the first frame of which
// decode_bitmap and the thumbnail path read. Returns the factory's HRESULT;
// on failure *decoder stays null.
HRESULT create_decoder(IWICImagingFactory* factory, IStream* stream, IWICBitmapDecoder** decoder);
