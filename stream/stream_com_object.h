#pragma once

#include "stream/linked_array.h"
#include "stream/linked_ptr.h"
#include "stream/stream.h"
#include "stream/stream_size_bound.h"

#include <windows.h>
#include <objidl.h>
#include <shobjidl.h>

namespace vek {

// Shows a stream to COM code (the imaging codec) as an IStream, with an
// IShellItem face that reports a display name, and a stream_size_bound face
// that tells the decoder how large the stream can be without reading it
// (the stream's size_bound). It lives on the heap and counts references: a
// codec may keep one after its decoder is gone, and the object lives until
// the last Release. Its creator holds it through an owner, which at the end
// of its scope lets go of the stream (close) and of the creator's
// reference: a reference kept past that reaches nothing the creator frees,
// and its calls fail with E_UNEXPECTED. Library exceptions stop here and
// come out as HRESULTs.
class stream_com_object final : public IStream, public IShellItem, public stream_size_bound {
public:
    // The creator's reference: makes the object (with one reference) and, at
    // the end of its scope, closes it and releases that reference. Raises
    // std::bad_alloc when the object cannot be made.
    class owner {
    public:
        owner(linked_ptr<stream> content, linked_array<wchar_t> display_name);
        ~owner();
        owner(const owner&) = delete;
        owner& operator=(const owner&) = delete;

        stream_com_object* get() const noexcept { return object; }
        IStream* as_istream() const noexcept { return object->as_istream(); }
        IShellItem* as_shell_item() const noexcept { return object->as_shell_item(); }

    private:
        stream_com_object* object;
    };

    stream_com_object(const stream_com_object&) = delete;
    stream_com_object& operator=(const stream_com_object&) = delete;

    IStream* as_istream() noexcept { return static_cast<IStream*>(this); }
    IShellItem* as_shell_item() noexcept { return static_cast<IShellItem*>(this); }

    // Drops the stream and the name; every later call but the IUnknown ones
    // answers E_UNEXPECTED. Only for the creator's thread, as the stream's
    // shares are.
    void close() noexcept;

    // How many objects are alive in the process, for tests that a job's
    // codecs gave every reference back.
    static LONG live_objects() noexcept;

    // All faces.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IStream: reading, seeking and the size; the rest is E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override;
    HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                     ULARGE_INTEGER* pcbWritten) override;
    HRESULT STDMETHODCALLTYPE Commit(DWORD grfCommitFlags) override;
    HRESULT STDMETHODCALLTYPE Revert() override;
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
    // Writes cbSize and, unless STATFLAG_NONAME, pwcsName; nothing else.
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
    HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override;

    // IShellItem: only the display name; the rest is E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx* pbc, REFGUID bhid, REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE GetParent(IShellItem** ppsi) override;
    // Only SIGDN_NORMALDISPLAY; the string is the caller's (CoTaskMemFree).
    HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN sigdnName, LPWSTR* ppszName) override;
    HRESULT STDMETHODCALLTYPE GetAttributes(SFGAOF sfgaoMask, SFGAOF* psfgaoAttribs) override;
    HRESULT STDMETHODCALLTYPE Compare(IShellItem* psi, SICHINTF hint, int* piOrder) override;

    // stream_size_bound: the stream's size_bound, which pulls nothing.
    HRESULT STDMETHODCALLTYPE GetSizeBound(ULARGE_INTEGER* bound) override;

private:
    stream_com_object(linked_ptr<stream> content, linked_array<wchar_t> display_name);
    ~stream_com_object();

    LONG volatile ref_count = 1;
    linked_ptr<stream> content;
    linked_array<wchar_t> display_name;
};

}  // namespace vek
