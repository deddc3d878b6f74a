/*
 * Makes image files in memory and reads pixels back out of bitmaps. Pictures go pixels to encoder
 * to memory stream to byte vector, all on one shared imaging factory, and the bytes can be wrapped
 * in a stream again for decoding. On the bitmap side DIB sections are filled from and read as
 * top-down colour words, although their rows lie bottom-up in memory. Failures show as an empty
 * vector, a null handle or facts whose ok is false, so callers check before reading pixels.
 */
#include "picture_support.h"

#include <shlwapi.h>

#include <cstring>

IWICImagingFactory* test_factory()
{
    static IWICImagingFactory* factory = [] {
        IWICImagingFactory* made = nullptr;
        // The result is not tested here: made stays null on failure, and since the static is set
        // once, later calls return that same null.
        CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                         reinterpret_cast<void**>(&made));
        return made;
    }();
    return factory;
}

std::vector<uint8_t> encode_picture(const GUID& container, const std::vector<frame_pixels>& frames)
{
    std::vector<uint8_t> bytes;
    IWICImagingFactory* factory = test_factory();
    IStream* stream = SHCreateMemStream(nullptr, 0);
    IWICBitmapEncoder* encoder = nullptr;
    // From here on ok guards each step, so the first failure skips the rest while the releases at
    // the end still run.
    bool ok = factory != nullptr && stream != nullptr &&
              SUCCEEDED(factory->CreateEncoder(container, nullptr, &encoder)) &&
              SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache));
    for (size_t i = 0; ok && i < frames.size(); ++i) {
        const frame_pixels& f = frames[i];
        IWICBitmapFrameEncode* frame = nullptr;
        IPropertyBag2* options = nullptr;
        ok = SUCCEEDED(encoder->CreateNewFrame(&frame, &options)) && SUCCEEDED(frame->Initialize(options)) &&
             SUCCEEDED(frame->SetSize(f.width, f.height));
        WICPixelFormatGUID format = f.format;
        // SetPixelFormat succeeds even when it swaps in the nearest format the encoder supports,
        // and writes that one back. Comparing it with the request turns such a swap into a
        // failure, since the pixels are laid out for the requested format.
        ok = ok && SUCCEEDED(frame->SetPixelFormat(&format)) && IsEqualGUID(format, f.format);
        if (ok && !f.palette.empty()) {
            IWICPalette* palette = nullptr;
            ok = SUCCEEDED(factory->CreatePalette(&palette)) &&
                 SUCCEEDED(palette->InitializeCustom(const_cast<WICColor*>(f.palette.data()), UINT(f.palette.size()))) &&
                 SUCCEEDED(frame->SetPalette(palette));
            if (palette != nullptr)
                palette->Release();
        }
        // The stride follows from the data: 40 x 20 pixels of 24 bits are 2400 bytes, so 120 a
        // row. A height of 0 would divide by zero.
        const UINT stride = f.height == 0 ? 0 : UINT(f.pixels.size() / f.height);
        ok = ok && SUCCEEDED(frame->WritePixels(f.height, stride, UINT(f.pixels.size()),
                                               const_cast<BYTE*>(f.pixels.data()))) &&
             SUCCEEDED(frame->Commit());
        if (options != nullptr)
            options->Release();
        if (frame != nullptr)
            frame->Release();
    }
    ok = ok && SUCCEEDED(encoder->Commit());
    if (ok) {
        STATSTG status = {};
        LARGE_INTEGER start = {};
        ULONG got = 0;
        // Writing has left the stream position past the start, so it is rewound before the read.
        ok = SUCCEEDED(stream->Stat(&status, STATFLAG_NONAME)) &&
             SUCCEEDED(stream->Seek(start, STREAM_SEEK_SET, nullptr));
        bytes.resize(size_t(status.cbSize.QuadPart));
        ok = ok && SUCCEEDED(stream->Read(bytes.data(), ULONG(bytes.size()), &got)) && got == bytes.size();
        if (!ok)
            bytes.clear();
    }
    if (encoder != nullptr)
        encoder->Release();
    if (stream != nullptr)
        stream->Release();
    return bytes;
}

IStream* memory_istream(const std::vector<uint8_t>& bytes)
{
    return SHCreateMemStream(bytes.empty() ? nullptr : bytes.data(), UINT(bytes.size()));
}

dib_facts dib_of(HBITMAP bitmap)
{
    DIBSECTION section;
    std::memset(&section, 0, sizeof section);
    dib_facts facts = {0, 0, 0, nullptr, false};
    // GetObjectW fills a whole DIBSECTION only for a DIB section; for another bitmap it returns a
    // smaller size and the facts stay zero with ok false.
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof section, &section) != int(sizeof section))
        return facts;
    facts.width = section.dsBmih.biWidth;
    facts.height = section.dsBmih.biHeight;
    facts.bit_count = section.dsBmih.biBitCount;
    facts.pixels = static_cast<const uint8_t*>(section.dsBm.bmBits);
    facts.ok = facts.pixels != nullptr;
    return facts;
}

uint32_t pixel_at(HBITMAP bitmap, int x, int y)
{
    const dib_facts facts = dib_of(bitmap);
    // Rows of 24 bits are padded to a multiple of 4 bytes: 5 pixels take 15, stored as 16.
    const size_t stride = facts.bit_count == 32 ? 4 * size_t(facts.width) : (3 * size_t(facts.width) + 3) & ~size_t(3);
    // Row 0 of the picture is the last in memory. The caller keeps x and y in range and passes a
    // DIB section of 24 or 32 bits; nothing is checked here.
    const uint8_t* p = facts.pixels + size_t(facts.height - 1 - y) * stride + size_t(x) * (facts.bit_count / 8);
    return bgra(p[0], p[1], p[2], facts.bit_count == 32 ? p[3] : 0);
}

HBITMAP make_dib(int width, int height, int bit_count, const std::vector<uint32_t>& top_down)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = WORD(bit_count);
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr)
        return nullptr;
    const size_t stride = bit_count == 32 ? 4 * size_t(width) : (3 * size_t(width) + 3) & ~size_t(3);
    uint8_t* pixels = static_cast<uint8_t*>(bits);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = pixels + size_t(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            // The words are read tightly packed, so top_down must hold at least width * height of
            // them.
            const uint32_t c = top_down[size_t(y) * size_t(width) + size_t(x)];
            uint8_t* p = row + size_t(x) * size_t(bit_count / 8);
            p[0] = uint8_t(c);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c >> 16);
            if (bit_count == 32)
                p[3] = uint8_t(c >> 24);
        }
    }
    return bitmap;
}
