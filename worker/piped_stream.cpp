/*
 * Lets codecs in the worker read a member whose bytes stay with the handler. Read copies from a
 * local buffer and calls fetch when the position lies outside it; Seek only moves the position,
 * and member_size asks for the size once, when Stat or a seek from the end needs it. Each request
 * waits for its answer before the next is sent. The first broken exchange clears pipe_sound_ for
 * good, and nothing more is sent.
 */
#include "worker/piped_stream.h"

#include <cstring>

namespace worker {

HRESULT STDMETHODCALLTYPE piped_stream::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    // IUnknown is answered through the IStream base, so each query for it yields the same pointer,
    // as COM identity requires. No AddRef is made, since AddRef here keeps no count.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IStream) ||
        IsEqualIID(riid, IID_ISequentialStream)) {
        *ppv = static_cast<IStream*>(this);
    } else if (IsEqualIID(riid, vek::iid_stream_size_bound)) {
        *ppv = static_cast<vek::stream_size_bound*>(this);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    return S_OK;
}

HRESULT piped_stream::fetch(uint32_t wanted)
{
    if (!pipe_sound_)
        return E_FAIL;
    decode_record ask;
    ask.what = decode_record::read;
    ask.offset = position_;
    // A read of 100 bytes asks for 256 KiB; one of 3 MiB asks for 1 MiB, and the loop in Read
    // fetches the rest.
    ask.count = wanted < read_ahead ? read_ahead : wanted > max_transfer ? max_transfer : wanted;
    decode_record answer;
    // The count is checked before the copy below, which trusts it as the length to take from the
    // shared section.
    if (!pipe_.send(ask) || !pipe_.receive(answer) || answer.what != decode_record::data || answer.count > ask.count) {
        pipe_sound_ = false;
        return E_FAIL;
    }
    try {
        // Copied out because the next answer reuses the section. An exception must not cross the
        // COM call, so a failed allocation becomes an HRESULT; the pipe stays sound, as the
        // exchange itself was complete.
        buffer_.assign(shared_, shared_ + answer.count);
    } catch (...) {
        buffer_.clear();
        return E_OUTOFMEMORY;
    }
    buffer_start_ = position_;
    return answer.status < 0 ? HRESULT(answer.status) : S_OK;
}

HRESULT STDMETHODCALLTYPE piped_stream::Read(void* pv, ULONG cb, ULONG* pcbRead)
{
    if (pv == nullptr && cb != 0)
        return STG_E_INVALIDPOINTER;
    auto* out = static_cast<uint8_t*>(pv);
    ULONG done = 0;
    HRESULT hr = S_OK;
    while (done < cb) {
        const uint64_t end = buffer_start_ + buffer_.size();
        if (position_ < buffer_start_ || position_ >= end) {
            hr = fetch(cb - done);
            // Success with no bytes means the member has ended; without this test the loop would
            // ask again forever.
            if (FAILED(hr) || buffer_.empty())
                break;
            continue;
        }
        const uint64_t have = end - position_;
        // With 262144 bytes buffered from offset 0, position 262000 and cb 400, this copies 144
        // bytes, and the next rounds fetch and copy the other 256.
        const ULONG n = have < cb - done ? ULONG(have) : cb - done;
        std::memcpy(out + done, buffer_.data() + (position_ - buffer_start_), n);
        done += n;
        position_ += n;
    }
    if (pcbRead != nullptr)
        *pcbRead = done;
    // Bytes already copied outrank the error: the caller gets them with S_FALSE and the short
    // count.
    if (FAILED(hr) && done == 0)
        return hr;
    return done == cb ? S_OK : S_FALSE;
}

HRESULT piped_stream::member_size(uint64_t& size)
{
    if (!size_known_) {
        if (!pipe_sound_)
            return E_FAIL;
        decode_record ask;
        ask.what = decode_record::size;
        decode_record answer;
        if (!pipe_.send(ask) || !pipe_.receive(answer) || answer.what != decode_record::data || answer.count != 0) {
            pipe_sound_ = false;
            return E_FAIL;
        }
        // A refused size leaves the pipe sound and is not remembered, so a later call asks again.
        if (answer.status < 0)
            return HRESULT(answer.status);
        size_ = answer.value;
        size_known_ = true;
    }
    size = size_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE piped_stream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position)
{
    int64_t base = 0;
    switch (origin) {
    case STREAM_SEEK_SET: break;
    case STREAM_SEEK_CUR: base = int64_t(position_); break;
    case STREAM_SEEK_END: {
        uint64_t size = 0;
        const HRESULT hr = member_size(size);
        if (FAILED(hr))
            return hr;
        base = int64_t(size);
        break;
    }
    default: return STG_E_INVALIDFUNCTION;
    }
    int64_t to = 0;
    // From position 10, a move of -11 is refused and the position stays at 10. A target past the
    // end is accepted.
    if (__builtin_add_overflow(base, move.QuadPart, &to) || to < 0)
        return STG_E_INVALIDFUNCTION;
    position_ = uint64_t(to);
    if (position != nullptr)
        position->QuadPart = position_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE piped_stream::Stat(STATSTG* stat, DWORD)
{
    if (stat == nullptr)
        return E_POINTER;
    uint64_t size = 0;
    const HRESULT hr = member_size(size);
    if (FAILED(hr))
        return hr;
    // Zeroing also leaves the name pointer null, so a caller has no name to free.
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = size;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE piped_stream::GetSizeBound(ULARGE_INTEGER* bound)
{
    if (bound == nullptr)
        return E_POINTER;
    // The marker is the largest 64-bit value; passed on, it would look like a real bound.
    if (size_bound_ == no_size_bound)
        return E_FAIL;
    bound->QuadPart = size_bound_;
    return S_OK;
}

}  // namespace worker
