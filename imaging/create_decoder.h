#pragma once

#include <windows.h>
#include <objidl.h>
#include <wincodec.h>

// Makes the decoder for the picture in stream, the first frame of which
// decode_bitmap and the thumbnail path read. A stream that can hold at most
// signature_table::max_probe_size bytes goes through the factory's own
// probe. A larger one is never read further than its first
// bytes here: the machine's decoders and their signatures (asked of the
// factory once) decide, as signature_table says, between the probe where it
// stops early, the one decoder that claims the bytes, and
// WINCODEC_ERR_COMPONENTNOTFOUND. The size comes from the stream's
// stream_size_bound face where it has one, else from Stat; unknown counts
// as large. Returns the factory's or the decoder's HRESULT; on failure
// *decoder stays null.
HRESULT create_decoder(IWICImagingFactory* factory, IStream* stream, IWICBitmapDecoder** decoder);

// The decoder as create_decoder makes it and its first frame, which is read
// while the decoder is held. On failure both stay null.
HRESULT create_first_frame(IWICImagingFactory* factory, IStream* stream, IWICBitmapDecoder** decoder,
                           IWICBitmapFrameDecode** frame);
