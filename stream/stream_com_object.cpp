/*
 * Adapts a stream to COM: Read, Seek, Stat and GetSizeBound check that content is still held,
 * forward to it inside a try block and turn what it throws into an HRESULT, since a C++ exception
 * must not cross a COM boundary. The faces share one ref_count, which starts at 1 for the owner.
 * At the end of the owner's scope close empties content and display_name, while the last Release,
 * whoever makes it, deletes the object.
 */
#include "stream/stream_com_object.h"

#include "stream/exception.h"

#include <strsafe.h>

namespace vek {

namespace {

LONG volatile live = 0;

}  // namespace

stream_com_object::owner::owner(linked_ptr<stream> content, linked_array<wchar_t> display_name)
    : object(new stream_com_object(content, display_name))
{
}

stream_com_object::owner::~owner()
{
    // Closing comes first, as Release may delete the object. If a codec still holds a reference,
    // the stream is let go here, on the creator's thread, and not wherever the last Release
    // happens.
    object->close();
    object->Release();
}

stream_com_object::stream_com_object(linked_ptr<stream> content, linked_array<wchar_t> display_name)
    : content(content), display_name(display_name)
{
    InterlockedIncrement(&live);
}

stream_com_object::~stream_com_object() { InterlockedDecrement(&live); }

// Exchanging 0 for 0 never changes the counter; it only reads it atomically.
LONG stream_com_object::live_objects() noexcept { return InterlockedCompareExchange(&live, 0, 0); }

void stream_com_object::close() noexcept
{
    content.reset();
    display_name.reset();
}

HRESULT STDMETHODCALLTYPE stream_com_object::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    // COM identity requires IUnknown to give the same pointer whichever face is asked. Each base
    // brings its own IUnknown, so the IStream one is always the answer.
    if (IsEqualIID(riid, IID_IStream) || IsEqualIID(riid, IID_ISequentialStream) || IsEqualIID(riid, IID_IUnknown)) {
        *ppv = static_cast<IStream*>(this);
    } else if (IsEqualIID(riid, IID_IShellItem)) {
        *ppv = static_cast<IShellItem*>(this);
    } else if (IsEqualIID(riid, iid_stream_size_bound)) {
        *ppv = static_cast<stream_size_bound*>(this);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE stream_com_object::AddRef() { return ULONG(InterlockedIncrement(&ref_count)); }

ULONG STDMETHODCALLTYPE stream_com_object::Release()
{
    // Kept in a local, since ref_count is gone once the object is deleted.
    const LONG count = InterlockedDecrement(&ref_count);
    if (count == 0)
        delete this;
    return ULONG(count);
}

HRESULT STDMETHODCALLTYPE stream_com_object::Read(void* pv, ULONG cb, ULONG* pcbRead)
{
    if (pv == nullptr && cb != 0)
        return STG_E_INVALIDPOINTER;
    if (!content)
        return E_UNEXPECTED;
    uint64_t n = 0;
    try {
        n = content->read(pv, cb);
    } catch (const exception& e) {
        return e.hresult;
    } catch (...) {
        return E_FAIL;
    }
    if (pcbRead != nullptr)
        *pcbRead = ULONG(n);
    // A short read still succeeds: 100 bytes asked and 40 delivered give 40 in pcbRead and
    // S_FALSE. Asking for 0 bytes gives S_OK.
    return n == cb ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE stream_com_object::Write(const void*, ULONG, ULONG*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE stream_com_object::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                                                  ULARGE_INTEGER* plibNewPosition)
{
    int32_t origin;
    // Unknown origins are refused here, because a stream would take them as begin and move.
    switch (dwOrigin) {
    case STREAM_SEEK_SET: origin = seek_origin::begin; break;
    case STREAM_SEEK_CUR: origin = seek_origin::current; break;
    case STREAM_SEEK_END: origin = seek_origin::end; break;
    default: return STG_E_INVALIDFUNCTION;
    }
    if (!content)
        return E_UNEXPECTED;
    try {
        content->seek(dlibMove.QuadPart, origin);
        if (plibNewPosition != nullptr)
            plibNewPosition->QuadPart = uint64_t(int64_t(content->position));
    } catch (const exception& e) {
        return e.hresult;
    } catch (...) {
        return E_FAIL;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE stream_com_object::SetSize(ULARGE_INTEGER) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE stream_com_object::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE stream_com_object::Commit(DWORD) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE stream_com_object::Revert() { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE stream_com_object::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE stream_com_object::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE stream_com_object::Stat(STATSTG* pstatstg, DWORD grfStatFlag)
{
    if (pstatstg == nullptr)
        return E_POINTER;
    if (!content)
        return E_UNEXPECTED;
    // Reading length calls the stream's size(), which may have to read data and so can throw.
    try {
        pstatstg->cbSize.QuadPart = uint64_t(int64_t(content->length));
    } catch (...) {
        return E_FAIL;
    }
    // Without the flag a name is allocated that the caller must free; if that fails, its error is
    // the result although cbSize is already written.
    if ((grfStatFlag & STATFLAG_NONAME) != 0)
        return S_OK;
    return GetDisplayName(SIGDN_NORMALDISPLAY, &pstatstg->pwcsName);
}

HRESULT STDMETHODCALLTYPE stream_com_object::Clone(IStream**) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE stream_com_object::BindToHandler(IBindCtx*, REFGUID, REFIID, void**) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE stream_com_object::GetParent(IShellItem**) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE stream_com_object::GetDisplayName(SIGDN sigdnName, LPWSTR* ppszName)
{
    if (sigdnName != SIGDN_NORMALDISPLAY)
        return E_NOTIMPL;
    if (ppszName == nullptr)
        return E_POINTER;
    if (!content)
        return E_UNEXPECTED;
    const size_t length = size_t(display_name.size());
    // One extra character holds the terminator: a name of 5 takes 6 characters, 12 bytes.
    wchar_t* name = static_cast<wchar_t*>(CoTaskMemAlloc(sizeof(wchar_t) * (length + 1)));
    *ppszName = name;
    if (name == nullptr)
        return E_OUTOFMEMORY;
    const wchar_t* text = display_name.data() != nullptr ? display_name.data() : L"";
    // Bounded by length, the copy needs no terminator in the source and adds one to name.
    const HRESULT hr = StringCchCopyNW(name, length + 1, text, length);
    if (FAILED(hr)) {
        CoTaskMemFree(name);
        *ppszName = nullptr;
        return hr;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE stream_com_object::GetAttributes(SFGAOF, SFGAOF*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE stream_com_object::Compare(IShellItem*, SICHINTF, int*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE stream_com_object::GetSizeBound(ULARGE_INTEGER* bound)
{
    if (bound == nullptr)
        return E_POINTER;
    if (!content)
        return E_UNEXPECTED;
    try {
        bound->QuadPart = uint64_t(content->size_bound());
    } catch (const exception& e) {
        return e.hresult;
    } catch (...) {
        return E_FAIL;
    }
    return S_OK;
}

}  // namespace vek
