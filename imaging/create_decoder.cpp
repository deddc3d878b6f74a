#include "imaging/create_decoder.h"

HRESULT create_decoder(IWICImagingFactory* factory, IStream* stream, IWICBitmapDecoder** decoder)
{
    *decoder = nullptr;
    return factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, decoder);
}
