/*
 * Copies the start of a stream into memory and puts the position back, so that the frame size its
 * header claims can be held against the bound.
 */
#include "imaging/stream_head.h"

#include "imaging/frame_bound.h"
#include "imaging/header_size.h"

std::vector<uint8_t> read_stream_head(IStream* stream)
{
    std::vector<uint8_t> head;
    LARGE_INTEGER zero = {};
    ULARGE_INTEGER here = {};
    if (FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &here)))
        return head;
    if (SUCCEEDED(stream->Seek(zero, STREAM_SEEK_SET, nullptr))) {
        head.resize(stream_head_bytes);
        ULONG total = 0;
        // Read may return fewer bytes than asked for before the end, so it is repeated until the
        // head is full, nothing comes or a call fails.
        while (total < stream_head_bytes) {
            ULONG got = 0;
            const HRESULT hr = stream->Read(head.data() + total, stream_head_bytes - total, &got);
            if (FAILED(hr) || got == 0 || got > stream_head_bytes - total)
                break;
            total += got;
        }
        head.resize(total);
    }
    // Reached after a failed read too; the bytes that came before it are kept.
    LARGE_INTEGER back;
    back.QuadPart = LONGLONG(here.QuadPart);
    stream->Seek(back, STREAM_SEEK_SET, nullptr);
    return head;
}

bool stream_head_too_large(const std::vector<uint8_t>& head)
{
    const vek::picture_size claimed = vek::header_size(head.data(), head.size());
    return !vek::frame_within_bound(claimed.width, claimed.height);
}
