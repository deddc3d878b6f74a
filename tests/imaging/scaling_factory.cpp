/*
 * Wraps a real WIC factory so that its decoders hand out frames that offer scaled decoding through
 * IWICBitmapSourceTransform. The factory wraps each decoder it creates, the decoder wraps each
 * frame, and nearly all other calls go straight to the real objects. One scaling_behaviour is
 * copied down the chain to steer the answers, while one scaling_record is shared by pointer to log
 * the calls, so the record must outlive all three kinds of object. A frame's GetClosestSize stores
 * the chosen scale in that record and must run before the transform's CopyPixels, which accepts
 * only the size that scale gives.
 */
#include "scaling_factory.h"

#include "com_object.h"
#include "forwarding_factory.h"

namespace {

// Takes the pointer by reference so that it can be cleared, which makes a second call on the same
// pointer do nothing.
template <class T>
void release(T*& p)
{
    if (p != nullptr)
        p->Release();
    p = nullptr;
}

// Only 24bppBGR counts as 3 bytes; every other format is taken to have 4.
int bytes_of(const WICPixelFormatGUID& format)
{
    return IsEqualGUID(format, GUID_WICPixelFormat24bppBGR) ? 3 : 4;
}

// Rounds up, so a partial block at the edge still gets a pixel: 10 over 4 is 13 / 4 = 3. b must
// not be 0.
UINT ceil_div(UINT a, UINT b)
{
    return (a + b - 1) / b;
}

class scaling_frame final : public com_object<IWICBitmapFrameDecode, IWICBitmapSourceTransform> {
public:
    scaling_frame(IWICBitmapFrameDecode* real, scaling_behaviour behaviour, scaling_record* record)
        : com_object(true), real_(real), behaviour_(behaviour), record_(record)
    {
        // The frame keeps its own reference, given back in the destructor, so GetFrame still has
        // to drop the one it received.
        real_->AddRef();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        // Answered apart from the rest because this interface is a second base with its own vtable
        // pointer; the cast selects that one.
        if (IsEqualIID(iid, __uuidof(IWICBitmapSourceTransform)))
            return hand_out(static_cast<IWICBitmapSourceTransform*>(this), out);
        return answer(iid, out, {IID_IWICBitmapSource, IID_IWICBitmapFrameDecode});
    }

    HRESULT STDMETHODCALLTYPE GetSize(UINT* w, UINT* h) override
    {
        // A reported width of 0 means the true size. Otherwise only this answer changes: the
        // transform methods below go on working from the real frame's size.
        if (behaviour_.reported_width == 0)
            return real_->GetSize(w, h);
        *w = behaviour_.reported_width;
        *h = behaviour_.reported_height;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPixelFormat(WICPixelFormatGUID* f) override { return real_->GetPixelFormat(f); }
    HRESULT STDMETHODCALLTYPE GetResolution(double* x, double* y) override { return real_->GetResolution(x, y); }
    HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette* p) override { return real_->CopyPalette(p); }
    HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* r, UINT stride, UINT size, BYTE* buffer) override
    {
        // Counted before the call, so failed copies count too. A null rectangle raises the count
        // but adds nothing to frame_rects.
        ++record_->frame_copies;
        if (r != nullptr)
            record_->frame_rects.push_back(*r);
        return real_->CopyPixels(r, stride, size, buffer);
    }
    HRESULT STDMETHODCALLTYPE GetMetadataQueryReader(IWICMetadataQueryReader** q) override
    {
        return real_->GetMetadataQueryReader(q);
    }
    HRESULT STDMETHODCALLTYPE GetColorContexts(UINT n, IWICColorContext** c, UINT* got) override
    {
        return real_->GetColorContexts(n, c, got);
    }
    HRESULT STDMETHODCALLTYPE GetThumbnail(IWICBitmapSource** t) override { return real_->GetThumbnail(t); }

    HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* r, UINT width, UINT height, WICPixelFormatGUID* format,
                                         WICBitmapTransformOptions transform, UINT stride, UINT size,
                                         BYTE* buffer) override
    {
        ++record_->transform_copies;
        // The count was raised just above, so failing_copy is 1-based: 1 fails the first transform
        // copy, and 0 matches none.
        if (behaviour_.failing_copy == record_->transform_copies)
            return E_FAIL;
        if (transform != WICBitmapTransformRotate0)
            record_->other_transform = true;
        UINT w = 0, h = 0;
        real_->GetSize(&w, &h);
        const UINT s = record_->scale;
        // The scale is tested for 0 first, since ceil_div would otherwise divide by it. For a 100
        // x 80 picture at scale 2, only 50 x 40 passes.
        if (s == 0 || width != ceil_div(w, s) || height != ceil_div(h, s)) {
            record_->wrong_size = true;
            return E_INVALIDARG;
        }
        WICPixelFormatGUID real_format;
        real_->GetPixelFormat(&real_format);
        // Only the real frame's own format is delivered, even when GetClosestPixelFormat has
        // offered 32bppPBGRA.
        if (!IsEqualGUID(*format, real_format))
            return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
        const int bytes = bytes_of(real_format);
        const WICRect whole = {0, 0, INT(width), INT(height)};
        const WICRect& rect = r != nullptr ? *r : whole;
        // The casts turn a negative sum into a huge value, which fails the comparison. The byte
        // count is formed in 64 bits so that a large stride cannot wrap past the size check.
        if (rect.X < 0 || rect.Y < 0 || UINT(rect.X + rect.Width) > width || UINT(rect.Y + rect.Height) > height ||
            uint64_t(stride) * UINT(rect.Height) > size)
            return E_INVALIDARG;
        UINT sw = 0, sh = 0;
        // Each call decodes and scales the whole picture again, then cuts out the rectangle. It
        // reads real_ directly, so frame_copies stays unchanged. The size check above makes sw
        // equal to width.
        const std::vector<uint8_t> picture = scaled_pixels(real_, s, bytes, &sw, &sh);
        for (INT y = 0; y < rect.Height; ++y)
            for (INT x = 0; x < rect.Width; ++x)
                for (int c = 0; c < bytes; ++c)
                    buffer[size_t(y) * stride + size_t(x) * bytes + c] =
                        picture[(size_t(rect.Y + y) * sw + size_t(rect.X + x)) * bytes + c];
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetClosestSize(UINT* width, UINT* height) override
    {
        record_->asked_width = *width;
        record_->asked_height = *height;
        UINT w = 0, h = 0;
        real_->GetSize(&w, &h);
        // Starts at an eighth and, under covers, halves the divisor until both sides reach the
        // request. For 100 x 80 asked for 30 x 20, 8 gives 13 x 10, 4 gives 25 x 20, still too
        // narrow, and 2 gives 50 x 40. A request larger than the picture ends at 1, the full size.
        // Other settings keep 8 whatever was asked.
        UINT s = 8;
        if (behaviour_.sizes == scaling_behaviour::covers)
            while (s > 1 && (ceil_div(w, s) < *width || ceil_div(h, s) < *height))
                s /= 2;
        // Kept in the shared record, not in the frame, so the latest call on any frame with this
        // record decides what CopyPixels accepts.
        record_->scale = s;
        *width = ceil_div(w, s);
        *height = ceil_div(h, s);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetClosestPixelFormat(WICPixelFormatGUID* format) override
    {
        if (behaviour_.other_format)
            *format = GUID_WICPixelFormat32bppPBGRA;
        else
            real_->GetPixelFormat(format);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DoesSupportTransform(WICBitmapTransformOptions transform, BOOL* supported) override
    {
        *supported = transform == WICBitmapTransformRotate0;
        return S_OK;
    }

private:
    ~scaling_frame() override { real_->Release(); }

    IWICBitmapFrameDecode* real_;
    scaling_behaviour behaviour_;
    scaling_record* record_;
};

class scaling_decoder final : public com_object<IWICBitmapDecoder> {
public:
    // Takes over the caller's reference to real without an AddRef, unlike the frame and the
    // factory.
    scaling_decoder(IWICBitmapDecoder* real, scaling_behaviour behaviour, scaling_record* record)
        : com_object(true), real_(real), behaviour_(behaviour), record_(record)
    {
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        return answer(iid, out, {IID_IWICBitmapDecoder});
    }

    HRESULT STDMETHODCALLTYPE QueryCapability(IStream* s, DWORD* c) override { return real_->QueryCapability(s, c); }
    HRESULT STDMETHODCALLTYPE Initialize(IStream* s, WICDecodeOptions o) override { return real_->Initialize(s, o); }
    HRESULT STDMETHODCALLTYPE GetContainerFormat(GUID* g) override { return real_->GetContainerFormat(g); }
    HRESULT STDMETHODCALLTYPE GetDecoderInfo(IWICBitmapDecoderInfo** i) override { return real_->GetDecoderInfo(i); }
    HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette* p) override { return real_->CopyPalette(p); }
    HRESULT STDMETHODCALLTYPE GetMetadataQueryReader(IWICMetadataQueryReader** q) override
    {
        return real_->GetMetadataQueryReader(q);
    }
    HRESULT STDMETHODCALLTYPE GetPreview(IWICBitmapSource** p) override { return real_->GetPreview(p); }
    HRESULT STDMETHODCALLTYPE GetColorContexts(UINT n, IWICColorContext** c, UINT* got) override
    {
        return real_->GetColorContexts(n, c, got);
    }
    HRESULT STDMETHODCALLTYPE GetThumbnail(IWICBitmapSource** t) override { return real_->GetThumbnail(t); }
    HRESULT STDMETHODCALLTYPE GetFrameCount(UINT* n) override { return real_->GetFrameCount(n); }
    HRESULT STDMETHODCALLTYPE GetFrame(UINT index, IWICBitmapFrameDecode** frame) override
    {
        IWICBitmapFrameDecode* real = nullptr;
        const HRESULT hr = real_->GetFrame(index, &real);
        *frame = nullptr;
        // On failure the caller gets a null frame and the real decoder's error code.
        if (SUCCEEDED(hr)) {
            *frame = new scaling_frame(real, behaviour_, record_);
            real->Release();
        }
        return hr;
    }

private:
    ~scaling_decoder() override { release(real_); }

    IWICBitmapDecoder* real_;  // owned
    scaling_behaviour behaviour_;
    scaling_record* record_;
};

class scaling_factory final : public forwarding_factory {
public:
    scaling_factory(IWICImagingFactory* real, scaling_behaviour behaviour, scaling_record* record)
        : forwarding_factory(real, true), behaviour_(behaviour), record_(record)
    {
        // Pairs with the Release in the destructor; the caller keeps its own reference to the real
        // factory.
        real_->AddRef();
    }

    // Every way to a decoder hands out one of ours.
    HRESULT STDMETHODCALLTYPE CreateDecoderFromFilename(LPCWSTR name, const GUID* vendor, DWORD access,
                                                        WICDecodeOptions options, IWICBitmapDecoder** d) override
    {
        return wrap(real_->CreateDecoderFromFilename(name, vendor, access, options, d), d);
    }
    HRESULT STDMETHODCALLTYPE CreateDecoderFromStream(IStream* s, const GUID* vendor, WICDecodeOptions options,
                                                      IWICBitmapDecoder** d) override
    {
        return wrap(real_->CreateDecoderFromStream(s, vendor, options, d), d);
    }
    HRESULT STDMETHODCALLTYPE CreateDecoderFromFileHandle(ULONG_PTR file, const GUID* vendor,
                                                          WICDecodeOptions options, IWICBitmapDecoder** d) override
    {
        return wrap(real_->CreateDecoderFromFileHandle(file, vendor, options, d), d);
    }
    HRESULT STDMETHODCALLTYPE CreateDecoder(REFGUID container, const GUID* vendor, IWICBitmapDecoder** d) override
    {
        return wrap(real_->CreateDecoder(container, vendor, d), d);
    }

private:
    ~scaling_factory() override { real_->Release(); }

    // Swaps the decoder in place. The wrapper inherits the reference the real factory put in
    // *decoder, so no count changes here. A failed call passes through untouched and is not
    // counted in decoders.
    HRESULT wrap(HRESULT hr, IWICBitmapDecoder** decoder)
    {
        if (SUCCEEDED(hr) && *decoder != nullptr) {
            *decoder = new scaling_decoder(*decoder, behaviour_, record_);
            ++record_->decoders;
        }
        return hr;
    }

    scaling_behaviour behaviour_;
    scaling_record* record_;
};

}  // namespace

IWICImagingFactory* make_scaling_factory(IWICImagingFactory* real, scaling_behaviour behaviour,
                                         scaling_record* record)
{
    return new scaling_factory(real, behaviour, record);
}

// Shrinks by picking, not averaging: each output pixel is the top left one of its s x s block. A
// width of 10 at scale 4 gives 3 pixels, from columns 0, 4 and 8. The last column read is (ceil(w
// / s) - 1) * s, which is below w, so partial blocks stay inside the picture. s must be at least
// 1, and bytes must match the source's format.
std::vector<uint8_t> scaled_pixels(IWICBitmapSource* real, UINT s, int bytes, UINT* width, UINT* height)
{
    UINT w = 0, h = 0;
    real->GetSize(&w, &h);
    // Rows are packed without padding, here and in the result: 5 pixels of 3 bytes take 15 bytes,
    // not 16.
    const UINT stride = w * UINT(bytes);
    std::vector<uint8_t> full(size_t(stride) * h);
    const WICRect all = {0, 0, INT(w), INT(h)};
    real->CopyPixels(&all, stride, UINT(full.size()), full.data());
    *width = ceil_div(w, s);
    *height = ceil_div(h, s);
    std::vector<uint8_t> out(size_t(*width) * *height * bytes);
    for (UINT y = 0; y < *height; ++y)
        for (UINT x = 0; x < *width; ++x)
            for (int c = 0; c < bytes; ++c)
                out[(size_t(y) * *width + x) * bytes + c] = full[size_t(y) * s * stride + size_t(x) * s * bytes + c];
    return out;
}
