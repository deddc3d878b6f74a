#include "imaging/decode_bitmap.h"

#include "imaging/create_decoder.h"
#include "imaging/dib_section.h"

#include <wrl/client.h>

#include <cstdint>

using Microsoft::WRL::ComPtr;

namespace {

// Copies row y of a frame through a 32bppBGRA converter into a 24-bit row,
// keeping B, G, R. For conversions the platform sets up to 24bppBGR but
// cannot carry out, while it converts the same frame to 32bppBGRA. The row
// goes in pieces through a small local buffer, so nothing is allocated.
// Returns false when a piece fails; pieces copied before stay.
bool copy_row_through_bgra(IWICBitmapSource* bgra, UINT width, UINT y, uint8_t* row)
{
    constexpr UINT piece = 1024;
    uint8_t buffer[4 * piece];
    for (UINT x = 0; x < width; x += piece) {
        const UINT n = width - x < piece ? width - x : piece;
        const WICRect rect = {INT(x), INT(y), INT(n), 1};
        if (FAILED(bgra->CopyPixels(&rect, 4 * n, 4 * n, buffer)))
            return false;
        uint8_t* out = row + 3 * uint64_t(x);
        for (UINT i = 0; i < n; ++i) {
            out[3 * i] = buffer[4 * i];
            out[3 * i + 1] = buffer[4 * i + 1];
            out[3 * i + 2] = buffer[4 * i + 2];
        }
    }
    return true;
}

}  // namespace

HBITMAP decode_bitmap(IWICImagingFactory* factory, IStream* stream)
{
    if (factory == nullptr)
        return nullptr;

    ComPtr<IWICBitmapDecoder> decoder;
    if (FAILED(create_decoder(factory, stream, decoder.GetAddressOf())))
        return nullptr;
    ComPtr<IWICBitmapFrameDecode> frame;
    if (FAILED(decoder->GetFrame(0, frame.GetAddressOf())))
        return nullptr;
    UINT width = 0;
    UINT height = 0;
    if (FAILED(frame->GetSize(&width, &height)))
        return nullptr;
    WICPixelFormatGUID format;
    if (FAILED(frame->GetPixelFormat(&format)))
        return nullptr;

    ComPtr<IWICBitmapSource> source = frame;
    // 32bppBGR's fourth byte means nothing; passed on as alpha it would make
    // the picture transparent.
    const bool opaque = IsEqualGUID(format, GUID_WICPixelFormat32bppBGR) != 0;
    const bool converted = !IsEqualGUID(format, GUID_WICPixelFormat24bppBGR) && !opaque &&
                           !IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA);
    if (converted) {
        ComPtr<IWICFormatConverter> converter;
        if (FAILED(factory->CreateFormatConverter(converter.GetAddressOf())))
            return nullptr;
        if (FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone, nullptr,
                                         0.0, WICBitmapPaletteTypeMedianCut)))
            return nullptr;
        if (FAILED(converter.As(&source)))
            return nullptr;
    }
    const unsigned bit_count = converted || IsEqualGUID(format, GUID_WICPixelFormat24bppBGR) ? 24 : 32;

    // CopyPixels takes the stride and the buffer size as 32-bit values: a
    // picture they cannot describe is refused rather than copied with a
    // wrapped size.
    const uint64_t stride = ((uint64_t(bit_count) * width + 31) >> 3) & ~uint64_t(3);
    if (stride > 0xFFFFFFFFu || stride * height > 0xFFFFFFFFu)
        return nullptr;

    void* pixels = nullptr;
    HBITMAP bitmap = create_dib_section(LONG(width), LONG(height), WORD(bit_count), &pixels);
    if (bitmap == nullptr)
        return nullptr;

    try {
        ComPtr<IWICBitmapSource> bgra;  // made on the first row the 24-bit conversion fails
        bool bgra_tried = false;
        for (UINT y = 0; y < height; ++y) {
            // Bottom-up: the picture's top row is the last in memory.
            uint8_t* row = static_cast<uint8_t*>(pixels) + uint64_t(height - 1 - y) * stride;
            const WICRect rect = {0, INT(y), INT(width), 1};
            // A row that cannot be copied keeps what the new bitmap held.
            if (SUCCEEDED(source->CopyPixels(&rect, UINT(stride), UINT(stride), row))) {
                if (opaque)
                    for (UINT x = 0; x < width; ++x)
                        row[4 * uint64_t(x) + 3] = 0xFF;
                continue;
            }
            if (!converted)
                continue;
            if (!bgra_tried) {
                bgra_tried = true;
                ComPtr<IWICFormatConverter> converter;
                if (SUCCEEDED(factory->CreateFormatConverter(converter.GetAddressOf())) &&
                    SUCCEEDED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA,
                                                    WICBitmapDitherTypeNone, nullptr, 0.0,
                                                    WICBitmapPaletteTypeMedianCut)))
                    converter.As(&bgra);
            }
            if (bgra)
                copy_row_through_bgra(bgra.Get(), width, y, row);
        }
    } catch (...) {
        DeleteObject(bitmap);
        throw;
    }
    return bitmap;
}
