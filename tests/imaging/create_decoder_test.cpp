#include "imaging/create_decoder.h"

#include "archive/zip_archive_iterator.h"
#include "archive/zip_reader.h"
#include "imaging/signature_table.h"
#include "picture_support.h"
#include "stream/linked_array.h"
#include "stream/stream_com_object.h"
#include "tests/archive/archive_test_support.h"
#include "tests/archive/zip_bombs.h"

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Microsoft::WRL::ComPtr;
using zip_testing::bytes;

void put16(bytes& b, unsigned v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void put32(bytes& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// 3 x 2 pictures whose every byte differs, in the formats no encoder here
// writes.

bytes tga(uint8_t type, uint8_t depth, bool footer)
{
    bytes b = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(b, 3);
    put16(b, 2);
    b.push_back(depth);
    b.push_back(0x20);  // rows top-down
    for (unsigned i = 0; i < 6u * ((depth + 7) / 8); ++i)
        b.push_back(uint8_t(i * 37 + 11));
    if (footer) {
        put32(b, 0);
        put32(b, 0);
        const std::string magic("TRUEVISION-XFILE.\0", 18);
        b.insert(b.end(), magic.begin(), magic.end());
    }
    return b;
}

bytes dds()
{
    bytes b = {'D', 'D', 'S', ' '};
    for (uint32_t v : {124u, 0x100Fu, 2u, 3u, 12u, 0u, 1u})  // size, flags, height, width, pitch, depth, mips
        put32(b, v);
    for (int i = 0; i < 11; ++i)
        put32(b, 0);
    // Pixel format: 32-bit RGB with alpha, B G R A in memory.
    for (uint32_t v : {32u, 0x41u, 0u, 32u, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u})
        put32(b, v);
    for (uint32_t v : {0x1000u, 0u, 0u, 0u, 0u})
        put32(b, v);
    for (int i = 0; i < 24; ++i)
        b.push_back(uint8_t(i * 13 + 5));
    return b;
}

bytes ico()
{
    bytes b;
    put16(b, 0);
    put16(b, 1);  // icon
    put16(b, 1);
    b.insert(b.end(), {3, 2, 0, 0});
    put16(b, 1);
    put16(b, 32);
    put32(b, 40 + 24 + 8);
    put32(b, 22);
    for (uint32_t v : {40u, 3u, 4u})  // the height counts the mask too
        put32(b, v);
    put16(b, 1);
    put16(b, 32);
    for (int i = 0; i < 6; ++i)
        put32(b, 0);
    for (int i = 0; i < 24; ++i)
        b.push_back(uint8_t(i * 29 + 3) | (i % 4 == 3 ? 0x80 : 0));
    for (int i = 0; i < 8; ++i)
        b.push_back(0);  // AND mask
    return b;
}

// A baseline RGB TIFF in either byte order: the encoder here writes only
// little-endian ones.
bytes tiff(bool big_endian)
{
    bytes b;
    auto u16 = [&](unsigned v) {
        if (big_endian) {
            b.push_back(uint8_t(v >> 8));
            b.push_back(uint8_t(v));
        } else {
            put16(b, v);
        }
    };
    auto u32 = [&](uint32_t v) {
        if (big_endian) {
            u16(v >> 16);
            u16(v & 0xFFFF);
        } else {
            put32(b, v);
        }
    };
    b.push_back(big_endian ? 'M' : 'I');
    b.push_back(big_endian ? 'M' : 'I');
    u16(42);
    u32(8);
    const struct {
        unsigned tag, type;
        uint32_t count, value;
    } entries[] = {
        {256, 3, 1, 3},       // width
        {257, 3, 1, 2},       // height
        {258, 3, 3, 134},     // bits per sample: at offset 134
        {259, 3, 1, 1},       // no compression
        {262, 3, 1, 2},       // RGB
        {273, 4, 1, 140},     // strip offset
        {277, 3, 1, 3},       // samples per pixel
        {278, 3, 1, 2},       // rows per strip
        {279, 4, 1, 18},      // strip bytes
        {284, 3, 1, 1},       // chunky
    };
    u16(10);
    for (const auto& e : entries) {
        u16(e.tag);
        u16(e.type);
        u32(e.count);
        if (e.type == 3 && e.count == 1) {
            u16(e.value);  // a short sits in the first two bytes
            u16(0);
        } else {
            u32(e.value);
        }
    }
    u32(0);  // no further directory: 8 + 2 + 120 + 4 = 134
    u16(8);
    u16(8);
    u16(8);
    for (int i = 0; i < 18; ++i)
        b.push_back(uint8_t(i * 41 + 7));
    return b;
}

frame_pixels frame_of(const WICPixelFormatGUID& format, int bytes_per_pixel, UINT width = 3, UINT height = 2)
{
    frame_pixels f = {width, height, format, {}, {}};
    for (UINT i = 0; i < width * height * UINT(bytes_per_pixel); ++i)
        f.pixels.push_back(uint8_t(i * 53 + 17));
    return f;
}

frame_pixels indexed_frame()
{
    frame_pixels f = {3, 2, GUID_WICPixelFormat8bppIndexed, {0, 1, 2, 3, 2, 1}, {}};
    f.palette = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
    return f;
}

struct sample {
    const char* name;
    bytes data;
    // Claimed by a start signature of its decoder; otherwise it goes through
    // the factory's probe.
    bool claimed;
};

std::vector<sample> samples()
{
    return {
        {"PNG", encode_picture(GUID_ContainerFormatPng, {frame_of(GUID_WICPixelFormat32bppBGRA, 4)}), true},
        {"JPEG", encode_picture(GUID_ContainerFormatJpeg, {frame_of(GUID_WICPixelFormat24bppBGR, 3, 16, 8)}), true},
        {"GIF", encode_picture(GUID_ContainerFormatGif, {indexed_frame()}), true},
        {"BMP", encode_picture(GUID_ContainerFormatBmp, {frame_of(GUID_WICPixelFormat24bppBGR, 3)}), true},
        {"TIFF, written by the encoder", encode_picture(GUID_ContainerFormatTiff, {frame_of(GUID_WICPixelFormat24bppBGR, 3)}),
         true},
        {"TIFF, little-endian", tiff(false), true},
        {"TIFF, big-endian", tiff(true), true},
        {"ICO", ico(), true},
        {"DDS", dds(), true},
        {"TGA, known by its header", tga(2, 24, true), true},
        {"TGA, known by its footer alone", tga(3, 16, true), false},
        {"JPEG XR signature", bytes({'I', 'I', 0xBC, 0x01, 8, 0, 0, 0, 0, 0, 0, 0}), true},
        {"text", zip_testing::to_bytes("no picture at all"), false},
        {"empty", bytes(), false},
    };
}

// What a decoder made of a picture: enough to tell two decoders apart and
// every pixel of the first frame.
struct decoded {
    bool ok = false;
    GUID container = {};
    UINT width = 0;
    UINT height = 0;
    WICPixelFormatGUID format = {};
    std::vector<uint8_t> bgra;
};

decoded facts_of(IWICBitmapDecoder* decoder)
{
    decoded d;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(decoder->GetContainerFormat(&d.container)) || FAILED(decoder->GetFrame(0, frame.GetAddressOf())) ||
        FAILED(frame->GetSize(&d.width, &d.height)) || FAILED(frame->GetPixelFormat(&d.format)) ||
        FAILED(test_factory()->CreateFormatConverter(converter.GetAddressOf())) ||
        FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeMedianCut)))
        return d;
    d.bgra.resize(size_t(d.width) * d.height * 4);
    d.ok = SUCCEEDED(converter->CopyPixels(nullptr, d.width * 4, UINT(d.bgra.size()), d.bgra.data()));
    return d;
}

bool operator==(const decoded& a, const decoded& b)
{
    return a.ok == b.ok && IsEqualGUID(a.container, b.container) && a.width == b.width && a.height == b.height &&
           IsEqualGUID(a.format, b.format) && a.bgra == b.bgra;
}

// Passes every call on to a stream and notes the probe's test of the
// footer pattern, which seeks 18 bytes back from the end.
class watching_stream : public IStream {
public:
    explicit watching_stream(IStream* inner) : inner(inner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IStream) || IsEqualIID(riid, IID_ISequentialStream) || IsEqualIID(riid, IID_IUnknown)) {
            *ppv = static_cast<IStream*>(this);
            return S_OK;
        }
        return inner->QueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcb) override { return inner->Read(pv, cb, pcb); }
    HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcb) override { return inner->Write(pv, cb, pcb); }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* to) override
    {
        if (origin == STREAM_SEEK_END && move.QuadPart == -18)
            footer_tested = true;
        return inner->Seek(move, origin, to);
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override { return inner->SetSize(size); }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* r, ULARGE_INTEGER* w) override
    {
        return inner->CopyTo(to, cb, r, w);
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override { return inner->Commit(flags); }
    HRESULT STDMETHODCALLTYPE Revert() override { return inner->Revert(); }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER o, ULARGE_INTEGER cb, DWORD t) override
    {
        return inner->LockRegion(o, cb, t);
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER o, ULARGE_INTEGER cb, DWORD t) override
    {
        return inner->UnlockRegion(o, cb, t);
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* s, DWORD flags) override { return inner->Stat(s, flags); }
    HRESULT STDMETHODCALLTYPE Clone(IStream** s) override { return inner->Clone(s); }

    IStream* inner;
    bool footer_tested = false;
};

decoded through_old_path(const bytes& data)
{
    ComPtr<IStream> memory;
    memory.Attach(memory_istream(data));
    ComPtr<IWICBitmapDecoder> decoder;
    if (FAILED(test_factory()->CreateDecoderFromStream(memory.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                       decoder.GetAddressOf())))
        return decoded();
    return facts_of(decoder.Get());
}

decoded through_new_path(IStream* stream, bool& probed)
{
    watching_stream watched(stream);
    ComPtr<IWICBitmapDecoder> decoder;
    const HRESULT hr = create_decoder(test_factory(), &watched, decoder.GetAddressOf());
    probed = watched.footer_tested;
    if (FAILED(hr)) {
        EXPECT_FALSE(decoder);
        return decoded();
    }
    return facts_of(decoder.Get());
}

std::vector<GUID> listed_decoders()
{
    std::vector<GUID> containers;
    ComPtr<IEnumUnknown> components;
    if (FAILED(test_factory()->CreateComponentEnumerator(WICDecoder, WICComponentEnumerateDefault,
                                                         components.GetAddressOf())))
        return containers;
    ComPtr<IUnknown> component;
    ULONG fetched = 0;
    while (components->Next(1, component.ReleaseAndGetAddressOf(), &fetched) == S_OK) {
        ComPtr<IWICBitmapDecoderInfo> info;
        GUID container;
        if (SUCCEEDED(component.As(&info)) && SUCCEEDED(info->GetContainerFormat(&container)))
            containers.push_back(container);
    }
    return containers;
}

// A deflated archive member holding data and declaring a size of the test's
// choosing, as the job hands it to the decoder; the walk keeps it alive.
struct member_of {
    member_of(const bytes& data, uint32_t declared)
    {
        zip_testing::zip_member m = zip_testing::deflated("member", data);
        m.uncompressed_size = declared;
        archive = zip_testing::zip_of({m});
        root = zip_testing::root_reader(zip_testing::memory_of(archive));
        iterator.push(root);
        entry = iterator.next();
    }
    uint64_t inflated() const { return vek::zip_reader::max_inflated_size - root->account->first_try_inflated_left(); }

    bytes archive;
    vek::linked_ptr<vek::zip_reader> root;
    vek::zip_archive_iterator iterator;
    vek::linked_ptr<vek::archive_entry> entry;
};

// Every picture decodes to the same decoder, frame and pixels as through the
// factory's probe: from a plain IStream (its size from Stat), from a
// deflated member (its size from what it declares), and from a member
// declaring more than the probe bound, which only its first bytes decide.
// Then no footer is looked for, and a picture that nothing but its footer
// makes known is refused.
TEST(create_decoder, every_format_decodes_as_the_probe_decodes_it)
{
    const uint32_t large = uint32_t(vek::signature_table::max_probe_size + 1);
    std::vector<GUID> covered;
    for (const sample& s : samples()) {
        SCOPED_TRACE(s.name);
        const decoded old_path = through_old_path(s.data);
        if (old_path.ok)
            covered.push_back(old_path.container);

        ComPtr<IStream> memory;
        memory.Attach(memory_istream(s.data));
        bool probed = false;
        EXPECT_TRUE(through_new_path(memory.Get(), probed) == old_path);

        if (s.data.empty())
            continue;  // an empty member is never handed out
        const member_of small(s.data, uint32_t(s.data.size()));
        ASSERT_FALSE(small.entry.empty());
        vek::stream_com_object::owner small_member(small.entry->stream, vek::linked_array<wchar_t>());
        EXPECT_TRUE(through_new_path(small_member.as_istream(), probed) == old_path);

        const member_of big(s.data, large);
        ASSERT_FALSE(big.entry.empty());
        vek::stream_com_object::owner big_member(big.entry->stream, vek::linked_array<wchar_t>());
        const decoded d = through_new_path(big_member.as_istream(), probed);
        EXPECT_FALSE(probed);
        if (s.claimed) {
            EXPECT_TRUE(d == old_path);
        } else {
            EXPECT_FALSE(d.ok);
        }
    }

    // Every decoder the machine lists has decoded one of the pictures, but
    // JPEG XR, which has no codec library behind it under Wine.
    for (const GUID& listed : listed_decoders()) {
        bool found = IsEqualGUID(listed, GUID_ContainerFormatWmp) != 0;
        for (const GUID& c : covered)
            found = found || IsEqualGUID(c, listed);
        wchar_t text[40] = {};
        StringFromGUID2(listed, text, 40);
        EXPECT_TRUE(found) << "no picture for the decoder of container " << std::string(text, text + 38);
    }
}

// The archives of zeros: their member is refused after its first bytes,
// though the member may declare up to 4 GiB.
TEST(create_decoder, refuses_a_huge_member_after_its_first_bytes)
{
    for (const zip_testing::zero_bomb& c : zip_testing::zero_bombs) {
        SCOPED_TRACE(c.what);
        const bytes archive = c.build();
        const auto root = zip_testing::root_reader(zip_testing::memory_of(archive));
        vek::zip_archive_iterator iterator;
        iterator.push(root);
        const vek::linked_ptr<vek::archive_entry> entry = iterator.next();
        ASSERT_FALSE(entry.empty());
        const uint64_t before = root->account->first_try_inflated_left();
        vek::stream_com_object::owner member(entry->stream, vek::linked_array<wchar_t>());
        ComPtr<IWICBitmapDecoder> decoder;
        EXPECT_EQ(create_decoder(test_factory(), member.as_istream(), decoder.GetAddressOf()),
                  WINCODEC_ERR_COMPONENTNOTFOUND);
        EXPECT_FALSE(decoder);
        EXPECT_LE(before - root->account->first_try_inflated_left(), vek::signature_table::max_head_size);
        EXPECT_LT(vek::zip_reader::max_inflated_size - root->account->first_try_inflated_left(), 64u * 1024);
    }
}

// The size decides for members nothing claims: up to the bound the probe
// reads them whole (a TGA known by its footer alone still decodes), past it
// they are refused unread, whatever they hold.
TEST(create_decoder, probes_unclaimed_members_only_up_to_the_bound)
{
    const bytes footer_only = tga(3, 16, true);
    const uint64_t bound = vek::signature_table::max_probe_size;
    const struct {
        uint32_t declared;
        bool decodes;
    } cases[] = {
        {uint32_t(footer_only.size()), true},
        {uint32_t(bound), true},
        {uint32_t(bound + 1), false},
        {zip_testing::largest_declared_size, false},
    };
    const bool tga_here = through_old_path(footer_only).ok;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.declared);
        const member_of m(footer_only, c.declared);
        ASSERT_FALSE(m.entry.empty());
        vek::stream_com_object::owner member(m.entry->stream, vek::linked_array<wchar_t>());
        bool probed = false;
        const decoded d = through_new_path(member.as_istream(), probed);
        EXPECT_EQ(d.ok, c.decodes && tga_here);
        EXPECT_EQ(probed, c.decodes && tga_here);
        if (!c.decodes) {
            EXPECT_LE(m.inflated(), vek::signature_table::max_head_size);
        }
    }
}

// A stream that cannot tell its size is taken as large: its first bytes
// decide, and the outcome is the probe's wherever they claim it.
TEST(create_decoder, a_stream_of_unknown_size_is_decided_by_its_first_bytes)
{
    class sizeless : public watching_stream {
    public:
        using watching_stream::watching_stream;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
        {
            if (IsEqualIID(riid, IID_IStream) || IsEqualIID(riid, IID_ISequentialStream) ||
                IsEqualIID(riid, IID_IUnknown)) {
                *ppv = static_cast<IStream*>(this);
                return S_OK;
            }
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    };
    for (const sample& s : samples()) {
        SCOPED_TRACE(s.name);
        ComPtr<IStream> memory;
        memory.Attach(memory_istream(s.data));
        sizeless old_stream(memory.Get());
        ComPtr<IWICBitmapDecoder> old_decoder;
        const bool old_ok = SUCCEEDED(test_factory()->CreateDecoderFromStream(
            &old_stream, nullptr, WICDecodeMetadataCacheOnDemand, old_decoder.GetAddressOf()));

        sizeless stream(memory.Get());
        ComPtr<IWICBitmapDecoder> decoder;
        const HRESULT hr = create_decoder(test_factory(), &stream, decoder.GetAddressOf());
        EXPECT_FALSE(stream.footer_tested);
        if (s.claimed) {
            EXPECT_EQ(SUCCEEDED(hr), old_ok);
        } else {
            EXPECT_EQ(hr, WINCODEC_ERR_COMPONENTNOTFOUND);
        }
    }
}

}  // namespace
