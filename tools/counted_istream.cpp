/*
 * Wraps a file stream opened for reading and adds up the bytes read through it, passing the stream
 * calls on to the inner stream. A wrapper and its clones share one byte counter on the heap, so
 * reads through any of them go into the same total. Two counts govern lifetime: references for the
 * COM object itself, and sharers for the number of wrappers using the counter.
 */
#include "tools/counted_istream.h"

#include <shlwapi.h>

#include <new>

HRESULT counted_istream::open(const std::wstring& path, counted_istream** stream)
{
    *stream = nullptr;
    IStream* file = nullptr;
    const HRESULT hr = SHCreateStreamOnFileEx(path.c_str(), STGM_READ | STGM_SHARE_DENY_NONE, FILE_ATTRIBUTE_NORMAL,
                                              FALSE, nullptr, &file);
    if (FAILED(hr))
        return hr;
    uint64_t* count = new (std::nothrow) uint64_t(0);
    LONG volatile* sharers = new (std::nothrow) LONG(1);
    counted_istream* made = count != nullptr && sharers != nullptr
                                ? new (std::nothrow) counted_istream(file, count, sharers)
                                : nullptr;
    // delete accepts null, so whichever allocation failed, the others are freed here. No wrapper
    // owns the file yet, so it is released by hand.
    if (made == nullptr) {
        delete count;
        delete sharers;
        file->Release();
        return E_OUTOFMEMORY;
    }
    *stream = made;
    return S_OK;
}

// Takes over the caller's reference to file without AddRef and leaves sharers alone: open() starts
// it at 1 and Clone() adds one for the new wrapper.
counted_istream::counted_istream(IStream* file, uint64_t* count, LONG volatile* sharers)
    : file(file), count(count), sharers(sharers)
{
}

counted_istream::~counted_istream()
{
    file->Release();
    // With one clone, sharers is 2: the first wrapper to go leaves 1 and the counter lives on, the
    // second reaches 0 and frees it.
    if (InterlockedDecrement(sharers) == 0) {
        delete count;
        delete sharers;
    }
}

uint64_t counted_istream::size()
{
    // STATFLAG_NONAME leaves out the name, which would otherwise have to be freed. A failed Stat
    // gives 0, the same as an empty file.
    STATSTG status = {};
    return SUCCEEDED(file->Stat(&status, STATFLAG_NONAME)) ? status.cbSize.QuadPart : 0;
}

HRESULT counted_istream::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISequentialStream) || IsEqualIID(riid, IID_IStream)) {
        *ppv = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG counted_istream::AddRef() { return ULONG(InterlockedIncrement(&references)); }

ULONG counted_istream::Release()
{
    const LONG left = InterlockedDecrement(&references);
    if (left == 0)
        delete this;
    return ULONG(left);
}

HRESULT counted_istream::Read(void* buffer, ULONG size, ULONG* read)
{
    // Counted in a local because the caller may pass null for read. Bytes reported are added even
    // when hr is a failure.
    ULONG got = 0;
    const HRESULT hr = file->Read(buffer, size, &got);
    *count += got;
    if (read != nullptr)
        *read = got;
    return hr;
}

HRESULT counted_istream::Write(const void* buffer, ULONG size, ULONG* written)
{
    return file->Write(buffer, size, written);
}

HRESULT counted_istream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position)
{
    return file->Seek(move, origin, position);
}

HRESULT counted_istream::SetSize(ULARGE_INTEGER size) { return file->SetSize(size); }

HRESULT counted_istream::CopyTo(IStream* to, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written)
{
    // The inner stream copies without going through Read() above, so the bytes have to be added
    // here.
    ULARGE_INTEGER got = {};
    const HRESULT hr = file->CopyTo(to, size, &got, written);
    *count += got.QuadPart;
    if (read != nullptr)
        *read = got;
    return hr;
}

HRESULT counted_istream::Commit(DWORD flags) { return file->Commit(flags); }

HRESULT counted_istream::Revert() { return file->Revert(); }

HRESULT counted_istream::LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type)
{
    return file->LockRegion(offset, size, type);
}

HRESULT counted_istream::UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type)
{
    return file->UnlockRegion(offset, size, type);
}

HRESULT counted_istream::Stat(STATSTG* status, DWORD flags) { return file->Stat(status, flags); }

HRESULT counted_istream::Clone(IStream** copy)
{
    if (copy == nullptr)
        return E_POINTER;
    *copy = nullptr;
    IStream* other = nullptr;
    const HRESULT hr = file->Clone(&other);
    if (FAILED(hr))
        return hr;
    counted_istream* made = new (std::nothrow) counted_istream(other, count, sharers);
    if (made == nullptr) {
        other->Release();
        return E_OUTOFMEMORY;
    }
    // Raised only once the clone exists, so a failed allocation leaves the count as it was.
    InterlockedIncrement(sharers);
    *copy = made;
    return S_OK;
}
