#include "imaging/decode_bitmap.h"

#include "imaging/create_decoder.h"
#include "imaging/dib_section.h"
#include "imaging/frame_bound.h"
#include "imaging/frame_source.h"
#include "imaging/istream_byte_source.h"

#include <wrl/client.h>

#include <cstdint>

using Microsoft::WRL::ComPtr;

HBITMAP decode_bitmap(IWICImagingFactory* factory, IStream* stream)
{
    if (factory == nullptr || stream == nullptr)
        return nullptr;
    if (read_stream_header(stream).refused())
        return nullptr;

    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    if (FAILED(create_first_frame(factory, stream, decoder.GetAddressOf(), frame.GetAddressOf())))
        return nullptr;
    return decode_frame(factory, frame.Get());
}

HBITMAP decode_frame(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame)
{
    UINT width = 0;
    UINT height = 0;
    if (FAILED(frame->GetSize(&width, &height)))
        return nullptr;
    // Before any pixel exists. Within the bound a 32-bit frame takes at most
    // 1 GiB, so the 32-bit stride and size CopyPixels takes always hold it.
    if (!vek::frame_within_bound(width, height))
        return nullptr;

    frame_source source;
    if (!source.open(factory, frame))
        return nullptr;
    const unsigned bit_count = source.bit_count();
    const UINT stride = UINT(((uint64_t(bit_count) * width + 31) >> 3) & ~uint64_t(3));

    void* pixels = nullptr;
    HBITMAP bitmap = create_dib_section(LONG(width), LONG(height), WORD(bit_count), &pixels);
    if (bitmap == nullptr)
        return nullptr;

    UINT rows_copied = 0;
    try {
        for (UINT y = 0; y < height; ++y) {
            // Bottom-up: the picture's top row is the last in memory. A row
            // that cannot be copied keeps what the new bitmap held.
            uint8_t* row = static_cast<uint8_t*>(pixels) + uint64_t(height - 1 - y) * stride;
            if (source.copy_rows(y, 1, stride, row))
                ++rows_copied;
        }
    } catch (...) {
        DeleteObject(bitmap);
        throw;
    }
    // A frame that gave no row at all (a header with nothing behind it) is
    // no picture, not a blank one.
    if (rows_copied == 0) {
        DeleteObject(bitmap);
        return nullptr;
    }
    return bitmap;
}
