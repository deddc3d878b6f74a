#include "imaging/create_decoder.h"

#include "imaging/signature_table.h"
#include "stream/stream_size_bound.h"

#include <wrl/client.h>

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

// What the factory needs to make a decoder again.
struct decoder_identity {
    GUID container;
    GUID vendor;
};

// The machine's decoders in the factory's order: their signatures, and
// their identities at the same indices.
struct decoder_catalog {
    vek::signature_table signatures;
    std::vector<decoder_identity> identities;
};

// Filled once, by the first job that makes a decoder; read without a lock
// afterwards.
INIT_ONCE catalog_once = INIT_ONCE_STATIC_INIT;
decoder_catalog machine_catalog;

// A codec that answers with more pattern data than this is passed over, and
// so is a pattern longer than this.
constexpr UINT max_pattern_bytes = 1u << 20;
constexpr ULONG max_pattern_length = 1u << 16;

std::vector<vek::signature_table::pattern> patterns_of(IWICBitmapDecoderInfo* info)
{
    std::vector<vek::signature_table::pattern> patterns;
    UINT count = 0;
    UINT size = 0;
    if (FAILED(info->GetPatterns(0, nullptr, &count, &size)) || size == 0 || size > max_pattern_bytes)
        return patterns;
    // 64-bit words: WICBitmapPattern begins with a 64-bit position.
    std::vector<uint64_t> buffer((size + 7) / 8);
    auto* found = reinterpret_cast<WICBitmapPattern*>(buffer.data());
    if (FAILED(info->GetPatterns(size, found, &count, &size)) || uint64_t(count) * sizeof(WICBitmapPattern) > size)
        return patterns;
    // The pattern and mask bytes lie after the records on Windows, in the
    // codec info's own copy under Wine: either way they stay valid while
    // the info lives.
    for (UINT i = 0; i < count; ++i) {
        const WICBitmapPattern& p = found[i];
        if (p.Pattern == nullptr || p.Mask == nullptr || p.Length > max_pattern_length)
            continue;
        vek::signature_table::pattern kept;
        kept.position = p.Position.QuadPart;
        kept.bytes.assign(p.Pattern, p.Pattern + p.Length);
        kept.mask.assign(p.Mask, p.Mask + p.Length);
        kept.at_end = p.EndOfStream != FALSE;
        patterns.push_back(std::move(kept));
    }
    return patterns;
}

// Not marked done on failure: the next job tries again.
BOOL CALLBACK enumerate_decoders(PINIT_ONCE, PVOID parameter, PVOID*)
{
    auto* factory = static_cast<IWICImagingFactory*>(parameter);
    try {
        ComPtr<IEnumUnknown> components;
        if (FAILED(factory->CreateComponentEnumerator(WICDecoder, WICComponentEnumerateDefault,
                                                      components.GetAddressOf())))
            return FALSE;
        decoder_catalog made;
        ComPtr<IUnknown> component;
        ULONG fetched = 0;
        while (components->Next(1, component.ReleaseAndGetAddressOf(), &fetched) == S_OK && component) {
            ComPtr<IWICBitmapDecoderInfo> info;
            decoder_identity identity = {};
            if (FAILED(component.As(&info)) || FAILED(info->GetContainerFormat(&identity.container)))
                continue;
            if (FAILED(info->GetVendorGUID(&identity.vendor)))
                identity.vendor = GUID_NULL;
            made.signatures.add_decoder(patterns_of(info.Get()));
            made.identities.push_back(identity);
        }
        machine_catalog = std::move(made);
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

const decoder_catalog* catalog_of(IWICImagingFactory* factory)
{
    return InitOnceExecuteOnce(&catalog_once, &enumerate_decoders, factory, nullptr) ? &machine_catalog : nullptr;
}

HRESULT rewind(IStream* stream)
{
    LARGE_INTEGER start = {};
    return stream->Seek(start, STREAM_SEEK_SET, nullptr);
}

// The member's first bytes, as many as it has up to want.
HRESULT read_head(IStream* stream, uint8_t* head, size_t want, size_t& got)
{
    got = 0;
    HRESULT hr = rewind(stream);
    while (SUCCEEDED(hr) && got < want) {
        ULONG n = 0;
        hr = stream->Read(head + got, ULONG(want - got), &n);
        if (FAILED(hr) || n == 0)
            break;
        got += n;
    }
    return FAILED(hr) ? hr : S_OK;
}

// The most the stream can hold: what a stream of this module says without
// reading, else what Stat says; unknown counts as unbounded.
uint64_t size_bound_of(IStream* stream)
{
    ComPtr<vek::stream_size_bound> bounded;
    ULARGE_INTEGER bound = {};
    if (SUCCEEDED(stream->QueryInterface(vek::iid_stream_size_bound, reinterpret_cast<void**>(bounded.GetAddressOf()))) &&
        SUCCEEDED(bounded->GetSizeBound(&bound)))
        return bound.QuadPart;
    STATSTG status = {};
    if (SUCCEEDED(stream->Stat(&status, STATFLAG_NONAME)))
        return status.cbSize.QuadPart;
    return UINT64_MAX;
}

// The decoder the identity names, initialised on the stream from its start.
HRESULT make_decoder(IWICImagingFactory* factory, const decoder_identity& identity, IStream* stream,
                     IWICBitmapDecoder** decoder)
{
    const bool vendor = !IsEqualGUID(identity.vendor, GUID_NULL);
    ComPtr<IWICBitmapDecoder> made;
    HRESULT hr = factory->CreateDecoder(identity.container, vendor ? &identity.vendor : nullptr, made.GetAddressOf());
    if (SUCCEEDED(hr))
        hr = rewind(stream);
    if (SUCCEEDED(hr))
        hr = made->Initialize(stream, WICDecodeMetadataCacheOnDemand);
    if (FAILED(hr))
        return hr;
    *decoder = made.Detach();
    return S_OK;
}

}  // namespace

HRESULT create_decoder(IWICImagingFactory* factory, IStream* stream, IWICBitmapDecoder** decoder)
{
    *decoder = nullptr;
    const uint64_t bound = size_bound_of(stream);
    vek::signature_table::choice choice = {vek::signature_table::choice::probe, 0};
    if (bound > vek::signature_table::max_probe_size) {
        // Without the machine's signatures nothing can be said of a large
        // member but that the probe might read all of it.
        const decoder_catalog* catalog = catalog_of(factory);
        if (catalog == nullptr)
            return WINCODEC_ERR_COMPONENTNOTFOUND;
        uint8_t head[vek::signature_table::max_head_size];
        size_t got = 0;
        const HRESULT hr = read_head(stream, head, catalog->signatures.head_size(), got);
        if (FAILED(hr))
            return hr;
        choice = catalog->signatures.choose(head, got, bound);
        if (choice.kind == vek::signature_table::choice::decoder)
            return make_decoder(factory, catalog->identities[choice.index], stream, decoder);
    }
    if (choice.kind == vek::signature_table::choice::refuse)
        return WINCODEC_ERR_COMPONENTNOTFOUND;
    const HRESULT hr = rewind(stream);
    if (FAILED(hr))
        return hr;
    return factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, decoder);
}

HRESULT create_first_frame(IWICImagingFactory* factory, IStream* stream, IWICBitmapDecoder** decoder,
                           IWICBitmapFrameDecode** frame)
{
    *frame = nullptr;
    ComPtr<IWICBitmapDecoder> made;
    HRESULT hr = create_decoder(factory, stream, made.GetAddressOf());
    if (SUCCEEDED(hr))
        hr = made->GetFrame(0, frame);
    if (FAILED(hr)) {
        *decoder = nullptr;
        return hr;
    }
    *decoder = made.Detach();
    return S_OK;
}
