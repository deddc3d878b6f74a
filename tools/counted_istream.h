#pragma once

#include <windows.h>
#include <objidl.h>

#include <cstdint>
#include <string>

// The IStream the shell would hand the handler, on a file, that counts the
// bytes read through it: what one thumbnail costs in reading, as the tool
// reports it. Every call goes on to the file's stream; a clone reads
// through a counted_istream of its own sharing the count.
class counted_istream final : public IStream {
public:
    // A stream on the file at path with a count of 0, or the HRESULT of the
    // failure (stream null).
    static HRESULT open(const std::wstring& path, counted_istream** stream);

    // Bytes read so far, by this stream and its clones.
    uint64_t bytes_read() const { return *count; }
    // The file's size, or 0 when the file cannot tell.
    uint64_t size();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override;
    HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG size, ULONG* written) override;
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override;
    HRESULT STDMETHODCALLTYPE CopyTo(IStream* to, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                                     ULARGE_INTEGER* written) override;
    HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Revert() override;
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) override;
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) override;
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* status, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Clone(IStream** copy) override;

private:
    counted_istream(IStream* file, uint64_t* count, LONG volatile* clones);
    ~counted_istream();

    LONG volatile references = 1;
    IStream* file;
    // Shared by a stream and its clones; the last of them frees both.
    uint64_t* count;
    LONG volatile* sharers;
};
