/*
 * Stands in for a WIC imaging factory: arguments, output pointers and the HRESULT pass between the
 * caller and real_ unchanged. A derived fake overrides the creation calls it wants to answer, and
 * virtual dispatch brings a caller holding the interface pointer to them, while the rest reach the
 * real factory. What the real factory creates is handed out unwrapped, so later calls on those
 * objects do not come back through this class. QueryInterface is the one method here that is not
 * forwarded.
 */
#pragma once

// An imaging factory that passes every call to a real one, for test fakes
// that answer only a few calls themselves and override just those.

#include "com_object.h"

#include <wincodec.h>

class forwarding_factory : public com_object<IWICImagingFactory> {
public:
    // Answered here because the real factory would hand out a pointer to itself, and calls through
    // that pointer would miss the fake's overrides. Only IWICImagingFactory is listed, so a fake
    // that offers a further interface needs its own override.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        return answer(iid, out, {IID_IWICImagingFactory});
    }

    // The real factory knows nothing of this object, so overriding one way to create a decoder
    // leaves the others as they are. A fake that has to catch every decoder must override all four
    // of these calls.
    HRESULT STDMETHODCALLTYPE CreateDecoderFromFilename(LPCWSTR name, const GUID* vendor, DWORD access,
                                                        WICDecodeOptions options, IWICBitmapDecoder** d) override
    {
        return real_->CreateDecoderFromFilename(name, vendor, access, options, d);
    }
    HRESULT STDMETHODCALLTYPE CreateDecoderFromStream(IStream* s, const GUID* vendor, WICDecodeOptions options,
                                                      IWICBitmapDecoder** d) override
    {
        return real_->CreateDecoderFromStream(s, vendor, options, d);
    }
    HRESULT STDMETHODCALLTYPE CreateDecoderFromFileHandle(ULONG_PTR file, const GUID* vendor,
                                                          WICDecodeOptions options, IWICBitmapDecoder** d) override
    {
        return real_->CreateDecoderFromFileHandle(file, vendor, options, d);
    }
    HRESULT STDMETHODCALLTYPE CreateDecoder(REFGUID container, const GUID* vendor, IWICBitmapDecoder** d) override
    {
        return real_->CreateDecoder(container, vendor, d);
    }
    HRESULT STDMETHODCALLTYPE CreateComponentInfo(REFCLSID c, IWICComponentInfo** i) override
    {
        return real_->CreateComponentInfo(c, i);
    }
    HRESULT STDMETHODCALLTYPE CreateEncoder(REFGUID c, const GUID* v, IWICBitmapEncoder** e) override
    {
        return real_->CreateEncoder(c, v, e);
    }
    HRESULT STDMETHODCALLTYPE CreatePalette(IWICPalette** p) override { return real_->CreatePalette(p); }
    HRESULT STDMETHODCALLTYPE CreateFormatConverter(IWICFormatConverter** c) override
    {
        return real_->CreateFormatConverter(c);
    }
    // To watch or fail the scaling itself, a fake has to override this and return its own scaler.
    HRESULT STDMETHODCALLTYPE CreateBitmapScaler(IWICBitmapScaler** s) override { return real_->CreateBitmapScaler(s); }
    HRESULT STDMETHODCALLTYPE CreateBitmapClipper(IWICBitmapClipper** c) override
    {
        return real_->CreateBitmapClipper(c);
    }
    HRESULT STDMETHODCALLTYPE CreateBitmapFlipRotator(IWICBitmapFlipRotator** r) override
    {
        return real_->CreateBitmapFlipRotator(r);
    }
    HRESULT STDMETHODCALLTYPE CreateStream(IWICStream** s) override { return real_->CreateStream(s); }
    HRESULT STDMETHODCALLTYPE CreateColorContext(IWICColorContext** c) override
    {
        return real_->CreateColorContext(c);
    }
    HRESULT STDMETHODCALLTYPE CreateColorTransformer(IWICColorTransform** t) override
    {
        return real_->CreateColorTransformer(t);
    }
    HRESULT STDMETHODCALLTYPE CreateBitmap(UINT w, UINT h, REFWICPixelFormatGUID f, WICBitmapCreateCacheOption o,
                                           IWICBitmap** b) override
    {
        return real_->CreateBitmap(w, h, f, o, b);
    }
    // The source pointer goes on as it is, so a source written by a test is read by the real
    // factory directly.
    HRESULT STDMETHODCALLTYPE CreateBitmapFromSource(IWICBitmapSource* s, WICBitmapCreateCacheOption o,
                                                     IWICBitmap** b) override
    {
        return real_->CreateBitmapFromSource(s, o, b);
    }
    HRESULT STDMETHODCALLTYPE CreateBitmapFromSourceRect(IWICBitmapSource* s, UINT x, UINT y, UINT w, UINT h,
                                                         IWICBitmap** b) override
    {
        return real_->CreateBitmapFromSourceRect(s, x, y, w, h, b);
    }
    // Stride and size are not checked against the buffer here; a refusal by the real factory comes
    // back as its HRESULT.
    HRESULT STDMETHODCALLTYPE CreateBitmapFromMemory(UINT w, UINT h, REFWICPixelFormatGUID f, UINT stride, UINT size,
                                                     BYTE* buffer, IWICBitmap** b) override
    {
        return real_->CreateBitmapFromMemory(w, h, f, stride, size, buffer, b);
    }
    HRESULT STDMETHODCALLTYPE CreateBitmapFromHBITMAP(HBITMAP h, HPALETTE p, WICBitmapAlphaChannelOption o,
                                                      IWICBitmap** b) override
    {
        return real_->CreateBitmapFromHBITMAP(h, p, o, b);
    }
    HRESULT STDMETHODCALLTYPE CreateBitmapFromHICON(HICON i, IWICBitmap** b) override
    {
        return real_->CreateBitmapFromHICON(i, b);
    }
    HRESULT STDMETHODCALLTYPE CreateComponentEnumerator(DWORD types, DWORD options, IEnumUnknown** e) override
    {
        return real_->CreateComponentEnumerator(types, options, e);
    }
    // If a fake hands out its own decoders, they arrive here still wrapped, and the real factory
    // gets the wrapper and not the decoder inside.
    HRESULT STDMETHODCALLTYPE CreateFastMetadataEncoderFromDecoder(IWICBitmapDecoder* d,
                                                                   IWICFastMetadataEncoder** e) override
    {
        return real_->CreateFastMetadataEncoderFromDecoder(d, e);
    }
    HRESULT STDMETHODCALLTYPE CreateFastMetadataEncoderFromFrameDecode(IWICBitmapFrameDecode* f,
                                                                       IWICFastMetadataEncoder** e) override
    {
        return real_->CreateFastMetadataEncoderFromFrameDecode(f, e);
    }
    HRESULT STDMETHODCALLTYPE CreateQueryWriter(REFGUID f, const GUID* v, IWICMetadataQueryWriter** w) override
    {
        return real_->CreateQueryWriter(f, v, w);
    }
    HRESULT STDMETHODCALLTYPE CreateQueryWriterFromReader(IWICMetadataQueryReader* r, const GUID* v,
                                                          IWICMetadataQueryWriter** w) override
    {
        return real_->CreateQueryWriterFromReader(r, v, w);
    }

protected:
    // Protected, so the class serves only as a base. real is stored without a null check, and each
    // forwarded call dereferences it.
    forwarding_factory(IWICImagingFactory* real, bool owns_itself) : com_object(owns_itself), real_(real) {}

    // Borrowed: this class neither adds a reference nor releases one, so the real factory must
    // stay alive as long as calls can be forwarded. Derived fakes can use it to create the real
    // object before wrapping it.
    IWICImagingFactory* real_;
};
