/*
 * Adapts a COM IStream to the library's stream interface. The position is kept by the IStream
 * alone, so moving it elsewhere moves this stream too. Seeking, telling and positioning all go
 * through move, which turns a refusal into an exception, whereas a failed read looks like the end
 * of the data.
 */
#include "stream/com_stream.h"

#include "stream/exception.h"

namespace vek {

com_stream::com_stream(IStream* source) : istream(source)
{
    // The source must not be null, as it is used here unchecked.
    istream->AddRef();
}

com_stream::~com_stream()
{
    istream->Release();
}

uint64_t com_stream::read(void* buffer, uint64_t count)
{
    // A larger request is a short read, not a wrapped count.
    const ULONG asked = count > 0xFFFFFFFFu ? ULONG(0xFFFFFFFFu) : ULONG(count);
    ULONG got = 0;
    const HRESULT hr = istream->Read(buffer, asked, &got);
    // S_FALSE comes with the bytes read before the end of the data.
    if (FAILED(hr))
        return 0;
    return got;
}

uint64_t com_stream::write(const void*, uint64_t)
{
    throw not_implemented_exception();
}

int64_t com_stream::move(int64_t offset, DWORD origin)
{
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    ULARGE_INTEGER reached;
    reached.QuadPart = 0;
    const HRESULT hr = istream->Seek(distance, origin, &reached);
    if (hr != S_OK)
        throw seek_exception(hr);
    return int64_t(reached.QuadPart);
}

int64_t com_stream::seek(int64_t offset, int32_t origin)
{
    // An origin that is neither current nor end counts from the beginning.
    DWORD mapped = STREAM_SEEK_SET;
    if (origin == seek_origin::current)
        mapped = STREAM_SEEK_CUR;
    else if (origin == seek_origin::end)
        mapped = STREAM_SEEK_END;
    return move(offset, mapped);
}

int64_t com_stream::tell()
{
    // A move by zero changes nothing and reports the position.
    return move(0, STREAM_SEEK_CUR);
}

int64_t com_stream::set_position(const int64_t& position)
{
    return move(position, STREAM_SEEK_SET);
}

int64_t com_stream::size()
{
    STATSTG status = {};
    // Without the name, Stat allocates no string that would need freeing.
    const HRESULT hr = istream->Stat(&status, STATFLAG_NONAME);
    if (hr != S_OK)
        throw read_fault_exception(hr);
    return int64_t(status.cbSize.QuadPart);
}

}  // namespace vek
