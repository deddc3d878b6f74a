/*
 * Encodes a bitmap's pixels straight from its DIB section memory into a PNG file, one row at a
 * time. A single HRESULT threads through the WIC calls: each step runs only if those before it
 * succeeded, so the first failure is the one reported. The calling thread must have COM
 * initialised, and the bitmap stays the caller's to delete.
 */
#include "tools/png_writer.h"

#include "tools/messages.h"

#include <wincodec.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

bool write_png(HBITMAP bitmap, const std::wstring& path, const std::wstring& shown, std::string& why)
{
    DIBSECTION section = {};
    // A device-dependent bitmap also gets past GetObjectW, but with bmBits null, so both tests are
    // needed.
    if (GetObjectW(bitmap, sizeof section, &section) == 0 || section.dsBm.bmBits == nullptr) {
        why = "the handler returned something that is not a DIB section";
        return false;
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a file that does not
    // exist yet would pass for a folder.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        why = "cannot write " + narrow(shown) + ": it is a folder; give a file name for the PNG";
        return false;
    }
    const UINT width = UINT(section.dsBmih.biWidth);
    const UINT height = UINT(section.dsBmih.biHeight);
    const bool alpha = section.dsBmih.biBitCount == 32;
    // DIB rows are padded to four bytes: at 24 bits, width 5 gives 15 bytes, rounded up to 16.
    const UINT stride = alpha ? width * 4 : (width * 3 + 3) & ~3u;
    WICPixelFormatGUID format = alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;

    HRESULT hr;
    // Set once the stream has opened the file, so that a failed open never deletes what was at
    // path.
    bool created = false;
    {
        ComPtr<IWICImagingFactory> factory;
        ComPtr<IWICStream> stream;
        ComPtr<IWICBitmapEncoder> encoder;
        ComPtr<IWICBitmapFrameEncode> frame;
        hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(factory.GetAddressOf()));
        if (SUCCEEDED(hr))
            hr = factory->CreateStream(stream.GetAddressOf());
        if (SUCCEEDED(hr))
            hr = stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE);
        created = SUCCEEDED(hr);
        if (SUCCEEDED(hr))
            hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.GetAddressOf());
        if (SUCCEEDED(hr))
            hr = encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache);
        if (SUCCEEDED(hr))
            hr = encoder->CreateNewFrame(frame.GetAddressOf(), nullptr);
        if (SUCCEEDED(hr))
            hr = frame->Initialize(nullptr);
        if (SUCCEEDED(hr))
            hr = frame->SetSize(width, height);
        if (SUCCEEDED(hr))
            hr = frame->SetPixelFormat(&format);
        // Rows are stored bottom-up; the PNG wants the top row first.
        const unsigned char* bits = static_cast<const unsigned char*>(section.dsBm.bmBits);
        // With height 3, y = 0 reads stored row 2 and y = 2 reads row 0.
        for (UINT y = 0; SUCCEEDED(hr) && y < height; ++y)
            hr = frame->WritePixels(1, stride, stride, const_cast<BYTE*>(bits + size_t(height - 1 - y) * stride));
        // The frame must be committed before the encoder, which finishes the file.
        if (SUCCEEDED(hr))
            hr = frame->Commit();
        if (SUCCEEDED(hr))
            hr = encoder->Commit();
    }
    // The stream was released with the scope above, so its handle no longer blocks the delete.
    if (FAILED(hr)) {
        if (created)
            DeleteFileW(path.c_str());
        why = "cannot write " + narrow(shown) + ": " + words_of(hr);
        return false;
    }
    return true;
}
