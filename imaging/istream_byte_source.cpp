/*
 * Lets the header readers fetch bytes from an IStream by offset: the constructor notes the
 * stream's position, read_at seeks for itself on each call, and the destructor seeks back.
 */
#include "imaging/istream_byte_source.h"

istream_byte_source::istream_byte_source(IStream* stream) : stream_(stream)
{
    LARGE_INTEGER zero = {};
    seekable_ = SUCCEEDED(stream_->Seek(zero, STREAM_SEEK_CUR, &found_));
}

istream_byte_source::~istream_byte_source()
{
    if (!seekable_)
        return;
    LARGE_INTEGER back;
    back.QuadPart = LONGLONG(found_.QuadPart);
    stream_->Seek(back, STREAM_SEEK_SET, nullptr);
}

size_t istream_byte_source::read_at(uint64_t offset, uint8_t* buffer, size_t count)
{
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(offset);
    if (!seekable_ || offset > uint64_t(INT64_MAX) || FAILED(stream_->Seek(at, STREAM_SEEK_SET, nullptr)))
        return 0;
    size_t total = 0;
    while (total < count) {
        // Read counts in 32 bits, so a larger request goes in pieces of at most 1 GiB; a short
        // read is followed by another until the bytes end.
        const ULONG want = count - total < 0x40000000u ? ULONG(count - total) : 0x40000000u;
        ULONG got = 0;
        const HRESULT hr = stream_->Read(buffer + total, want, &got);
        // A count above want would carry total past count.
        if (FAILED(hr) || got == 0 || got > want)
            break;
        total += got;
    }
    return total;
}

vek::picture_header read_stream_header(IStream* stream, uint64_t directory_reach)
{
    istream_byte_source bytes(stream);
    return vek::read_picture_header(bytes, vek::source_window::default_chunk, directory_reach);
}
