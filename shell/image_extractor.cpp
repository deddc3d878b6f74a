/*
 * Implements the COM object through which the shell gets an archive's thumbnail. Load stores the
 * path, GetLocation the size and colour depth, and Extract passes them with the rule to
 * thumbnail_from_file, so the calls are needed in that order. thumbnail_from_file reads the file
 * through a buffered stream and turns exceptions into a null bitmap. Objects live on the process
 * heap, are counted in object_count, and free themselves when the last reference goes.
 */
#include "shell/image_extractor.h"

#include "shell/class_factory.h"
#include "shell/guids.h"
#include "shell/module.h"
#include "shell/thumbnail_job.h"
#include "shell/traceable_thumbnail.h"
#include "stream/buffered_stream.h"
#include "stream/file_stream.h"

#include <shlobj.h>
#include <shobjidl.h>
#include <strsafe.h>

#include <new>

namespace {

constexpr size_t path_capacity = 260;

class image_extractor final : public IExtractImage2, public IPersistFile, public traceable_thumbnail {
public:
    explicit image_extractor(job::cover_rule rule) : rule(rule) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        // IUnknown is answered with the IExtractImage2 pointer each time, since COM callers
        // compare that pointer to tell whether two interfaces belong to one object. The casts
        // matter: each base has its own address within the object.
        if (same_guid(riid, iid_unknown) || same_guid(riid, iid_extract_image) || same_guid(riid, iid_extract_image2))
            *ppv = static_cast<IExtractImage2*>(this);
        else if (same_guid(riid, iid_persist) || same_guid(riid, iid_persist_file))
            *ppv = static_cast<IPersistFile*>(this);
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
        const LONG count = InterlockedDecrement(&ref_count);
        if (count == 0) {
            InterlockedDecrement(&object_count);
            // The memory came from HeapAlloc and placement new, so the destructor is called by
            // hand and delete would be wrong here.
            this->~image_extractor();
            HeapFree(GetProcessHeap(), 0, this);
        }
        return ULONG(count);
    }

    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pclsid) override
    {
        if (pclsid == nullptr)
            return E_POINTER;
        *pclsid = class_of(rule);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE IsDirty() override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE Load(LPCOLESTR file_name, DWORD) override
    {
        if (file_name == nullptr)
            return E_INVALIDARG;
        // Room for 259 characters and the terminator; a longer name is cut there and the call
        // fails. A later Load that fits clears path_cut.
        const HRESULT hr = StringCchCopyW(path, path_capacity, file_name);
        // A cut path may name another file: it is kept, but never opened.
        path_cut = hr == STRSAFE_E_INSUFFICIENT_BUFFER;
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
        // buffer is not null here, since the check above refuses a null buffer with a count other
        // than 0.
        if (cch > STRSAFE_MAX_CCH)
            buffer[0] = L'\0';  // a count no bounded copy accepts: the empty string
        else if (cch != 0)
            StringCchCopyW(buffer, cch, path);  // truncation is silent
        requested_size.cx = int32_t(size->cx);
        requested_size.cy = int32_t(size->cy);
        color_depth = depth;
        // An asynchronous caller gets E_PENDING although size and depth are already stored; no
        // work is started here.
        return (*flags & IEIFLAG_ASYNC) != 0 ? E_PENDING : S_OK;
    }

    HRESULT STDMETHODCALLTYPE Extract(HBITMAP* phBmpImage) override
    {
        if (phBmpImage == nullptr)
            return E_INVALIDARG;
        if (path_cut)
            return E_FAIL;
        HBITMAP bitmap = thumbnail_from_file(path, requested_size, int32_t(color_depth), rule, trace);
        if (bitmap == nullptr)
            return E_FAIL;
        *phBmpImage = bitmap;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetDateStamp(FILETIME* pDateStamp) override
    {
        if (pDateStamp == nullptr)
            return E_INVALIDARG;
        if (path_cut)
            return E_FAIL;
        // Because only reading is shared, the open fails while another program has the file open
        // for writing, and the caller gets no date.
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
        // The pointer is kept but not owned: it must stay valid through later Extract calls, or be
        // set back to null.
        trace = to;
        return S_OK;
    }

    LONG volatile ref_count = 1;
    job::thumbnail_trace* trace = nullptr;
    wchar_t path[path_capacity] = {};
    thumbnail_size requested_size = {0, 0};
    DWORD color_depth = 0;
    bool path_cut = false;
    const job::cover_rule rule;
};

}  // namespace

HRESULT create_image_extractor(REFIID riid, void** ppv, job::cover_rule rule)
{
    *ppv = nullptr;
    void* memory = HeapAlloc(GetProcessHeap(), 0, sizeof(image_extractor));
    if (memory == nullptr)
        return E_OUTOFMEMORY;
    image_extractor* object = new (memory) image_extractor(rule);
    InterlockedIncrement(&object_count);
    // The count of 1 from construction is this function's own. QueryInterface makes it 2 and
    // Release leaves 1 for the caller; when the interface is refused, Release brings it to 0 and
    // the object is gone.
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

HBITMAP thumbnail_from_file(const wchar_t* path, thumbnail_size size, int32_t depth, job::cover_rule rule,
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
