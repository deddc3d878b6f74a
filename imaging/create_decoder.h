#pragma once

#include <windows.h>
#include <objidl.h>
#include <wincodec.h>

// Makes the decoder for the picture in stream, the first frame of which
// decode_bitmap and the thumbnail path read. The decoder is the one whose
// signature the stream's first bytes hold (the factory is asked once for
// its decoders and their signatures). Only a stream that no signature
// claims goes through the factory's full probe, which reads the stream to
// its end, and only when the stream can hold at most
// signature_table::max_probe_size bytes; a larger one gets
// WINCODEC_ERR_COMPONENTNOTFOUND without being read. The size comes from
// the stream's stream_size_bound face where it has one, else from Stat.
// Returns the factory's or the decoder's HRESULT; on failure *decoder stays
// null.
HRESULT create_decoder(IWICImagingFactory* factory, IStream* stream, IWICBitmapDecoder** decoder);
