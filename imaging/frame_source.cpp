#include "imaging/frame_source.h"

#include <cstring>

using Microsoft::WRL::ComPtr;

namespace {

// Copies width pixels of row y from column x0 on through a 32bppBGRA
// converter into a 24-bit row, keeping B, G, R. The row goes in pieces
// through a small local buffer, so nothing is allocated. Returns false when
// a piece fails; pieces copied before stay.
bool copy_row_through_bgra(IWICBitmapSource* bgra, UINT x0, UINT width, UINT y, uint8_t* row)
{
    // 1024 pixels take 4 KiB of stack. A row of 2500 pixels goes in pieces of 1024, 1024 and 452.
    constexpr UINT piece = 1024;
    uint8_t buffer[4 * piece];
    for (UINT x = 0; x < width; x += piece) {
        const UINT n = width - x < piece ? width - x : piece;
        const WICRect rect = {INT(x0 + x), INT(y), INT(n), 1};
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

// Asks the format's own description first. Where that interface is missing, fails or leaves the
// representation unspecified, the format is compared with the four indexed formats listed here.
bool is_indexed(IWICComponentInfo* info, const WICPixelFormatGUID& format)
{
    ComPtr<IWICPixelFormatInfo2> pixel;
    WICPixelFormatNumericRepresentation representation = WICPixelFormatNumericRepresentationUnspecified;
    if (SUCCEEDED(info->QueryInterface(__uuidof(IWICPixelFormatInfo2), reinterpret_cast<void**>(pixel.GetAddressOf()))) &&
        SUCCEEDED(pixel->GetNumericRepresentation(&representation)) &&
        representation != WICPixelFormatNumericRepresentationUnspecified)
        return representation == WICPixelFormatNumericRepresentationIndexed;
    return IsEqualGUID(format, GUID_WICPixelFormat1bppIndexed) || IsEqualGUID(format, GUID_WICPixelFormat2bppIndexed) ||
           IsEqualGUID(format, GUID_WICPixelFormat4bppIndexed) || IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed);
}

// Whether the frame's pixels can be other than opaque: an indexed frame
// whose palette holds a colour that is not, or a format with an alpha
// channel, as the platform describes its formats.
bool has_transparency(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, const WICPixelFormatGUID& format)
{
    ComPtr<IWICComponentInfo> info;
    // A format that cannot be described counts as opaque, so open converts it to 24bppBGR.
    if (FAILED(factory->CreateComponentInfo(format, info.GetAddressOf())))
        return false;
    if (is_indexed(info.Get(), format)) {
        // An indexed format says nothing about its colours, so the answer comes from this frame's
        // palette; one that cannot be read counts as opaque.
        ComPtr<IWICPalette> palette;
        BOOL alpha = FALSE;
        return SUCCEEDED(factory->CreatePalette(palette.GetAddressOf())) &&
               SUCCEEDED(frame->CopyPalette(palette.Get())) && SUCCEEDED(palette->HasAlpha(&alpha)) && alpha;
    }
    ComPtr<IWICPixelFormatInfo2> pixel;
    BOOL transparency = FALSE;
    return SUCCEEDED(info.As(&pixel)) && SUCCEEDED(pixel->SupportsTransparency(&transparency)) && transparency;
}

// The frame through a converter to the format; null when none can be set up.
ComPtr<IWICBitmapSource> converted(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame,
                                   const WICPixelFormatGUID& format)
{
    ComPtr<IWICFormatConverter> converter;
    ComPtr<IWICBitmapSource> source;
    if (FAILED(factory->CreateFormatConverter(converter.GetAddressOf())) ||
        FAILED(converter->Initialize(frame, format, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeMedianCut)) ||
        FAILED(converter.As(&source)))
        return nullptr;
    return source;
}

}  // namespace

bool frame_source::open(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame)
{
    // Kept as a plain pointer without a reference: the factory must outlive the last copy, which
    // may still make a converter from it.
    factory_ = factory;
    frame_ = frame;
    UINT height = 0;
    WICPixelFormatGUID format;
    if (FAILED(frame->GetSize(&width_, &height)) || FAILED(frame->GetPixelFormat(&format)))
        return false;

    source_ = frame;
    opaque_ = IsEqualGUID(format, GUID_WICPixelFormat32bppBGR) != 0;
    const bool as_is = IsEqualGUID(format, GUID_WICPixelFormat24bppBGR) || opaque_ ||
                       IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA);
    // If no 32bppBGRA converter can be set up, format stays as it was and the frame falls through
    // to the 24-bit conversion, losing its transparency but not failing.
    if (!as_is && has_transparency(factory, frame, format)) {
        if (ComPtr<IWICBitmapSource> bgra = converted(factory, frame, GUID_WICPixelFormat32bppBGRA)) {
            source_ = bgra;
            format = GUID_WICPixelFormat32bppBGRA;
        }
    }
    // True just for the 24-bit conversion: after a successful step above, format already reads
    // 32bppBGRA.
    converted_ = !as_is && !IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA);
    if (converted_) {
        source_ = converted(factory, frame, GUID_WICPixelFormat24bppBGR);
        if (!source_)
            return false;
        format = GUID_WICPixelFormat24bppBGR;
    }
    format_ = format;
    bit_count_ = IsEqualGUID(format, GUID_WICPixelFormat24bppBGR) ? 24 : 32;
    return true;
}

bool frame_source::copy(const WICRect& rect, UINT stride, uint8_t* buffer)
{
    const UINT width = UINT(rect.Width);
    const UINT rows = UINT(rect.Height);
    const UINT tight = UINT((uint64_t(bit_count_) * width + 7) / 8);
    if (!converted_ && stride > tight) {
        // A frame copied as it comes gets its rows' own length for a stride,
        // and the rows are spread to the caller's after: Wine's JPEG XR
        // decoder writes rows at that length whatever it is given, and
        // faults past the buffer.
        if (FAILED(source_->CopyPixels(&rect, tight, tight * rows, buffer)))
            return false;
        for (UINT r = rows; r-- > 1;)
            std::memmove(buffer + uint64_t(r) * stride, buffer + uint64_t(r) * tight, tight);
        if (opaque_)
            make_opaque(buffer, width, rows, stride);
        return true;
    }
    if (SUCCEEDED(source_->CopyPixels(&rect, stride, stride * rows, buffer))) {
        if (opaque_)
            make_opaque(buffer, width, rows, stride);
        return true;
    }
    if (!converted_)
        return false;
    if (!bgra_tried_) {
        bgra_tried_ = true;
        ComPtr<IWICFormatConverter> converter;
        if (SUCCEEDED(factory_->CreateFormatConverter(converter.GetAddressOf())) &&
            SUCCEEDED(converter->Initialize(frame_.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                            nullptr, 0.0, WICBitmapPaletteTypeMedianCut)))
            converter.As(&bgra_);
    }
    if (!bgra_)
        return false;
    for (UINT r = 0; r < rows; ++r)
        if (!copy_row_through_bgra(bgra_.Get(), UINT(rect.X), width, UINT(rect.Y) + r, buffer + uint64_t(r) * stride))
            return false;
    return true;
}

void frame_source::make_opaque(uint8_t* buffer, UINT width, UINT rows, UINT stride)
{
    // Row padding is left alone: with width 3 and stride 16, bytes 3, 7 and 11 of each row are
    // set.
    for (UINT r = 0; r < rows; ++r) {
        uint8_t* row = buffer + uint64_t(r) * stride;
        for (UINT x = 0; x < width; ++x)
            row[4 * uint64_t(x) + 3] = 0xFF;
    }
}
