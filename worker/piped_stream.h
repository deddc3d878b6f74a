#pragma once

#include "stream/stream_size_bound.h"
#include "worker/worker_pipe.h"

#include <windows.h>
#include <objidl.h>

#include <cstdint>
#include <vector>

namespace worker {

// The member being decoded, as the codecs see it in the worker: its bytes
// are asked of the handler over the pipe, which reads them from the
// member's own stream (and charges them there) into the shared section.
// Reads are asked for at least read_ahead bytes at a time, so a codec's
// small reads cost no round trip each. The position is kept here; the member's size is asked for only
// when a codec wants it (Stat, a seek from the end), as it may mean
// inflating all of it.
//
// It lives in its request's frame: there is nothing to count.
class piped_stream : public IStream, public vek::stream_size_bound {
public:
    static constexpr uint32_t read_ahead = 256 * 1024;

    piped_stream(worker_pipe& pipe, const uint8_t* shared, uint64_t size_bound)
        : pipe_(pipe), shared_(shared), size_bound_(size_bound)
    {
    }
    piped_stream(const piped_stream&) = delete;
    piped_stream& operator=(const piped_stream&) = delete;
    virtual ~piped_stream() = default;

    // False once the pipe failed: the request cannot go on.
    bool pipe_sound() const noexcept { return pipe_sound_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE GetSizeBound(ULARGE_INTEGER* bound) override;

private:
    // Fills the buffer from position on; the handler's HRESULT on failure.
    HRESULT fetch(uint32_t wanted);
    HRESULT member_size(uint64_t& size);

    worker_pipe& pipe_;
    const uint8_t* shared_;
    uint64_t size_bound_;
    bool pipe_sound_ = true;
    uint64_t position_ = 0;
    bool size_known_ = false;
    uint64_t size_ = 0;
    std::vector<uint8_t> buffer_;
    uint64_t buffer_start_ = 0;  // the member offset of buffer_[0]
};

}  // namespace worker
