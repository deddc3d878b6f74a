#include "shell/thumbnail_handler.h"

#include "imaging/dib_section.h"
#include "shell/guids.h"
#include "shell/handler_classes.h"
#include "shell/module.h"
#include "shell/thumbnail_job.h"
#include "shell/traceable_thumbnail.h"
#include "stream/buffered_stream.h"
#include "stream/com_stream.h"
#include "stream/file_stream.h"

#include <propsys.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <strsafe.h>
#include <thumbcache.h>

#include <new>

namespace {

constexpr size_t path_capacity = 260;

// The shell composes what it gets as a 32-bit bitmap with straight alpha;
// a 24-bit one reads as blank there, so it is widened (alpha 255).
HBITMAP widen_to_32_bits(HBITMAP bitmap)
{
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
    DeleteObject(bitmap);
    return wide;
}

// One object serves both of the shell's routes: a host may make it as any of
// its interfaces (IUnknown among them, as a surrogate does) and then take
// either route. Which one is fixed by the first initialiser that succeeds:
// Initialize the stream route, Load the file route.
class thumbnail_handler final : public IThumbnailProvider,
                                public IInitializeWithStream,
                                public IExtractImage2,
                                public IPersistFile,
                                public traceable_thumbnail {
public:
    explicit thumbnail_handler(job::cover_rule rule) : rule(rule) {}

    // Every interface the object answers, one a row; IUnknown is the first
    // row's, whichever face is asked.
    struct face {
        const IID* iid;
        IUnknown* (*of)(thumbnail_handler*);
    };
    static const face faces[];

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;

    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&ref_count)); }

    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG count = InterlockedDecrement(&ref_count);
        if (count == 0) {
            if (stream != nullptr) {
                IStream* held = stream;
                stream = nullptr;
                held->Release();
            }
            InterlockedDecrement(&object_count);
            this->~thumbnail_handler();
            HeapFree(GetProcessHeap(), 0, this);
        }
        return ULONG(count);
    }

    // IInitializeWithStream and IThumbnailProvider: the stream route.

    HRESULT STDMETHODCALLTYPE Initialize(IStream* pstream, DWORD) override
    {
        if (pstream == nullptr)
            return E_INVALIDARG;
        if (taken == route::file)
            return E_UNEXPECTED;  // loaded a path already: no stream is taken
        if (stream != nullptr)
            return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);  // the first stream stays
        stream = pstream;
        stream->AddRef();
        taken = route::stream;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetThumbnail(UINT cx, HBITMAP* phbmp, WTS_ALPHATYPE* pdwAlpha) override
    {
        if (phbmp == nullptr)
            return E_INVALIDARG;
        if (taken != route::stream) {
            // Nothing to read, or a path of the other route: no job.
            *phbmp = nullptr;
            return E_UNEXPECTED;
        }
        HBITMAP bitmap = make_thumbnail(stream, cx, rule, trace);
        if (bitmap != nullptr)
            bitmap = widen_to_32_bits(bitmap);
        *phbmp = bitmap;
        if (pdwAlpha != nullptr)
            *pdwAlpha = WTSAT_ARGB;
        return bitmap != nullptr ? S_OK : E_FAIL;
    }

    // IPersistFile and IExtractImage2: the file route.

    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pclsid) override
    {
        if (pclsid == nullptr)
            return E_POINTER;
        *pclsid = class_of(rule).clsid;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE IsDirty() override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE Load(LPCOLESTR file_name, DWORD) override
    {
        if (file_name == nullptr)
            return E_INVALIDARG;
        if (taken == route::stream)
            return E_UNEXPECTED;  // holds a stream already: no path is kept
        const HRESULT hr = StringCchCopyW(path, path_capacity, file_name);
        // A cut path may name another file: it is kept, but never opened.
        path_cut = hr == STRSAFE_E_INSUFFICIENT_BUFFER;
        taken = route::file;
        return hr;
    }

    HRESULT STDMETHODCALLTYPE Save(LPCOLESTR, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR*) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE GetLocation(LPWSTR buffer, DWORD cch, DWORD*, const SIZE* size, DWORD depth,
                                          DWORD* flags) override
    {
        if (size == nullptr || flags == nullptr || (buffer == nullptr && cch != 0))
            return E_INVALIDARG;
        if (taken == route::stream)
            return E_UNEXPECTED;
        if (cch > STRSAFE_MAX_CCH)
            buffer[0] = L'\0';  // a count no bounded copy accepts: the empty string
        else if (cch != 0)
            StringCchCopyW(buffer, cch, path);  // truncation is silent
        requested_size.cx = int32_t(size->cx);
        requested_size.cy = int32_t(size->cy);
        color_depth = depth;
        return (*flags & IEIFLAG_ASYNC) != 0 ? E_PENDING : S_OK;
    }

    HRESULT STDMETHODCALLTYPE Extract(HBITMAP* phBmpImage) override
    {
        if (phBmpImage == nullptr)
            return E_INVALIDARG;
        if (taken == route::stream)
            return E_UNEXPECTED;
        if (path_cut)
            return E_FAIL;
        HBITMAP bitmap = make_thumbnail(path, requested_size, int32_t(color_depth), rule, trace);
        if (bitmap == nullptr)
            return E_FAIL;
        *phBmpImage = bitmap;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetDateStamp(FILETIME* pDateStamp) override
    {
        if (pDateStamp == nullptr)
            return E_INVALIDARG;
        if (taken == route::stream)
            return E_UNEXPECTED;
        if (path_cut)
            return E_FAIL;
        HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return E_FAIL;
        FILETIME written;
        const BOOL ok = GetFileTime(file, nullptr, nullptr, &written);
        CloseHandle(file);
        if (!ok)
            return E_FAIL;
        *pDateStamp = written;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetTrace(job::thumbnail_trace* to) override
    {
        trace = to;
        return S_OK;
    }

private:
    enum class route { none, stream, file };

    template <typename Face>
    static IUnknown* as(thumbnail_handler* object)
    {
        return static_cast<Face*>(object);
    }

    LONG volatile ref_count = 1;
    const job::cover_rule rule;
    route taken = route::none;
    job::thumbnail_trace* trace = nullptr;
    // The stream route's.
    IStream* stream = nullptr;
    // The file route's.
    wchar_t path[path_capacity] = {};
    thumbnail_size requested_size = {0, 0};
    DWORD color_depth = 0;
    bool path_cut = false;
};

const thumbnail_handler::face thumbnail_handler::faces[] = {
    {&iid_unknown, &as<IThumbnailProvider>},
    {&iid_thumbnail_provider, &as<IThumbnailProvider>},
    {&iid_initialize_with_stream, &as<IInitializeWithStream>},
    {&iid_extract_image, &as<IExtractImage2>},
    {&iid_extract_image2, &as<IExtractImage2>},
    {&iid_persist, &as<IPersistFile>},
    {&iid_persist_file, &as<IPersistFile>},
    {&iid_traceable_thumbnail, &as<traceable_thumbnail>},
};

HRESULT STDMETHODCALLTYPE thumbnail_handler::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    for (const face& f : faces) {
        if (same_guid(riid, *f.iid)) {
            IUnknown* given = f.of(this);
            given->AddRef();
            *ppv = given;
            return S_OK;
        }
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

}  // namespace

HRESULT create_thumbnail_handler(REFIID riid, void** ppv, job::cover_rule rule)
{
    *ppv = nullptr;
    void* memory = HeapAlloc(GetProcessHeap(), 0, sizeof(thumbnail_handler));
    if (memory == nullptr)
        return E_OUTOFMEMORY;
    thumbnail_handler* object = new (memory) thumbnail_handler(rule);
    InterlockedIncrement(&object_count);
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

HBITMAP make_thumbnail(IStream* stream, UINT edge, job::cover_rule rule, job::thumbnail_trace* trace)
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

HBITMAP make_thumbnail(const wchar_t* path, thumbnail_size size, int32_t depth, job::cover_rule rule,
                       job::thumbnail_trace* trace)
{
    try {
        vek::linked_ptr<vek::stream> file(new vek::file_stream(path));
        vek::linked_ptr<vek::stream> archive(new vek::buffered_stream(file));
        return make_thumbnail(archive, size, depth, trace, rule);
    } catch (...) {
        // Library errors and allocation failures alike: no thumbnail.
        return nullptr;
    }
}
