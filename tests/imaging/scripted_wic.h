/*
 * The factory owns one decoder, one frame and a growing list of converters, all reading the same
 * script by reference. A test can therefore change an answer between two calls, and the script
 * must outlive the factory. Decoding runs from the factory to its decoder, on to the frame, and
 * through a converter if the caller asks for one. Frame and converter both compute their pixels
 * from the coordinates in copy_pixels, so a test can work out each expected byte with colour_at.
 * When the caller is done, outstanding() tells whether it gave its references back.
 */
#pragma once

// An imaging factory that hands out a decoder, a frame and format converters
// whose answers a test sets, to reach the failure paths of decoding that no
// real codec takes on demand. Everything else goes to the real factory.
// The objects count their references but never free themselves: the test
// owns them and checks afterwards that every reference taken was given back.

#include "com_object.h"
#include "forwarding_factory.h"

#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace scripted_wic {

// What the scripted objects answer.
struct script {
    // For the HRESULT fields, only a failure is passed on as it stands; any success value leads to
    // the normal answer, S_OK.
    HRESULT create_decoder = S_OK;
    HRESULT get_frame = S_OK;
    // Applies to the frame only; a converter reports width and height regardless.
    HRESULT get_size = S_OK;
    HRESULT get_pixel_format = S_OK;
    // At 24bpp a row of 3 pixels takes 9 bytes, so a stride rounded up to a multiple of 4 is 12
    // and leaves 3 bytes of padding.
    UINT width = 3;
    UINT height = 4;
    GUID format = GUID_WICPixelFormat24bppBGR;
    // Numbered from the top of the picture, not from the top of the rectangle asked for.
    std::set<UINT> failing_rows;  // the frame's rows that cannot be copied
    HRESULT create_converter = S_OK;
    HRESULT initialize_converter = S_OK;
    bool converter_is_a_source = true;  // answers QueryInterface for IWICBitmapSource
    // Kept apart from failing_rows: a converter does not read its source, so a failing frame row
    // does not make a converted one fail.
    std::set<UINT> failing_converted_rows;  // the same for every converter
};

// The colour every source gives pixel (x, y): B, G, R.
inline uint32_t colour_at(UINT x, UINT y)
{
    // Blue tells the column and green the row: pixel (2, 3) has B = 81, G = 152, R = 200, packed
    // as 0x00C89851. Both wrap within a byte, so blue repeats after 32 columns and green after 128
    // rows.
    return ((40 * x + 1) & 0xFF) | ((50 * y + 2) & 0xFF) << 8 | 200u << 16;
}

// Fills rect of a picture of width x height at bytes_per_pixel (3 or 4,
// alpha 255) into buffer; E_INVALIDARG for a rectangle or buffer that does
// not fit, the failure for a rectangle that takes in a failing row.
inline HRESULT copy_pixels(const WICRect* rect, UINT width, UINT height, UINT bytes_per_pixel,
                           const std::set<UINT>& failing, UINT stride, UINT size, BYTE* buffer)
{
    const WICRect whole = {0, 0, INT(width), INT(height)};
    const WICRect r = rect != nullptr ? *rect : whole;
    // The signs are tested first, because the casts to UINT would turn a negative value into a
    // huge one.
    if (buffer == nullptr || r.X < 0 || r.Y < 0 || r.Width < 0 || r.Height < 0 || UINT(r.X + r.Width) > width ||
        UINT(r.Y + r.Height) > height)
        return E_INVALIDARG;
    const uint64_t row = uint64_t(r.Width) * bytes_per_pixel;
    // The last row needs only its pixels, not its padding: 3x4 at 3 bytes with stride 12 fits in
    // 12 * 3 + 9 = 45 bytes. The height is tested first because an empty rectangle would make
    // Height - 1 negative.
    if (stride < row || (r.Height > 0 && size < uint64_t(stride) * (r.Height - 1) + row))
        return E_INVALIDARG;
    // Looked up before anything is written, so a failing call leaves the whole buffer as it was.
    for (INT y = r.Y; y < r.Y + r.Height; ++y)
        if (failing.count(UINT(y)) != 0)
            return WINCODEC_ERR_INTERNALERROR;
    for (INT y = 0; y < r.Height; ++y)
        for (INT x = 0; x < r.Width; ++x) {
            // The colour follows the place in the picture while the target follows the place in
            // the rectangle, so strips put together equal one full copy. Padding between rows is
            // not written.
            const uint32_t c = colour_at(UINT(r.X + x), UINT(r.Y + y));
            BYTE* p = buffer + uint64_t(y) * stride + uint64_t(x) * bytes_per_pixel;
            p[0] = BYTE(c);
            p[1] = BYTE(c >> 8);
            p[2] = BYTE(c >> 16);
            if (bytes_per_pixel == 4)
                p[3] = 0xFF;
        }
    return S_OK;
}

// Every format but 24bpp BGR counts as 4 bytes, so a script or a caller of Initialize should stay
// with formats of 3 or 4 bytes per pixel.
inline UINT bytes_per_pixel(const GUID& format)
{
    return IsEqualGUID(format, GUID_WICPixelFormat24bppBGR) ? 3 : 4;
}

class frame final : public com_object<IWICBitmapFrameDecode> {
public:
    explicit frame(const script& s) : com_object(false), s(s) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        return answer(riid, ppv, {__uuidof(IWICBitmapSource), __uuidof(IWICBitmapFrameDecode)});
    }

    HRESULT STDMETHODCALLTYPE GetSize(UINT* width, UINT* height) override
    {
        // On failure the outputs stay unset, so a caller that ignores the result works with its
        // own old values.
        if (FAILED(s.get_size))
            return s.get_size;
        *width = s.width;
        *height = s.height;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPixelFormat(WICPixelFormatGUID* format) override
    {
        if (FAILED(s.get_pixel_format))
            return s.get_pixel_format;
        *format = s.format;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetResolution(double* x, double* y) override
    {
        *x = *y = 96.0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette*) override { return WINCODEC_ERR_PALETTEUNAVAILABLE; }
    HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rect, UINT stride, UINT size, BYTE* buffer) override
    {
        // Only the three formats used unconverted are copied straight.
        if (!IsEqualGUID(s.format, GUID_WICPixelFormat24bppBGR) &&
            !IsEqualGUID(s.format, GUID_WICPixelFormat32bppBGR) && !IsEqualGUID(s.format, GUID_WICPixelFormat32bppBGRA))
            return WINCODEC_ERR_UNSUPPORTEDOPERATION;
        // Uses the script's size directly, so copying still works while get_size is set to fail.
        return copy_pixels(rect, s.width, s.height, bytes_per_pixel(s.format), s.failing_rows, stride, size, buffer);
    }
    HRESULT STDMETHODCALLTYPE GetMetadataQueryReader(IWICMetadataQueryReader**) override
    {
        return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    }
    HRESULT STDMETHODCALLTYPE GetColorContexts(UINT, IWICColorContext**, UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetThumbnail(IWICBitmapSource**) override { return WINCODEC_ERR_CODECNOTHUMBNAIL; }

private:
    const script& s;
};

class decoder final : public com_object<IWICBitmapDecoder> {
public:
    // Holds the frame by reference without counting it, so first must outlive the decoder and
    // outstanding() sees only references handed to callers.
    decoder(const script& s, frame& first) : com_object(false), s(s), first(first) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        return answer(riid, ppv, {__uuidof(IWICBitmapDecoder)});
    }

    HRESULT STDMETHODCALLTYPE QueryCapability(IStream*, DWORD* capability) override
    {
        *capability = WICBitmapDecoderCapabilityCanDecodeAllImages;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Initialize(IStream*, WICDecodeOptions) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetContainerFormat(GUID* format) override
    {
        *format = GUID_ContainerFormatPng;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDecoderInfo(IWICBitmapDecoderInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette*) override { return WINCODEC_ERR_PALETTEUNAVAILABLE; }
    HRESULT STDMETHODCALLTYPE GetMetadataQueryReader(IWICMetadataQueryReader**) override
    {
        return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    }
    HRESULT STDMETHODCALLTYPE GetPreview(IWICBitmapSource**) override { return WINCODEC_ERR_UNSUPPORTEDOPERATION; }
    HRESULT STDMETHODCALLTYPE GetColorContexts(UINT, IWICColorContext**, UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetThumbnail(IWICBitmapSource**) override { return WINCODEC_ERR_CODECNOTHUMBNAIL; }
    HRESULT STDMETHODCALLTYPE GetFrameCount(UINT* count) override
    {
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFrame(UINT index, IWICBitmapFrameDecode** out) override
    {
        *out = nullptr;
        // The scripted failure wins over the index check, so it is returned for any index.
        if (FAILED(s.get_frame))
            return s.get_frame;
        if (index != 0)
            return E_INVALIDARG;
        // Each call hands out the same frame with one more reference, which the caller has to
        // release.
        first.AddRef();
        *out = &first;
        return S_OK;
    }

private:
    const script& s;
    frame& first;
};

class converter final : public com_object<IWICFormatConverter> {
public:
    explicit converter(const script& s) : com_object(false), s(s) {}
    // Set by a successful Initialize. While it is GUID_NULL, the converter counts as not
    // initialised and CopyPixels refuses; a test can read it to see which format was asked for.
    GUID target = GUID_NULL;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        // The class derives from IWICBitmapSource either way; leaving the interface out of the
        // list makes a caller's QueryInterface for it fail.
        if (s.converter_is_a_source)
            return answer(riid, ppv, {__uuidof(IWICFormatConverter), __uuidof(IWICBitmapSource)});
        return answer(riid, ppv, {__uuidof(IWICFormatConverter)});
    }

    HRESULT STDMETHODCALLTYPE Initialize(IWICBitmapSource* source, REFWICPixelFormatGUID format, WICBitmapDitherType,
                                         IWICPalette*, double, WICBitmapPaletteType) override
    {
        // Only checked for null: the source is neither kept nor referenced, as the pixels do not
        // come from it.
        if (source == nullptr)
            return E_INVALIDARG;
        if (FAILED(s.initialize_converter))
            return s.initialize_converter;
        target = format;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CanConvert(REFWICPixelFormatGUID, REFWICPixelFormatGUID, WINBOOL* can) override
    {
        *can = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSize(UINT* width, UINT* height) override
    {
        *width = s.width;
        *height = s.height;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPixelFormat(WICPixelFormatGUID* format) override
    {
        *format = target;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetResolution(double* x, double* y) override
    {
        *x = *y = 96.0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette*) override { return WINCODEC_ERR_PALETTEUNAVAILABLE; }
    HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rect, UINT stride, UINT size, BYTE* buffer) override
    {
        if (IsEqualGUID(target, GUID_NULL))
            return WINCODEC_ERR_NOTINITIALIZED;
        return copy_pixels(rect, s.width, s.height, bytes_per_pixel(target), s.failing_converted_rows, stride, size,
                           buffer);
    }

private:
    const script& s;
};

// The factory: scripted decoders and converters, the real factory's answer
// to everything else.
class factory final : public forwarding_factory {
public:
    // the_frame is declared before the_decoder and so is built first, ready for the decoder to
    // refer to.
    factory(const script& s, IWICImagingFactory* real)
        : forwarding_factory(real, false), s(s), the_frame(s), the_decoder(s, the_frame)
    {
    }

    // References still held on every object made, beyond the test's own.
    LONG outstanding() const
    {
        // Factory, decoder and frame start with a reference that belongs to the test, hence the -
        // 1. A converter's first reference belongs to the caller that created it, so it counts in
        // full. With one decoder and one converter still held, the sum is 0 + 1 + 0 + 1 = 2.
        LONG held = (references() - 1) + (the_decoder.references() - 1) + (the_frame.references() - 1);
        for (const auto& c : converters)
            held += c->references();
        return held;
    }
    size_t converters_made() const { return converters.size(); }
    // In order of creation; i must be below converters_made().
    const converter& converter_made(size_t i) const { return *converters[i]; }

    HRESULT STDMETHODCALLTYPE CreateDecoderFromStream(IStream*, const GUID*, WICDecodeOptions,
                                                      IWICBitmapDecoder** out) override
    {
        return hand_out_decoder(out);
    }
    HRESULT STDMETHODCALLTYPE CreateDecoder(REFGUID, const GUID*, IWICBitmapDecoder** out) override
    {
        return hand_out_decoder(out);
    }
    HRESULT STDMETHODCALLTYPE CreateFormatConverter(IWICFormatConverter** out) override
    {
        *out = nullptr;
        if (FAILED(s.create_converter))
            return s.create_converter;
        // Held by pointer so that growth of the vector does not move a converter a caller still
        // uses. No AddRef here: the caller gets the reference the object starts with.
        converters.push_back(std::make_unique<converter>(s));
        *out = converters.back().get();
        return S_OK;
    }

private:
    HRESULT hand_out_decoder(IWICBitmapDecoder** out)
    {
        *out = nullptr;
        if (FAILED(s.create_decoder))
            return s.create_decoder;
        the_decoder.AddRef();
        *out = &the_decoder;
        return S_OK;
    }

    const script& s;
    frame the_frame;
    decoder the_decoder;
    // Converters stay here after their last Release, so their counts and targets can still be
    // read.
    std::vector<std::unique_ptr<converter>> converters;
};

}  // namespace scripted_wic
