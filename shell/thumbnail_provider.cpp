/*
 * Serves the shell a thumbnail of an archive that arrives as an IStream, through a
 * reference-counted COM object on the process heap. Initialize has to come first, since it stores
 * the stream that GetThumbnail reads. GetThumbnail hands that stream, the rule and the trace to
 * thumbnail_from_stream, which wraps it in a buffered reader and runs the job, and then widens the
 * bitmap to 32 bits. Exceptions end in thumbnail_from_stream, so the COM methods report failure by
 * HRESULT.
 */
#include "shell/thumbnail_provider.h"

#include "imaging/dib_section.h"
#include "shell/guids.h"
#include "shell/module.h"
#include "shell/thumbnail_job.h"
#include "shell/traceable_thumbnail.h"
#include "stream/buffered_stream.h"
#include "stream/com_stream.h"

#include <propsys.h>
#include <thumbcache.h>

#include <cstring>
#include <new>

namespace {

// The shell composes what it gets as a 32-bit bitmap with straight alpha;
// a 24-bit one reads as blank there, so it is widened (alpha 255).
HBITMAP widen_to_32_bits(HBITMAP bitmap)
{
    // Takes over the handle passed in: it is either returned unchanged or deleted, so the caller
    // may go on only with the returned one.
    DIBSECTION section = {};
    if (GetObjectW(bitmap, sizeof section, &section) == 0 || section.dsBm.bmBits == nullptr) {
        DeleteObject(bitmap);
        return nullptr;
    }
    if (section.dsBmih.biBitCount == 32)
        return bitmap;

    const LONG width = section.dsBmih.biWidth;
    const LONG height = section.dsBmih.biHeight;
    void* bits = nullptr;
    HBITMAP wide = create_dib_section(width, height, 32, &bits);
    if (wide != nullptr) {
        // Rows of a 24-bit DIB are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes of
        // pixels and a stride of 16. The 32-bit rows need no padding, so their stride is plainly
        // 20.
        const size_t source_stride = (size_t(width) * 3 + 3) & ~size_t(3);
        const unsigned char* from = static_cast<const unsigned char*>(section.dsBm.bmBits);
        unsigned char* to = static_cast<unsigned char*>(bits);
        for (LONG y = 0; y < height; ++y) {
            const unsigned char* s = from + size_t(y) * source_stride;
            unsigned char* d = to + size_t(y) * size_t(width) * 4;
            for (LONG x = 0; x < width; ++x, s += 3, d += 4) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = 255;
            }
        }
    }
    // Reached also when the wide bitmap could not be made, so a failure returns null without
    // leaking the source.
    DeleteObject(bitmap);
    return wide;
}

class thumbnail_provider final : public IThumbnailProvider, public IInitializeWithStream, public traceable_thumbnail {
public:
    explicit thumbnail_provider(job::cover_rule rule) : rule(rule) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        // Both bases derive from IUnknown, so one is fixed as the answer: COM identity needs the
        // same pointer on every request for IUnknown.
        if (same_guid(riid, iid_unknown) || same_guid(riid, iid_thumbnail_provider))
            *ppv = static_cast<IThumbnailProvider*>(this);
        else if (same_guid(riid, iid_initialize_with_stream))
            *ppv = static_cast<IInitializeWithStream*>(this);
        else if (same_guid(riid, iid_traceable_thumbnail))
            *ppv = static_cast<traceable_thumbnail*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&ref_count)); }

    ULONG STDMETHODCALLTYPE Release() override
    {
        // Kept in a local because the object's memory may be gone by the time the count is
        // returned.
        const LONG count = InterlockedDecrement(&ref_count);
        if (count == 0) {
            if (stream != nullptr) {
                IStream* held = stream;
                stream = nullptr;
                held->Release();
            }
            InterlockedDecrement(&object_count);
            // The object was built by placement new in HeapAlloc memory, so it is destroyed and
            // freed in two steps; delete would go to the wrong allocator.
            this->~thumbnail_provider();
            HeapFree(GetProcessHeap(), 0, this);
        }
        return ULONG(count);
    }

    HRESULT STDMETHODCALLTYPE Initialize(IStream* pstream, DWORD) override
    {
        if (pstream == nullptr)
            return E_INVALIDARG;
        if (stream != nullptr)
            return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);  // the first stream stays
        stream = pstream;
        // This reference keeps the stream alive between calls and is given back in the final
        // Release.
        stream->AddRef();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetThumbnail(UINT cx, HBITMAP* phbmp, WTS_ALPHATYPE* pdwAlpha) override
    {
        if (phbmp == nullptr)
            return E_INVALIDARG;
        if (stream == nullptr) {
            // Nothing to read yet: no job on a missing stream.
            *phbmp = nullptr;
            return E_UNEXPECTED;
        }
        HBITMAP bitmap = thumbnail_from_stream(stream, cx, rule, trace);
        if (bitmap != nullptr)
            bitmap = widen_to_32_bits(bitmap);
        *phbmp = bitmap;
        if (pdwAlpha != nullptr)
            *pdwAlpha = WTSAT_ARGB;
        return bitmap != nullptr ? S_OK : E_FAIL;
    }

    HRESULT STDMETHODCALLTYPE SetTrace(job::thumbnail_trace* to) override
    {
        trace = to;
        return S_OK;
    }

    // Starts at 1 for the creator, which create_thumbnail_provider drops once QueryInterface has
    // answered.
    LONG volatile ref_count = 1;
    IStream* stream = nullptr;
    const job::cover_rule rule;
    job::thumbnail_trace* trace = nullptr;
};

}  // namespace

HRESULT create_thumbnail_provider(REFIID riid, void** ppv, job::cover_rule rule)
{
    *ppv = nullptr;
    void* memory = HeapAlloc(GetProcessHeap(), 0, sizeof(thumbnail_provider));
    if (memory == nullptr)
        return E_OUTOFMEMORY;
    thumbnail_provider* object = new (memory) thumbnail_provider(rule);
    // Raised before QueryInterface, because the Release below may be the last one and lowers it
    // again.
    InterlockedIncrement(&object_count);
    const HRESULT hr = object->QueryInterface(riid, ppv);
    // On success the count goes 1, 2, 1 and the caller holds the only reference; when the
    // interface is refused it goes 1, 0 and the object is freed here.
    object->Release();
    return hr;
}

HBITMAP thumbnail_from_stream(IStream* stream, UINT edge, job::cover_rule rule, job::thumbnail_trace* trace)
{
    try {
        // Every IStream call costs; the walk's small reads come from blocks.
        vek::linked_ptr<vek::stream> source(new vek::com_stream(stream));
        vek::linked_ptr<vek::stream> archive(new vek::buffered_stream(source));
        const thumbnail_size box = {int32_t(edge), int32_t(edge)};
        return make_thumbnail(archive, box, 32, trace, rule);
    } catch (...) {
        // Library errors and allocation failures alike: no thumbnail.
        return nullptr;
    }
}
